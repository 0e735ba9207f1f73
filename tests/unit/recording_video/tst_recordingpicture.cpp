// A recording's "started" marks the moment of its first picture, where its
// sound begins too: the user's recording runs from the signal to the stop,
// and the file holds just that. Here an encoder is held up just as the
// recording begins, as a busy machine holds it up: busy with its first
// frames (the signal must not wait for it, and the picture must not begin
// before the signal), or not yet running at all (the recording must not
// begin before it runs: what it would be handed meanwhile is lost).
// Real recordings in the test's own process, of the test world's screen,
// without sound inputs (their placing is not what this is about).
#include "core/database.h"
#include "recordingsupport.h"
#include "recording/ffmpegaudiomixenc.h"
#include "recording/ffmpegmux.h"
#include "recording/ffmpegvideoenc.h"

#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Takes the video encoder's input lock as soon as the recorder has started
// its workers (its log line says so) and keeps it for a while, on a thread
// of its own: the encoder's first pass and the frames handed to it wait.
struct EncoderHold {
    QMutex *lock = nullptr;
    int ms = 0;
    std::atomic<bool> armed{false};
    std::atomic<bool> took{false};
    std::thread thread;
    QSemaphore taken;
    QtMessageHandler previous = nullptr;
};
EncoderHold g_hold;

// Which encoder is held up, and how.
enum class Hold { VideoEncoderBusy, VideoEncoderNotRunning, MixerNotRunning };

void holdingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_hold.previous(type, context, message);
    if (message.contains(QLatin1String("av threads started")) && g_hold.armed.exchange(false)) {
        g_hold.thread = std::thread([] {
            g_hold.lock->lock();
            g_hold.took = true;
            g_hold.taken.release();
            QThread::msleep(g_hold.ms);
            g_hold.lock->unlock();
        });
        g_hold.taken.acquire();
    }
}

} // namespace

Q_DECLARE_METATYPE(Hold)

class TestRecordingPicture : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QString filesDir() const { return dir.filePath(QStringLiteral("files")); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(filesDir()));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("db"))));
        QVERIFY(openCatalogue(dir.filePath(QStringLiteral("db"))));
        g_hold.previous = qInstallMessageHandler(holdingHandler);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_hold.previous);
        closeThreadDatabase();
    }

    void startedMarksTheFirstPicture_data()
    {
        QTest::addColumn<Hold>("hold");
        QTest::newRow("video encoder busy with its first frames") << Hold::VideoEncoderBusy;
        QTest::newRow("video encoder not running yet") << Hold::VideoEncoderNotRunning;
        QTest::newRow("mixer not running yet") << Hold::MixerNotRunning;
    }

    void startedMarksTheFirstPicture()
    {
        QFETCH(Hold, hold);
        constexpr int kHoldMs = 2000;
        ffmpegMux mux;
        mux.disableSys = true;
        g_hold.lock = &mux.venc->mutex;
        g_hold.ms = kHoldMs;
        g_hold.took = false;
        g_hold.armed = hold == Hold::VideoEncoderBusy;
        // A worker not running yet: its thread is held as it starts, before
        // its first pass (the thread's own started signal comes first).
        std::atomic<qint64> ranAt{-1};
        QObject context;
        QThread *notRunning = hold == Hold::VideoEncoderNotRunning ? static_cast<QThread *>(mux.venc)
                              : hold == Hold::MixerNotRunning      ? static_cast<QThread *>(mux.amix)
                                                                   : nullptr;
        if (notRunning)
            connect(
                notRunning, &QThread::started, &context,
                [&] {
                    QThread::msleep(kHoldMs);
                    ranAt = QDateTime::currentMSecsSinceEpoch();
                },
                Qt::DirectConnection);

        bool started = false, finished = false;
        QList<int> failed;
        connect(&mux, &ffmpegMux::recordingStarted, &context, [&] { started = true; });
        connect(&mux, &ffmpegMux::recordingFailed, &context, [&](int s) { failed << s; });
        connect(&mux, &QThread::finished, &context, [&] { finished = true; });
        const QString name = QStringLiteral("held%1.mp4").arg(int(hold));
        mux.setInputOutput("desktop", "", name, 0, filesDir(), 0);
        mux.setCaptureParams(0, 0, 320, 240);
        mux.start(QThread::InheritPriority);
        const bool began = QTest::qWaitFor([&] { return started || finished; }, 60000) && started;
        // The user stops 3 s after the signal (from the moment it stands
        // for: it may reach this thread late on a busy machine).
        const qint64 startedAt = mux.startTimeMs;
        const bool waited = !began
            || QTest::qWaitFor([&] { return QDateTime::currentMSecsSinceEpoch() >= startedAt + 3000; }, 10000);
        const qint64 stoppedAt = QDateTime::currentMSecsSinceEpoch();
        mux.running = 0;
        QVERIFY(QTest::qWaitFor([&] { return finished; }, 60000));
        if (g_hold.thread.joinable())
            g_hold.thread.join();
        QVERIFY2(began, "the recording did not start");
        QVERIFY(waited);
        if (hold == Hold::VideoEncoderBusy)
            QVERIFY2(g_hold.took, "the encoder was not held");
        QCOMPARE(failed, QList<int>{});
        // The recording begins once both encoders run.
        if (notRunning)
            QVERIFY2(ranAt >= 0 && startedAt >= ranAt,
                     qPrintable(QStringLiteral("\"started\" stands for %1 ms before the encoder ran")
                                    .arg(ranAt >= 0 ? ranAt - startedAt : -1)));

        // Picture and sound run from the signal to the stop: the recorder
        // takes the stop at its next pass (10 ms, later on a busy machine),
        // and the last frame and sound block begin up to a frame and a block
        // before it.
        const double recorded = (stoppedAt - startedAt) / 1000.0;
        const QList<rectest::StreamInfo> streams = rectest::probeStreams(filesDir() + QLatin1Char('/') + name);
        QCOMPARE(streams.size(), 2);
        const QString lengths = QStringLiteral("picture %1 s, sound %2 s; recorded %3 s from the signal to the stop")
                                    .arg(streams.at(0).end, 0, 'f', 3)
                                    .arg(streams.at(1).end, 0, 'f', 3)
                                    .arg(recorded, 0, 'f', 3);
        qInfo().noquote() << lengths;
        QVERIFY2(std::abs(streams.at(0).end - recorded) <= 0.25, qPrintable(lengths));
        QVERIFY2(std::abs(streams.at(1).end - recorded) <= 0.25, qPrintable(lengths));
    }
};

QTEST_GUILESS_MAIN(TestRecordingPicture)
#include "tst_recordingpicture.moc"
