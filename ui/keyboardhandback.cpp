#include "ui/keyboardhandback.h"

#include "platform/keyboardfocus.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QWindow>

KeyboardHandBack::KeyboardHandBack(QObject *parent) : QObject(parent)
{
    if (!qGuiApp)
        return;
    qGuiApp->installEventFilter(this);
    if (isWorkWindow(QGuiApplication::focusWindow()))
        putFirst(QGuiApplication::focusWindow());
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *now) {
        if (isWorkWindow(now)) {
            putFirst(now);
            return;
        }
        if (!now || now->type() == Qt::Popup)
            return;
        if (opening && opening != now && opening->isVisible()) {
            // Not the user's doing: the window that opened keeps the keyboard.
            opening->requestActivate();
        } else if (!pressGivesKeyboard(now)) {
            // Activated by the program, never by the user (the floating
            // panel as a selection ends): the keyboard goes back to the
            // window the user works in.
            if (QWindow *latest = latestOpenWorkWindow())
                latest->requestActivate();
        }
    });
}

KeyboardHandBack::~KeyboardHandBack()
{
    if (qGuiApp)
        qGuiApp->removeEventFilter(this);
}

bool KeyboardHandBack::isWorkWindow(const QWindow *window)
{
    if (!window || !window->isTopLevel())
        return false;
    const Qt::WindowType type = window->type();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    return !(window->flags()
             & (Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint));
}

bool KeyboardHandBack::mayHoldKeyboard(const QWindow *window)
{
    // As Qt itself activates a window pressed on: never a tip or a menu.
    const Qt::WindowType type = window->type();
    return window->isTopLevel() && type != Qt::ToolTip && type != Qt::Popup && type != Qt::Desktop
           && !(window->flags() & Qt::WindowDoesNotAcceptFocus);
}

bool KeyboardHandBack::pressGivesKeyboard(const QWindow *window)
{
    // As Qt activates a window pressed on without a window manager.
    return mayHoldKeyboard(window) && !(window->flags() & Qt::X11BypassWindowManagerHint);
}

bool KeyboardHandBack::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) {
        // From here on the user decides where the keyboard goes.
        opening = nullptr;
        return false;
    }
    if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::PlatformSurface) || !watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    switch (type) {
    case QEvent::Show:
        if (isWorkWindow(window)) {
            // Counted as the newest at once, so that nothing given back
            // meanwhile goes to an older window.
            putFirst(window);
            opening = window;
            takeKeyboardLater(window);
        }
        break;
    case QEvent::Hide:
        if (mayHoldKeyboard(window))
            handBackLater();
        break;
    default:
        // A window deleted while shown goes without being hidden first.
        if (static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
                == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed
            && mayHoldKeyboard(window))
            handBackLater();
        break;
    }
    return false;
}

void KeyboardHandBack::putFirst(QWindow *window)
{
    recent.removeIf([window](const QPointer<QWindow> &w) { return !w || w == window; });
    recent.prepend(window);
}

void KeyboardHandBack::takeKeyboardLater(QWindow *window)
{
    // Asked once what showed it has run its course: a window activated on
    // the way (the floating panel when the selection closes) comes first,
    // and this one ends with the keyboard. Qt asks X as soon as the window
    // is mapped.
    QTimer::singleShot(0, this, [window = QPointer<QWindow>(window)] {
        if (window && window->isVisible())
            window->requestActivate();
    });
}

void KeyboardHandBack::handBackLater()
{
    // Asked once the window has gone from the screen (a deleted window goes
    // only when its deletion has run): X then says whether anybody has the
    // keyboard. The press that closed it asked for the keyboard for it
    // before, so this request comes after and wins.
    if (handBackQueued)
        return;
    handBackQueued = true;
    QTimer::singleShot(0, this, &KeyboardHandBack::handBack);
}

void KeyboardHandBack::handBack()
{
    handBackQueued = false;
    if (!platform::keyboardUnclaimed())
        return;
    if (QWindow *latest = latestOpenWorkWindow())
        latest->requestActivate();
}

QWindow *KeyboardHandBack::latestOpenWorkWindow() const
{
    for (const QPointer<QWindow> &window : std::as_const(recent))
        if (window && window->isVisible())
            return window;
    return nullptr;
}
