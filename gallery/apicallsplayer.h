#pragma once
#include <QObject>

class PlayerWeb;

// The player page's own bridge object, published as "player" inside one
// player window: which file the window shows, and the window's close and
// delete-on-close requests.
class ApiCallsPlayer : public QObject
{
    Q_OBJECT
    // A JSON number on the page (an unsigned long would not travel as one).
    Q_PROPERTY(uint readFileId READ getFileId CONSTANT)

public:
    // The window is also the parent.
    ApiCallsPlayer(PlayerWeb *window, uint fileId);

    Q_INVOKABLE uint getFileId();
    // Closes the window 200 ms later.
    Q_INVOKABLE void invokeClosePlayer();
    // The file is deleted when the window goes away.
    Q_INVOKABLE void invokeDeleteFileLater();

private:
    PlayerWeb *window;
    const uint fileId;
};
