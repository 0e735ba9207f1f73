// Records several times in a row in one process, as the application does,
// and prints for each recording the time from the start request to
// recordingStarted and to the first packet written, and the resident memory
// once it has ended, the time from the stop to the finished file, and how
// much longer the sound track is than the picture (negative: sound lost at
// the end; printed, not judged). Fails (exit 1) when a recording fails or when the memory
// after the last recording is more than 10 MB above the memory after the
// first; the start times are printed against their goal of 0.5 s.
#include "core/database.h"
#include "recording/ffmpegmux.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

// Resident set size of this process in kB (VmRSS), 0 when unknown.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// End (pts + duration) of the last packet of the first video and the first
// audio stream of a file, in seconds; -1 where missing.
std::pair<double, double> trackEnds(const QString &path)
{
    double ends[2] = {-1, -1};
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return {-1, -1};
    const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket *pkt = av_packet_alloc();
    while (pkt && av_read_frame(ctx, pkt) >= 0) {
        const int which = pkt->stream_index == video ? 0 : pkt->stream_index == audio ? 1 : -1;
        if (which >= 0 && pkt->pts != AV_NOPTS_VALUE) {
            const double end = double(pkt->pts + pkt->duration) * av_q2d(ctx->streams[pkt->stream_index]->time_base);
            ends[which] = std::max(ends[which], end);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return {ends[0], ends[1]};
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The recorder's log is not what is measured.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    QApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    QCommandLineParser p;
    const QCommandLineOption recordingsOpt(QStringLiteral("recordings"), QStringLiteral("Recordings."),
                                           QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Length of each."),
                                        QStringLiteral("S"), QStringLiteral("3"));
    const QCommandLineOption noSoundOpt(QStringLiteral("no-sound"), QStringLiteral("No microphone, no system sound."));
    p.addOptions({recordingsOpt, secondsOpt, noSoundOpt});
    p.process(app);
    const int recordings = std::max(1, p.value(recordingsOpt).toInt());
    const int seconds = std::max(1, p.value(secondsOpt).toInt());

    QTemporaryDir dir;
    if (!dir.isValid() || !openCatalogue(dir.path())) {
        std::fprintf(stderr, "bench: no catalogue\n");
        return 2;
    }
    QByteArray source = qgetenv("VELLARO_TEST_MIC");
    if (source.isEmpty())
        source = "@DEFAULT_SOURCE@";
    const QByteArray mic = p.isSet(noSoundOpt) ? QByteArray() : "audio=" + source;

    ffmpegMux mux;
    mux.disableSys = p.isSet(noSoundOpt);
    int done = 0;
    bool failed = false;
    QList<long> rss;
    QList<qint64> toStarted, toFirstPacket;
    QElapsedTimer sinceStart;
    QTimer stop;
    stop.setSingleShot(true);
    // From the stop to the end of the run (the file finalised).
    QElapsedTimer sinceStop;
    QObject::connect(&stop, &QTimer::timeout, &mux, [&mux, &sinceStop] {
        sinceStop.start();
        mux.running = 0;
    });
    // The first packet written, polled from this thread.
    QTimer firstPacket;
    firstPacket.setInterval(2);
    QObject::connect(&firstPacket, &QTimer::timeout, &app, [&] {
        if (mux.firstPacketWritten) {
            toFirstPacket << sinceStart.elapsed();
            firstPacket.stop();
        }
    });

    const auto startOne = [&] {
        const QString name = QStringLiteral("bench-%1.mp4").arg(done + 1);
        mux.setInputOutput("desktop", mic.constData(), name, 0, dir.path(), 1);
        mux.setCaptureParams(0, 0, 1280, 720);
        sinceStart.start();
        firstPacket.start();
        mux.start(QThread::InheritPriority);
    };
    QObject::connect(&mux, &ffmpegMux::recordingStarted, &app, [&](int) {
        toStarted << sinceStart.elapsed();
        stop.start(seconds * 1000);
    });
    QObject::connect(&mux, &ffmpegMux::recordingFailed, &app, [&](int) { failed = true; });
    QObject::connect(&mux, &QThread::finished, &app, [&] {
        const qint64 stopToDone = sinceStop.isValid() ? sinceStop.elapsed() : -1;
        sinceStop.invalidate();
        stop.stop();
        firstPacket.stop();
        // Let queued deliveries of the ended run be handled first.
        QTimer::singleShot(200, &app, [&] {
            rss << residentKb();
            ++done;
            const auto [picture, sound] = trackEnds(dir.filePath(QStringLiteral("bench-%1.mp4").arg(done)));
            std::printf("recording %d: start %lld ms, first packet %lld ms, resident %.1f MB, stop to finalised "
                        "%lld ms, sound minus picture %+.3f s (picture %.3f s, sound %.3f s)\n",
                        done, qlonglong(toStarted.value(done - 1, -1)), qlonglong(toFirstPacket.value(done - 1, -1)),
                        rss.last() / 1024.0, qlonglong(stopToDone), sound - picture, picture, sound);
            std::fflush(stdout);
            if (done < recordings)
                startOne();
            else
                app.exit(0);
        });
    });
    startOne();
    app.exec();
    closeThreadDatabase();

    qint64 sum = 0;
    for (qint64 t : toStarted)
        sum += t;
    const double meanStart = toStarted.isEmpty() ? -1 : double(sum) / toStarted.size();
    const double growthMb = (rss.last() - rss.first()) / 1024.0;
    std::printf("mean start %.0f ms; resident after first %.1f MB, after last %.1f MB, growth %.1f MB\n", meanStart,
                rss.first() / 1024.0, rss.last() / 1024.0, growthMb);
    if (failed || toStarted.size() != recordings) {
        std::printf("FAIL: a recording failed\n");
        return 1;
    }
    bool ok = true;
    if (growthMb > 10.0) {
        std::printf("FAIL: memory grew by more than 10 MB\n");
        ok = false;
    }
    std::printf("start goal of 0.5 s %s\n", meanStart <= 500.0 ? "met" : "not met");
    return ok ? 0 : 1;
}
