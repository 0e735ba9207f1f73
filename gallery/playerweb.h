#pragma once
#include <QMainWindow>
#include <QString>
#include <QtGlobal>

class AppController;
class ISettingsReader;
class ISettingsWriter;

// The player window of one recording. Only what the controller needs exists
// so far: construction for a file id, the activity signal and the share
// update; the window's content comes with the player.
class PlayerWeb : public QMainWindow
{
    Q_OBJECT
public:
    PlayerWeb(ISettingsReader *reader, ISettingsWriter *writer, QWidget *parent, AppController *appController,
              uint file_id, QString webChannelScript);
    ~PlayerWeb() override;

    // The file the window shows; fixed at construction.
    const uint fileId;

signals:
    void activityMade();

public slots:
    void shareValueUpdate(uint file_id);

private:
    ISettingsReader *settingsReader;
    ISettingsWriter *settingsWriter;
    AppController *appController;
};
