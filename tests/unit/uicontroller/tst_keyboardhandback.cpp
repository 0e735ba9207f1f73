// Where the keyboard goes as our windows open and close, on an X server with
// no window manager (a world of its own: the keyboard is one per display).
// The windows here are plain ones of each kind; the application's own are
// driven in the end-to-end tests.
#include "ui/uicontroller.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

// The X window that has the keyboard, as the server says.
xcb_window_t keyboardFocus()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
    std::free(reply);
    return focus;
}

QString describeFocus(const QList<QWidget *> &windows)
{
    const xcb_window_t focus = keyboardFocus();
    for (QWidget *w : windows)
        if (w && w->winId() == focus)
            return w->objectName();
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (focus == xcb_setup_roots_iterator(xcb_get_setup(x11->connection())).data->root)
        return QStringLiteral("the root window");
    return QStringLiteral("X window %1").arg(focus);
}

// A window that closes when the left button is released over it, as a
// close button does, and is deleted then.
class ClosesOnRelease : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void mouseReleaseEvent(QMouseEvent *) override { close(); }
};

// Bounded, so that a stalled X server fails the case rather than the run.
bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestKeyboardHandBack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void workWindowTakesTheKeyboardWhenItShows_data();
    void workWindowTakesTheKeyboardWhenItShows();
    void keyboardGoesBackToTheLatestOpenWindow_data();
    void keyboardGoesBackToTheLatestOpenWindow();
    void quickClickOnAWindowWithoutTheKeyboard();
    void keyboardWithAnotherWindowStaysThere();
    void windowActivatedByTheProgram_data();
    void windowActivatedByTheProgram();

private:
    // A shown top-level window of that kind, each in a place of its own.
    QWidget *show(const QString &name, Qt::WindowFlags flags, QWidget *window = nullptr);
    // The window takes the keyboard as a click would give it.
    bool giveKeyboard(QWidget *window);
    // The user gives the window the keyboard: a click on it.
    bool clickToGiveKeyboard(QWidget *window);
    bool keyboardWith(QWidget *window, int timeoutMs = 5000);

    std::unique_ptr<UIController> ui;
    QList<QPointer<QWidget>> windows;
};

void TestKeyboardHandBack::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (tests/env/with-x11.sh)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    QStandardPaths::setTestModeEnabled(true);
}

void TestKeyboardHandBack::init()
{
    ui = std::make_unique<UIController>(nullptr, nullptr);
}

void TestKeyboardHandBack::cleanup()
{
    for (const QPointer<QWidget> &w : std::as_const(windows))
        delete w.data();
    windows.clear();
    ui.reset();
    xdotool({"mousemove", "5", "5"});
}

QWidget *TestKeyboardHandBack::show(const QString &name, Qt::WindowFlags flags, QWidget *window)
{
    if (!window)
        window = new QWidget;
    window->setWindowFlags(flags);
    window->setObjectName(name);
    window->setGeometry(100 + 150 * int(windows.size()), 100 + 50 * int(windows.size()), 300, 200);
    windows << window;
    window->show();
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

bool TestKeyboardHandBack::giveKeyboard(QWidget *window)
{
    window->windowHandle()->requestActivate();
    // Given once the application has seen it arrive too, as it has by the
    // time a user acts again: X has it as soon as asked, while the
    // application may take its time on a busy machine.
    return keyboardWith(window)
           && QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 5000);
}

bool TestKeyboardHandBack::clickToGiveKeyboard(QWidget *window)
{
    const QPoint at = window->geometry().center();
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"})
           && keyboardWith(window)
           && QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 5000);
}

bool TestKeyboardHandBack::keyboardWith(QWidget *window, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (keyboardFocus() != window->winId()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

void TestKeyboardHandBack::workWindowTakesTheKeyboardWhenItShows_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("takes");
    QTest::newRow("window") << int(Qt::Window) << true;
    QTest::newRow("dialog") << int(Qt::Dialog) << true;
    QTest::newRow("frameless window") << int(Qt::Window | Qt::FramelessWindowHint) << true;
    QTest::newRow("tool window") << int(Qt::Tool) << false;
    QTest::newRow("window kept on top") << int(Qt::Window | Qt::WindowStaysOnTopHint) << false;
    QTest::newRow("tip") << int(Qt::ToolTip) << false;
}

// An editor, the settings window, a gallery: the keyboard comes with them.
// Panels, tips and tool windows leave it where it is.
void TestKeyboardHandBack::workWindowTakesTheKeyboardWhenItShows()
{
    QFETCH(int, flags);
    QFETCH(bool, takes);
    QWidget *first = show("first window", Qt::Window);
    QVERIFY(first);
    QVERIFY(giveKeyboard(first));

    QWidget *shown = show("shown window", Qt::WindowFlags(flags));
    QVERIFY(shown);
    if (takes) {
        QVERIFY2(keyboardWith(shown), qPrintable(QStringLiteral("the keyboard is with %1")
                                                     .arg(describeFocus({first, shown}))));
    } else {
        // Whatever showing it asks of X has been asked once it is drawn.
        QTest::qWait(300);
        QVERIFY2(keyboardWith(first, 0), qPrintable(describeFocus({first, shown})));
    }
}

void TestKeyboardHandBack::keyboardGoesBackToTheLatestOpenWindow_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("hidden") << QStringLiteral("hide");
    QTest::newRow("deleted") << QStringLiteral("delete");
    QTest::newRow("quick click") << QStringLiteral("click");
}

// Three windows used in turn, then closed from the top: each time the
// keyboard goes to the one used before, not to the root window.
void TestKeyboardHandBack::keyboardGoesBackToTheLatestOpenWindow()
{
    QFETCH(QString, how);
    QWidget *a = show("A", Qt::Window);
    QWidget *b = show("B", Qt::Window, new ClosesOnRelease);
    QWidget *c = show("C", Qt::Window, new ClosesOnRelease);
    QVERIFY(a && b && c);
    for (QWidget *w : {a, b, c})
        QVERIFY(giveKeyboard(w));

    const auto close = [&](QWidget *w) {
        if (how == QLatin1String("hide")) {
            w->hide();
        } else if (how == QLatin1String("delete")) {
            w->deleteLater();
        } else {
            // Pressed and released at once, as a script clicks.
            w->setAttribute(Qt::WA_DeleteOnClose);
            const QPoint at = w->geometry().center();
            QVERIFY(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "mousedown", "1",
                             "mouseup", "1"}));
        }
    };
    close(c);
    QVERIFY2(keyboardWith(b), qPrintable(QStringLiteral("C closed: the keyboard is with %1, not B")
                                            .arg(describeFocus({a, b}))));
    close(b);
    QVERIFY2(keyboardWith(a), qPrintable(QStringLiteral("B closed: the keyboard is with %1, not A")
                                            .arg(describeFocus({a}))));
}

// The window on top is closed with a quick click while the keyboard is with
// the window beneath: the press asks X for the keyboard for the closing
// window, which is gone at the release. The keyboard comes back to the
// window beneath, which stays active past Qt's wait for the keyboard's
// return (it would otherwise count the application as left).
void TestKeyboardHandBack::quickClickOnAWindowWithoutTheKeyboard()
{
    QWidget *beneath = show("beneath", Qt::Window);
    auto *top = new ClosesOnRelease;
    top->setAttribute(Qt::WA_DeleteOnClose);
    QVERIFY(show("top", Qt::Window, top));
    QVERIFY(giveKeyboard(beneath));
    const QPointer<QWidget> closing = top;
    const QPoint at = top->geometry().center();
    QVERIFY(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "mousedown", "1", "mouseup", "1"}));
    QTRY_VERIFY(closing.isNull());
    QVERIFY2(keyboardWith(beneath), qPrintable(describeFocus({beneath})));
    // Past Qt's wait for the keyboard's return, the window is still active.
    QTest::qWait(300);
    QVERIFY(beneath->isActiveWindow());
}

// The user has given the keyboard to a window that is no work window (a
// click on a tool window of ours here; another program's window likewise): a
// work window closing elsewhere leaves it there.
void TestKeyboardHandBack::keyboardWithAnotherWindowStaysThere()
{
    QWidget *work = show("work window", Qt::Window);
    QWidget *other = show("other work window", Qt::Window);
    QWidget *tool = show("tool window", Qt::Tool);
    QVERIFY(work && other && tool);
    QVERIFY(giveKeyboard(work));
    QVERIFY(clickToGiveKeyboard(tool));
    other->hide();
    QTest::qWait(300);
    QVERIFY2(keyboardWith(tool, 0), qPrintable(describeFocus({work, other, tool})));
}

void TestKeyboardHandBack::windowActivatedByTheProgram_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("workWindowOpen");
    QTest::addColumn<bool>("handedBack");
    const int panel = int(Qt::ToolTip | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    QTest::newRow("panel kept on top, a work window open") << panel << true << true;
    QTest::newRow("panel kept on top, no work window open") << panel << false << false;
    QTest::newRow("tool window, a work window open") << int(Qt::Tool) << true << false;
}

// The user works in a window (a click on it), then the program activates a
// window of another kind, as a selection's end activates the floating panel.
// A window no press could give the keyboard hands it back to the window the
// user works in, if one is open; a tool window, which takes the keyboard for
// keys of its own (a list's letter search), keeps it.
void TestKeyboardHandBack::windowActivatedByTheProgram()
{
    QFETCH(int, flags);
    QFETCH(bool, workWindowOpen);
    QFETCH(bool, handedBack);
    QWidget *work = show("work window", Qt::Window);
    QVERIFY(work);
    QVERIFY(giveKeyboard(work));
    QVERIFY(clickToGiveKeyboard(work));
    if (!workWindowOpen)
        work->hide();
    QWidget *activated = show("activated window", Qt::WindowFlags(flags));
    QVERIFY(activated);

    activated->windowHandle()->requestActivate();
    QWidget *expected = handedBack ? work : activated;
    QVERIFY2(keyboardWith(expected), qPrintable(QStringLiteral("the keyboard is with %1, not the %2")
                                                    .arg(describeFocus({work, activated}), expected->objectName())));
    // Whatever the activation sets off has been asked of X once the
    // application has seen it.
    QTRY_VERIFY(QGuiApplication::focusWindow() == expected->windowHandle());
    QTest::qWait(300);
    QVERIFY2(keyboardWith(expected, 0), qPrintable(describeFocus({work, activated})));
}

QTEST_MAIN(TestKeyboardHandBack)
#include "tst_keyboardhandback.moc"
