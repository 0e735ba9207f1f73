/*
 * Carries a player page's requests to its own window: the file id the window was opened for, a
 * close put off by 200 ms, and a flag on the window asking it to delete that file when it goes
 * away.
 */
#include "gallery/apicallsplayer.h"

#include "gallery/playerweb.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

ApiCallsPlayer::ApiCallsPlayer(PlayerWeb *window, uint fileId) : QObject(window), window(window), fileId(fileId) {}

uint ApiCallsPlayer::getFileId()
{
    return fileId;
}

void ApiCallsPlayer::invokeClosePlayer()
{
    qDebug() << "[ApiCalls]:" << "invokeClosePlayer" << " for file:" << fileId;
    if (!window)
        return;
    // The timer belongs to the window: it dies with it.
    QTimer::singleShot(200, window, [w = QPointer<PlayerWeb>(window)] {
        if (w)
            w->close();
    });
}

void ApiCallsPlayer::invokeDeleteFileLater()
{
    qDebug() << "[ApiCalls]:" << "invokeDeleteFileLater" << " for file:" << fileId;
    if (window)
        window->deleteFileLater = true;
}
