#include "gallery/userinputwatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

UserInputWatch::UserInputWatch(QWidget *window) : QObject(window), window(window)
{
    // The window's native window may be made (and made again) later; the
    // application's filter sees it whenever it is there.
    QCoreApplication::instance()->installEventFilter(this);
}

UserInputWatch::~UserInputWatch()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool UserInputWatch::isUserInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::FocusIn:
        return true;
    default:
        return false;
    }
}

bool UserInputWatch::eventFilter(QObject *watched, QEvent *event)
{
    // Only what comes from the window system, and only at the native
    // windows: the widgets and the web engine get the same event passed on,
    // which would count one action several times.
    if (!event->spontaneous() || !isUserInput(event) || !watched->isWindowType())
        return false;
    const QWindow *target = static_cast<QWindow *>(watched);
    while (const QWindow *parent = target->parent())
        target = parent;
    if (target == window->windowHandle())
        emit input();
    return false;
}
