#include "gallery/playerweb.h"

#include <QDebug>

PlayerWeb::PlayerWeb(ISettingsReader *reader, ISettingsWriter *writer, QWidget *parent, AppController *appController,
                     uint file_id, QString webChannelScript)
    : QMainWindow(parent), fileId(file_id), settingsReader(reader), settingsWriter(writer),
      appController(appController)
{
    Q_UNUSED(webChannelScript)
    qDebug() << "[PlayerWeb]:" << "PlayerWeb" << "(not built yet)";
    // One window per file; it goes away when closed.
    setAttribute(Qt::WA_DeleteOnClose);
}

PlayerWeb::~PlayerWeb() = default;

void PlayerWeb::shareValueUpdate(uint)
{
    qDebug() << "[PlayerWeb]:" << "shareValueUpdate" << "(not built yet)";
}
