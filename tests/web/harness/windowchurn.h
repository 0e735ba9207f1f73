#pragma once
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <initializer_list>

// What happens to a window while its user does nothing: other windows cover
// and uncover it, the program moves, resizes, hides and shows it (the window
// system tells the window about each of these) or passes it input events of
// its own. None of it is the user's input.
namespace WindowChurn {

// Counts, by kind, the events the window system delivers to a top-level
// widget's native window.
class Arrivals : public QObject
{
public:
    explicit Arrivals(QWidget *window) : window(window) { QCoreApplication::instance()->installEventFilter(this); }
    ~Arrivals() override { QCoreApplication::instance()->removeEventFilter(this); }

    int count(std::initializer_list<QEvent::Type> types) const
    {
        int n = 0;
        for (QEvent::Type type : types)
            n += seen.value(type);
        return n;
    }

    // The pointer's moves that ended at `global`.
    int moves(const QPoint &global) const { return movesTo.value(global); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->spontaneous() && watched == window->windowHandle()) {
            ++seen[event->type()];
            if (event->type() == QEvent::MouseMove)
                ++movesTo[static_cast<QMouseEvent *>(event)->globalPosition().toPoint()];
        }
        return false;
    }

private:
    QWidget *window;
    QHash<QEvent::Type, int> seen;
    QHash<QPoint, int> movesTo;
};

// Moves the real pointer over `window` to `global` as the user does (the test
// takes the shared screen's pointer for itself), by way of a point beside it:
// a move to where the window last saw the pointer tells it nothing. Returns
// once the window has seen each move.
inline bool movePointer(QWidget *window, const QPoint &global)
{
    Arrivals arrivals(window);
    for (const QPoint &at : {global + QPoint(8, 8), global}) {
        const int before = arrivals.moves(at);
        if (QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())})
                != 0
            || !QTest::qWaitFor([&] { return arrivals.moves(at) > before; }, 5000))
            return false;
    }
    return true;
}

// Does `how` to `window`, on which the user's pointer rests, and returns
// once the window has been told about each step; returns what did not
// arrive, or an empty string.
//  "cover": another window is shown over it, lowered beneath it, raised
//           and hidden again (the pointer leaves the window and comes back
//           without moving; a translucent window is composed by the server
//           and is not asked to draw again);
//  "geometry": the program moves and resizes it, then puts it back;
//  "hide": the program hides it and shows it again;
//  "synthetic": the program passes the window pointer and key events of its
//           own making.
inline QString disturb(QWidget *window, const QString &how)
{
    if (!window->geometry().contains(QCursor::pos()))
        return QStringLiteral("the pointer does not rest on the window");
    Arrivals arrivals(window);
    const auto waitFor = [&](std::initializer_list<QEvent::Type> types, int before) {
        return QTest::qWaitFor([&] { return arrivals.count(types) > before; }, 5000);
    };
    if (how == QLatin1String("cover")) {
        QWidget cover;
        cover.setWindowTitle(QStringLiteral("another window"));
        // Another program's window: the application gives the keyboard to
        // windows of its own as they open, and this one stands for none.
        cover.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        cover.setGeometry(window->geometry().adjusted(-20, -20, 20, 20));
        int left = arrivals.count({QEvent::Leave});
        cover.show();
        if (!QTest::qWaitForWindowExposed(&cover) || !waitFor({QEvent::Leave}, left))
            return QStringLiteral("showing the other window: the pointer did not leave the window");
        int entered = arrivals.count({QEvent::Enter});
        cover.lower();
        if (!waitFor({QEvent::Enter}, entered))
            return QStringLiteral("lowering the other window: the pointer did not come back");
        left = arrivals.count({QEvent::Leave});
        cover.raise();
        if (!waitFor({QEvent::Leave}, left))
            return QStringLiteral("raising the other window: the pointer did not leave the window");
        entered = arrivals.count({QEvent::Enter});
        cover.hide();
        if (!waitFor({QEvent::Enter}, entered))
            return QStringLiteral("hiding the other window: the pointer did not come back");
    } else if (how == QLatin1String("geometry")) {
        const QRect start = window->geometry();
        int before = arrivals.count({QEvent::Move});
        window->move(start.topLeft() + QPoint(40, 30));
        if (!waitFor({QEvent::Move}, before))
            return QStringLiteral("no move arrived");
        before = arrivals.count({QEvent::Resize});
        window->resize(start.size() + QSize(60, 40));
        if (!waitFor({QEvent::Resize}, before))
            return QStringLiteral("no resize arrived");
        before = arrivals.count({QEvent::Move, QEvent::Resize});
        window->setGeometry(start);
        if (!waitFor({QEvent::Move, QEvent::Resize}, before))
            return QStringLiteral("putting it back: no move or resize arrived");
    } else if (how == QLatin1String("hide")) {
        window->hide();
        if (!QTest::qWaitFor([&] { return !window->windowHandle()->isExposed(); }, 5000))
            return QStringLiteral("the hidden window stays exposed");
        const int before = arrivals.count({QEvent::Expose});
        window->show();
        if (!QTest::qWaitForWindowExposed(window) || !waitFor({QEvent::Expose}, before))
            return QStringLiteral("the window was not shown again");
    } else if (how == QLatin1String("synthetic")) {
        QWindow *native = window->windowHandle();
        const QPointF at = QPointF(window->rect().center());
        QMouseEvent move(QEvent::MouseMove, at, native->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(native, &move);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        QCoreApplication::sendEvent(native, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
        QCoreApplication::sendEvent(native, &release);
    } else {
        return QStringLiteral("unknown disturbance ") + how;
    }
    // What the steps set off (layouts, the page's repaints) runs its course.
    QTest::qWait(500);
    return QString();
}

} // namespace WindowChurn
