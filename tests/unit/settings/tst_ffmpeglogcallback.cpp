// FFmpeg's log lines as the program's own: which pass, their tags and Qt
// message types, and the encoder name taken from the H.264 MFT line.
#include "core/ffmpeglogcallback.h"
#include "platform/threadtermination.h"

#include <QMutex>
#include <QThread>
#include <QtTest>

#include <atomic>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/version.h>
}

namespace {

// One captured Qt message, kept with its type so tests can check both the text and the severity
// mapping.
struct Line
{
    QtMsgType type;
    QString text;
};

// Guards g_lines, because the termination test logs from a worker thread while the main thread
// reads the list.
QMutex g_mutex;
QList<Line> g_lines;

// Installed by init for every test function. It ignores the context and appends the message, so
// comparisons see exactly the text the callback produced.
void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&g_mutex);
    g_lines.append({type, msg});
}

// A logging context as FFmpeg's components have one: a pointer to a class.
struct FakeComponent
{
    // This must stay the first member: FFmpeg's logging reads an AVClass pointer from the start of
    // the context object it is handed.
    const AVClass *avClass;
};

// av_default_item_name yields class_name, so the name given here is what appears in the "[name @
// address]" prefix. The category lets the callback tell encoders from muxers and decoders, and the
// level table depends on that.
AVClass makeClass(const char *name, AVClassCategory category)
{
    AVClass c{};
    c.class_name = name;
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    c.category = category;
    return c;
}

// h264_mf is the only encoder whose "MFT name" line produces an extra VENC line; libx264 is the
// encoder used for the level rows.
const AVClass kEncoder = makeClass("libx264", AV_CLASS_CATEGORY_ENCODER);
const AVClass kMfEncoder = makeClass("h264_mf", AV_CLASS_CATEGORY_ENCODER);
const AVClass kMuxer = makeClass("mp4", AV_CLASS_CATEGORY_MUXER);
const AVClass kDecoder = makeClass("h264", AV_CLASS_CATEGORY_DECODER);
FakeComponent g_encoder{&kEncoder};
FakeComponent g_mfEncoder{&kMfEncoder};
FakeComponent g_muxer{&kMuxer};
FakeComponent g_decoder{&kDecoder};

// Any other name, including the empty one used by rows without context, gives nullptr.
void *component(const QString &name)
{
    if (name == "libx264")
        return &g_encoder;
    if (name == "h264_mf")
        return &g_mfEncoder;
    if (name == "mp4")
        return &g_muxer;
    if (name == "h264")
        return &g_decoder;
    return nullptr;
}

// Builds the expected prefix with the same "%p" formatting of the same address. It is empty for
// nullptr, so the expected text is then just the tag and the message.
QString prefix(const QString &name)
{
    void *ctx = component(name);
    return ctx ? QString::asprintf("[%s @ %p] ", qPrintable(name), ctx) : QString();
}

// ffmpegLogCallback takes a va_list, as av_log's callback does, so this wrapper turns real
// variadic arguments into one. va_end follows the call because the list is consumed there.
void callLog(void *ctx, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    ffmpegLogCallback(ctx, level, format, args);
    va_end(args);
}

// A line that takes its time to get written (a slow terminal, a full pipe):
// the writing thread waits inside it until it is let go.
std::atomic<bool> g_inLine{false};
// Set by the test to release slowHandler. g_inLine tells the test that the worker is already
// inside a line.
std::atomic<bool> g_letGo{false};

// The line is recorded before the wait, so its text is captured even though the handler then polls
// every 5 ms until it is let go.
void slowHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    handler(type, context, msg);
    g_inLine = true;
    while (!g_letGo)
        QThread::msleep(5);
}

// A worker's read from a device: termination is accepted while the library
// waits, and the library logs from inside that wait.
class ReadingWorker : public QThread
{
public:
    // Incremented only after a log call returns. The termination test expects 1, meaning the
    // thread ended before a second pass could log.
    std::atomic<int> reads{0};

protected:
    void run() override
    {
        platform::holdOffTermination();
        for (;;) {
            platform::acceptTermination();
            // Lives until the end of the pass, so the log call runs inside it. The test expects a
            // termination that arrives here to wait until the line is written.
            platform::TerminableCall call;
            callLog(&g_decoder, AV_LOG_ERROR, "read failed, trying again\n");
            ++reads;
            QThread::msleep(1);
        }
    }
};

} // namespace

class TstFfmpegLogCallback : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void levels_data();
    void levels();
    void mftName_data();
    void mftName();
    void linePrefixCarriesOver();
    void argumentsAreFormatted();
    void threadTerminatedInALineEndsAfterIt();
};

// Runs before each test function. cleanup removes the handler and restores FFmpeg's default INFO
// level, so a row that raised the level does not leak into the next.
void TstFfmpegLogCallback::init()
{
    g_lines.clear();
    qInstallMessageHandler(handler);
}

void TstFfmpegLogCallback::cleanup()
{
    qInstallMessageHandler(nullptr);
    av_log_set_level(AV_LOG_INFO);
}

void TstFfmpegLogCallback::levels_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("ffmpegLevel");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("tag");

    // 64 is above TRACE (56), so with it av_log_set_level lets every level through; it is used for
    // the verbose and debug rows.
    const int info = AV_LOG_INFO, all = 64;
    // A level between two named ones takes the higher-numbered, less severe name: 1 is FATAL, 9
    // ERROR, 17 WARNING, 25 INFO and 33 VERBOSE. Up to ERROR gives QtCriticalMsg, WARNING gives
    // QtWarningMsg, INFO gives QtInfoMsg and anything past INFO gives QtDebugMsg.
    QTest::newRow("panic from a muxer") << "mp4" << 0 << info << true << int(QtCriticalMsg) << "[FFmpeg] PANIC";
    QTest::newRow("fatal") << "mp4" << 8 << info << true << int(QtCriticalMsg) << "[FFmpeg] FATAL";
    QTest::newRow("level 1 is fatal") << "mp4" << 1 << info << true << int(QtCriticalMsg) << "[FFmpeg] FATAL";
    QTest::newRow("error from a muxer") << "mp4" << 16 << info << true << int(QtCriticalMsg) << "[FFmpeg] ERROR";
    QTest::newRow("error without context") << "" << 16 << info << true << int(QtCriticalMsg) << "[FFmpeg] ERROR";
    QTest::newRow("level 9 is error") << "h264" << 9 << info << true << int(QtCriticalMsg) << "[FFmpeg] ERROR";
    QTest::newRow("warning from a decoder") << "h264" << 24 << info << true << int(QtWarningMsg)
                                            << "[FFmpeg] WARNING";
    QTest::newRow("level 17 is warning") << "" << 17 << info << true << int(QtWarningMsg) << "[FFmpeg] WARNING";
    // Up to level 25 lines pass from any component. From 32 on, only an encoder's lines pass; a
    // muxer, a decoder or no context is dropped even when the set level is 64.
    QTest::newRow("level 25 passes from any") << "mp4" << 25 << info << true << int(QtInfoMsg) << "[FFmpeg] INFO";
    QTest::newRow("info from an encoder") << "libx264" << 32 << info << true << int(QtInfoMsg) << "[FFmpeg] INFO";
    QTest::newRow("info from a muxer dropped") << "mp4" << 32 << info << false << 0 << "";
    QTest::newRow("info from a decoder dropped") << "h264" << 32 << info << false << 0 << "";
    QTest::newRow("info without context dropped") << "" << 32 << info << false << 0 << "";
    QTest::newRow("verbose above the level dropped") << "libx264" << 40 << info << false << 0 << "";
    // The set av_log level filters first: with it at ERROR, a muxer's warning at 24 is dropped.
    QTest::newRow("warning above the level dropped") << "mp4" << 24 << int(AV_LOG_ERROR) << false << 0 << "";
    QTest::newRow("verbose") << "libx264" << 40 << all << true << int(QtDebugMsg) << "[FFmpeg] VERBOSE";
    QTest::newRow("level 33 is verbose") << "libx264" << 33 << all << true << int(QtDebugMsg) << "[FFmpeg] VERBOSE";
    QTest::newRow("debug") << "libx264" << 48 << all << true << int(QtDebugMsg) << "[FFmpeg] DEBUG";
    QTest::newRow("trace") << "libx264" << 56 << all << true << int(QtDebugMsg) << "[FFmpeg] TRACE";
    // 60 is past TRACE, so there is no level name and the tag is just "[FFmpeg]".
    QTest::newRow("beyond trace") << "libx264" << 60 << all << true << int(QtDebugMsg) << "[FFmpeg]";
    QTest::newRow("debug from a muxer dropped") << "mp4" << 48 << all << false << 0 << "";
}

void TstFfmpegLogCallback::levels()
{
    QFETCH(QString, from);
    QFETCH(int, level);
    QFETCH(int, ffmpegLevel);
    QFETCH(bool, logged);
    QFETCH(int, type);
    QFETCH(QString, tag);
    av_log_set_level(ffmpegLevel);
    // The format ends in two blanks and a newline, and the expected "some text 7" shows that the
    // argument is formatted and the blanks are trimmed.
    callLog(component(from), level, "some text %d  \n", 7);
    if (!logged) {
        QCOMPARE(g_lines.size(), 0);
        return;
    }
    QCOMPARE(g_lines.size(), 1);
    // The expected text is the tag, one space, the prefix (empty without context), then the
    // message.
    QCOMPARE(g_lines[0].text, tag + " " + prefix(from) + "some text 7");
    QCOMPARE(int(g_lines[0].type), type);
}

void TstFfmpegLogCallback::mftName_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("venc");
    // The name is the text between the quotes after "MFT name:". Text before the label is allowed.
    // Without a label the VENC line still appears, with an empty name. Only h264_mf produces it.
    QTest::newRow("named") << "h264_mf" << "MFT name: 'X Encoder'" << "[VENC]: MFT name: X Encoder";
    QTest::newRow("text before the label") << "h264_mf" << "Using MFT name: 'Intel® H.264 Encoder MFT'"
                                           << QString::fromUtf8("[VENC]: MFT name: Intel® H.264 Encoder MFT");
    QTest::newRow("no label gives an empty name") << "h264_mf" << "MFT ready" << "[VENC]: MFT name: ";
    QTest::newRow("other encoder") << "libx264" << "MFT name: 'X Encoder'" << "";
}

void TstFfmpegLogCallback::mftName()
{
    QFETCH(QString, from);
    QFETCH(QString, message);
    QFETCH(QString, venc);
    // The message goes in as a "%s" argument, so it is data for the format and not format text
    // itself.
    callLog(component(from), AV_LOG_INFO, "%s\n", message.toUtf8().constData());
    QStringList texts;
    for (const Line &l : g_lines)
        texts << l.text;
    // The FFmpeg line always comes first, because INFO from an encoder passes. The VENC line
    // follows it when one is expected, and both are checked to be Qt info messages.
    QStringList expected{"[FFmpeg] INFO " + prefix(from) + message};
    if (!venc.isEmpty())
        expected << venc;
    QCOMPARE(texts, expected);
    for (const Line &l : g_lines)
        QCOMPARE(l.type, QtInfoMsg);
}

// A message that does not end its line leaves the next one without the
// component prefix, as FFmpeg's own printer does.
void TstFfmpegLogCallback::linePrefixCarriesOver()
{
    // There is no newline here, yet the part is emitted at once, with its prefix and without the
    // trailing blank.
    callLog(&g_muxer, AV_LOG_ERROR, "first part ");
    callLog(&g_muxer, AV_LOG_ERROR, "second part\n");
    callLog(&g_muxer, AV_LOG_ERROR, "next line\n");
    QCOMPARE(g_lines.size(), 3);
    QCOMPARE(g_lines[0].text, "[FFmpeg] ERROR " + prefix("mp4") + "first part");
    // The continuation keeps its level tag but gets no prefix. The next call starts a new line, so
    // the prefix returns.
    QCOMPARE(g_lines[1].text, QString("[FFmpeg] ERROR second part"));
    QCOMPARE(g_lines[2].text, "[FFmpeg] ERROR " + prefix("mp4") + "next line");
}

// Blanks around the text go; long output is cut at the 1024-byte buffer,
// never overrun.
void TstFfmpegLogCallback::argumentsAreFormatted()
{
    // The leading blank and tab and the trailing blank before the newline are trimmed.
    callLog(nullptr, AV_LOG_WARNING, " \t padded %s \n", "text");
    QCOMPARE(g_lines.size(), 1);
    QCOMPARE(g_lines[0].text, QString("[FFmpeg] WARNING padded text"));
    g_lines.clear();

    const QByteArray longText(3000, 'x');
    // The 3000 x's overflow the 1024-byte buffer, so the text is cut to 1023 bytes (all ASCII
    // here) and " 1.50" never appears.
    callLog(nullptr, AV_LOG_ERROR, "%s %s %.2f\n", "a", longText.constData(), 1.5);
    QCOMPARE(g_lines.size(), 1);
    QVERIFY(g_lines[0].text.startsWith("[FFmpeg] ERROR a xxx"));
    QCOMPARE(g_lines[0].text.size(), int(QString("[FFmpeg] ERROR ").size() + 1023));
}

// A thread terminated while FFmpeg logs through the callback finishes the
// line and ends at its next wait; ended inside the line, it would take the
// process with it.
void TstFfmpegLogCallback::threadTerminatedInALineEndsAfterIt()
{
    // Keeps the worker inside its first line until g_letGo is set.
    qInstallMessageHandler(slowHandler);
    g_inLine = false;
    g_letGo = false;
    ReadingWorker worker;
    worker.start();
    // Only once the worker is inside the handler does the terminate below land mid-line.
    QVERIFY(QTest::qWaitFor([] { return g_inLine.load(); }, 5000));
    worker.terminate();
    // The termination waits while the line is being written.
    QVERIFY(!worker.wait(200));
    // With the line finished, the thread ends at the next acceptTermination, so it has logged
    // once.
    g_letGo = true;
    QVERIFY(worker.wait(5000));
    QCOMPARE(worker.reads.load(), 1);
    QCOMPARE(g_lines.size(), 1);
    QCOMPARE(g_lines[0].text, "[FFmpeg] ERROR " + prefix("h264") + "read failed, trying again");
}

QTEST_GUILESS_MAIN(TstFfmpegLogCallback)
#include "tst_ffmpeglogcallback.moc"
