#pragma once
#include <QFile>
#include <QList>
#include <QMap>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QUrl>
#include <QtGlobal>

class QAuthenticator;
class QNetworkAccessManager;
class QTimer;
class ISettingsReader;
class ISettingsWriter;
class IUploadQueueHost;

// The application's client of the cloud service: account state, upload
// addresses, share links and cloud deletions, and the segment uploads of the
// catalogued captures. One process-wide instance on the GUI thread, driven by
// its owner (the application controller, its QObject parent).
class UploadQueue : public QObject
{
    Q_OBJECT

public:
    // Sign-in states handed to the owner's setTabIndex.
    enum LoginState { LOGIN = 0, NOLOGIN = 1, OFFLINE = 2 };

    // The process-wide queue, created without a parent on first use.
    static UploadQueue *instance();

    explicit UploadQueue(QObject *parent = nullptr);
    ~UploadQueue() override;

    void init(ISettingsReader *reader, ISettingsWriter *writer);
    void setUserCredentials(QString login, QString password, QString salt);

    void serviceGetUser();
    void serviceGetUploadServer();
    void serviceGetShareLink(uint file_id);
    bool serviceRemoveFile(uint file_id);
    void processQueue();
    // Reverts the current file's upload state; action 1 also rebuilds its
    // segments from the file on disk, action 2 deletes it.
    void uploadError(int action);

    // "https://<cloud host>/": the host is the setting "cloud_host" (a host
    // with an optional port), else the build's default.
    QUrl serviceRootUrl() const;
    // A request address as it may be logged: without the identity items.
    static QString redactedUrl(const QUrl &url);

    // Service request in flight.
    quint32 serviceFileId = 0;
    QString serviceAction;
    QString serviceUploadURL;
    QString serviceUploadKey;
    QString shareURL;
    QString deleteResult;

    // Pass state.
    int is_running = 0;
    quint32 currentFileId = 0;
    bool isRecording = false;
    QString file_name;
    QString file_pseudoname;
    QString file_preview;
    quint64 fullsize = 0;
    bool file_finalized = false;
    bool file_preview_uploaded = false;
    quint32 file_segments_count = 0;
    bool file_preview_gif = false;
    QString file_preview_ext;
    int segmentsUploaded = 0;
    qint64 currentSegmentRowId = -1;
    qint64 currentSegmentId = 0;
    QString uploadServerId;
    QFile uploadFile;
    QString filesPath;

    // Credentials.
    QString userId;
    QString user_token;
    QString user_rand;
    QString user_hash;
    QString machineId;

    // Network and timing. The owner may cut a running time-out short by
    // restarting its timer with a short interval; every new request or upload
    // step starts its timer with the full time again.
    static constexpr int kServiceTimeoutMs = 60000;
    static constexpr int kUploadTimeoutMs = 300000;
    // Far above any real service answer (a few hundred bytes): a larger one
    // is refused and its request aborted, so a hostile or broken server
    // cannot fill the memory or hold the interface in the parse.
    static constexpr qint64 kMaxAnswerBytes = 1 << 20;
    static constexpr int kMaxAnswerDepth = 32;
    static constexpr int kMaxAnswerElements = 4096;
    QPointer<QNetworkReply> serviceReply;
    QPointer<QNetworkReply> uploadReply;
    bool requestAborted = false;
    QTimer *serviceTimer = nullptr;
    QTimer *uploadTimer = nullptr;
    // The time-out of the share-link request, which has a channel of its own.
    QTimer *shareTimer = nullptr;

public slots:
    void slotFinished();
    void slotReadyRead();
    void slotError(QNetworkReply::NetworkError e);
    void slotSslErrors(QList<QSslError> e);
    bool uploadCheckReAuthNeeded();
    void uploadChunkNext();
    void uploadProgress(qlonglong sent, qlonglong total);
    void uploadTimeout();
    void serviceSlotFinished();
    void serviceSlotReadyRead();
    void serviceSlotError(QNetworkReply::NetworkError e);
    void serviceSlotSslErrors(QList<QSslError> e);
    void serviceTimeout();
    void serviceProxyAuthRequired(QNetworkProxy proxy, QAuthenticator *auth);

signals:
    void uploadFinished(int ret);
    void uploadFileDone(uint file_id);
    void uploadPreviewFile();
    void resultReady(int s);
    void gotShareLinkCall(QString s, uint f_id);
    void gotRemoveFileCall(QString s, QString m, uint f_id);
    void showAuthMessage(QString s, QString t);

private:
    // One service request at a time per channel. Share links have a channel
    // of their own, so that a link asked for by the gallery while a pass
    // waits for an answer is never read as that answer (nor the reverse).
    struct Channel
    {
        QPointer<QNetworkReply> *reply;
        QTimer **timer;
        bool *aborted;
        QString *action;
        quint32 *fileId;
        QByteArray *body;   // what the reply delivered so far
    };

    using Items = QList<QPair<QString, QString>>;

    IUploadQueueHost *host() const;
    Items accountItems(const QString &action);
    Items fileItems(const QString &action, quint32 fileId, const QString &name, const QString &pseudoname,
                    const QString &key);
    const QString &ensureMachineId();
    static QString randomString(int length);
    static QString bitsText();
    QString versionText() const;

    QUrl buildServiceUrl(const Items &items) const;
    void sendServiceRequest(Channel &channel, const QString &action, quint32 fileId,
                            const Items &items);
    void dropReply(Channel &channel);
    QString redactSecrets(QString text) const;
    QList<QPair<QByteArray, QByteArray>> redactedHeaders(const QNetworkReply *reply) const;
    void takeAnswerData(Channel &channel);
    void refuseOversizedAnswer(Channel &channel);
    bool readAnswer(const QByteArray &body, QMap<QString, QString> &map);
    void complainAboutAnswer(const QString &complaint);

    void finishedOn(Channel &channel);
    void errorOn(Channel &channel, QNetworkReply::NetworkError e);
    void sslErrorsOn(Channel &channel, const QList<QSslError> &errors);
    void timeoutOn(Channel &channel);

    void answerGetUser(bool readable, QMap<QString, QString> &map);
    void answerGetUploadUrl(bool readable, const QMap<QString, QString> &map);
    void answerGetShortUrl(bool readable, const QMap<QString, QString> &map, quint32 fileId);
    void answerDeleteFile(bool readable, const QMap<QString, QString> &map);

    void setLoginState(int state);
    void setLoginStateFromToken();
    void endPass(int code);
    void endShareExchange();
    void blockFirstWaitingFile();
    static QString encodeItems(const Items &items);

    // The segment upload.
    struct FileRow;
    bool readWaitingFile(const QString &where, FileRow &row);
    void takeFileRow(const FileRow &row);
    bool nextSegment(qint64 &segPos, qint64 &segSize);
    void refreshFinalisedRow();
    void closeUploadFile();
    void sendPiece(const QByteArray &body, qint64 segPos);
    void endUploadReply(QNetworkReply *reply, int code);
    bool isCurrentUpload(QObject *reply) const;
    void takeUploadData();
    void refuseOversizedUploadReply();
    bool execFileStatement(const QString &sql, const QVariantList &binds);
    QString capturePath(const QString &name, QString *error) const;
    void removeCaptureFiles();
    void deleteFileRows();

    // Repairs of what the pass meets: each returns true when it ended the pass.
    bool repairMissingCapture(const QString &error);          // the capture cannot be opened
    bool repairSizeMismatch(quint64 onDisk);                  // catalogue size differs from disk
    void repairSmallUnfinished(int retried);                  // a small capture never finalised
    void repairNothingPending();                              // finalised, nothing pending, nothing sent
    void repairNoSegments();                                  // finalised capture without segments
    void repairBeyondEnd(qint64 segPos, qint64 segSize);      // segment past the end of its file
    void repairShortRead();                                   // a piece that cannot be read whole
    void repairMissingPreview(const QString &path, const QString &error);
    void repairServerChanged(QNetworkReply *reply);           // a new server in the middle of a file
    void repairBadRange(QNetworkReply *reply);                // 416 on the error path
    void repairNotRegistered(QNetworkReply *reply);           // 516
    int fileActionOf(QNetworkReply *reply) const;
    int ask(const QString &title, const QString &text, int buttons, int defaultButton);

    QByteArray uploadBody;   // what the upload reply delivered so far

    ISettingsReader *settingsReader = nullptr;
    ISettingsWriter *settingsWriter = nullptr;

    // The share-link channel.
    QPointer<QNetworkReply> shareReply;
    bool shareRequestAborted = false;
    QString shareAction;
    quint32 shareFileId = 0;

    QByteArray serviceBody;
    QByteArray shareBody;
    Channel serviceChannel;
    Channel shareChannel;

    // The same complaint about unreadable answers, told again and again by a
    // broken server, is logged only a few times in a row.
    QString lastComplaint;
    int complaintRepeats = 0;
};
