#pragma once
#include <QObject>

class QEvent;
class QWidget;

// Tells when the user works in a window: the pointer pressed, released or
// moved, keys, the wheel, touch, and the window coming into focus, as the
// window system delivers them to the window's native window or to one inside
// it. The page of a web view takes its input through the web engine's own
// widgets, which a filter on the window widget never sees; the native window
// carries it all. Paints, timers, updates and layout are the application's
// own doing, not the user's: an animated page must not count as work.
class UserInputWatch : public QObject
{
    Q_OBJECT
public:
    // Watches `window` (a top-level widget) for as long as both live.
    explicit UserInputWatch(QWidget *window);
    ~UserInputWatch() override;

    // The event is one of the kinds the user's own input arrives as.
    static bool isUserInput(const QEvent *event);

signals:
    void input();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window;
};
