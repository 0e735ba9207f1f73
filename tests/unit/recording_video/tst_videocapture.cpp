// Screen capture under the test world's X server: the rectangle and its
// parameters, the pointer metadata and click marks, the fallbacks and the
// logs, and a bounded stop.
#include <QtTest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include "lib/crashreport/sentry.h"

#include <functional>

#include "recording/ffmpegvideocap.h"
#include "recording/ffmpegvideoenc.h"
#include "tests/fixtures/logcapture.h"
#include "videotestsupport.h"

extern "C" {
#include <libavutil/detection_bbox.h>
#include <libavutil/dict.h>
#include <libavutil/pixfmt.h>
}

namespace {

// Renders a frame's detection boxes as "x,y,w,h" joined by '|', in side-data order, so a whole
// frame's marks compare as one string; e.g. two boxes give "50,60,28,0|50,60,34,2". A frame
// without box side data and one whose header holds zero boxes both give an empty string, which the
// test data uses for "no marks".
QString boxesText(const AVFrame *f)
{
    const AVFrameSideData *sd = av_frame_get_side_data(f, AV_FRAME_DATA_DETECTION_BBOXES);
    if (!sd)
        return QString();
    const auto *h = reinterpret_cast<const AVDetectionBBoxHeader *>(sd->data);
    QStringList boxes;
    for (uint32_t i = 0; i < h->nb_bboxes; ++i) {
        const AVDetectionBBox *b = av_get_detection_bbox(h, i);
        boxes << QStringLiteral("%1,%2,%3,%4").arg(b->x).arg(b->y).arg(b->w).arg(b->h);
    }
    return boxes.join(QLatin1Char('|'));
}

// Reads an integer from the frame's metadata, giving -1000 when the key is absent; a present but
// non-numeric value becomes 0 through QByteArray::toInt.
int metaInt(const AVFrame *f, const char *key)
{
    const AVDictionaryEntry *e = av_dict_get(f->metadata, key, nullptr, 0);
    return e ? QByteArray(e->value).toInt() : -1000;
}

// Pixel (x, y) of a packed 4-byte BGR frame as (r, g, b).
QColor pixelAt(const AVFrame *f, int x, int y)
{
    // No bounds check: x and y must lie inside the frame; the fourth byte of each pixel is
    // skipped.
    const uint8_t *p = f->data[0] + y * f->linesize[0] + x * 4;
    return QColor(p[2], p[1], p[0]);
}

} // namespace

// Runs in the test world's X session; the capture tests read and compare log lines, so the tested
// code's log text must stay exactly as written here.
class TestVideoCapture : public QObject
{
    Q_OBJECT
private slots:
    void highlightStateMachine_data();
    void highlightStateMachine();
    void screenMapOrder();
    void readBackoff();
    void captureRectangle();
    void clickHighlightAtPointer();
    void desktopDuplicationFallsBack();
    void rectangleOutsideScreenFails();

private:
    // Runs the capture, gives the go once it is ready, calls `action` and
    // stops when `done` holds for the forwarded frames.
    bool captureFrames(ffmpegVideoCap &cap, FrameCollector &sink, const std::function<void()> &action,
                       const std::function<bool()> &done);
};

void TestVideoCapture::highlightStateMachine_data()
{
    // Each step: "x,y,s" (or "-" for a frame without cursor metadata) and the
    // boxes expected on that frame ("x,y,w,h|..."; empty: no boxes).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("boxes");

    // Fourteen still frames at (50,60): the first twelve expect the idle mark, the last two none.
    QStringList idleSteps, idleBoxes;
    for (int i = 0; i < 14; ++i) {
        idleSteps << "50,60,0";
        idleBoxes << (i < 12 ? "50,60,24,0" : "");
    }
    QTest::newRow("idle cursor marked for 12 frames") << idleSteps << idleBoxes;

    // Press shows two boxes (28 and 34) on each pressed frame; after release the ring grows by 2
    // per frame from 32 to 42, then the moved pointer gets the idle mark again.
    QTest::newRow("press, hold, release rings 32..42")
        << QStringList{"50,60,0", "50,60,1", "50,60,1", "52,60,0", "52,60,0", "52,60,0", "52,60,0", "52,60,0",
                       "52,60,0", "52,60,0"}
        << QStringList{"50,60,24,0", "50,60,28,0|50,60,34,2", "50,60,28,0|50,60,34,2", "50,60,32,2", "50,60,34,2",
                       "50,60,36,2", "50,60,38,2", "50,60,40,2", "50,60,42,2", "52,60,24,0"};
    QTest::newRow("right button") << QStringList{"10,10,2"} << QStringList{"10,10,28,0|10,10,34,2"};
    // Per the expected boxes, a state of 4 shifts the mark from (50,60) to (60,70), and 5 counts
    // as a press at the shifted place.
    QTest::newRow("state 4 moves the mark by 10") << QStringList{"50,60,4", "50,60,5"}
                                                  << QStringList{"60,70,24,0", "60,70,28,0|60,70,34,2"};
    QTest::newRow("outside the frame or no metadata")
        << QStringList{"-5,20,0", "-", "30,30,0"} << QStringList{"", "", "30,30,24,0"};

    // Thirteen still frames (marks on twelve only), then a one-pixel move to (6,5) must bring the
    // idle mark back.
    QStringList restSteps, restBoxes;
    for (int i = 0; i < 13; ++i) {
        restSteps << "5,5,0";
        restBoxes << (i < 12 ? "5,5,24,0" : "");
    }
    restSteps << "6,5,0";
    restBoxes << "6,5,24,0";
    QTest::newRow("moving marks again after rest") << restSteps << restBoxes;
}

void TestVideoCapture::highlightStateMachine()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, boxes);
    ClickHighlight hl;
    // A fresh state before each data row, so rows do not see marks left by earlier rows.
    hl.reset();
    for (int i = 0; i < steps.size(); ++i) {
        // A new frame for every step; a "-" step keeps its metadata empty to check frames without
        // cursor data.
        AVFrame *f = av_frame_alloc();
        if (steps[i] != "-") {
            const QStringList v = steps[i].split(',');
            av_dict_set(&f->metadata, "cursor_x", v[0].toUtf8().constData(), 0);
            av_dict_set(&f->metadata, "cursor_y", v[1].toUtf8().constData(), 0);
            av_dict_set(&f->metadata, "mouse_state", v[2].toUtf8().constData(), 0);
        }
        hl.mark(f);
        const QString got = boxesText(f);
        av_frame_free(&f);
        QVERIFY2(got == boxes[i], qPrintable(QStringLiteral("frame %1: got '%2', expected '%3'").arg(i).arg(got, boxes[i])));
    }
}

void TestVideoCapture::screenMapOrder()
{
    // Screens 0 and 4 share the rectangle at (1920,0); the expected order puts A2 before B
    // although B is listed first, so list order does not decide that tie.
    const QList<ScreenMapEntry> entries{
        {0, nullptr, QRect(1920, 0, 1280, 1024), "B"},
        {1, nullptr, QRect(-1280, 0, 1280, 1024), "C"},
        {2, nullptr, QRect(0, 0, 1920, 1080), "A"},
        {3, nullptr, QRect(0, -900, 1600, 900), "D"},
        {4, nullptr, QRect(1920, 0, 1280, 1024), "A2"},
    };
    QStringList order;
    for (const ScreenMapEntry &e : ffmpegVideoCap::sortedScreenMap(entries))
        order << e.name;
    QCOMPARE(order, (QStringList{"A", "D", "C", "A2", "B"}));
}

void TestVideoCapture::readBackoff()
{
    QList<int> seq;
    int us = 0;
    // Each call feeds back the previous delay, as the capture loop does between empty reads.
    for (int i = 0; i < 28; ++i)
        seq << (us = ffmpegVideoCap::nextReadBackoffUs(us));
    QCOMPARE(seq.first(), 15000);
    QCOMPARE(seq.at(1), 16000);
    // The 26th and 28th delays are both 40000 µs: the delay stops growing there.
    QCOMPARE(seq.at(25), 40000);
    QCOMPARE(seq.last(), 40000);
    QCOMPARE(ffmpegVideoCap::nextReadBackoffUs(0), 15000); // a packet resets it
}

bool TestVideoCapture::captureFrames(ffmpegVideoCap &cap, FrameCollector &sink, const std::function<void()> &action,
                                     const std::function<bool()> &done)
{
    // Connected before start so the first forwarded frames are not missed; the default connection
    // queues them to this thread, where qWaitFor's event processing delivers them.
    connect(&cap, &ffmpegVideoCap::passVideoToEnc, &sink, &FrameCollector::take);
    cap.start();
    // The recorder gives the go once the worker reports ready.
    if (!QTest::qWaitFor([&] { return cap.ready.load(); }, 10000))
        return false;
    cap.forwarding = true;
    if (action)
        action();
    const bool ok = QTest::qWaitFor(done, 10000);
    // Clearing running ends the worker's loop; the wait is bounded so a capture that never stops
    // fails the test instead of hanging it.
    cap.running = 0;
    const bool ended = cap.wait(3000);
    disconnect(&cap, &ffmpegVideoCap::passVideoToEnc, &sink, &FrameCollector::take);
    // Delivers queued events still pending after the worker stopped before the caller reads the
    // collected frames.
    QCoreApplication::processEvents();
    return ok && ended;
}

void TestVideoCapture::captureRectangle()
{
    ColourWindow marker(QRect(140, 690, 40, 30), Qt::red);
    marker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&marker));
    // The pointer sits at (150,100) in the capture rectangle, outside the red marker.
    QVERIFY(xdotool({"mousemove", "250", "750"}));

    ffmpegVideoCap cap;
    LogCapture log;
    QCOMPARE(openCapture(cap, QRect(100, 650, 320, 240)), 1);
    VideoParams p;
    QCOMPARE(cap.getVideoParams(p), 1);
    QCOMPARE(p.width, 320);
    QCOMPARE(p.height, 240);
    QCOMPARE(p.pix_fmt, int(AV_PIX_FMT_BGR0));
    QCOMPARE(p.frame_rate.num, 25);
    QCOMPARE(p.frame_rate.den, 1);
    // The grabber's microsecond stamps are kept: whole frame periods would
    // make neighbouring frames collide.
    QCOMPARE(p.time_base.num, 1);
    QCOMPARE(p.time_base.den, 1000000);
    QVERIFY(log.contains("[VCAP]: time base!!!!!!  1 / 1000000"));
    QVERIFY(log.contains(QStringLiteral("[VCAP]: gdigrab \"desktop\" \"video_size=320x240:framerate=25:show_region=0:"
                                        "offset_x=100:offset_y=650:copyts=true\" -> \"x11grab\" \"%1\"")
                             .arg(qEnvironmentVariable("DISPLAY"))));

    FrameCollector sink;
    QVERIFY(captureFrames(cap, sink, nullptr, [&] { return sink.frames.size() >= 4; }));
    // Nothing resets this counter during a plain run, so it must still be 0 after the capture loop
    // ran.
    QCOMPARE(cap.started.load(), 0);
    QVERIFY(log.contains("[VCAP]: thumbcreator create"));
    // The worker's exit line must be the last capture line, so no logging follows the stop.
    QCOMPARE(ownLines(log.lines()).last(), QStringLiteral("[VCAP]: exit"));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains("PTS"), qPrintable(line));

    int64_t lastPts = -1;
    for (int i = 0; i < sink.frames.size(); ++i) {
        const AVFrame *f = sink.frames[i];
        QCOMPARE(sink.streamIndexes[i], 0);
        QCOMPARE(f->width, 320);
        QCOMPARE(f->height, 240);
        // Stamps must rise strictly from frame to frame.
        QVERIFY(f->pts > lastPts);
        lastPts = f->pts;
        QCOMPARE(f->time_base.den, 1000000);
        // Highlight off: the X server is not asked where the pointer is
        // (a round trip per frame), and nothing is marked.
        QVERIFY(!av_dict_get(f->metadata, "cursor_x", nullptr, 0));
        QVERIFY(!av_frame_get_side_data(f, AV_FRAME_DATA_DETECTION_BBOXES));
    }
    // The red window at (140, 690) lies at (40, 40) in the rectangle.
    const AVFrame *f = sink.frames.last();
    // The marker covers x 40..79 and y 40..69 of the frame (offset 140-100, 690-650; size 40x30):
    // (45,45) and (75,65) lie inside it, (85,45) just right of it.
    QCOMPARE(pixelAt(f, 45, 45), QColor(Qt::red));
    QCOMPARE(pixelAt(f, 75, 65), QColor(Qt::red));
    QVERIFY(pixelAt(f, 85, 45) != QColor(Qt::red));

    log.clear();
    // After freeUnused the capture reports no parameters (0) and logs only its own line.
    cap.freeUnused();
    QCOMPARE(ownLines(log.lines()), QStringList{"[VCAP]: freeUnused"});
    QCOMPARE(cap.getVideoParams(p), 0);
}

void TestVideoCapture::clickHighlightAtPointer()
{
    // The backdrop fills the capture rectangle black, so the painted colours can be checked
    // exactly; the pointer at (200,850) is (200,150) in frame pixels.
    ColourWindow backdrop(QRect(0, 700, 400, 300), Qt::black);
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
    QVERIFY(xdotool({"mousemove", "200", "850"}));

    ffmpegVideoCap cap;
    QCOMPARE(openCapture(cap, QRect(0, 700, 400, 300), true), 1);
    FrameCollector sink;
    LogCapture log;
    // Press once frames flow, release once a pressed frame arrived, and run
    // on until the first release ring shows.
    bool released = false;
    // First collected frame whose boxes read exactly `boxes`, or null when none matches.
    auto frameWith = [&](const QString &boxes) {
        for (const AVFrame *f : sink.frames)
            if (boxesText(f) == boxes)
                return f;
        return static_cast<const AVFrame *>(nullptr);
    };
    const bool captured = captureFrames(
        cap, sink, [] { xdotool({"mousedown", "1"}); },
        [&] {
            // Releases only once a pressed frame has been collected, so press and release fall on
            // different frames; then waits for the first release ring (32).
            if (!released && frameWith("200,150,28,0|200,150,34,2")) {
                released = true;
                xdotool({"mouseup", "1"});
            }
            return released && frameWith("200,150,32,2");
        });
    // Makes sure the button is not left pressed in the X session when the press frame never came.
    if (!released)
        xdotool({"mouseup", "1"});
    QVERIFY(captured);
    QVERIFY(log.contains("[VCAP]: mouse_click: 1"));

    // The pressed frame: two boxes at the pointer, in frame pixels.
    AVFrame *drawn = av_frame_clone(frameWith("200,150,28,0|200,150,34,2"));
    QCOMPARE(metaInt(drawn, "mouse_state"), 1);

    // The circle stage paints yellow at half strength around the pointer,
    // in capture pixels; outside the circles the picture stays.
    const QColor before = pixelAt(drawn, 189, 150);
    QVERIFY(ffmpegVideoEnc::drawDetectionCircles(drawn));
    QCOMPARE(before, QColor(Qt::black));
    // (189,150) is 11 pixels left of the pointer; yellow at half strength over black gives
    // (128,128,0).
    QCOMPARE(pixelAt(drawn, 189, 150), QColor(128, 128, 0)); // inside the disc
    // 16 pixels above the pointer, on the ring.
    QCOMPARE(pixelAt(drawn, 200, 134), QColor(128, 128, 0)); // on the ring
    // 30 pixels right of the pointer, beyond both circles, so still black.
    QCOMPARE(pixelAt(drawn, 230, 150), QColor(Qt::black));   // outside both
    av_frame_free(&drawn);
    cap.freeUnused();
}

void TestVideoCapture::desktopDuplicationFallsBack()
{
    ffmpegVideoCap cap;
    cap.useDdagrab = true;
    LogCapture log;
    QCOMPARE(openCapture(cap, QRect(100, 50, 320, 240)), 1);
    // Opening clears the flag when desktop duplication is not available, so later opens go
    // straight to the other grab.
    QVERIFY(!cap.useDdagrab);
    const QString source = "ddagrab=video_size=320x240:offset_x=100:offset_y=50:draw_mouse=1:output_idx=0:"
                           "framerate=25,hwdownload,format=bgra";
    QVERIFY(log.contains(QStringLiteral("[VCAP]: Generated ddagrab filter: \"%1\"").arg(source)));
    QVERIFY(log.contains(QStringLiteral("[VCAP]: Desktop Duplication API is not avaliable, using GDI instead:  \"%1\"")
                             .arg(source)));
    QVERIFY(log.contains("[VCAP]: ddagrab_idx 0 -> Qt screen 0 using DXGI method"));
    VideoParams p;
    QCOMPARE(cap.getVideoParams(p), 1);
    QCOMPARE(p.width, 320);
    QCOMPARE(p.height, 240);
    cap.freeUnused();

    // The duplication text is clipped to the display; the grab keeps the
    // full size and so fails for an area reaching past the screen.
    cap.useDdagrab = true;
    log.clear();
    QVERIFY(openCapture(cap, QRect(1800, 1000, 200, 100)) < 0);
    // The area from (1800,1000) is cut to the 1920x1080 display: 1920-1800 = 120 wide, 1080-1000 =
    // 80 high.
    QVERIFY(log.contains("[VCAP]: Capture width reduced from 200 to 120 to fit within display"));
    QVERIFY(log.contains("[VCAP]: Capture height reduced from 100 to 80 to fit within display"));
    QVERIFY(log.contains("[VCAP]: Generated ddagrab filter: \"ddagrab=video_size=120x80:offset_x=1800:offset_y=1000:"
                         "draw_mouse=1:output_idx=0:framerate=25,hwdownload,format=bgra\""));
    cap.freeUnused();
}

void TestVideoCapture::rectangleOutsideScreenFails()
{
    // The failure also goes to the crash-report client as a fatal event.
    QTemporaryDir db;
    // The crash-report client stores events under a temporary directory, read back below;
    // sentry_init returns 0 on success.
    sentry_options_t *options = sentry_options_new();
    sentry_options_set_database_path(options, db.path().toLocal8Bit().constData());
    QCOMPARE(sentry_init(options), 0);

    ffmpegVideoCap cap;
    LogCapture log;
    // 1900 + 100 reaches past the 1920-pixel-wide screen, so opening fails with a negative result.
    QVERIFY(openCapture(cap, QRect(1900, 0, 100, 100)) < 0);
    const QString display = qEnvironmentVariable("DISPLAY");
    QVERIFY(log.contains(QStringLiteral("[VCAP]: Cannot open input:  \"%1\"").arg(display)));
    // Failing to open must not be logged as video being switched off.
    QVERIFY(!log.contains("[VCAP]: Video is disabled"));
    cap.freeUnused();
    // Closing the client flushes the event to the database directory before it is listed.
    sentry_close();

    const QStringList events = QDir(db.path() + "/events").entryList({"*.json"}, QDir::Files);
    // Exactly one event: the failed open reports once.
    QCOMPARE(events.size(), 1);
    QFile f(db.path() + "/events/" + events.first());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject event = QJsonDocument::fromJson(f.readAll()).object();
    QCOMPARE(event.value("level").toString(), QString("fatal"));
    QCOMPARE(event.value("logger").toString(), QString("[VCAP]"));
    const QString text = event.value("message").toObject().value("formatted").toString();
    QVERIFY2(text.startsWith("Cannot open input:"), qPrintable(text));
}

QTEST_MAIN(TestVideoCapture)
#include "tst_videocapture.moc"
