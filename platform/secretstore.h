#pragma once
#include <QByteArray>
#include <QString>

// Per-user protection of stored secrets: AES-256-GCM with a random key kept
// in a user-only file of the data directory. Protected values read back as
// "enc1:" followed by base64 of nonce, cipher text and tag.
namespace platform {

class SecretStore
{
public:
    // keyDir: the folder that holds the key file (created 0600 on first use).
    explicit SecretStore(const QString &keyDir);

    // An empty result with ok false when no key could be had.
    QString protect(const QString &clear, bool *ok = nullptr) const;
    // Returns the clear text; a value without the "enc1:" prefix is legacy
    // clear text and comes back as it is, with isLegacy set. A protected value
    // that does not decrypt gives an empty text with ok false.
    QString unprotect(const QString &stored, bool *ok = nullptr, bool *isLegacy = nullptr) const;
    static bool isProtected(const QString &stored);

    QString keyFilePath() const;

private:
    QByteArray key(bool create) const;
    QString m_keyDir;
};

} // namespace platform
