#pragma once
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

// Gives the keyboard back, when a web window goes away at a click on one of
// its buttons, to the window of ours that had it before, as a window manager
// would. The press on the button asked X for the keyboard for the closing
// window; with no window manager nobody passes it on once that window is
// gone, and it falls to the root window. When the window went before Qt saw
// it take the keyboard, Qt still counts the window that had it as active,
// counts the whole application as left when its wait for the keyboard's
// return runs out (100 ms later), and Qt Quick drops the press then in
// progress on that window: the click does nothing.
class KeyboardHandBack : public QObject
{
public:
    // Follows which of our windows other than `window` (its parent) had the keyboard last.
    explicit KeyboardHandBack(QWidget *window);

    // To be called while the window still stands, before it hides or goes.
    void giveBack();

private:
    bool isOther(const QWindow *w) const;

    QWidget *window;
    QPointer<QWindow> before;
};
