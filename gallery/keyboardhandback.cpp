#include "gallery/keyboardhandback.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

KeyboardHandBack::KeyboardHandBack(QWidget *window) : QObject(window), window(window)
{
    if (isOther(QGuiApplication::focusWindow()))
        before = QGuiApplication::focusWindow();
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *now) {
        if (isOther(now))
            before = now;
    });
}

bool KeyboardHandBack::isOther(const QWindow *w) const
{
    // A menu or a tip only borrows the keyboard.
    return w && w != window->windowHandle() && w->type() != Qt::Popup && w->type() != Qt::ToolTip;
}

void KeyboardHandBack::giveBack()
{
    // Asked after the press's own request, so X ends with the window before.
    // Asked also when Qt has not yet seen the press's request land and still
    // counts that window as active: X has moved on all the same.
    if (before && before->isVisible())
        before->requestActivate();
}
