#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>

class AppController;
class ISettingsReader;
class ISettingsWriter;
class QSqlQuery;
class UploadQueue;

// The web-channel bridge between the web pages and the application: one per
// process, made by the controller, published to QML as "apibridge" and to the
// account page as "api". The gallery and player pages get a PageApiCalls in
// front of it, without the account operations. Everything runs on the GUI
// thread on the GUI thread's catalogue connection.
class ApiCalls : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString PlayerInfoStringValue READ invokePlayerInfoString CONSTANT)
    Q_PROPERTY(QString readMachineIdStringValue READ invokeGetMachineId CONSTANT)
    Q_PROPERTY(QString readFilesPathStringValue READ invokeGetFilesPath CONSTANT)
    Q_PROPERTY(QString readVersionStringValue READ invokeGetVersion CONSTANT)

public:
    // The controller is also the parent; the upload queue may be null.
    ApiCalls(ISettingsReader *reader, ISettingsWriter *writer, AppController *appController, UploadQueue *uploader);
    ~ApiCalls() override;

    // The conditions of a gallery search; -1 durations and 0 elsewhere mean
    // "no condition", media 0 images, above 0 videos, below 0 both.
    struct SearchFilter
    {
        uint date_min = 0;
        uint date_max = 0;
        int duration_min = -1;
        int duration_max = -1;
        uint fsize_min = 0;
        uint fsize_max = 0;
        QString text;
        int media = -1;
    };

    // Catalogue queries; rows come back as indented catalogue row JSON, the
    // empty text when the statement fails.
    Q_INVOKABLE QString invokeGalleryInfoSearch(uint date_min = 0, uint date_max = 0, int duration_min = -1,
                                                int duration_max = -1, uint fsize_min = 0, uint fsize_max = 0,
                                                QString text = QString(), int media = -1);
    Q_INVOKABLE uint invokeGalleryInfoSearchCount(uint date_min = 0, uint date_max = 0, int duration_min = -1,
                                                  int duration_max = -1, uint fsize_min = 0, uint fsize_max = 0,
                                                  QString text = QString(), int media = -1);
    Q_INVOKABLE bool invokeGalleryInfoSearchLimit(int order_by = 0, bool is_desc = true, uint limit = 50000,
                                                  uint offset = 0);
    Q_INVOKABLE QString invokeGalleryInfoItems(QVariantList items = QVariantList());
    Q_INVOKABLE QString invokeGalleryInfoAll();
    Q_INVOKABLE QString invokePlayerInfoString();

    // Deletion and file actions.
    Q_INVOKABLE QString invokeDeleteGalleryFiles(QVariantList deletions);
    Q_INVOKABLE QString invokeGalleryMassDelete(uint date_min = 0, uint date_max = 0, int duration_min = -1,
                                                int duration_max = -1, uint fsize_min = 0, uint fsize_max = 0,
                                                QString text = QString(), int media = -1,
                                                QVariantList exclusions = QVariantList());
    Q_INVOKABLE void invokeUpdatePseudoName(uint file_id, QString str);
    Q_INVOKABLE virtual void invokeShareClicked(uint file_id);
    Q_INVOKABLE virtual void invokeGetUploadUrl(uint file_id);
    Q_INVOKABLE bool getIsUploaded(uint file_id);
    Q_INVOKABLE QString getPseudoName(uint file_id);
    Q_INVOKABLE virtual bool invokeOpenPlayer(uint file_id);
    Q_INVOKABLE bool invokeOpenImageEditor(uint file_id);
    Q_INVOKABLE void invokeSaveClicked(uint file_id);
    Q_INVOKABLE QString getSavePath(uint file_id);

    // Account and notices.
    Q_INVOKABLE void invokeApplyNewCredentials(QString login, QString password, QString salt);
    Q_INVOKABLE QString invokeGetMachineId();
    Q_INVOKABLE QString invokeGetFilesPath();
    Q_INVOKABLE QString invokeGetVersion();
    Q_INVOKABLE QString invokeGetUserName();
    Q_INVOKABLE QString invokeGetUserSalt();
    Q_INVOKABLE QString invokeGetUserHash();
    Q_INVOKABLE int invokeSignedInState();
    Q_INVOKABLE void invokeShowAuthMessage();
    Q_INVOKABLE void invokeShowPopUp(QString str);

    // Called by the application only, never by a page: kept out of the
    // meta-object so that no web channel publishes them.
    // Delivers a share link from the upload queue.
    void gotShareLink(QString link, uint file_id);
    // Pushes the signed-in state mask to the UI.
    void updateUserState();
    // Asks the gallery window to refresh the file's item.
    void updateItem(uint file_id);

    // The WHERE part of a gallery search (with its leading " WHERE " when
    // there is a condition) and the values it binds, in order.
    QString searchFilter(const SearchFilter &filter, QVariantList &binds, bool &hasWhere);
    // A share link as it may be logged: scheme and host only.
    static QString maskedLink(const QString &link);

signals:
    void activateUploader();
    void reloadUploader();
    void fileDeletedSuccessfully(uint file_id);

private:
    // Runs the prepared statement and returns its rows as catalogue row JSON,
    // the empty text when it fails.
    static QString rowsToJson(QSqlQuery &query);
    // Deletes the files the statement selects; returns the deletion summary.
    QString removeFile(const QString &statement, const QVariantList &binds);
    bool isVideoFile(uint file_id);
    // The file id of the recording in progress, 0 when none.
    uint recordingExclusion();
    void logSearch(const char *name, const SearchFilter &filter);

    ISettingsReader *settingsReader;
    ISettingsWriter *settingsWriter;
    uint playerInfoFileId = 0;
    uint pendingShareFileId = 0;
    UploadQueue *uploader;
    AppController *appController;
    QString savePath;
    bool limitPending = false;
    int order_by = 0;
    bool is_desc = true;
    uint limit = 50000;
    uint offset = 0;
};
