/*
 * Declares the proposed-update object as a QObject, so it can be owned by a parent. Every feed
 * field has a setter taking its text or number. Five of them have getters, which are the only way
 * to read the values back.
 */
#pragma once
#include <QObject>
#include <QString>
#include <QUrl>

// The update proposed by the feed's first item.
class FvAvailableUpdate : public QObject
{
    Q_OBJECT
public:
    explicit FvAvailableUpdate(QObject *parent = nullptr);

    void setTitle(QString title);
    void setReleaseNotesLink(QString link);
    void setPubDate(QString pubDate);
    void setEnclosureUrl(QString url);
    void setEnclosureVersion(QString version);
    void setEnclosurePlatform(QString platform);
    void setDsaSignature(QString signature);
    void setEnclosureLength(quint32 length);
    void setEnclosureType(QString type);
    void setSha1Hash(QString hash);

    QUrl enclosureUrl() const;
    QString enclosureVersion() const;
    QString dsaSignature() const;
    quint32 enclosureLength() const;
    QString sha1Hash() const;

private:
    // Fields without the m_ prefix are written by their setters but have no getter.
    QString title;
    QUrl releaseNotesLink;
    QString pubDate;
    QUrl m_enclosureUrl;
    QString m_enclosureVersion;
    QString enclosurePlatform;
    QString m_dsaSignature;
    quint32 m_enclosureLength = 0;
    QString enclosureType;
    QString m_sha1Hash;
};
