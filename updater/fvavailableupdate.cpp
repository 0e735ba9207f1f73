/*
 * Stores one proposed update's feed fields through plain setters. Addresses are parsed in Qt's
 * tolerant mode. Only the enclosure's address, version, signature, length and SHA-1 can be read
 * back; title, notes link, date, platform and type are kept without a getter.
 */
#include "updater/fvavailableupdate.h"

FvAvailableUpdate::FvAvailableUpdate(QObject *parent) : QObject(parent) {}

void FvAvailableUpdate::setTitle(QString title) { this->title = title; }
// Tolerant mode accepts common slips in feed text, such as unescaped spaces.
void FvAvailableUpdate::setReleaseNotesLink(QString link) { releaseNotesLink = QUrl(link, QUrl::TolerantMode); }
void FvAvailableUpdate::setPubDate(QString pubDate) { this->pubDate = pubDate; }
void FvAvailableUpdate::setEnclosureUrl(QString url) { m_enclosureUrl = QUrl(url, QUrl::TolerantMode); }
void FvAvailableUpdate::setEnclosureVersion(QString version) { m_enclosureVersion = version; }
void FvAvailableUpdate::setEnclosurePlatform(QString platform) { enclosurePlatform = platform; }
void FvAvailableUpdate::setDsaSignature(QString signature) { m_dsaSignature = signature; }
// Enclosure byte count as the feed gives it; it stays 0 until set.
void FvAvailableUpdate::setEnclosureLength(quint32 length) { m_enclosureLength = length; }
void FvAvailableUpdate::setEnclosureType(QString type) { enclosureType = type; }
void FvAvailableUpdate::setSha1Hash(QString hash) { m_sha1Hash = hash; }

QUrl FvAvailableUpdate::enclosureUrl() const { return m_enclosureUrl; }
QString FvAvailableUpdate::enclosureVersion() const { return m_enclosureVersion; }
QString FvAvailableUpdate::dsaSignature() const { return m_dsaSignature; }
quint32 FvAvailableUpdate::enclosureLength() const { return m_enclosureLength; }
QString FvAvailableUpdate::sha1Hash() const { return m_sha1Hash; }
