// Records a moving pattern for a while with automatic upload to the local
// cloud service, the controller driving the upload passes as in the
// application, and prints the time from the stop to the share link on the
// clipboard against its goal of 2 s (the segments went up during the
// recording, so little is left after the stop). Exit 1 when no link came or
// the server's copy differs from the recording.
#include "tests/unit/controller_recording/recordingrig.h"
#include "tests/unit/upload/cloudserverprocess.h"

#include "gallery/apicalls.h"
#include "updater/fvupdater.h"

#include <QClipboard>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace {
// The server is started with "token:salt:bench", and the same token and salt are written as the
// password and salt, so the application's login matches what the server knows.
const QString kToken = QStringLiteral("tok-BENCH-1");
const QString kSalt = QStringLiteral("salt-BENCH-1");
// The moving pattern covers this area, and the same area is set as the selected rectangle that is
// recorded.
const QRect kArea(0, 0, 640, 360);

// Bars that move every frame, so the encoder has real work and the file grows.
class MovingPattern : public QWidget
{
public:
    // A frameless window kept on top of the area, with a timer every 33 ms, about 30 frames a
    // second.
    MovingPattern()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(kArea);
        startTimer(33);
    }

protected:
    // Each timer tick advances the frame count and asks for a repaint, so every captured frame
    // differs from the one before.
    void timerEvent(QTimerEvent *) override
    {
        ++m_frame;
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        for (int i = 0; i < 12; ++i) {
            // Bar i moves 3 + i pixels a frame and wraps at the width; at frame 10, bar 2 sits at
            // (10 * 5 + 114) % 640 = 164.
            const int x = (m_frame * (3 + i) + i * 57) % width();
            p.fillRect(x, i * 30, 80, 30, QColor::fromHsv((i * 30 + m_frame) % 360, 200, 230));
        }
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_frame));
    }

private:
    int m_frame = 0;
};

// Polls `done`, running `step` first and then the event loop for up to 20 ms and a 5 ms sleep each
// round; false once `timeoutMs` passes without `done`.
bool waitFor(const std::function<bool()> &done, int timeoutMs, const std::function<void()> &step = {})
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        if (step)
            step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    rig::privateSettings(home);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Length of the recording."),
                                        QStringLiteral("S"), QStringLiteral("300"));
    parser.addOption(secondsOpt);
    parser.process(app);
    // At least one second; the default is 300.
    const int seconds = std::max(1, parser.value(secondsOpt).toInt());
    AppController::disarmQuitWatchdog();

    QTemporaryDir store;
    CloudServerProcess server;
    if (!store.isValid() || !rig::prepareStore(store.path()) || !server.start({kToken + ":" + kSalt + ":bench"})) {
        std::fprintf(stderr, "bench: no store or no cloud server\n");
        return 1;
    }
    server.trust();
    rig::write("cloud_host", server.hostSetting());
    rig::write("login", QStringLiteral("bench"));
    rig::write("password", kToken);
    rig::write("salt", kSalt);
    rig::write("is_authenticated_user", true);
    rig::write("auto_upload", true);
    SettingsManager *settings = SettingsManager::instance();
    FvUpdater::init(settings, settings);

    MovingPattern pattern;
    pattern.show();
    // The recorder lives outside the controller's block and is only deleted after the controller
    // has gone and its thread has had up to 5 s to end.
    auto *coder = new ffmpegMux();
    int result = 1;
    {
        AppController controller;
        rig::wire(controller, coder);
        UploadQueue *queue = controller.uploader;
        // Parented to the controller for the block; it is unparented again before the block ends,
        // so the controller's destruction does not delete it.
        queue->setParent(&controller);
        queue->init(settings, settings);
        queue->filesPath = settings->readSettingStr(QStringLiteral("files_path"));
        controller.apiCalls = new ApiCalls(settings, settings, &controller, queue);
        QObject::connect(queue, &UploadQueue::uploadFinished, &controller, &AppController::uploadFinished);
        QObject::connect(queue, &UploadQueue::uploadFileDone, &controller, &AppController::uploadFileDone);
        // The controller's own tick drives the passes, wired as at start-up.
        controller.tickTimer->setSingleShot(true);
        QObject::connect(controller.tickTimer, &QTimer::timeout, &controller, &AppController::tick);
        controller.reloadUploader();
        QGuiApplication::clipboard()->clear();
        // The capture exists before the first toggle, so the lines that mark the start and the
        // finalised file are counted from here on.
        LogCapture log;

        controller.uiController->selectedRectangleValue = kArea;
        // The first toggle starts the recording of the selected area; the second one, after the
        // wait, stops it.
        controller.toggleRecordingSkin();
        if (!waitFor([&] { return rig::countStarting(log, rig::kStarted) > 0; }, 20000)) {
            std::fprintf(stderr, "bench: the recording did not start\n");
            return 1;
        }
        // The condition never holds: this lets the recording run for `seconds` while events, and
        // with them the upload passes, go on.
        waitFor([] { return false; }, seconds * 1000);
        // Pieces already on the server at the stop, printed to show how much went up during the
        // recording.
        const int sentBeforeStop = int(server.uploads().size());

        QElapsedTimer sinceStop;
        sinceStop.start();
        controller.toggleRecordingSkin();
        const bool done = waitFor([&] { return rig::countStarting(log, rig::kDone) > 0; }, 30000);
        const qint64 doneMs = sinceStop.elapsed();
        const uint fileId = controller.currentFileId;
        const QString link = QStringLiteral("https://share.test/s/%1").arg(fileId);
        // The clipboard is only watched, for up to 120 s, when the recording was finalised and has
        // a file id.
        const bool linked = done && fileId != 0
            && waitFor([&] { return QGuiApplication::clipboard()->text() == link; }, 120000);
        // Taken after the wait, so with no link it is the time spent waiting, as the message below
        // says.
        const qint64 linkMs = sinceStop.elapsed();

        const rig::FileRow row = rig::fileRow(fileId);
        QFile file(store.filePath(QStringLiteral("files/")) + row.name);
        // The server's assembled copy must match the local file byte for byte, and its written
        // count must equal the file's size.
        const bool same = file.open(QIODevice::ReadOnly) && file.readAll() == server.assembled(fileId)
                          && server.written(fileId) == file.size();
        std::printf("recording: %d s, %lld bytes, %d pieces sent before the stop, %d in all\n", seconds,
                    static_cast<long long>(file.size()), sentBeforeStop, int(server.uploads().size()));
        std::printf("stop to recording finalised: %.2f s\n", doneMs / 1000.0);
        if (linked)
            std::printf("stop to share link on the clipboard: %.2f s (goal: at most 2 s)\n", linkMs / 1000.0);
        else
            std::printf("stop to share link on the clipboard: no link within %.0f s\n", linkMs / 1000.0);
        std::printf("server copy identical, nothing written twice: %s\n", same ? "yes" : "NO");
        std::fflush(stdout);
        // 0 only when the link came and the copy matched.
        result = linked && same ? 0 : 1;
        if (result != 0)
            std::fprintf(stderr, "%s\n", log.linesStartingWith(QStringLiteral("[UP]")).join('\n').right(4000).toUtf8().constData());
        queue->setParent(nullptr);
    }
    coder->wait(5000);
    delete coder;
    return result;
}
