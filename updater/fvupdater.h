#pragma once
#include <QList>
#include <QNetworkAccessManager>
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
    void recoverInterruptedInstall(const QString &root);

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
