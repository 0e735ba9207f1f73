#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>

class AppController;
class ISettingsReader;
class ISettingsWriter;
class UploadQueue;

// The web-channel bridge between the web pages (gallery, player, account
// pages) and the application; published to QML as "apibridge". Only its
// construction and signals exist so far; the catalogue queries and actions
// come with the gallery.
class ApiCalls : public QObject
{
    Q_OBJECT
public:
    // The controller is also the parent; the upload queue may be null.
    ApiCalls(ISettingsReader *reader, ISettingsWriter *writer, AppController *appController, UploadQueue *uploader);
    ~ApiCalls() override;

    // Pushes the current signed-in state to the gallery page.
    void updateUserState();
    // The player's save button: the file's row to saveFileWithReformatting.
    Q_INVOKABLE void invokeSaveClicked(uint file_id);

    // The file's file_uploaded is "true"; false when there is no row.
    Q_INVOKABLE bool getIsUploaded(uint file_id);
    // Queues the file for upload and sharing.
    Q_INVOKABLE virtual void invokeShareClicked(uint file_id);
    // Asks for the file's share link, queueing the upload first when needed.
    Q_INVOKABLE virtual void invokeGetUploadUrl(uint file_id);
    // Opens the file: a recording in the player, a screenshot in the editor.
    Q_INVOKABLE virtual bool invokeOpenPlayer(uint file_id);
    // Deletes the listed files (uint ids); returns the deletion summary.
    Q_INVOKABLE QString invokeDeleteGalleryFiles(QVariantList deletions);

signals:
    void activateUploader();
    void reloadUploader();
    void fileDeletedSuccessfully(uint file_id);

private:
    ISettingsReader *settingsReader;
    ISettingsWriter *settingsWriter;
    AppController *appController;
    UploadQueue *uploader;
};
