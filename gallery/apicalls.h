#pragma once
#include <QObject>

class AppController;
class ISettingsReader;
class ISettingsWriter;
class UploadQueue;

// The web-channel bridge between the web pages (gallery, player, account
// pages) and the application; published to QML as "apibridge".
class ApiCalls : public QObject
{
    Q_OBJECT
public:
    ApiCalls(ISettingsReader *reader, ISettingsWriter *writer, AppController *appController, UploadQueue *uploader);

private:
    ISettingsReader *settingsReader;
    ISettingsWriter *settingsWriter;
    AppController *appController;
    UploadQueue *uploader;
};
