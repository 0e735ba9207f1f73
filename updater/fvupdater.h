#pragma once
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>
#include <QXmlStreamReader>

#include <atomic>

#include <quazip/quazip.h>

#include "updater/zipentry.h"

class ISettingsReader;
class ISettingsWriter;
class FvAvailableUpdate;
class PartialUpdateWorker;
class QAuthenticator;
class QCryptographicHash;
class QFile;
class QThread;
class QTimer;

// The process-wide updater: checks the update feed, decides by the user's
// policy, downloads and installs signed updates, and reports its state to
// the controller only through UIElementLock codes:
// -4 no newer version, -3 skipped or given up, -2 refused or aborted,
// -1 failed, 0 finished, 1 checking, 2 downloading, 3 installing,
// 4 a newer version waits.
// Lives on the GUI thread from init until the process ends.
class FvUpdater : public QObject
{
    Q_OBJECT
public:
    static void init(ISettingsReader *reader, ISettingsWriter *writer);
    static FvUpdater *instance();

    // The feed address start-up passes to setFeedURL: https, the update host
    // (setting "update_host", else the build's default) and the feed path.
    static QString feedAddress(ISettingsReader *reader);
    // The support-log upload address: https, the log-upload host (setting
    // "logupload_host", else the build's default) and the upload path.
    static QUrl logUploadAddress(ISettingsReader *reader);

    ~FvUpdater() override;

    QString getMachineId();
    void setAutoInstall(bool autoInstall);
    void setFeedURL(QString url);
    void SetFeedURL(QString url) { setFeedURL(url); }
    // Deletes every ".oldversion" and ".oldversion2" file below dir (empty:
    // the application directory).
    void removeOldVersionFiles(QString dir);

    // Called between the steps of an installation (each backup, each
    // extracted file, each step of a revert); null in the application.
    // Lets a test end the process at a chosen point.
    static void (*installStepHook)();

    // Decodes the Base64 DER signature text into r and s.
    static bool parseAsn1DsaSignature(const QString &base64Signature, QByteArray &sigR, QByteArray &sigS);
    // The whole signature check of a download: decode the text and verify it
    // over the SHA-1 digest with the key this build trusts; true only for a
    // valid signature.
    static bool verifyUpdateSignature(const QByteArray &sha1Digest, const QString &base64Signature);

    // The partial update, on the worker thread: reads the archive's signed
    // central directory by range requests, fetches only the entries that
    // differ from the installed files and extracts them beside those files
    // as ".newversion"; true when every one was fetched and verified and the
    // plan is stored in partialUpdateEntries.
    bool tryPartialUpdate(QUrl url, ulong zipSize, QString rootDirectory, QString fileName);
    // Bytes first..last of the resource; empty unless the server answered
    // 206 with exactly that range.
    QByteArray httpRangeGet(QNetworkAccessManager &manager, QUrl url, qint64 first, qint64 last);
    // Streams bytes first..last into filePath; false (and no file) unless the
    // server answered 206 with that range and the file took every byte.
    bool httpRangeGetToFile(QNetworkAccessManager &manager, QUrl url, qint64 first, qint64 last, QString filePath);
    // Extracts the entry's data (stored or deflated) from a downloaded
    // segment into outputPath; true only when its size and SHA-1 match.
    bool extractCheckDownloadedSegment(const ZipEntry &entry, QString segmentPath, QString outputPath);
    // Moves every Install entry's ".newversion" into place, the old file to
    // ".oldversion", under the install journal; false leaves the previous
    // version in place.
    bool installPartialUpdate(QList<ZipEntry> &entries, QString rootDirectory);

    // Carries the feed request and the full download; the controller sets
    // its proxy.
    QNetworkAccessManager networkManager;

public slots:
    bool CheckForUpdates(bool silentAsMuchAsItCouldGet);
    bool CheckForUpdates();
    bool CheckForUpdatesSilent();
    bool CheckForUpdatesNotSilent();
    void RemindMeLater();
    void SkipUpdate();
    void abortUpdate();
    void authenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void feedTimeout();

    // Feed reply.
    void httpFeedReadyRead();
    void httpFeedUpdateDataReadProgress(qlonglong bytesRead, qlonglong totalBytes);
    void httpFeedError(QNetworkReply::NetworkError e);
    void httpFeedSslErrors(QList<QSslError> e);
    void httpFeedDownloadFinished();

    // Full download and installation.
    void InstallUpdate();
    void InstallUpdateFromDownloadedFile(bool from_metadata = false);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadTimeout();
    void slotError(QNetworkReply::NetworkError e);
    void httpUpdateDownloadFinished();
    void restartApplication();
    bool revertOldVersionFiles(QuaZip &zip);
    bool unzipUpdate(QuaZip &zip, QString extDirPath, QString singleFileName = QString());

    // Log upload for support.
    bool uploadLogFiles(QString userId, QString userToken, QString userSalt, QString userRand, QString userHash);
    void LogUploadProgress(qint64 sent, qint64 total);
    void logSlotFinished();
    void logSlotReadyRead();
    void logSlotError(QNetworkReply::NetworkError e);
    void logSlotSslErrors(QList<QSslError> e);

    // Partial update results from the worker thread.
    void onPartialUpdateCompleted(bool success);
    void onPartialUpdateProgress(QString message);

signals:
    void downloadFinishedSuccessfully();
    void updatedFinishedSuccessfully();
    void saltLineUpdated();
    void appQuit();
    void UIElementLock(int lock);
    void logUploadFinished(QString fileDesc);

private:
    FvUpdater(ISettingsReader *reader, ISettingsWriter *writer);

    void applyNewVersionPolicy();
    void startDownloadFeed(QUrl url);
    void refuseOversizedFeed();
    void stopFeedTimers();
    bool xmlParseFeed();
    bool searchDownloadedFeedForUpdates(QString title, QString link, QString releaseNotesLink, QString pubDate,
                                        QString enclosureUrl, QString enclosureVersion, QString enclosurePlatform,
                                        QString dsaSignature, quint32 length, QString type, QString sha1hash,
                                        QString salt);
    // Step 2 of the check: installs a complete, fresh cached archive (true)
    // or clears an inconsistent one.
    bool handleCachedArchive();
    void abortRunningDownload();
    void startFullUpdate();
    // Sets each entry's status by comparing it with the installed file.
    void checkFilesForUpdate(QList<ZipEntry> &entries, QString rootDirectory);
    // Hands the proposed update to the partial update; its result comes
    // back through onPartialUpdateCompleted.
    void startPartialUpdate();
    // Ends a full download that failed: the file and digest dropped,
    // "update.zip" and its ".metadata" deleted, the busy flag cleared, -1.
    void failFullDownload();
    void closeDownloadFile();
    void releaseUpdateReply();
    void removeDownloadedUpdate();
    // The walk of removeOldVersionFiles below one folder.
    void removeBackupsBelow(const QString &dir);
    // Writes what the download reply holds to the file and the digest; false
    // when the file cannot take it or the server sends more than announced.
    bool takeDownloadedData();
    // Refuses an archive whose entries could reach outside root or make
    // links; sums the unpacked size of the accepted ones.
    bool checkArchiveEntries(QuaZip &zip, const QString &root, qint64 &unpackedSize);
    // The install journal: written before the first file of the installation
    // is touched, removed once it is whole (new or reverted). Found at the
    // next start, it restores the backups and removes what was new.
    QString journalPath(const QString &root) const;
    bool writeInstallJournal(const QString &root, const QStringList &lines);
    void removeInstallJournal(const QString &root);
    // False while the journal stays: something could not be put back.
    bool recoverInterruptedInstall(const QString &root);

    ISettingsReader *settingsReader;
    ISettingsWriter *settingsWriter;
    bool updateInProgress = false;
    QString machineId;
    FvAvailableUpdate *proposedUpdate = nullptr;
    bool silentCheck = false;
    bool autoInstall = false;
    QUrl feedUrl;
    QString updateFileName;
    QString applicationDirectory;
    QNetworkReply *feedReply = nullptr;
    bool requestAborted = false;
    QNetworkReply *updateReply = nullptr;
    QTimer *downloadTimer = nullptr;
    // The full download as it arrives, and its running SHA-1.
    QFile *downloadFile = nullptr;
    QCryptographicHash *downloadHash = nullptr;
    // The partial-update plan, the sha1hash of the update it belongs to, and
    // the address the full download falls back on.
    QList<ZipEntry> partialUpdateEntries;
    QString partialUpdateHash;
    QUrl updateUrl;
    // The worker and its thread, made at the first partial update.
    QThread *partialUpdateThread = nullptr;
    PartialUpdateWorker *partialUpdateWorker = nullptr;
    // The proxy of networkManager, taken on the GUI thread for the next run.
    QNetworkProxy partialUpdateProxy;
    // The least inactivity time-out of a range request.
    std::atomic<int> rangeTimeoutMinMs{60000};
    // The feed request ends at the latest after feedDeadlineMs, and after
    // feedIdleMs without any sign of life; what it may read is capped far
    // above any real feed.
    static constexpr qint64 kMaxFeedBytes = 4 << 20;
    static constexpr int kMaxFeedDepth = 64;
    int feedIdleMs = 60000;
    int feedDeadlineMs = 180000;
    QTimer *feedTimer = nullptr;
    QTimer *feedDeadlineTimer = nullptr;
    qint64 feedBytes = 0;
    QXmlStreamReader feedReader;
    // Redirects followed in a row by the feed handler itself; capped so a
    // loop ends the check.
    int feedRedirects = 0;
    // The support-log upload under way and the base name of its archive.
    QNetworkReply *logReply = nullptr;
    QString logArchiveBaseName;

    static std::atomic<FvUpdater *> s_instance;

    friend class TestFvUpdater;
};
