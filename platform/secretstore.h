#pragma once
#include <QByteArray>
#include <QString>

// Per-user protection of stored secrets: AES-256-GCM with a random key kept
// in a user-only file of the data directory. Protected values read back as
// "enc1:" followed by base64.
namespace platform {

class SecretStore
{
public:
    // keyDir: the folder that holds the key file (created 0600 on first use).
    explicit SecretStore(const QString &keyDir);

    QString protect(const QString &clear) const;
    // Returns the clear text; a value without the "enc1:" prefix is legacy
    // clear text and comes back as it is, with isLegacy set.
    QString unprotect(const QString &stored, bool *ok = nullptr, bool *isLegacy = nullptr) const;
    static bool isProtected(const QString &stored);

private:
    QByteArray key() const;
    QString m_keyDir;
};

} // namespace platform
