// vellaro-rec: headless driver of the recorder. Sets the recorder up as the
// controller does, records, and prints every recorder signal as one line
// "SIG <name> <args...>". Exit code 0 when every recording finished without
// recordingFailed, 1 when one failed, 2 on bad arguments or catalogue.
// SIGTERM, SIGINT and SIGHUP end the recording and the run in order; with
// "-platform xcb" the tool connects to the display, and losing it ends the
// recording before the process (exit code 1).
#include "core/database.h"
#include "core/ffmpeglogcallback.h"
#include "core/terminationwatch.h"
#include "recording/ffmpegaudiocap.h"
#include "recording/ffmpegmux.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Each line is flushed at once, so a process reading the pipe sees every SIG and FILEID line as it
// happens rather than when the buffer fills or the run ends.
void printLine(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct Options {
    int seconds = 5;
    int x = 0, y = 0, w = 1280, h = 720;
    int quality = 1;
    // Either "audio=" followed by a source name, or empty when --no-mic was given.
    QByteArray mic;
    bool sys = true;
    bool highlight = false;
    bool upload = false;
    int repeat = 1;
    QString files;
    QString db;
    QString name;
    // Both stay 0 unless --watchdog-ticks was given, and main leaves the recorder's own periods
    // alone while firstWatchdog is 0.
    int firstWatchdog = 0;
    int nextWatchdog = 0;
    int holdMicReadMs = 0;
};

// Help means the help text is already printed and main exits 0; Error means error holds the reason
// and main exits 2.
enum class Parsed { Run, Help, Error };

// Checks the options in turn and returns at the first bad one, so on Error some fields of o are
// already overwritten and later ones are not.
Parsed parseOptions(const QStringList &args, Options &o, QString *error)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Headless recorder driver"));
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Stop after N s of recording."),
                                     QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption rect(QStringLiteral("rect"), QStringLiteral("Capture rectangle."),
                                  QStringLiteral("X,Y,W,H"), QStringLiteral("0,0,1280,720"));
    const QCommandLineOption quality(QStringLiteral("quality"), QStringLiteral("0 SD, 1 HD, 2 4K."),
                                     QStringLiteral("Q"), QStringLiteral("1"));
    const QCommandLineOption mic(QStringLiteral("mic"), QStringLiteral("Microphone (source name)."),
                                 QStringLiteral("NAME"));
    const QCommandLineOption noMic(QStringLiteral("no-mic"), QStringLiteral("Record without microphone."));
    const QCommandLineOption sys(QStringLiteral("sys"), QStringLiteral("Record the system sound (default)."));
    const QCommandLineOption noSys(QStringLiteral("no-sys"), QStringLiteral("Record without system sound."));
    const QCommandLineOption highlight(QStringLiteral("highlight"), QStringLiteral("Highlight cursor and clicks."));
    const QCommandLineOption upload(QStringLiteral("upload"), QStringLiteral("Mark the file for upload."));
    const QCommandLineOption files(QStringLiteral("files"), QStringLiteral("Recording directory."),
                                   QStringLiteral("DIR"));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("Catalogue directory."), QStringLiteral("DIR"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Output file name."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption repeat(QStringLiteral("repeat"), QStringLiteral("Recordings in a row."),
                                    QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption watchdog(QStringLiteral("watchdog-ticks"),
                                      QStringLiteral("First and later watchdog period in 10 ms ticks."),
                                      QStringLiteral("FIRST,NEXT"));
    const QCommandLineOption holdMicRead(QStringLiteral("hold-mic-read"),
                                         QStringLiteral("Hold the microphone's first read of each recording for MS "
                                                        "(a machine too busy to run it)."),
                                         QStringLiteral("MS"));
    p.addOptions({seconds, rect, quality, mic, noMic, sys, noSys, highlight, upload, files, db, name, repeat,
                  watchdog, holdMicRead});
    // parse, unlike process, returns on a bad option instead of ending the program, so the caller
    // can exit with 2.
    if (!p.parse(args)) {
        *error = p.errorText();
        return Parsed::Error;
    }
    if (p.isSet(help)) {
        std::fprintf(stdout, "%s", p.helpText().toUtf8().constData());
        return Parsed::Help;
    }
    bool ok = true;
    // 0 is accepted: the stop timer then fires as soon as the recording has started.
    o.seconds = p.value(seconds).toInt(&ok);
    if (!ok || o.seconds < 0) {
        *error = QStringLiteral("bad --seconds");
        return Parsed::Error;
    }
    // For example "100,50,640,480" gives x 100, y 50, w 640, h 480; anything but four
    // comma-separated integers is an error.
    const QStringList r = p.value(rect).split(QLatin1Char(','));
    if (r.size() != 4) {
        *error = QStringLiteral("bad --rect");
        return Parsed::Error;
    }
    int *fields[4] = {&o.x, &o.y, &o.w, &o.h};
    for (int i = 0; i < 4; ++i) {
        *fields[i] = r[i].toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("bad --rect");
            return Parsed::Error;
        }
    }
    o.quality = p.value(quality).toInt(&ok);
    if (!ok || o.quality < 0 || o.quality > 2) {
        *error = QStringLiteral("bad --quality");
        return Parsed::Error;
    }
    // --no-mic wins over --mic; "--mic foo" gives "audio=foo", and with neither option the default
    // source "audio=@DEFAULT_SOURCE@" is used.
    if (p.isSet(mic) && !p.isSet(noMic))
        o.mic = "audio=" + p.value(mic).toUtf8();
    else if (!p.isSet(noMic))
        o.mic = "audio=@DEFAULT_SOURCE@";
    o.sys = !p.isSet(noSys);
    o.highlight = p.isSet(highlight);
    o.upload = p.isSet(upload);
    // No ok check here: text that is not a number reads as 0, and anything below 1, such as "abc"
    // or "-3", becomes one recording.
    o.repeat = std::max(1, p.value(repeat).toInt());
    o.files = p.isSet(files) ? p.value(files) : QDir::currentPath();
    // The catalogue lives with the recordings unless --db names another directory.
    o.db = p.isSet(db) ? p.value(db) : o.files;
    o.name = p.value(name);
    if (p.isSet(holdMicRead)) {
        o.holdMicReadMs = p.value(holdMicRead).toInt(&ok);
        if (!ok || o.holdMicReadMs < 0) {
            *error = QStringLiteral("bad --hold-mic-read");
            return Parsed::Error;
        }
    }
    if (p.isSet(watchdog)) {
        const QStringList t = p.value(watchdog).split(QLatin1Char(','));
        // Both periods must be positive integers: "50,20" means 50 ticks for the first period and
        // 20 for each later one.
        if (t.size() != 2 || t[0].toInt() <= 0 || t[1].toInt() <= 0) {
            *error = QStringLiteral("bad --watchdog-ticks");
            return Parsed::Error;
        }
        o.firstWatchdog = t[0].toInt();
        o.nextWatchdog = t[1].toInt();
    }
    return Parsed::Run;
}

} // namespace

int main(int argc, char *argv[])
{
    // The tool never draws: it does not connect to the display it records.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created after QT_QPA_PLATFORM is set, since the platform plugin is chosen when the
    // application is constructed; a -platform argument still takes precedence.
    QApplication app(argc, argv);
    Options o;
    QString error;
    switch (parseOptions(app.arguments(), o, &error)) {
    case Parsed::Help:
        return 0;
    case Parsed::Error:
        std::fprintf(stderr, "vellaro-rec: %s\n", error.toUtf8().constData());
        return 2;
    case Parsed::Run:
        break;
    }
    // Every libav log message goes through this callback from here on, set before any recording
    // can produce one.
    av_log_set_callback(ffmpegStandardErrorLogCallback);
    QDir().mkpath(o.files);
    QDir().mkpath(o.db);
    // A catalogue that cannot be opened ends the run with 2 before any recording starts; the
    // thread's database is closed first.
    if (!openCatalogue(o.db)) {
        closeThreadDatabase();
        std::fprintf(stderr, "vellaro-rec: catalogue cannot be used\n");
        return 2;
    }
    finaliseLeftRecordings(o.files);

    ffmpegMux mux;
    mux.disableSys = !o.sys;
    mux.clickHighlight = o.highlight;
    mux.uploadAfterRecording = o.upload;
    mux.arec->firstReadHoldMs = o.holdMicReadMs;
    if (o.firstWatchdog > 0) {
        mux.firstWatchdogTicks = o.firstWatchdog;
        mux.watchdogTicks = o.nextWatchdog;
    }

    // recordings counts finished recorder runs against o.repeat; anyFailed, once set by
    // recordingFailed, makes the exit code 1.
    int recordings = 0;
    bool anyFailed = false;
    // Set by a termination signal: the recording under way is the last.
    bool stopAll = false;
    TerminationWatch termination;
    // A termination signal ends the recording under way and, through stopAll, keeps the finished
    // handler from starting another, so the run ends in order.
    termination.watchSignals([&](int) {
        stopAll = true;
        mux.running = 0;
    });
    // Once the display is lost the finished handler is not reached, so this handler waits up to 10
    // s for the recorder thread, prints the FILEID line itself and closes the database.
    termination.watchDisplay([&mux] {
        mux.running = 0;
        // This thread no longer returns to its event loop; the recording
        // needs nothing of it to finish its file.
        if (!mux.wait(QDeadlineTimer(10000)))
            qWarning() << "vellaro-rec: the recorder did not end";
        printLine(QStringLiteral("FILEID %1").arg(quint32(mux.fileId)));
        closeThreadDatabase();
    });
    // Restarted by every recordingStarted and stopped when the thread finishes, so a timeout left
    // from one recording never cuts short the next.
    QTimer stopTimer;
    stopTimer.setSingleShot(true);
    // A coarse timer may fire a twentieth early: the recording would be
    // short of what was asked.
    stopTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stopTimer, &QTimer::timeout, &mux, [&mux] { mux.running = 0; });

    const auto startOne = [&] {
        // Without --name the name is the local time as day.month.year_hour.minute.second followed
        // by "_REC.mp4"; with --name every repeated recording gets the same name.
        const QString name = o.name.isEmpty()
            ? QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy_HH.mm.ss")) + QStringLiteral("_REC.mp4")
            : o.name;
        mux.setInputOutput("desktop", o.mic.constData(), name, 0, o.files, o.quality);
        mux.setCaptureParams(o.x, o.y, o.w, o.h);
        mux.start(QThread::InheritPriority);
    };

    // The timer counts from mux.startTimeMs: with --seconds 5 and the signal arriving 120 ms after
    // it, the timer gets 4880 ms; a longer delay gives 0.
    QObject::connect(&mux, &ffmpegMux::recordingStarted, &app, [&](int s) {
        printLine(QStringLiteral("SIG recordingStarted %1").arg(s));
        // A termination that came before this recording started ends it at once.
        if (stopAll)
            mux.running = 0;
        // The recording lasts what was asked from its first moment on,
        // however late the signal reached this thread.
        const qint64 late = std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - mux.startTimeMs);
        stopTimer.start(int(std::max<qint64>(0, qint64(o.seconds) * 1000 - late)));
    });
    QObject::connect(&mux, &ffmpegMux::updateLevelDuration, &app, [](qlonglong d, double level) {
        printLine(QStringLiteral("SIG updateLevelDuration %1 %2").arg(d).arg(level, 0, 'f', 4));
    });
    QObject::connect(&mux, &ffmpegMux::recordingAudioFails, &app,
                     [](int s) { printLine(QStringLiteral("SIG recordingAudioFails %1").arg(s)); });
    QObject::connect(&mux, &ffmpegMux::AudioPopup, &app, [](int devid, const QString &msg) {
        printLine(QStringLiteral("SIG AudioPopup %1 %2").arg(devid).arg(msg));
    });
    // A failure of any recording in the run makes the exit code 1, even when later recordings
    // finish.
    QObject::connect(&mux, &ffmpegMux::recordingFailed, &app, [&](int s) {
        anyFailed = true;
        printLine(QStringLiteral("SIG recordingFailed %1").arg(s));
        // The cause the controller tells the user about (errno).
        if (s == 2 && mux.outputError != 0)
            printLine(QStringLiteral("OUTPUTERROR %1").arg(int(mux.outputError)));
    });
    QObject::connect(&mux, &ffmpegMux::recordingDone, &app,
                     [&](int s) { printLine(QStringLiteral("SIG recordingDone %1").arg(s)); });
    // The run has ended once the thread has: the next recording, or the end.
    QObject::connect(&mux, &QThread::finished, &app, [&] {
        stopTimer.stop();
        // One FILEID line per recording, printed whether it finished or failed.
        printLine(QStringLiteral("FILEID %1").arg(quint32(mux.fileId)));
        // With --repeat 3 a second and third recording follow, and after the third recordings is 3
        // and the loop exits; after a termination signal none follows.
        if (++recordings < o.repeat && !stopAll)
            startOne();
        else
            app.exit(anyFailed ? 1 : 0);
    });

    // The first recording starts before the event loop, whose signals then drive every later one.
    startOne();
    const int rc = app.exec();
    closeThreadDatabase();
    return rc;
}
