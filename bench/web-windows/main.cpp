// Times the web windows of the real application as a user meets them, from
// the click (or key) to what the screen shows:
//   - the tray's Gallery entry to the gallery window drawn (its purple
//     header) and to its first card's preview drawn;
//   - the stop of a recording (the hotkey) to the player window drawn and to
//     its poster drawn;
//   - a click on a gallery card to the player window and its poster;
//   - the tray's Gallery entry to the gallery's first card while a player
//     shows its poster (its animation goes on beside the gallery's start);
//   - the same while two players show their posters, once as the machine is
//     and once beside busy loops for twice the machine's cores (their count,
//     the CPU they took and the load average are printed with it).
// The recordings are made of a desktop painted orange at their start and grey
// after, so their first frame, which becomes the preview and the poster, is
// orange and shows apart from everything else on the screen.
// Each start of the application has a "cold" first web window (the web
// engine comes up with it) and "warm" later ones; they are printed apart.
// Several starts run one after the other on one profile, alternating which
// web window comes first. Prints each sample, then median and range.
// Runs inside tests/env/with-x11.sh.
#include "tests/e2e/road/appdriver.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

#include <xcb/xcb.h>

using namespace road;

namespace {

const QColor kOrange(0xE0, 0x70, 0x20);
const QColor kGrey(0x80, 0x80, 0x80);
const QColor kHeader(0x51, 0x00, 0xA4);

bool isOrange(QRgb p)
{
    const QColor c(p);
    return c.red() > 170 && c.green() > 60 && c.green() < 160 && c.blue() < 90;
}

bool isBlack(QRgb p)
{
    const QColor c(p);
    return c.red() < 24 && c.green() < 24 && c.blue() < 24;
}

// The share of the area's pixels that pass the test.
double share(const QRect &area, bool (*test)(QRgb))
{
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage();
    if (shot.isNull() || shot.width() == 0 || shot.height() == 0)
        return 0;
    qint64 hit = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (test(shot.pixel(x, y)))
                ++hit;
    return double(hit) / (double(shot.width()) * shot.height());
}

bool headerDrawn(const QRect &window)
{
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, window.left() + 150, window.top() + 10, 100, 10).toImage();
    return !shot.isNull() && nearColour(shot.pixel(50, 5), kHeader, 6) && nearColour(shot.pixel(5, 2), kHeader, 6);
}

// What the header probes showed, for a failure's message.
QString headerSeen(const QRect &window)
{
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, window.left() + 150, window.top() + 10, 100, 10).toImage();
    if (shot.isNull())
        return QStringLiteral("no picture");
    return QStringLiteral("%1 and %2 where the header's %3 belongs")
        .arg(QColor(shot.pixel(50, 5)).name(), QColor(shot.pixel(5, 2)).name(), kHeader.name());
}

bool isGallery(const QRect &r)
{
    return r.size() == QSize(1050, 600);
}

bool isPlayer(const QRect &r)
{
    return r.width() == 1920 / 2 && r.height() >= 1080 / 2 - 30 && r.height() <= 1080 / 2;
}

xcb_connection_t *xConnection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// A child of the root window: a top-level window (no window manager reparents
// them here).
struct TopLevel {
    xcb_window_t id = 0;
    QRect rect;
    bool shown = false; // mapped, and so on the screen
};

// The root's children bottom to top, as the X server stacks them, by one
// round of queries.
QList<TopLevel> allTopLevels()
{
    QList<TopLevel> out;
    xcb_connection_t *c = xConnection();
    if (!c)
        return out;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return out;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_geometry_cookie_t> geometries;
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (int i = 0; i < n; ++i) {
        geometries.push_back(xcb_get_geometry(c, children[i]));
        attributes.push_back(xcb_get_window_attributes(c, children[i]));
    }
    for (int i = 0; i < n; ++i) {
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, geometries[i], nullptr);
        xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, attributes[i], nullptr);
        // A window destroyed between the queries has no replies.
        if (g && a)
            out << TopLevel {children[i], QRect(g->x, g->y, g->width, g->height),
                             a->map_state == XCB_MAP_STATE_VIEWABLE};
        std::free(g);
        std::free(a);
    }
    std::free(tree);
    return out;
}

// The top-level windows on the screen, bottom to top: a window the
// application has hidden is not one, although it may live on unmapped.
QList<QRect> topLevels()
{
    QList<QRect> out;
    for (const TopLevel &t : allTopLevels())
        if (t.shown)
            out << t.rect;
    return out;
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1 x %2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QString describe(QPoint p)
{
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

// The top-most window shown that matches, or an empty rectangle.
QRect findWindow(bool (*matches)(const QRect &))
{
    const QList<QRect> all = topLevels();
    for (auto r = all.crbegin(); r != all.crend(); ++r)
        if (matches(*r))
            return *r;
    return {};
}

// The windows shown that match, bottom to top.
QList<QRect> findWindows(bool (*matches)(const QRect &))
{
    QList<QRect> out;
    for (const QRect &r : topLevels())
        if (matches(r))
            out << r;
    return out;
}

QRect closeButton(const QRect &window)
{
    return QRect(window.right() - 6 - 27, window.top() + 4, 28, 28);
}

// The player's page: below its 35-pixel title bar, above its 49-pixel action bar.
QRect playerPage(const QRect &player)
{
    return player.adjusted(1, 35, -1, -49);
}

// The poster of a 4:3 recording fills the page's height and leaves black
// bands on both sides; the big play button sits in its middle.
bool posterDrawn(const QRect &player)
{
    const QRect page = playerPage(player);
    const QRect band(page.left() + 5, page.center().y() - 100, 60, 200);
    const QRect poster(page.center().x() - 150, page.top() + 20, 300, 60);
    return share(band, isBlack) > 0.9 && share(poster, isOrange) > 0.6;
}

QString posterSeen(const QRect &player)
{
    const QRect page = playerPage(player);
    const QRect band(page.left() + 5, page.center().y() - 100, 60, 200);
    const QRect poster(page.center().x() - 150, page.top() + 20, 300, 60);
    return QStringLiteral("%1 % black beside the poster (over 90 % wanted), %2 % orange on it (over 60 % wanted)")
        .arg(qRound(100 * share(band, isBlack)))
        .arg(qRound(100 * share(poster, isOrange)));
}

// The first card's preview, below the page's 65-pixel header.
QRect firstPreview(const QRect &gallery)
{
    const QRect view = gallery.adjusted(1, 35, -1, -10);
    return QRect(view.left() + 30, view.top() + 85, 250, 60);
}

struct Samples {
    std::map<QString, std::vector<double>> byName;
    // Times that ran out (what was waited for did not show within 30 s).
    std::map<QString, int> outOfTime;
    std::vector<QString> order;

    void add(const QString &name, double ms)
    {
        if (std::find(order.cbegin(), order.cend(), name) == order.cend())
            order.push_back(name);
        byName[name].push_back(ms);
        std::printf("  %-56s %7.0f ms\n", qPrintable(name), ms);
        std::fflush(stdout);
    }

    void ranOut(const QString &name)
    {
        if (std::find(order.cbegin(), order.cend(), name) == order.cend())
            order.push_back(name);
        ++outOfTime[name];
        std::printf("  %-56s none within 30 s\n", qPrintable(name));
        std::fflush(stdout);
    }

    void print() const
    {
        std::printf("\nsummary (ms from the click to what the screen shows):\n");
        for (const QString &name : order) {
            const int late = outOfTime.count(name) ? outOfTime.at(name) : 0;
            const QString more = late ? QStringLiteral(", %1 none within 30 s").arg(late) : QString();
            if (!byName.count(name)) {
                std::printf("  %-56s none within 30 s (%d)\n", qPrintable(name), late);
                continue;
            }
            std::vector<double> v = byName.at(name);
            std::sort(v.begin(), v.end());
            const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
            std::printf("  %-56s median %6.0f  range %6.0f .. %6.0f  (%zu%s)\n", qPrintable(name), median, v.front(),
                        v.back(), v.size(), qPrintable(more));
        }
        std::fflush(stdout);
    }
};

// With --trace, the application's lines that arrive while a time runs are
// printed with their arrival time, to see where the time goes.
bool g_trace = false;
QString g_app = QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro");
const QElapsedTimer *g_clock = nullptr;
std::function<void()> g_collect;

// With no window manager, a window that takes the keyboard focus may leave it
// None when it closes; the X server then discards every key press.
bool keysDiscarded()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool none = reply && reply->focus == XCB_NONE;
    std::free(reply);
    return none;
}

// Polls until the condition holds; the milliseconds since `clock` started,
// or -1 when the time ran out.
double until(const QElapsedTimer &clock, const std::function<bool()> &condition, int timeoutMs = 30000)
{
    while (!condition()) {
        if (g_collect)
            g_collect();
        if (clock.elapsed() > timeoutMs)
            return -1;
        QTest::qWait(5);
    }
    return clock.nsecsElapsed() / 1e6;
}

// The real application on a profile that outlives one start.
class Session
{
public:
    explicit Session(const QString &dir) : m_dir(dir)
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("KWB_VELLARO_DELAYED"));
        m_env.remove(QStringLiteral("FFMPEG_LOG_STDERR"));
        const QString home = dir + QStringLiteral("/home");
        const QString runtime = dir + QStringLiteral("/run");
        for (const QString &d : {home, runtime, files(), dir + QStringLiteral("/catalogue")})
            QDir().mkpath(d);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env.insert(QStringLiteral("HOME"), home);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        const QString config = home + QStringLiteral("/.config/Quillfen/vellaro.conf");
        QDir().mkpath(QFileInfo(config).absolutePath());
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write("[General]\nupdate_host=127.0.0.1:9\nfiles_path=" + files().toUtf8() + "\nsettings_path="
                       + dir.toUtf8() + "/catalogue\n");
    }

    ~Session() { stop(); }

    QString files() const { return m_dir + QStringLiteral("/files"); }
    qint64 pid() const { return m_process.processId(); }
    bool pressHotkey()
    {
        if (keysDiscarded()) {
            std::fprintf(stderr, "bench: the X server's keyboard focus is None, it discards every key press "
                                 "(a window that had the focus has closed)\n");
            return false;
        }
        return xdotool({"key", "--clearmodifiers", "alt+s"});
    }

    // Starts the application and waits for its first tick: empty once it
    // ticks, else what went wrong.
    QString start()
    {
        m_lines.clear();
        m_arrivals.clear();
        m_buffer.clear();
        m_started.start();
        m_process.setProcessEnvironment(m_env);
        m_process.setWorkingDirectory(m_dir);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(g_app, {QStringLiteral("-console")});
        if (!m_process.waitForStarted(10000))
            return QStringLiteral("%1 could not be started: %2").arg(g_app, m_process.errorString());
        if (!waitForLine(QStringLiteral("[AC]: tick"), 60000))
            return QStringLiteral("no \"[AC]: tick\" line within 60 s of its start");
        return {};
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Reads what the application wrote; with a running clock and --trace,
    // prints each line with the time it arrived.
    void collect()
    {
        const QElapsedTimer *clock = g_clock;
        m_buffer += m_process.readAll();
        qsizetype nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromLocal8Bit(m_buffer.left(nl));
            m_arrivals << m_started.elapsed();
            m_buffer.remove(0, nl + 1);
            if (g_trace && clock)
                std::printf("    %7.0f  %s\n", clock->nsecsElapsed() / 1e6, qPrintable(m_lines.last().left(160)));
        }
    }

    // The first line holding `text`, or an empty string.
    QString lineWith(const QString &text)
    {
        collect();
        for (const QString &l : std::as_const(m_lines))
            if (l.contains(text))
                return l;
        return {};
    }

    int count(const QString &prefix)
    {
        collect();
        return int(std::count_if(m_lines.cbegin(), m_lines.cend(),
                                 [&](const QString &l) { return l.startsWith(prefix); }));
    }

    bool waitForLine(const QString &prefix, int timeoutMs, int after = 0)
    {
        return waitFor([&] { return count(prefix) > after || m_process.state() != QProcess::Running; }, timeoutMs)
               && count(prefix) > after;
    }

    // Seconds since this start began.
    double seconds() const { return m_started.elapsed() / 1e3; }

    int lineCount()
    {
        collect();
        return int(m_lines.size());
    }

    // The lines from the `from`th on, with the seconds since the start.
    QString linesSince(int from)
    {
        collect();
        QStringList out;
        for (qsizetype i = from; i < m_lines.size(); ++i)
            out << QStringLiteral("  %1 s %2").arg(m_arrivals.at(i) / 1e3, 8, 'f', 3).arg(m_lines.at(i).left(200));
        return out.isEmpty() ? QStringLiteral("  nothing") : out.join(QLatin1Char('\n'));
    }

    // Whether the application runs, or how it ended.
    QString state() const
    {
        if (m_process.state() == QProcess::Running)
            return QStringLiteral("running, pid %1, for %2 s").arg(m_process.processId()).arg(m_started.elapsed() / 1e3, 0, 'f', 1);
        if (m_process.state() == QProcess::Starting)
            return QStringLiteral("starting");
        return QStringLiteral("not running (%1, exit code %2)")
            .arg(m_process.exitStatus() == QProcess::CrashExit ? "crashed" : "ended")
            .arg(m_process.exitCode());
    }

    // The last lines of this start with the seconds since it began: what the
    // application said when a step failed.
    void dump(int limit = 80)
    {
        collect();
        const qsizetype from = std::max<qsizetype>(0, m_lines.size() - limit);
        if (from > 0)
            std::fprintf(stderr, "  ... %lld lines before\n", static_cast<long long>(from));
        for (qsizetype i = from; i < m_lines.size(); ++i)
            std::fprintf(stderr, "  %8.3f s %s\n", m_arrivals.at(i) / 1e3, qPrintable(m_lines.at(i).left(200)));
        std::fflush(stderr);
    }

private:
    QString m_dir;
    QProcessEnvironment m_env;
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QList<qint64> m_arrivals;
    QElapsedTimer m_started;
};

std::function<void()> g_dump;
std::function<QString()> g_appState;

// What the screen showed when a step failed: the pointer, the window under
// it, the windows bottom to top, and a screenshot kept beside the bench.
QString seen()
{
    QStringList out;
    xcb_connection_t *c = xConnection();
    if (c) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (xcb_query_pointer_reply_t *p = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr)) {
            out << QStringLiteral("pointer at %1,%2 over window 0x%3, buttons 0x%4")
                       .arg(p->root_x)
                       .arg(p->root_y)
                       .arg(p->child, 0, 16)
                       .arg(p->mask, 0, 16);
            std::free(p);
        }
        if (xcb_get_input_focus_reply_t *f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
            out << QStringLiteral("keyboard focus 0x%1").arg(f->focus, 0, 16);
            std::free(f);
        }
        // A grab by another client makes a grab of ours fail: who holds the pointer.
        xcb_grab_pointer_reply_t *g = xcb_grab_pointer_reply(
            c, xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                XCB_CURRENT_TIME),
            nullptr);
        if (g) {
            out << (g->status == XCB_GRAB_STATUS_SUCCESS ? QStringLiteral("no client holds the pointer")
                                                         : QStringLiteral("the pointer is grabbed (status %1)")
                                                               .arg(g->status));
            if (g->status == XCB_GRAB_STATUS_SUCCESS)
                xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
            xcb_flush(c);
            std::free(g);
        }
    }
    out << QStringLiteral("windows, bottom to top:");
    for (const TopLevel &t : allTopLevels())
        if (t.shown || t.rect.width() > 1)
            out << QStringLiteral("    0x%1 %2%3").arg(t.id, 0, 16).arg(describe(t.rect), t.shown ? "" : " (not shown)");
    static int shots = 0;
    const QString file = QDir::current().absoluteFilePath(
        QStringLiteral("bench-web-windows-failure-%1-%2.png").arg(QCoreApplication::applicationPid()).arg(++shots));
    out << (screen().save(file) ? QStringLiteral("the screen: %1").arg(file)
                                : QStringLiteral("the screen could not be kept in %1").arg(file));
    return out.join(QStringLiteral("\n  "));
}

// Prints what the step waited for, what the application said, what the
// screen showed; false.
bool fail(const QString &what)
{
    if (g_dump)
        g_dump();
    std::fprintf(stderr, "bench: %s\n", qPrintable(what));
    if (g_appState)
        std::fprintf(stderr, "  the application: %s\n", qPrintable(g_appState()));
    std::fprintf(stderr, "  %s\n", qPrintable(seen()));
    std::fflush(stderr);
    return false;
}

// A kind of web window: how the bench tells it on the screen, and the line
// the application logs when its close button is clicked.
struct WindowKind {
    const char *name;
    bool (*matches)(const QRect &);
    const char *closeLine;
};

const WindowKind kGallery {"gallery", isGallery, "[PW]: exitClicked"};
const WindowKind kPlayer {"player", isPlayer, "[PlayerWeb]: exitClicked"};

// Closes the top-most window of the kind by its close button, and waits for
// it to go from the screen.
bool closeWindow(Session &app, const WindowKind &kind)
{
    const QRect window = findWindow(kind.matches);
    if (window.isNull())
        return true;
    const QPoint at = closeButton(window).center();
    const int lines = app.lineCount();
    const int closes = app.count(QLatin1String(kind.closeLine));
    const qsizetype before = findWindows(kind.matches).size();
    const double clickedAt = app.seconds();
    if (!click(at))
        return fail(QStringLiteral("xdotool failed to click the %1's close button at %2 (the %1: %3)")
                        .arg(QLatin1String(kind.name), describe(at), describe(window)));
    QElapsedTimer clock;
    clock.start();
    if (until(clock, [&] { return findWindows(kind.matches).size() < before; }, 15000) >= 0)
        return true;
    const QString reached = app.count(QLatin1String(kind.closeLine)) > closes
                                ? QStringLiteral("the application logged \"%1\": the click reached the button, "
                                                 "the window did not go")
                                : QStringLiteral("the application logged no \"%1\": the click did not reach the "
                                                 "button");
    return fail(QStringLiteral("the %1 (%2) was still shown 15 s after a click on its close button at %3 (%4 "
                               "such windows shown before the click, %5 after); %6. It said since the click "
                               "(at %7 s):\n%8")
                    .arg(QLatin1String(kind.name), describe(window), describe(at))
                    .arg(before)
                    .arg(findWindows(kind.matches).size())
                    .arg(reached.arg(QLatin1String(kind.closeLine)))
                    .arg(clickedAt, 0, 'f', 3)
                    .arg(app.linesSince(lines)));
}

// Closes every window of the kind, the top one first.
bool closeAll(Session &app, const WindowKind &kind)
{
    while (!findWindow(kind.matches).isNull())
        if (!closeWindow(app, kind))
            return false;
    return true;
}

// Waits for the player after `clock` started and records its two marks.
bool timePlayer(const QElapsedTimer &clock, Samples &samples, const QString &name, const QString &after)
{
    QRect player;
    if (until(clock, [&] { return !(player = findWindow(isPlayer)).isNull(); }) < 0)
        return fail(QStringLiteral("%1: no player window (960 wide, 510 to 540 high) within 30 s of %2")
                        .arg(name, after));
    const double window = until(clock, [&] { return headerDrawn(player); });
    if (window < 0)
        return fail(QStringLiteral("%1: the player (%2) drew no purple title bar within 30 s of %3: %4")
                        .arg(name, describe(player), after, headerSeen(player)));
    const double poster = until(clock, [&] { return posterDrawn(player); });
    if (poster < 0)
        return fail(QStringLiteral("%1: the player (%2) drew no orange poster within 30 s of %3: %4")
                        .arg(name, describe(player), after, posterSeen(player)));
    samples.add(name + QStringLiteral(": window"), window);
    samples.add(name + QStringLiteral(": poster"), poster);
    return true;
}

// Starts recording an area dragged on an orange desktop: the hotkey, the
// overlay, the drag, the action menu (seen white at `menuProbe`) and its
// video button.
bool startRecording(Session &app, QPoint from, QPoint to, QPoint menuProbe, QPoint videoButton)
{
    QProcess::execute(QStringLiteral("xsetroot"), {"-solid", kOrange.name()});
    xdotool({"mousemove", "5", "1070"});
    const int asked = app.count(QStringLiteral("[AC]: captureScreenSkins"));
    if (!app.pressHotkey())
        return fail(QStringLiteral("the start key (alt+s) could not be pressed to select an area"));
    if (!app.waitForLine(QStringLiteral("[AC]: captureScreenSkins"), 30000, asked))
        return fail(QStringLiteral("no new \"[AC]: captureScreenSkins\" line within 30 s of the start key: "
                                   "the key opened no selection"));
    if (!waitFor([&] { return visibleWindowsOf(app.pid()).contains(kFullScreen); }, 30000))
        return fail(QStringLiteral("the selection's window (%1) did not show within 30 s of the start key")
                        .arg(describe(kFullScreen)));
    QTest::qWait(300);
    if (!drag(from, to))
        return fail(QStringLiteral("xdotool failed to drag from %1 to %2").arg(describe(from), describe(to)));
    if (!waitFor([&] { return QColor(screen().pixel(menuProbe)) == Qt::white; }, 30000))
        return fail(QStringLiteral("no action menu within 30 s of the drag from %1 to %2: the pixel at %3 was %4, "
                                   "not the menu's white")
                        .arg(describe(from), describe(to), describe(menuProbe),
                             QColor(screen().pixel(menuProbe)).name()));
    const int started = app.count(QStringLiteral("[AC]: handleRecordingStarted"));
    click(videoButton);
    if (!app.waitForLine(QStringLiteral("[AC]: handleRecordingStarted"), 30000, started))
        return fail(QStringLiteral("no new \"[AC]: handleRecordingStarted\" line within 30 s of a click on the "
                                   "menu's video button at %1")
                        .arg(describe(videoButton)));
    return true;
}

// One recording of the area; its stop is timed to the player, which is then
// closed unless `keepPlayer`.
bool record(Session &app, Samples &samples, const QString &name, bool keepPlayer = false)
{
    if (!startRecording(app, kDragFrom, kDragTo, kMenu.topLeft() + QPoint(5, 30), kVideoButton))
        return false;
    // The first frame, the poster, is orange; the desktop is grey from here.
    QTest::qWait(800);
    QProcess::execute(QStringLiteral("xsetroot"), {"-solid", kGrey.name()});
    QTest::qWait(1500);
    QElapsedTimer clock;
    clock.start();
    g_clock = &clock;
    const auto done = qScopeGuard([] { g_clock = nullptr; });
    if (!app.pressHotkey())
        return fail(QStringLiteral("%1: the start key (alt+s) could not be pressed to stop the recording").arg(name));
    if (!timePlayer(clock, samples, name, QStringLiteral("the key that stops the recording")))
        return false;
    return keepPlayer || closeWindow(app, kPlayer);
}

// The tray icon's menu, its third entry chosen with the keyboard; the time
// runs from the Return key.
// With `mayStall`, a gallery that draws no card in time is reported and the
// run goes on (an earlier build's gallery stalled beside a player).
bool openGallery(Session &app, Samples &samples, const QString &name, QRect *gallery, bool mayStall = false)
{
    QRect icon;
    const auto isIcon = [](const QRect &r) {
        return r.top() >= 0 && r.bottom() < 24 && r.width() > 0 && r.width() <= 24 && r.height() > 0;
    };
    if (!waitFor(
            [&] {
                for (const QRect &r : visibleWindowsOf(app.pid()))
                    if (isIcon(r))
                        icon = r;
                return icon.isValid();
            },
            30000))
        return fail(QStringLiteral("%1: no tray icon (a window of the application of up to 24 x 24 in the top "
                                   "24 rows) within 30 s")
                        .arg(name));
    const QList<QRect> before = visibleWindowsOf(app.pid());
    xdotool({"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()), "click", "3"});
    if (!waitFor(
            [&] {
                for (const QRect &r : visibleWindowsOf(app.pid()))
                    if (!before.contains(r) && r.top() >= icon.top() && r.height() > 60)
                        return true;
                return false;
            },
            15000))
        return fail(QStringLiteral("%1: no tray menu (a new window of the application over 60 high, from the "
                                   "icon's top down) within 15 s of a right click on the icon (%2)")
                        .arg(name, describe(icon)));
    QTest::qWait(300);
    xdotool({"key", "Down", "Down", "Down"});
    QTest::qWait(100);
    const int asked = app.count(QStringLiteral("[AC]: showGalleryWeb"));
    QElapsedTimer clock;
    clock.start();
    g_clock = &clock;
    const auto done = qScopeGuard([] { g_clock = nullptr; });
    xdotool({"key", "Return"});
    QRect window;
    if (until(clock, [&] { return !(window = findWindow(isGallery)).isNull(); }) < 0)
        return fail(app.count(QStringLiteral("[AC]: showGalleryWeb")) > asked
                        ? QStringLiteral("%1: no gallery window (1050 x 600) within 30 s of Return on the tray "
                                         "menu's Gallery entry (the application logged \"[AC]: showGalleryWeb\")")
                              .arg(name)
                        : QStringLiteral("%1: Return on the tray menu's third entry chose no gallery: no new "
                                         "\"[AC]: showGalleryWeb\" line within 30 s")
                              .arg(name));
    const double shown = until(clock, [&] { return headerDrawn(window); });
    if (shown < 0)
        return fail(QStringLiteral("%1: the gallery (%2) drew no purple header within 30 s of Return: %3")
                        .arg(name, describe(window), headerSeen(window)));
    const double cards = until(clock, [&] { return share(firstPreview(window), isOrange) > 0.6; });
    if (mayStall && shown >= 0 && cards < 0) {
        samples.add(name + QStringLiteral(": window"), shown);
        samples.ranOut(name + QStringLiteral(": first cards"));
        *gallery = window;
        return true;
    }
    if (cards < 0)
        return fail(QStringLiteral("%1: the gallery (%2) drew no first card within 30 s of Return: %3 % of %4 "
                                   "orange (over 60 % wanted)")
                        .arg(name, describe(window))
                        .arg(qRound(100 * share(firstPreview(window), isOrange)))
                        .arg(describe(firstPreview(window))));
    samples.add(name + QStringLiteral(": window"), shown);
    samples.add(name + QStringLiteral(": first cards"), cards);
    *gallery = window;
    return true;
}

// The first card clicked (on its preview, away from its buttons), timed to the player.
bool cardToPlayer(Session &app, Samples &samples, const QRect &gallery)
{
    const QRect preview = firstPreview(gallery);
    const QPoint at(preview.left() + 10, preview.top() + 5);
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(800);
    const int asked = app.count(QStringLiteral("[AC]: start showing player"));
    QElapsedTimer clock;
    clock.start();
    g_clock = &clock;
    const auto done = qScopeGuard([] { g_clock = nullptr; });
    xdotool({"click", "1"});
    if (!app.waitForLine(QStringLiteral("[AC]: start showing player"), 30000, asked))
        return fail(QStringLiteral("no new \"[AC]: start showing player\" line within 30 s of a click on the "
                                   "first card at %1")
                        .arg(describe(at)));
    if (!timePlayer(clock, samples, QStringLiteral("gallery card to player"),
                    QStringLiteral("a click on the first card")))
        return false;
    xdotool({"mousemove", "960", "1070"});
    return closeWindow(app, kPlayer);
}

bool galleryRound(Session &app, Samples &samples, const QString &name)
{
    QRect gallery;
    if (!openGallery(app, samples, name, &gallery))
        return false;
    QTest::qWait(500);
    if (!cardToPlayer(app, samples, gallery))
        return false;
    return closeWindow(app, kGallery);
}

// A recording whose player stays open, showing its poster; then the gallery
// from the tray, timed to its first card.
bool galleryBesidePlayer(Session &app, Samples &samples)
{
    if (!record(app, samples, QStringLiteral("stop to player (warm)"), true))
        return false;
    xdotool({"mousemove", "960", "1075"});
    QTest::qWait(1000);
    QRect gallery;
    if (!openGallery(app, samples, QStringLiteral("tray Gallery beside a player"), &gallery, true))
        return false;
    return closeWindow(app, kGallery)
           && closeWindow(app, kPlayer);
}

// Processes that spin beside the application, and the CPU they take.
class BusyLoops
{
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto *p = new QProcess;
            p->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            m_loops.emplace_back(p);
        }
        for (const auto &p : m_loops)
            p->waitForStarted(5000);
    }

    ~BusyLoops()
    {
        for (const auto &p : m_loops)
            p->kill();
        for (const auto &p : m_loops)
            p->waitForFinished(5000);
    }

    int count() const { return int(m_loops.size()); }

    // From here on their CPU, the machine's and the load average are followed.
    void mark()
    {
        m_ticks = ticks();
        m_machine = machineTicks();
        m_load = loadAverage();
        m_clock.start();
    }

    // The loops' CPU since the mark in cores, the machine's busy share and the load.
    void print() const
    {
        const double seconds = m_clock.nsecsElapsed() / 1e9;
        const double hz = double(sysconf(_SC_CLK_TCK));
        const double cores = (ticks() - m_ticks) / hz / seconds;
        const auto [busy, all] = machineTicks();
        const double machine = all > m_machine.second
                                   ? 100.0 * double(busy - m_machine.first) / double(all - m_machine.second)
                                   : 0;
        std::printf("    beside %d busy loops over %.1f s: they took %.1f of %d cores, the machine was busy "
                    "%.0f %%; load %s -> %s\n",
                    count(), seconds, cores, QThread::idealThreadCount(), machine, qPrintable(m_load),
                    qPrintable(loadAverage()));
        std::fflush(stdout);
    }

private:
    // User and system ticks of all loops.
    qint64 ticks() const
    {
        qint64 sum = 0;
        for (const auto &p : m_loops) {
            QFile f(QStringLiteral("/proc/%1/stat").arg(p->processId()));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = f.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                sum += fields.at(11).toLongLong() + fields.at(12).toLongLong();
        }
        return sum;
    }

    // The machine's (busy, all) ticks, from /proc/stat's first line.
    static std::pair<qint64, qint64> machineTicks()
    {
        QFile f(QStringLiteral("/proc/stat"));
        if (!f.open(QIODevice::ReadOnly))
            return {0, 0};
        const QList<QByteArray> fields = f.readLine().simplified().split(' ');
        qint64 all = 0;
        qint64 idle = 0;
        for (int i = 1; i < fields.size() && i <= 8; ++i) {
            all += fields.at(i).toLongLong();
            if (i == 4 || i == 5) // idle, iowait
                idle += fields.at(i).toLongLong();
        }
        return {all - idle, all};
    }

    static QString loadAverage()
    {
        QFile f(QStringLiteral("/proc/loadavg"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
    }

    std::vector<std::unique_ptr<QProcess>> m_loops;
    qint64 m_ticks = 0;
    std::pair<qint64, qint64> m_machine;
    QString m_load;
    QElapsedTimer m_clock;
};

// The area recorded for the players that stay open: above them (they open
// centred below the tray host's strip, from y 264 on), so that the second
// recording's first picture is the orange desktop, not the first player.
// The overlay's action menu opens below it, its video button 80 pixels in.
const QPoint kAboveFrom(1100, 22);
const QPoint kAboveTo(1419, 261);
const QPoint kAboveMenuProbe(kAboveFrom.x() + 5, kAboveTo.y() + 36);
const QPoint kAboveVideoButton(kAboveFrom.x() + 80, kAboveTo.y() + 36);

// One more player showing its poster: a recording of the area above the
// players, whose stop opens it.
bool recordAnotherPlayer(Session &app)
{
    const qsizetype players = findWindows(isPlayer).size();
    if (!startRecording(app, kAboveFrom, kAboveTo, kAboveMenuProbe, kAboveVideoButton))
        return false;
    QTest::qWait(1000);
    QProcess::execute(QStringLiteral("xsetroot"), {"-solid", kGrey.name()});
    QTest::qWait(1500);
    if (!app.pressHotkey())
        return fail(QStringLiteral("the start key (alt+s) could not be pressed to stop the recording above the "
                                   "players"));
    QList<QRect> open;
    if (!waitFor([&] { return (open = findWindows(isPlayer)).size() > players; }, 30000))
        return fail(QStringLiteral("no player window beyond the %1 shown (960 wide, 510 to 540 high) within 30 s of "
                                   "the key that stops the recording above them")
                        .arg(players));
    // The new player lies on top.
    if (!waitFor([&] { return posterDrawn(open.last()); }, 30000))
        return fail(QStringLiteral("the new player (%1) drew no orange poster within 30 s: %2")
                        .arg(describe(open.last()), posterSeen(open.last())));
    return true;
}

// Two players showing their posters, then the gallery from the tray, timed
// to its first card; with `loops`, beside that many busy loops, started once
// the players show their posters and ended once the card is drawn.
bool galleryBesideTwoPlayers(Session &app, Samples &samples, int loops)
{
    for (int i = 0; i < 2; ++i)
        if (!recordAnotherPlayer(app))
            return false;
    xdotool({"mousemove", "960", "1075"});
    QTest::qWait(1000);
    std::unique_ptr<BusyLoops> busy;
    QString name = QStringLiteral("gallery beside two players");
    if (loops) {
        busy = std::make_unique<BusyLoops>(loops);
        // The scheduler shares the cores out before the time runs.
        QTest::qWait(2000);
        busy->mark();
        name += QStringLiteral(", %1 busy loops").arg(loops);
    }
    QRect gallery;
    if (!openGallery(app, samples, name, &gallery, true))
        return false;
    if (busy) {
        busy->print();
        busy.reset();
    }
    return closeWindow(app, kGallery) && closeAll(app, kPlayer);
}

bool run(int starts)
{
    QTemporaryDir dir;
    Session app(dir.path());
    g_collect = [&app] { app.collect(); };
    g_dump = [&app] { app.dump(); };
    g_appState = [&app] { return app.state(); };
    Samples samples;
    QProcess::execute(QStringLiteral("xsetroot"), {"-solid", kGrey.name()});

    // The catalogue gets its first recordings; this start counts for the player.
    std::printf("start 0: recordings\n");
    if (const QString failed = app.start(); !failed.isEmpty())
        return fail(QStringLiteral("start 0: ") + failed);
    std::printf("  %s\n", qPrintable(app.lineWith(QStringLiteral("Qt Quick draws"))));
    if (!record(app, samples, QStringLiteral("stop to player (cold)")))
        return false;
    for (int i = 0; i < 2; ++i)
        if (!record(app, samples, QStringLiteral("stop to player (warm)")))
            return false;
    app.stop();

    for (int s = 1; s <= starts; ++s) {
        std::printf("start %d\n", s);
        if (const QString failed = app.start(); !failed.isEmpty())
            return fail(QStringLiteral("start %1: ").arg(s) + failed);
        // A user reaches for the tray a few seconds after the start at the earliest.
        QTest::qWait(3000);
        if (s % 2) {
            if (!galleryRound(app, samples, QStringLiteral("tray Gallery (cold)")))
                return false;
            if (!galleryRound(app, samples, QStringLiteral("tray Gallery (warm)")))
                return false;
            if (!record(app, samples, QStringLiteral("stop to player (warm)")))
                return false;
        } else {
            if (!record(app, samples, QStringLiteral("stop to player (cold)")))
                return false;
            for (int i = 0; i < 2; ++i)
                if (!galleryRound(app, samples, QStringLiteral("tray Gallery (warm)")))
                    return false;
        }
        if (!galleryBesidePlayer(app, samples))
            return false;
        if (!galleryBesideTwoPlayers(app, samples, 0))
            return false;
        if (!galleryBesideTwoPlayers(app, samples, 2 * QThread::idealThreadCount()))
            return false;
        app.stop();
    }
    samples.print();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication qapp(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"starts", "Starts of the application after the first one.", "n", "4"});
    parser.addOption({"app", "The application to time (an earlier build, to compare).", "path", g_app});
    parser.addOption({"trace", "Prints the application's lines with their times while a time runs."});
    parser.process(qapp);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench: needs the test X server (tests/env/with-x11.sh)\n");
        return 1;
    }
    g_trace = parser.isSet("trace");
    g_app = parser.value("app");
    return run(std::max(1, parser.value("starts").toInt())) ? 0 : 1;
}
