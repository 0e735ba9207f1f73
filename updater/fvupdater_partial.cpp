// The partial update's plan: which entries of the remote archive differ
// from the installed files.
#include "updater/fvupdater.h"

#include "updater/centraldirectory.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Files are hashed 64 KiB at a time, so a large file is never read whole.
constexpr qint64 kHashBlock = 65536;
const QString kCodecLibrary = QStringLiteral("libopenh264.dll");

} // namespace

void FvUpdater::checkFilesForUpdate(QList<ZipEntry> &entries, QString rootDirectory)
{
    qDebug() << "[FW]:" << "checkFilesForUpdate" << "Checking" << entries.size() << "files in" << rootDirectory;
    const QString root = QDir::cleanPath(rootDirectory);
    int count = 0;
    for (ZipEntry &entry : entries) {
        // Every entry starts as Keep and only entries found different change, so no status from an
        // earlier plan carries over.
        entry.status = ZipEntry::Keep;
        // The entry named by kCodecLibrary is always left as Keep and never compared.
        if (entry.name == kCodecLibrary)
            continue;
        if (!isSafeEntryName(entry.name, root)) {
            // Never resolved against the installation; the run refuses the plan.
            qCritical() << "[FW]:" << "checkFilesForUpdate" << "entry outside the application folder:" << entry.name;
            continue;
        }
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + entry.name);
        const QFileInfo info(path);
        // An existing directory stays Keep; a name ending in a slash or backslash with no
        // directory there becomes Install and is counted.
        if (info.isDir() || entry.name.endsWith(QLatin1Char('/')) || entry.name.endsWith(QLatin1Char('\\'))) {
            if (!info.isDir()) {
                entry.status = ZipEntry::Install;
                ++count;
            }
            continue;
        }
        QString reason;
        if (!info.exists()) {
            reason = QStringLiteral("does not exist");
        } else if (info.size() != qint64(entry.uncompressedSize)) {
            reason = QStringLiteral("size mismatch local: %1, expected: %2").arg(info.size()).arg(entry.uncompressedSize);
        } else {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                reason = QStringLiteral("cannot read file for hash verification");
            } else {
                QCryptographicHash hash(QCryptographicHash::Sha1);
                QByteArray block;
                while (!(block = file.read(kHashBlock)).isEmpty())
                    hash.addData(block);
                const QByteArray local = hash.result();
                // An entry with no recorded hash always counts as changed.
                if (entry.sha1.isEmpty() || local != entry.sha1)
                    reason = QStringLiteral("hash mismatch local:%1, expected:%2")
                                 .arg(QString::fromLatin1(local.toHex()), QString::fromLatin1(entry.sha1.toHex()));
            }
        }
        if (reason.isEmpty())
            continue;
        ++count;
        // A changed entry becomes Install when isNewVersionFileValid accepts it for this root,
        // else Download; both kinds are counted.
        entry.status = isNewVersionFileValid(entry, root) ? ZipEntry::Install : ZipEntry::Download;
        if (entry.status == ZipEntry::Download)
            qDebug() << "[FW]:" << "checkFilesForUpdate" << entry.name << " - Download (" << reason << ")";
    }
    qDebug() << "[FW]:" << "checkFilesForUpdate" << "Found" << count << "files that need updating";
}
