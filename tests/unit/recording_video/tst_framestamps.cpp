// The screen capture's frames against what they show and the recording's
// moments: a frame never stands before the picture it holds, also where the
// X server (or the machine) holds its grab up; and once the recording has
// stopped, nothing grabbed after the stop is handed on. The capture runs in
// the test's own process on an X server of the test's own, which is held
// still and drawn on.
#include "recording/ffmpegvideocap.h"
#include "recordingsupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QtTest>

#include <csignal>
#include <xcb/xcb.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/time.h>
}

namespace {

// The capture's area, away from the pointer.
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The frames the capture hands on: when each was stamped (wall clock,
// microseconds) and whether its middle is white.
struct Frames : QObject {
    QMutex lock;
    QList<QPair<int64_t, bool>> seen;
    void take(void *p, int)
    {
        AVFrame *f = static_cast<AVFrame *>(p);
        const uint8_t *px = f->data[0] + (f->height / 2) * f->linesize[0] + (f->width / 2) * 4;
        const int64_t us = av_rescale_q(f->pts, f->time_base, AV_TIME_BASE_Q);
        {
            QMutexLocker l(&lock);
            seen.append({us, px[0] > 200 && px[1] > 200 && px[2] > 200});
        }
        av_frame_free(&f);
    }
    qsizetype count()
    {
        QMutexLocker l(&lock);
        return seen.size();
    }
    QList<QPair<int64_t, bool>> all()
    {
        QMutexLocker l(&lock);
        return seen;
    }
};

// The thread of this process with this name (as the system shows it), empty
// when there is none.
QString threadNamed(const QString &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            return task;
    }
    return QString();
}

// The system call a thread waits in (-1: running, or not known).
int waitingIn(const QString &task)
{
    QFile f(QStringLiteral("/proc/self/task/%1/syscall").arg(task));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int n = QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 0).toInt(&ok);
    return ok ? n : -1;
}

// A window of the test's own over the capture's area.
class Window
{
public:
    explicit Window(const QString &display)
    {
        m_conn = xcb_connect(display.toUtf8().constData(), nullptr);
        if (xcb_connection_has_error(m_conn))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_black = screen->black_pixel;
        m_white = screen->white_pixel;
        m_window = xcb_generate_id(m_conn);
        const uint32_t values[] = {m_black, 1};
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_conn, m_window);
        free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }
    ~Window()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }
    bool isValid() const { return m_conn && !xcb_connection_has_error(m_conn) && m_window; }
    // Sends the change to white; the X server draws it when it next runs.
    void turnWhite()
    {
        xcb_change_window_attributes(m_conn, m_window, XCB_CW_BACK_PIXEL, &m_white);
        xcb_clear_area(m_conn, 0, m_window, 0, 0, 0, 0);
        xcb_flush(m_conn);
    }

private:
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_window = 0;
    uint32_t m_black = 0;
    uint32_t m_white = 0;
};

// Waits for this many more passes of the capture's loop (each one a grab).
bool waitForGrabs(ffmpegVideoCap &cap, int passes)
{
    for (int i = 0; i < passes; ++i) {
        cap.started = 0;
        if (!QTest::qWaitFor([&] { return cap.started != 0; }, 20000))
            return false;
    }
    return true;
}

} // namespace

class TestFrameStamps : public QObject
{
    Q_OBJECT

    rectest::PrivateX x;

    // Starts `cap` on the test's X server over the capture's area, handing
    // its frames to `frames`, forwarding from the start. Empty, or what
    // went wrong.
    QString startCapture(ffmpegVideoCap &cap, Frames &frames)
    {
        cap.width = kWidth;
        cap.height = kHeight;
        const int opened = cap.open_input_device("desktop");
        if (opened <= 0)
            return QStringLiteral("the capture did not open (%1)").arg(opened);
        connect(&cap, &ffmpegVideoCap::passVideoToEnc, &frames, &Frames::take, Qt::DirectConnection);
        cap.start();
        if (!QTest::qWaitFor([&] { return bool(cap.ready); }, 30000))
            return QStringLiteral("the capture is not ready (running: %1)").arg(cap.isRunning());
        cap.forwarding = true;
        if (!QTest::qWaitFor([&] { return frames.count() >= 3; }, 30000))
            return QStringLiteral("%1 frames handed on").arg(frames.count());
        return QString();
    }

    static void stopCapture(ffmpegVideoCap &cap)
    {
        cap.running = 0;
        QVERIFY(cap.wait(20000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!x.display().isEmpty(), x.failure().constData());
        // The capture grabs the display DISPLAY names.
        qputenv("DISPLAY", x.display().toUtf8());
    }

    // The X server held still while a grab waits for it, and the screen
    // changed meanwhile: the frame that shows the change was taken after
    // it, and stands no earlier than the change was asked for.
    void frameStandsNoEarlierThanWhatItShows()
    {
        Window window(x.display());
        QVERIFY(window.isValid());
        Frames frames;
        ffmpegVideoCap cap;
        const QString failure = startCapture(cap, frames);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString grabber = threadNamed(QStringLiteral("ffmpegVideoCap"));
        QVERIFY(!grabber.isEmpty());

        ::kill(pid_t(x.pid()), SIGSTOP);
        // The next grab waits for the X server's answer (poll or ppoll).
        const bool waiting = QTest::qWaitFor(
            [&] {
                const int call = waitingIn(grabber);
                return call == 7 || call == 271;
            },
            10000);
        const int64_t askedUs = av_gettime();
        window.turnWhite();
        ::kill(pid_t(x.pid()), SIGCONT);
        QVERIFY2(waiting, "the grab did not wait for the X server");
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const auto &f : frames.all())
                    if (f.second)
                        return true;
                return false;
            },
            20000));
        stopCapture(cap);
        for (const auto &f : frames.all()) {
            if (!f.second)
                continue;
            QVERIFY2(f.first >= askedUs, qPrintable(QStringLiteral("the first frame showing the change stands %1 ms "
                                                                   "before the change was asked for")
                                                        .arg((askedUs - f.first) / 1000.0, 0, 'f', 1)));
            break;
        }
    }

    // A stop moment set while the capture runs on: the frames grabbed
    // after it are not handed on, those before it are.
    void framesGrabbedAfterTheStopAreLeftOut()
    {
        Frames frames;
        ffmpegVideoCap cap;
        const QString failure = startCapture(cap, frames);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const qint64 stopMs = recorderClockMs();
        const int64_t stopUs = (stopMs + (av_gettime() / 1000 - recorderClockMs())) * 1000;
        cap.stopAtMs = stopMs;
        QVERIFY(waitForGrabs(cap, 3));
        stopCapture(cap);
        const QList<QPair<int64_t, bool>> seen = frames.all();
        QVERIFY(!seen.isEmpty());
        // The recorder's own clocks are read a moment apart from the test's.
        for (const auto &f : seen)
            QVERIFY2(f.first < stopUs + 2000, qPrintable(QStringLiteral("a frame stands %1 ms after the stop")
                                                              .arg((f.first - stopUs) / 1000.0, 0, 'f', 1)));
    }
};

QTEST_GUILESS_MAIN(TestFrameStamps)
#include "tst_framestamps.moc"
