// Reading the central directory of a remote update archive and the check of
// prepared new versions.
#include "updater/centraldirectory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

// Length of the fixed part of a central directory header; the name, extra field and comment follow
// it.
constexpr int kHeaderSize = 46;
// Only the first four bytes are compared, so the string's terminator plays no part.
const char kHeaderSignature[] = "PK\x01\x02";
// Bytes read per step while hashing, so a large file is never held in memory whole.
constexpr qint64 kHashBlock = 65536;

// Reads two bytes at `at` as little-endian; callers keep at+2 within data.
quint16 le16(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 le32(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

} // namespace

QList<ZipEntry> parseCentralDirectory(const QByteArray &centralDirectory)
{
    QList<ZipEntry> entries;
    qsizetype pos = 0;
    // One header per step; the fixed part must fit before any field of it is read.
    while (pos + kHeaderSize <= centralDirectory.size()) {
        if (centralDirectory.mid(pos, 4) != QByteArray(kHeaderSignature, 4))
            break;
        // Name, extra and comment lengths; the record ends after all three.
        const quint16 n = le16(centralDirectory, pos + 28);
        const quint16 e = le16(centralDirectory, pos + 30);
        const quint16 c = le16(centralDirectory, pos + 32);
        // A record whose variable parts run past the end stops the parse, so that record and
        // everything after it are left out.
        if (pos + kHeaderSize + n + e + c > centralDirectory.size())
            break;
        ZipEntry entry;
        entry.method = le16(centralDirectory, pos + 10);
        entry.compressedSize = le32(centralDirectory, pos + 20);
        entry.uncompressedSize = le32(centralDirectory, pos + 24);
        entry.localHeaderOffset = le32(centralDirectory, pos + 42);
        entry.madeBy = le16(centralDirectory, pos + 4);
        entry.externalAttributes = le32(centralDirectory, pos + 38);
        entry.name = QString::fromUtf8(centralDirectory.mid(pos + kHeaderSize, n));
        const QString comment = QString::fromUtf8(centralDirectory.mid(pos + kHeaderSize + n + e, c));
        // Only a comment of the form SHA1:<hex> gives a digest. Any other comment leaves sha1
        // empty, and isNewVersionFileValid then refuses the entry.
        if (comment.startsWith(QLatin1String("SHA1:")))
            entry.sha1 = QByteArray::fromHex(comment.mid(5).toLocal8Bit());
        entries.append(entry);
        // The next header starts right after this record. Example: name 10, extra 0 and comment 45
        // move pos by 46+55=101.
        pos += kHeaderSize + n + e + c;
    }
    return entries;
}

bool isNewVersionFileValid(const ZipEntry &entry, const QString &rootDirectory)
{
    if (entry.sha1.isEmpty())
        return false;
    // The prepared file sits under root as the entry name with .newversion appended.
    QFile file(QDir(rootDirectory).filePath(entry.name + QStringLiteral(".newversion")));
    // The size check runs first, so a file of the wrong length is refused without being hashed.
    if (!file.exists() || file.size() != qint64(entry.uncompressedSize) || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray block;
    while (!(block = file.read(kHashBlock)).isEmpty())
        hash.addData(block);
    return hash.result() == entry.sha1;
}

// An archive entry name is a path below the installation: relative, without
// ".." or a drive, and nothing that resolves outside root.
bool isSafeEntryName(const QString &name, const QString &root)
{
    if (name.isEmpty())
        return false;
    // Control characters (NUL, line ends) have no place in a file name and
    // would break the install journal's lines.
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            return false;
    }
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes are turned into slashes first, so \x and C:\x are refused like /x.
    if (path.startsWith(QLatin1Char('/')) || (path.size() >= 2 && path.at(1) == QLatin1Char(':')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QLatin1String("..")))
        return false;
    const QString base = QDir::cleanPath(root);
    // Final guard on the cleaned path. Root /opt/app with name a/b gives /opt/app/a/b, which
    // starts with /opt/app/ and passes.
    return QDir::cleanPath(base + QLatin1Char('/') + path).startsWith(base + QLatin1Char('/'));
}
