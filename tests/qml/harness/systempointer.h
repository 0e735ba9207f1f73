#pragma once
#include <QObject>
#include <QPointer>

class QQuickItem;
class QWindow;

// Moves the pointer as the windowing system does, for what TestCase's own
// mouseMove() skips: the event goes the platform's way, so the application
// knows where the pointer is (an item shown or moved under a resting pointer
// asks that), and a window the pointer leaves for another is told so, as X
// tells it, before the other one learns of its arrival.
class SystemPointer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // To (x, y) of `item`; false when the item is in no window.
    Q_INVOKABLE bool moveTo(QQuickItem *item, qreal x, qreal y);

    // Puts the platform's own pointer beyond every screen. The offscreen
    // platform tells a window shown or hidden over that pointer that the
    // pointer entered it, wherever TestCase's events last put it; a window
    // that follows the pointer would take that for a move.
    Q_INVOKABLE void park();

private:
    QPointer<QWindow> m_window;
};
