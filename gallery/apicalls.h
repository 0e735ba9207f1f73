#pragma once
#include <QObject>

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
    void invokeSaveClicked(uint file_id);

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
