#pragma once
// Drives build/bin/vellaro as a user would: a fresh profile of its own, the
// keyboard and the pointer through xdotool, and what it shows read from the
// X server (its visible windows and the screen's pixels).
#include "platform/compositor.h"
#include "tests/e2e/testchild.h"

#include <QDir>
#include <algorithm>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <QThread>

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace road {

// The area the tests drag, clear of the windows the application shows at
// start (the floating panel in the middle of the screen, the first-run
// window at the top left), and where the overlay puts its action menu:
// 344 x 60 pixels, 5 below the selection, its four buttons 42 pixels wide
// and 49 apart from 10 pixels in, then the size label.
const QPoint kDragFrom(1100, 300);
const QPoint kDragTo(1499, 599);
const QRect kArea(1100, 300, 400, 300);
const QRect kMenu(1100, 605, 344, 60);
const QPoint kScreenshotButton(kMenu.left() + 31, kMenu.top() + 30);
const QPoint kVideoButton(kMenu.left() + 80, kMenu.top() + 30);
const QPoint kCancelButton(kMenu.left() + 178, kMenu.top() + 30);
const QRect kSizeLabel(kMenu.left() + 202, kMenu.top() + 5, 142, 50);
const QRect kFullScreen(0, 0, 1920, 1080);

// The test's own connection to the X server, for what xdotool would do
// slower: a process started each time, about 90 ms under load and more on a
// slow machine, and a round trip per window listed.
inline xcb_connection_t *xConnection()
{
    static xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    return xcb_connection_has_error(connection) ? nullptr : connection;
}

// The XTEST extension, through which xdotool moves the pointer and presses
// its buttons.
inline xcb_extension_t *xtestExtension()
{
    static xcb_extension_t extension = {"XTEST", 0};
    return &extension;
}

// XTEST's FakeInput request: a motion to (x, y) on the pointer's screen, or
// a button pressed or let go.
inline void fakeInput(xcb_connection_t *c, uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0)
{
    struct {
        uint8_t majorOpcode;
        uint8_t minorOpcode;
        uint16_t length;
        uint8_t type;
        uint8_t detail;
        uint8_t pad0[2];
        uint32_t time;
        xcb_window_t root;
        uint8_t pad1[8];
        int16_t rootX;
        int16_t rootY;
        uint8_t pad2[7];
        uint8_t deviceid;
    } request = {};
    static_assert(sizeof request == 36);
    request.type = type;
    request.detail = detail;
    request.rootX = x;
    request.rootY = y;
    // Minor opcode 2, no reply. The two parts before the request are xcb's
    // to use; the one after it would pad the request to whole words.
    static const xcb_protocol_request_t fakeInputRequest = {2, xtestExtension(), 2, 1};
    struct iovec parts[4] = {{}, {}, {&request, sizeof request}, {nullptr, 0}};
    xcb_send_request(c, 0, parts + 2, &fakeInputRequest);
}

// An xdotool command line made only of the pointer's commands, "mousemove X
// Y", "mousedown B", "mouseup B", "click B" and "sleep S", done over the
// test's own connection, each sent before the next (and before a sleep) and
// all handled by the X server when this returns, as xdotool's are. False
// when the line holds anything else, which is left to xdotool itself.
inline bool pointerInProcess(const QStringList &args, bool *done)
{
    struct Step {
        uint8_t type;
        int a = 0;
        int b = 0;
        int sleepMs = -1;
    };
    QList<Step> steps;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &command = args[i];
        bool ok = true;
        if (command == QLatin1String("mousemove") && i + 2 < args.size()) {
            bool okY = true;
            steps << Step{XCB_MOTION_NOTIFY, args[i + 1].toInt(&ok), args[i + 2].toInt(&okY)};
            ok = ok && okY;
            i += 2;
        } else if ((command == QLatin1String("mousedown") || command == QLatin1String("mouseup")
                    || command == QLatin1String("click")) && i + 1 < args.size()) {
            const int button = args[++i].toInt(&ok);
            if (command != QLatin1String("mouseup"))
                steps << Step{XCB_BUTTON_PRESS, button};
            if (command != QLatin1String("mousedown"))
                steps << Step{XCB_BUTTON_RELEASE, button};
        } else if (command == QLatin1String("sleep") && i + 1 < args.size()) {
            steps << Step{0, 0, 0, int(args[++i].toDouble(&ok) * 1000)};
        } else {
            return false;
        }
        if (!ok)
            return false;
    }
    xcb_connection_t *c = xConnection();
    if (!c || !xcb_get_extension_data(c, xtestExtension())->present)
        return false;
    const auto handled = [c] {
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return !xcb_connection_has_error(c);
    };
    for (const Step &step : std::as_const(steps)) {
        if (step.sleepMs >= 0) {
            if (!handled())
                break;
            QThread::msleep(step.sleepMs);
        } else if (step.type == XCB_MOTION_NOTIFY) {
            fakeInput(c, step.type, 0, int16_t(step.a), int16_t(step.b));
        } else {
            fakeInput(c, step.type, uint8_t(step.a));
        }
    }
    *done = handled();
    return true;
}

inline bool xdotool(const QStringList &args)
{
    bool done = false;
    if (pointerInProcess(args, &done))
        return done;
    QProcess p;
    e2e::endsWithTheTest(p);
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline QString xdotoolOutput(const QStringList &args)
{
    QProcess p;
    e2e::endsWithTheTest(p);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromLatin1(p.readAllStandardOutput());
}

// Where the X server places a window, by its id: an empty rectangle once it
// has gone.
inline QRect windowGeometry(const QString &id)
{
    QRect r;
    for (const QString &line : xdotoolOutput({"getwindowgeometry", "--shell", id.trimmed()}).split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = line.left(eq);
        const int value = line.mid(eq + 1).toInt();
        if (key == QLatin1String("X"))
            r.moveLeft(value);
        else if (key == QLatin1String("Y"))
            r.moveTop(value);
        else if (key == QLatin1String("WIDTH"))
            r.setWidth(value);
        else if (key == QLatin1String("HEIGHT"))
            r.setHeight(value);
    }
    return r;
}

// The visible windows of a process, embedded ones (the tray icon) included,
// where the X server places them, in the order `xdotool search --onlyvisible
// --pid` lists them: each window's children bottom to top, then their
// children in turn (the last of the top-level windows is the topmost). A
// window that goes while it is looked at is left out.
inline QList<QRect> visibleWindowsOf(qint64 pid)
{
    QList<QRect> out;
    xcb_connection_t *c = xConnection();
    if (!c)
        return out;
    static const xcb_atom_t pidAtom = [c] {
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return atom;
    }();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // An answer, or null for a window that has gone (the error taken, so it
    // does not wait among the events).
    const auto answer = [c](auto reply, auto cookie) {
        xcb_generic_error_t *error = nullptr;
        auto *r = reply(c, cookie, &error);
        free(error);
        return r;
    };

    // The whole tree, a level at a time with the questions of a level sent
    // together.
    struct Node {
        xcb_window_t window;
        bool ours = false;
        QList<int> children;
    };
    QList<Node> nodes{Node{root, false, {}}};
    QList<int> level{0};
    while (!level.isEmpty()) {
        QList<xcb_query_tree_cookie_t> trees;
        for (const int i : std::as_const(level))
            trees << xcb_query_tree(c, nodes[i].window);
        QList<int> next;
        for (qsizetype k = 0; k < level.size(); ++k) {
            xcb_query_tree_reply_t *tree = answer(xcb_query_tree_reply, trees[k]);
            if (!tree)
                continue;
            const xcb_window_t *kids = xcb_query_tree_children(tree);
            for (int j = 0; j < xcb_query_tree_children_length(tree); ++j) {
                nodes[level[k]].children << int(nodes.size());
                next << int(nodes.size());
                nodes << Node{kids[j], false, {}};
            }
            free(tree);
        }
        QList<xcb_get_window_attributes_cookie_t> attributes;
        QList<xcb_get_property_cookie_t> pids;
        for (const int i : std::as_const(next)) {
            attributes << xcb_get_window_attributes(c, nodes[i].window);
            pids << xcb_get_property(c, 0, nodes[i].window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
        }
        for (qsizetype k = 0; k < next.size(); ++k) {
            xcb_get_window_attributes_reply_t *a = answer(xcb_get_window_attributes_reply, attributes[k]);
            xcb_get_property_reply_t *p = answer(xcb_get_property_reply, pids[k]);
            nodes[next[k]].ours = a && p && a->map_state == XCB_MAP_STATE_VIEWABLE && p->format == 32
                                  && xcb_get_property_value_length(p) == 4
                                  && *static_cast<const uint32_t *>(xcb_get_property_value(p)) == quint32(pid);
            free(a);
            free(p);
        }
        level = next;
    }

    QList<xcb_window_t> found;
    const std::function<void(int)> list = [&](int i) {
        for (const int child : std::as_const(nodes[i].children))
            if (nodes[child].ours)
                found << nodes[child].window;
        for (const int child : std::as_const(nodes[i].children))
            list(child);
    };
    list(0);
    QList<xcb_get_geometry_cookie_t> geometries;
    QList<xcb_translate_coordinates_cookie_t> places;
    for (const xcb_window_t w : std::as_const(found)) {
        geometries << xcb_get_geometry(c, w);
        places << xcb_translate_coordinates(c, w, root, 0, 0);
    }
    for (qsizetype k = 0; k < found.size(); ++k) {
        xcb_get_geometry_reply_t *g = answer(xcb_get_geometry_reply, geometries[k]);
        xcb_translate_coordinates_reply_t *t = answer(xcb_translate_coordinates_reply, places[k]);
        if (g && t)
            out << QRect(t->dst_x, t->dst_y, g->width, g->height);
        free(g);
        free(t);
    }
    return out;
}

// A left-button drag with the pointer passing through the middle.
inline bool drag(QPoint from, QPoint to)
{
    const QPoint middle = (from + to) / 2;
    return xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
                    "mousemove", QString::number(middle.x()), QString::number(middle.y()), "mousemove",
                    QString::number(to.x()), QString::number(to.y()), "mouseup", "1"});
}

inline bool click(QPoint at)
{
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// What the screen shows now.
inline QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// What the screen shows now in `area`, the image's corner at the area's: on a
// busy machine the whole screen takes 40 ms and more to read, a part of it a
// millisecond.
inline QImage screen(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The colour of one pixel of the screen now.
inline QRgb screenPixel(QPoint at)
{
    return screen(QRect(at, QSize(1, 1))).pixel(0, 0);
}

// The pixel is the colour, give or take a few steps per channel.
inline bool nearColour(QRgb pixel, const QColor &colour, int tolerance = 3)
{
    const QColor c(pixel);
    return qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance
           && qAbs(c.blue() - colour.blue()) <= tolerance;
}

// The action menu shows once its background is on the screen.
inline bool menuShown()
{
    return QColor(screenPixel(kMenu.topLeft() + QPoint(5, 30))) == Qt::white;
}

// Polls until the condition holds or the time is up; true when it held.
// Looked at every 50 ms, or as often as half the time goes to looking.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QElapsedTimer look;
        look.start();
        if (condition())
            return true;
        if (timer.elapsed() > timeoutMs)
            return condition();
        QTest::qWait(int(std::max<qint64>(50, look.elapsed())));
    }
}

class App
{
public:
    App()
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("KWB_VELLARO_DELAYED"));
        m_env.remove(QStringLiteral("FFMPEG_LOG_STDERR"));
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QDir().mkpath(filesDir());
        QDir().mkpath(catalogueDir());
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        e2e::endsWithTheTest(m_process);
        m_env.insert(QStringLiteral("HOME"), home);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_dataDir = home + QStringLiteral("/.local/share/Quillfen/vellaro");
        const QString config = home + QStringLiteral("/.config/Quillfen/vellaro.conf");
        QDir().mkpath(QFileInfo(config).absolutePath());
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            // The silent update check goes to a port that refuses at once.
            file.write("[General]\nupdate_host=127.0.0.1:9\nfiles_path=" + filesDir().toUtf8()
                       + "\nsettings_path=" + catalogueDir().toUtf8() + "\n");
        }
    }

    ~App() { stop(); }

    // The scene graph the application draws with, "opengl" or "software",
    // forced as a user forces it: through the environment it starts in.
    void forceSceneGraph(const QString &backend)
    {
        m_env.remove(QStringLiteral("QT_QUICK_BACKEND"));
        m_env.remove(QStringLiteral("QSG_RHI_BACKEND"));
        m_env.insert(backend == QLatin1String("software") ? QStringLiteral("QT_QUICK_BACKEND")
                                                          : QStringLiteral("QSG_RHI_BACKEND"),
                     backend);
    }

    // A variable of the environment the application starts in.
    void setEnvironment(const QString &name, const QString &value) { m_env.insert(name, value); }

    QString filesDir() const { return m_dir.filePath(QStringLiteral("files")); }
    QString catalogueDir() const { return m_dir.filePath(QStringLiteral("catalogue")); }
    // The profile's home folder, and the folder the application starts in.
    QString homeDir() const { return m_dir.filePath(QStringLiteral("home")); }
    QString workingDir() const { return m_dir.path(); }
    // The per-user application-local data directory of this profile.
    QString dataDir() const { return m_dataDir; }

    // Starts the application and waits until its start is over: its event
    // loop runs the checks it makes a moment after starting (4K, proxy), and
    // the floating panel, shown before the loop with the start's other
    // windows, has taken its place. The lines of an earlier run are kept:
    // only this run's count.
    bool start()
    {
        const int checked = count(QStringLiteral("[AC]: proxyChanged"));
        const int placed = count(QStringLiteral("FlyingMenuDialog: Checking position"));
        m_process.setProcessEnvironment(m_env);
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // "-console": the log on standard error as well, where the driver reads it.
        m_process.start(QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro"), {QStringLiteral("-console")});
        if (!m_process.waitForStarted(10000))
            return false;
        return waitForLine(QStringLiteral("[AC]: proxyChanged"), 30000, checked)
               && waitForLine(QStringLiteral("FlyingMenuDialog: Checking position"), 30000, placed);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool running() const { return m_process.state() == QProcess::Running; }

    QStringList lines()
    {
        collect();
        return m_lines;
    }

    // The last `n` lines, for a failure's message.
    QString lastLines(int n = 30)
    {
        collect();
        return m_lines.mid(qMax(0, int(m_lines.size()) - n)).join(QLatin1Char('\n'));
    }

    // Lines seen so far that start with prefix.
    int count(const QString &prefix)
    {
        collect();
        int n = 0;
        for (const QString &line : std::as_const(m_lines))
            if (line.startsWith(prefix))
                ++n;
        return n;
    }

    // Waits for one more line starting with prefix than there were seen
    // when `after` was taken (see count()).
    bool waitForLine(const QString &prefix, int timeoutMs, int after = 0)
    {
        return waitFor([&] { return count(prefix) > after || !running(); }, timeoutMs) && count(prefix) > after;
    }

    // The count of lines starting with prefix once it has stayed the same
    // for `quietMs`: what came before has had its effects, also when a busy
    // machine delivers them late. At most `boundMs`.
    int settledCount(const QString &prefix, int quietMs = 1000, int boundMs = 20000)
    {
        QElapsedTimer bound;
        bound.start();
        QElapsedTimer quiet;
        quiet.start();
        int last = count(prefix);
        while (quiet.elapsed() < quietMs && bound.elapsed() < boundMs) {
            QTest::qWait(50);
            if (const int now = count(prefix); now != last) {
                last = now;
                quiet.restart();
            }
        }
        return last;
    }

    // A second start with this profile: it hands "Wake up!" to the running
    // application, which opens its settings window, and ends.
    bool startSecond()
    {
        QProcess second;
        e2e::endsWithTheTest(second);
        second.setProcessEnvironment(m_env);
        second.setWorkingDirectory(m_dir.path());
        second.start(QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro"), {});
        return second.waitForFinished(30000) && second.exitStatus() == QProcess::NormalExit;
    }

    // The start/stop hotkey, pressed as a user does.
    bool pressHotkey() { return xdotool({"key", "--clearmodifiers", "alt+s"}); }

    // The application's visible windows, as the X server places them.
    QList<QRect> visibleWindows() { return visibleWindowsOf(m_process.processId()); }

    // The last of the visible windows that matches, once one shows; empty
    // when none does within timeoutMs.
    QRect windowWhere(const std::function<bool(const QRect &)> &matches, int timeoutMs = 10000)
    {
        QRect found;
        waitFor([&] {
            for (const QRect &r : visibleWindows())
                if (matches(r))
                    found = r;
            return found.isValid();
        }, timeoutMs);
        return found;
    }

    bool hasWindow(const std::function<bool(const QRect &)> &matches)
    {
        const QList<QRect> windows = visibleWindows();
        return std::any_of(windows.cbegin(), windows.cend(), matches);
    }

    bool hasWindow(const QRect &geometry)
    {
        return hasWindow([&](const QRect &r) { return r == geometry; });
    }

private:
    void collect()
    {
        if (m_process.isOpen())
            m_buffer += m_process.readAll();
        qsizetype nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromLocal8Bit(m_buffer.left(nl));
            m_buffer.remove(0, nl + 1);
        }
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QString m_dataDir;
};

// A compositing manager for the cases that run with desktop composition:
// started by start(), gone with stop() or the object.
class Compositor
{
public:
    ~Compositor() { stop(); }

    bool start()
    {
        e2e::endsWithTheTest(m_process);
        m_process.start(QStringLiteral("xcompmgr"), {});
        if (!m_process.waitForStarted(5000))
            return false;
        // Running once it owns the compositing selection, before a window
        // asks for it.
        return waitFor([] { return platform::isCompositionEnabled(); }, 10000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

// The hotkey, then a drag of kArea on the overlay: true once the action
// menu shows.
inline bool selectArea(App &app)
{
    xdotool({"mousemove", "5", "1070"});
    const int asked = app.count(QStringLiteral("[AC]: captureScreenSkins"));
    // Pressed once more if nothing came of it. Measured on a machine at a
    // load of 30 on 8 cores, right after Escape closed the selection (the X
    // focus had gone back to the root window with it): about one press in
    // five never reached the application, although its grab of the key was
    // in place (another client's grab of it failed) and no client held the
    // keyboard; the same press a moment later always did.
    const bool opened = app.pressHotkey()
        && (app.waitForLine(QStringLiteral("[AC]: captureScreenSkins"), 10000, asked)
            || (app.count(QStringLiteral("[AC]: captureScreenSkins")) == asked && app.pressHotkey()
                && app.waitForLine(QStringLiteral("[AC]: captureScreenSkins"), 20000, asked)));
    if (!opened) {
        qWarning("the hotkey opened no selection");
        return false;
    }
    if (!waitFor([&] { return app.hasWindow(kFullScreen); }, 30000)) {
        qWarning("the selection's window did not show");
        return false;
    }
    QTest::qWait(300);
    if (!drag(kDragFrom, kDragTo) || !waitFor(menuShown, 30000)) {
        qWarning("the dragged area's menu did not show");
        return false;
    }
    return true;
}

// What the application counts as the user's activity: no activity line while
// the user does nothing for five seconds, then one for each of `inputs`
// (xdotool commands), in turn. Each count starts once the lines of what came
// before (the user's earlier moves, the last input's press and release) have
// all come. Empty when so; otherwise what differed.
inline QString activityOnlyFromInputs(App &app, const QList<QStringList> &inputs)
{
    const QString activity = QStringLiteral("[AC]: activityTrackerReset");
    int seen = app.settledCount(activity);
    QTest::qWait(5000);
    if (const int idle = app.count(activity) - seen)
        return QStringLiteral("%1 activity lines while the user did nothing").arg(idle);
    for (const QStringList &input : inputs) {
        const QString command = input.join(QLatin1Char(' '));
        if (!xdotool(input))
            return QStringLiteral("xdotool %1 failed").arg(command);
        if (!app.waitForLine(activity, 15000, seen))
            return QStringLiteral("no activity line after %1").arg(command);
        seen = app.settledCount(activity);
    }
    return {};
}

// The X window under the pointer, by its id (a top-level: no window manager
// frames it).
inline QString xWindowUnderPointer()
{
    for (const QString &line : xdotoolOutput({"getmouselocation", "--shell"}).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("WINDOW=")))
            return line.mid(7).trimmed();
    return {};
}

// The X window that has the keyboard, by its id, or "none".
inline QString xKeyboardWindow()
{
    const QString focus = xdotoolOutput({"getwindowfocus"}).trimmed();
    return focus.isEmpty() ? QStringLiteral("none") : focus;
}

// A click as a hand makes it, the button held down for a moment.
inline bool slowClick(QPoint at)
{
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "mousedown", "1", "sleep",
                    "0.15", "mouseup", "1"});
}

// Pressed and released at once, as a script clicks: a window closed by it
// may go before the application sees the press give it the keyboard.
inline bool quickClick(QPoint at)
{
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "mousedown", "1", "mouseup", "1"});
}

} // namespace road
