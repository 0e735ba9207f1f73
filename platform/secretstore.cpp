/*
 * Encrypts setting values with AES-256-GCM under a per-user key file and decrypts them again. When
 * asked to create a key, key() writes a random key to a temporary file, then links or renames it
 * into place, so a reader never sees a half-written key file. protect stores "enc1:" followed by
 * the Base64 of the nonce, ciphertext and tag, and unprotect reverses this. A value without the
 * prefix is passed through unchanged as a legacy clear value. Each call reads the key afresh and
 * wipes its copy afterwards.
 */
#include "secretstore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr char kPrefix[] = "enc1:";
constexpr char kKeyFileName[] = ".settings-key";

struct CipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Reads a key file that must be a regular file of exactly kKeySize bytes.
QByteArray readKeyFile(const QByteArray &path, bool *exists)
{
    *exists = false;
    // With O_NOFOLLOW a symlink at the key path fails to open. Any failure other than ENOENT still
    // reports the file as existing, so key() replaces it instead of linking.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *exists = errno != ENOENT;
        return {};
    }
    *exists = true;
    QByteArray key;
    struct stat st {};
    // A file of another size or type yields an empty key, and so does a short read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == kKeySize) {
        key.resize(kKeySize);
        if (::read(fd, key.data(), kKeySize) != kKeySize)
            key.clear();
    }
    ::close(fd);
    return key;
}

// Writes a fresh random key to a private temporary file; returns its path.
QByteArray writeTemporaryKey(const QByteArray &dir)
{
    unsigned char key[kKeySize];
    if (RAND_bytes(key, kKeySize) != 1)
        return {};
    QByteArray tmpl = dir + "/.settings-key.XXXXXX";
    const int fd = ::mkstemp(tmpl.data()); // mode 0600
    if (fd < 0)
        return {};
    // fsync puts the key's bytes on disk before key() gives the file its final name.
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::write(fd, key, kKeySize) == kKeySize
        && ::fsync(fd) == 0;
    ::close(fd);
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        ::unlink(tmpl.constData());
        return {};
    }
    return tmpl;
}

} // namespace

SecretStore::SecretStore(const QString &keyDir) : m_keyDir(keyDir) {}

QString SecretStore::keyFilePath() const
{
    return m_keyDir + QLatin1Char('/') + QLatin1String(kKeyFileName);
}

bool SecretStore::isProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(kPrefix));
}

QByteArray SecretStore::key(bool create) const
{
    const QByteArray path = QFile::encodeName(keyFilePath());
    bool exists = false;
    QByteArray k = readKeyFile(path, &exists);
    // A usable key is returned as it is. With create false, a missing or unusable file yields an
    // empty result.
    if (!k.isEmpty() || !create)
        return k;

    if (!QDir().mkpath(m_keyDir))
        return {};
    const QByteArray tmp = writeTemporaryKey(QFile::encodeName(m_keyDir));
    if (tmp.isEmpty())
        return {};
    if (!exists) {
        // link() never replaces: when another writer was first, use its key.
        const int rc = ::link(tmp.constData(), path.constData());
        ::unlink(tmp.constData());
        // Any other link failure leaves no key at the path and returns empty.
        if (rc != 0 && errno != EEXIST)
            return {};
    } else {
        // An unusable key file: values protected with it are lost anyway.
        qWarning() << "[SecretStore]: replacing an unusable key file";
        if (::rename(tmp.constData(), path.constData()) != 0) {
            ::unlink(tmp.constData());
            return {};
        }
    }
    // Re-reading, instead of returning the temporary key, makes every caller use whichever file
    // ended up at the path.
    return readKeyFile(path, &exists);
}

QString SecretStore::protect(const QString &clear, bool *ok) const
{
    if (ok)
        *ok = false;
    QByteArray k = key(true);
    if (k.size() != kKeySize)
        return {};

    const QByteArray plain = clear.toUtf8();
    // GCM ciphertext is as long as the plaintext, so a 5-byte UTF-8 value gives 12+5+16=33 bytes,
    // which is 44 Base64 characters, or 49 with the prefix.
    QByteArray out(kNonceSize + plain.size() + kTagSize, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    auto *cipher = nonce + kNonceSize;
    bool done = false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // Each call draws a fresh random nonce. The IV length is set before the key and nonce are
    // loaded.
    if (ctx && RAND_bytes(nonce, kNonceSize) == 1
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(k.constData()),
                              nonce)
            == 1
        && EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                             int(plain.size()))
            == 1) {
        int tail = 0;
        // The tag is written right after the len + tail ciphertext bytes, at cipher +
        // plain.size().
        done = EVP_EncryptFinal_ex(ctx.get(), cipher + len, &tail) == 1
            && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) == 1;
    }
    OPENSSL_cleanse(k.data(), size_t(k.size()));
    if (!done)
        return {};
    if (ok)
        *ok = true;
    return QLatin1String(kPrefix) + QString::fromLatin1(out.toBase64());
}

QString SecretStore::unprotect(const QString &stored, bool *ok, bool *isLegacy) const
{
    if (ok)
        *ok = false;
    if (isLegacy)
        *isLegacy = false;
    if (!isProtected(stored)) {
        if (isLegacy)
            *isLegacy = true;
        if (ok)
            *ok = true;
        return stored;
    }
    // sizeof kPrefix counts the terminating NUL, so the - 1 skips exactly the five prefix
    // characters.
    const QByteArray data = QByteArray::fromBase64(stored.mid(int(sizeof kPrefix) - 1).toLatin1());
    // Anything shorter than nonce plus tag (28 bytes) cannot be a value that protect wrote.
    if (data.size() < kNonceSize + kTagSize)
        return {};
    // Decryption never creates a key, so a protected value cannot be read back without the key
    // file.
    QByteArray k = key(false);
    if (k.size() != kKeySize)
        return {};

    const auto *nonce = reinterpret_cast<const unsigned char *>(data.constData());
    const auto *cipher = nonce + kNonceSize;
    const int cipherLen = int(data.size()) - kNonceSize - kTagSize;
    QByteArray tag = data.right(kTagSize);
    QByteArray plain(cipherLen, Qt::Uninitialized);
    bool done = false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(k.constData()),
                              nonce)
            == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len, cipher, cipherLen)
            == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1) {
        int tail = 0;
        // DecryptFinal checks the tag, so a wrong key or altered data fails here, and the partly
        // decrypted buffer is then wiped.
        done = EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + len, &tail) == 1;
    }
    OPENSSL_cleanse(k.data(), size_t(k.size()));
    if (!done) {
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        return {};
    }
    if (ok)
        *ok = true;
    return QString::fromUtf8(plain);
}

} // namespace platform
