// The sound of real recordings through the headless driver: a recording
// without any sound input gets a silent track, and a sound server that goes
// away during the recording leaves silence to the end, with a notice.
#include "privatepulse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The span of each stream's packets in seconds, by codec type.
struct Streams {
    int video = 0;
    int audio = 0;
    double videoSeconds = 0;
    double audioSeconds = 0;
    QString error;
};

Streams probe(const QString &path)
{
    Streams s;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0) {
        s.error = QStringLiteral("cannot open ") + path;
        return s;
    }
    if (avformat_find_stream_info(ctx, nullptr) < 0)
        s.error = QStringLiteral("no stream information");
    QList<double> start(int(ctx->nb_streams), -1), end(int(ctx->nb_streams), 0);
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        const AVStream *st = ctx->streams[pkt->stream_index];
        const double t = pkt->pts * av_q2d(st->time_base);
        const double e = t + pkt->duration * av_q2d(st->time_base);
        double &first = start[pkt->stream_index];
        if (first < 0 || t < first)
            first = t;
        end[pkt->stream_index] = std::max(end[pkt->stream_index], e);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const double span = start[int(i)] < 0 ? 0 : end[int(i)] - start[int(i)];
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++s.video;
            s.videoSeconds = span;
        } else if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++s.audio;
            s.audioSeconds = span;
        }
    }
    avformat_close_input(&ctx);
    return s;
}

// The driver as a child; its SIG lines and its log.
class Driver
{
public:
    Driver(const QString &dir, const QStringList &extra, const QProcessEnvironment &env)
    {
        m_files = dir + QStringLiteral("/files");
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro-rec"),
                        QStringList{QStringLiteral("--files"), m_files, QStringLiteral("--db"),
                                    dir + QStringLiteral("/db"), QStringLiteral("--name"), QStringLiteral("rec.mp4"),
                                    QStringLiteral("--rect"), QStringLiteral("0,0,320,240")}
                            + extra);
    }
    ~Driver()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool waitForLine(const QString &prefix, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!hasLine(prefix)) {
            if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return hasLine(prefix);
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    bool finish(int timeoutMs)
    {
        const bool ok = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
        collect();
        return ok && m_process.exitStatus() == QProcess::NormalExit;
    }
    int exitCode() const { return m_process.exitCode(); }
    QStringList sigLines()
    {
        collect();
        return m_lines.filter(QRegularExpression(QStringLiteral("^SIG (?!updateLevelDuration)")));
    }
    QString log() const { return m_log.right(4000); }
    QString file() const { return m_files + QStringLiteral("/rec.mp4"); }

private:
    bool hasLine(const QString &prefix)
    {
        collect();
        for (const QString &l : std::as_const(m_lines))
            if (l.startsWith(prefix))
                return true;
        return false;
    }
    void collect()
    {
        m_buffer += m_process.readAllStandardOutput();
        int nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buffer.left(nl));
            m_buffer.remove(0, nl + 1);
        }
        m_log += QString::fromUtf8(m_process.readAllStandardError());
    }
    QProcess m_process;
    QString m_files;
    QByteArray m_buffer;
    QStringList m_lines;
    QString m_log;
};

// The track lengths match: the sound runs to the end of the picture.
void compareLengths(const Streams &s)
{
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(s.video, 1);
    QCOMPARE(s.audio, 1);
    QVERIFY2(s.videoSeconds > 1.0, qPrintable(QString::number(s.videoSeconds)));
    QVERIFY2(std::abs(s.audioSeconds - s.videoSeconds) < 0.5,
             qPrintable(QStringLiteral("audio %1 s, video %2 s").arg(s.audioSeconds).arg(s.videoSeconds)));
}

} // namespace

class TestRecorderSound : public QObject
{
    Q_OBJECT
private slots:
    void withoutSoundInputs_data();
    void withoutSoundInputs();
    void soundServerGoesAway();
};

void TestRecorderSound::withoutSoundInputs_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("noServer");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no microphone, system sound off")
        << QStringList{QStringLiteral("--no-mic"), QStringLiteral("--no-sys")} << false
        << QStringList{QStringLiteral("SIG recordingStarted 0"), QStringLiteral("SIG recordingDone 0")};
    // No server: the system sound is reported lost before the recording.
    QTest::newRow("no sound server, no microphone") << QStringList{QStringLiteral("--no-mic")} << true
        << QStringList{QStringLiteral("SIG AudioPopup 1 <h1>WARNING: System Sound Recording is DISABLED!</h1>"),
                       QStringLiteral("SIG recordingStarted 0"), QStringLiteral("SIG recordingDone 0")};
    // The microphone cannot be opened either: the same notice as for a
    // microphone that cannot be opened.
    QTest::newRow("no sound server") << QStringList() << true
        << QStringList{QStringLiteral("SIG AudioPopup 1 <h1>WARNING: System Sound Recording is DISABLED!</h1>"),
                       QStringLiteral("SIG AudioPopup 0 <h2>WARNING! Microphone recording is disabled.</h2><br/><p>To "
                                      "enable it go to Settings and click on the input icon.</p>"),
                       QStringLiteral("SIG recordingStarted 0"), QStringLiteral("SIG recordingDone 0")};
}

void TestRecorderSound::withoutSoundInputs()
{
    QFETCH(QStringList, args);
    QFETCH(bool, noServer);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (noServer)
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath(QStringLiteral("none")));
    Driver rec(dir.path(), QStringList{QStringLiteral("--seconds"), QStringLiteral("2")} + args, env);
    QVERIFY2(rec.finish(60000), qPrintable(rec.log()));
    QCOMPARE(rec.sigLines(), expected);
    QCOMPARE(rec.exitCode(), 0);
    compareLengths(probe(rec.file()));
}

void TestRecorderSound::soundServerGoesAway()
{
    // Microphone and system sound from a server of the test's own, which is
    // killed in the middle of the recording.
    PrivatePulse pulse;
    QVERIFY(pulse.start(QStringLiteral("load-module module-null-sink sink_name=out\n"
                                       "load-module module-null-source source_name=mic\n"
                                       "set-default-sink out\nset-default-source mic\n")));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Driver rec(dir.path(),
               QStringList{QStringLiteral("--seconds"), QStringLiteral("4"), QStringLiteral("--mic"),
                           QStringLiteral("mic"), QStringLiteral("--sys")},
               QProcessEnvironment::systemEnvironment());
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 20000), qPrintable(rec.log()));
    QTest::qWait(1000);
    pulse.kill();
    QVERIFY2(rec.finish(60000), qPrintable(rec.log()));
    QCOMPARE(rec.sigLines(), QStringList({"SIG recordingStarted 0", "SIG recordingAudioFails 1",
                                          "SIG recordingDone 0"}));
    QCOMPARE(rec.exitCode(), 0);
    compareLengths(probe(rec.file()));
}

QTEST_GUILESS_MAIN(TestRecorderSound)
#include "tst_recordersound.moc"
