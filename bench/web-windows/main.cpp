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
#include <QRegularExpression>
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

bool isGallery(const QRect &r)
{
    return r.size() == QSize(1050, 600);
}

bool isPlayer(const QRect &r)
{
    return r.width() == 1920 / 2 && r.height() >= 1080 / 2 - 30 && r.height() <= 1080 / 2;
}

// The top-level windows on the screen, by one query of the X server.
QList<QRect> topLevels()
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {"-root", "-children"});
    p.waitForFinished(10000);
    static const QRegularExpression geometry(QStringLiteral("(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$"));
    QList<QRect> out;
    for (const QString &line : QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = geometry.match(line);
        if (m.hasMatch())
            out << QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    }
    return out;
}

QRect findWindow(bool (*matches)(const QRect &))
{
    for (const QRect &r : topLevels())
        if (matches(r))
            return r;
    return {};
}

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

    bool start()
    {
        m_lines.clear();
        m_arrivals.clear();
        m_buffer.clear();
        m_started.start();
        m_process.setProcessEnvironment(m_env);
        m_process.setWorkingDirectory(m_dir);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(g_app, {QStringLiteral("-console")});
        return m_process.waitForStarted(10000) && waitForLine(QStringLiteral("[AC]: tick"), 60000);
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

bool fail(const char *what)
{
    if (g_dump)
        g_dump();
    std::fprintf(stderr, "bench: %s\n", what);
    return false;
}

bool closeWindow(bool (*matches)(const QRect &))
{
    const QRect window = findWindow(matches);
    if (window.isNull())
        return true;
    click(closeButton(window).center());
    return waitFor([&] { return findWindow(matches).isNull(); }, 15000);
}

// Closes every window that matches, the top one first.
bool closeAll(bool (*matches)(const QRect &))
{
    for (QList<QRect> open = findWindows(matches); !open.isEmpty(); open = findWindows(matches)) {
        click(closeButton(open.last()).center());
        if (!waitFor([&] { return findWindows(matches).size() < open.size(); }, 15000))
            return false;
    }
    return true;
}

// Waits for the player after `clock` started and records its two marks.
bool timePlayer(const QElapsedTimer &clock, Samples &samples, const QString &name)
{
    QRect player;
    if (until(clock, [&] { return !(player = findWindow(isPlayer)).isNull(); }) < 0)
        return fail("no player window");
    const double window = until(clock, [&] { return headerDrawn(player); });
    const double poster = until(clock, [&] { return posterDrawn(player); });
    if (window < 0 || poster < 0)
        return fail("the player did not draw its poster");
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
        return fail("no hotkey");
    if (!app.waitForLine(QStringLiteral("[AC]: captureScreenSkins"), 30000, asked))
        return fail("no overlay");
    if (!waitFor([&] { return visibleWindowsOf(app.pid()).contains(kFullScreen); }, 30000))
        return fail("no overlay window");
    QTest::qWait(300);
    if (!drag(from, to) || !waitFor([&] { return QColor(screen().pixel(menuProbe)) == Qt::white; }, 30000))
        return fail("no action menu");
    const int started = app.count(QStringLiteral("[AC]: handleRecordingStarted"));
    click(videoButton);
    if (!app.waitForLine(QStringLiteral("[AC]: handleRecordingStarted"), 30000, started))
        return fail("the recording did not start");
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
        return fail("no hotkey");
    if (!timePlayer(clock, samples, name))
        return false;
    return keepPlayer || closeWindow(isPlayer);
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
        return fail("no tray icon");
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
        return fail("no tray menu");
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
        return fail(app.count(QStringLiteral("[AC]: showGalleryWeb")) > asked ? "no gallery window"
                                                                              : "the menu entry was not chosen");
    const double shown = until(clock, [&] { return headerDrawn(window); });
    const double cards = until(clock, [&] { return share(firstPreview(window), isOrange) > 0.6; });
    if (mayStall && shown >= 0 && cards < 0) {
        samples.add(name + QStringLiteral(": window"), shown);
        samples.ranOut(name + QStringLiteral(": first cards"));
        *gallery = window;
        return true;
    }
    if (shown < 0 || cards < 0)
        return fail("the gallery did not draw its first card");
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
        return fail("the card did not open the player");
    if (!timePlayer(clock, samples, QStringLiteral("gallery card to player")))
        return false;
    xdotool({"mousemove", "960", "1070"});
    return closeWindow(isPlayer);
}

bool galleryRound(Session &app, Samples &samples, const QString &name)
{
    QRect gallery;
    if (!openGallery(app, samples, name, &gallery))
        return false;
    QTest::qWait(500);
    if (!cardToPlayer(app, samples, gallery))
        return false;
    return closeWindow(isGallery);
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
    return closeWindow(isGallery) && closeWindow(isPlayer);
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
        return fail("no hotkey");
    QList<QRect> open;
    if (!waitFor([&] { return (open = findWindows(isPlayer)).size() > players; }, 30000))
        return fail("no player window");
    // The new player lies on top.
    if (!waitFor([&] { return posterDrawn(open.last()); }, 30000))
        return fail("the player did not draw its poster");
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
    return closeWindow(isGallery) && closeAll(isPlayer);
}

bool run(int starts)
{
    QTemporaryDir dir;
    Session app(dir.path());
    g_collect = [&app] { app.collect(); };
    g_dump = [&app] { app.dump(); };
    Samples samples;
    QProcess::execute(QStringLiteral("xsetroot"), {"-solid", kGrey.name()});

    // The catalogue gets its first recordings; this start counts for the player.
    std::printf("start 0: recordings\n");
    if (!app.start())
        return fail("the application did not start");
    std::printf("  %s\n", qPrintable(app.lineWith(QStringLiteral("Qt Quick draws"))));
    if (!record(app, samples, QStringLiteral("stop to player (cold)")))
        return false;
    for (int i = 0; i < 2; ++i)
        if (!record(app, samples, QStringLiteral("stop to player (warm)")))
            return false;
    app.stop();

    for (int s = 1; s <= starts; ++s) {
        std::printf("start %d\n", s);
        if (!app.start())
            return fail("the application did not start");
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
