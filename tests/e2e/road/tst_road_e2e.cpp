// The recording road with the real application, driven as a user would:
// the start/stop hotkey, a dragged area, the video button, the recording
// frame and its control bar, and the finished, catalogued file; then the
// screenshot road through the editor.
#include "tests/e2e/recording/recordingsupport.h"
#include "tests/e2e/road/appdriver.h"
#include "tests/e2e/screenshot/editordriver.h"

#include <QImageReader>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

using namespace road;

namespace {

// The frame exceeds the area by its line width (4 pixels) on every side.
const QRect kFrame(1096, 296, 408, 308);
// The control bar is 68 pixels high; its buttons 50 pixels wide.
constexpr int kBarHeight = 68;

// The microphone's loudness, RMS of full scale, per quarter second.
QList<double> audioLevels(const QString &path)
{
    QProcess p;
    e2e::endsWithTheTest(p);
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-ar", "8000", "-f",
                                       "s16le", "-"});
    p.waitForFinished(60000);
    const QByteArray pcm = p.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    constexpr qsizetype kWindow = 2000;
    QList<double> out;
    for (qsizetype start = 0; start + kWindow <= count; start += kWindow) {
        double sum = 0;
        for (qsizetype i = start; i < start + kWindow; ++i)
            sum += double(samples[i]) * samples[i];
        out << std::sqrt(sum / kWindow) / 32768.0;
    }
    return out;
}

} // namespace

class TestRoadE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void recordsAnAreaFromTheHotkey();
    void hotkeyStopsTheRecording();
    void microphoneSwitchMutesTheRecordedAudio();

private:
    // Hotkey, drag and the video button: true once the recorder runs.
    bool startRecording(App &app);
    // The control bar's window, once shown.
    QRect bar(App &app);
    // Checks the finished recording, at least minSeconds long and no longer
    // than the time since the video button was clicked, and returns its path.
    QString checkFinishedFile(App &app, double minSeconds);

    QProcess m_tone;
    QElapsedTimer m_sinceVideoButton;
};

void TestRoadE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    for (const char *tool : {"xdotool", "ffprobe", "ffmpeg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
}

void TestRoadE2e::cleanup()
{
    if (m_tone.state() != QProcess::NotRunning) {
        m_tone.kill();
        m_tone.waitForFinished(5000);
    }
    xdotool({"mousemove", "960", "1070"});
}

bool TestRoadE2e::startRecording(App &app)
{
    if (!selectArea(app))
        return false;
    m_sinceVideoButton.start();
    if (!click(kVideoButton) || !app.waitForLine(QStringLiteral("[RS]: runRec"), 10000))
        return false;
    return app.waitForLine(QStringLiteral("[AC]: handleRecordingStarted"), 30000);
}

QRect TestRoadE2e::bar(App &app)
{
    QRect found;
    waitFor(
        [&] {
            for (const QRect &r : app.visibleWindows())
                if (r.height() == kBarHeight && r.top() >= kArea.bottom())
                    found = r;
            return found.isValid();
        },
        5000);
    return found;
}

QString TestRoadE2e::checkFinishedFile(App &app, double minSeconds)
{
    // A loaded machine may stretch the recording, but it cannot outlast the wall clock.
    const double maxSeconds = m_sinceVideoButton.elapsed() / 1000.0;
    const QStringList files = QDir(app.filesDir()).entryList(QDir::Files, QDir::Name);
    const QStringList recordings = files.filter(QRegularExpression(QStringLiteral("\\.mp4$")));
    if (recordings.size() != 1) {
        QTest::qFail(qPrintable(files.join(' ')), __FILE__, __LINE__);
        return {};
    }
    const QString name = recordings.first();
    const QString path = app.filesDir() + QLatin1Char('/') + name;
    // "%d.%m.%Y_%H.%M.%S_REC.mp4"
    const QRegularExpression pattern(QStringLiteral("^(\\d\\d)\\.(\\d\\d)\\.(\\d{4})_(\\d\\d)\\.(\\d\\d)\\.(\\d\\d)_REC\\.mp4$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) {
        QTest::qFail(qPrintable(name), __FILE__, __LINE__);
        return {};
    }
    const QDateTime named(QDate(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt()),
                          QTime(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt()));
    if (qAbs(named.secsTo(QDateTime::currentDateTime())) > 120) {
        QTest::qFail(qPrintable(QStringLiteral("named for %1").arg(named.toString())), __FILE__, __LINE__);
        return {};
    }

    // Fragmented MP4 with H.264 and AAC of the recorded length.
    bool ok = true;
    const QStringList types = rectest::boxTypes(rectest::topBoxes(path, &ok));
    if (!ok || types.size() < 4 || types.at(0) != QLatin1String("ftyp") || types.at(1) != QLatin1String("moov")
        || !types.contains(QStringLiteral("moof"))) {
        QTest::qFail(qPrintable(types.join(' ')), __FILE__, __LINE__);
        return {};
    }
    const QList<rectest::StreamInfo> streams = rectest::probeStreams(path);
    const bool streamsOk = streams.size() == 2 && streams.at(0).codec == QLatin1String("h264")
        && streams.at(1).codec == QLatin1String("aac") && streams.at(0).duration >= minSeconds
        && streams.at(0).duration <= maxSeconds && qAbs(streams.at(0).duration - streams.at(1).duration) <= 0.5;
    if (!streamsOk) {
        QStringList what;
        for (const rectest::StreamInfo &s : streams)
            what << QStringLiteral("%1 %2 s").arg(s.codec).arg(s.duration);
        QTest::qFail(qPrintable(what.join(", ")), __FILE__, __LINE__);
        return {};
    }
    const QString errors = rectest::decodeErrors(path);
    if (!errors.isEmpty()) {
        QTest::qFail(qPrintable(errors), __FILE__, __LINE__);
        return {};
    }

    // The previews beside it: a looping GIF and a JPEG, half the area's size.
    QImageReader gif(path + QStringLiteral(".gif"));
    QImageReader jpeg(path + QStringLiteral(".jpg"));
    if (gif.format() != "gif" || gif.size() != kArea.size() / 2 || gif.imageCount() < 2
        || jpeg.format() != "jpeg" || jpeg.size() != kArea.size() / 2) {
        QTest::qFail("previews", __FILE__, __LINE__);
        return {};
    }

    // Its catalogue row finalised, with segments covering the whole file.
    rectest::Catalogue catalogue(app.catalogueDir());
    const QList<rectest::Catalogue::FileRow> rows = catalogue.files();
    if (rows.size() != 1 || rows.first().name != name || rows.first().finalized != QLatin1String("true")
        || rows.first().size != QFileInfo(path).size() || rows.first().preview != name + QStringLiteral(".jpg")) {
        QTest::qFail("files row", __FILE__, __LINE__);
        return {};
    }
    const QList<rectest::Catalogue::Segment> segments = catalogue.segments(rows.first().id);
    QString why;
    const qint64 end = rectest::checkContiguous(segments, &why);
    if (segments.isEmpty() || end != rows.first().size || rows.first().segmentsCount != segments.size()) {
        QTest::qFail(qPrintable(QStringLiteral("segments end %1 of %2 %3").arg(end).arg(rows.first().size).arg(why)),
                     __FILE__, __LINE__);
        return {};
    }
    return path;
}

void TestRoadE2e::recordsAnAreaFromTheHotkey()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(startRecording(app));

    // The frame around the area, the bar below it.
    QVERIFY(waitFor([&] { return app.hasWindow(kFrame); }, 10000));
    QRect shownBar = bar(app);
    QVERIFY(shownBar.isValid());
    QVERIFY2(shownBar.left() == kArea.left() || shownBar.left() == kFrame.left(), qPrintable(QString::number(shownBar.left())));
    QVERIFY2(shownBar.top() == kArea.top() + kArea.height() || shownBar.top() == kFrame.top() + kFrame.height(),
             qPrintable(QString::number(shownBar.top())));
    // The red dashed line shows just outside the area; inside it nothing of the frame.
    const QImage shown = screen();
    int red = 0;
    for (int x = kFrame.left(); x < kFrame.right(); ++x) {
        const QColor c(shown.pixel(x, kFrame.top() + 1));
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
            ++red;
    }
    QVERIFY2(red > 150 && red < 350, qPrintable(QString::number(red)));

    QTest::qWait(5000);
    // The bar may have moved once the time showed: find it again.
    shownBar = bar(app);
    QVERIFY(click(shownBar.topLeft() + QPoint(20 + 25, kBarHeight / 2)));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: recording is active, stopping..."), 10000));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordDone"), 20000));

    // Frame and bar leave with the recording.
    QVERIFY(waitFor([&] { return !app.hasWindow(kFrame) && !app.hasWindow([](const QRect &r) {
        return r.height() == kBarHeight && r.top() >= kArea.bottom();
    }); }, 10000));
    checkFinishedFile(app, 4.0);
    if (QTest::currentTestFailed())
        return;

    // Idle again: the hotkey opens the selection rather than stopping anything.
    const int overlays = app.count(QStringLiteral("[AC]: showScreenDialogs runState: NONE"));
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: showScreenDialogs runState: NONE"), 10000, overlays));
    QCOMPARE(app.count(QStringLiteral("[AC]: recording is active, stopping...")), 1);
    QVERIFY(xdotool({"key", "Escape"}));
    QVERIFY(waitFor([&] { return !app.hasWindow(kFullScreen); }, 10000));

    // The screenshot road: a picture annotated with a text box and a comment
    // bubble and saved, a second one copied, a third one closed. Each action
    // closes its editor; the pointer rests on the button first, as a user's
    // does, so its tooltip shows while the window goes.
    QRect editor = openEditor(app);
    QVERIFY2(editor.isValid(), "no editor window");
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    QVERIFY(click(editor.topLeft() + kTextTool) && click(picture + QPoint(220, 40)));
    QVERIFY(xdotool({"type", "--delay", "30", "Some text"}));
    QVERIFY(click(editor.topLeft() + kNoteTool) && click(picture + QPoint(40, 150)));
    QVERIFY(xdotool({"type", "--delay", "30", "Hello bubble"}));
    QVERIFY(restOnButton(editor, kSaveButton));
    QTemporaryDir chosen;
    const QString saved = chosen.filePath(QStringLiteral("annotated.png"));
    QVERIFY(saveEditorAs(app, editor, saved));
    QCOMPARE(QImageReader(saved).size(), kArea.size());

    editor = openEditor(app);
    QVERIFY2(editor.isValid(), "no second editor window");
    QVERIFY(restOnButton(editor, kCopyButton));
    QVERIFY(click(editor.topLeft() + kCopyButton));
    QVERIFY(waitFor([&] { return !app.hasWindow(editor); }, 10000));

    editor = openEditor(app);
    QVERIFY2(editor.isValid(), "no third editor window");
    QVERIFY(click(editor.topLeft() + kCloseButton));
    QVERIFY(waitFor([&] { return !app.hasWindow(editor); }, 10000));
    // What the closed windows' last events may still log.
    QTest::qWait(1000);

    // A start, a recording and the screenshot road leave no QML warning in
    // the log (binding loops, type and reference errors all name their QML
    // file).
    const QStringList qmlWarnings =
        app.lines().filter(QRegularExpression(QStringLiteral("^(qrc|file):.*\\.qml(:\\d+)*: ")));
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
}

void TestRoadE2e::hotkeyStopsTheRecording()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(startRecording(app));
    QVERIFY(waitFor([&] { return app.hasWindow(kFrame); }, 10000));
    QTest::qWait(2000);
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: recording is active, stopping..."), 10000));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordDone"), 20000));
    QVERIFY(waitFor([&] { return !app.hasWindow(kFrame); }, 10000));
    // A stop, not a new selection.
    QCOMPARE(app.count(QStringLiteral("[AC]: showScreenDialogs")), 1);
    checkFinishedFile(app, 1.0);
}

void TestRoadE2e::microphoneSwitchMutesTheRecordedAudio()
{
    App app;
    QVERIFY(app.start());
    // A tone into the test microphone for the whole recording.
    e2e::endsWithTheTest(m_tone);
    m_tone.start(QStringLiteral(VELLARO_SOURCE_DIR "/tests/env/play-tone.sh"), {"440", "30"});
    QVERIFY(m_tone.waitForStarted(5000));
    QVERIFY(startRecording(app));
    QTest::qWait(3000);

    // A double click on the microphone button mutes it.
    const QRect shownBar = bar(app);
    QVERIFY(shownBar.isValid());
    const QPoint mic = shownBar.topLeft() + QPoint(20 + 50 + 10 + 25, kBarHeight / 2);
    const int mutes = app.count(QStringLiteral("[AC]: setMute"));
    QVERIFY(xdotool({"mousemove", QString::number(mic.x()), QString::number(mic.y()), "click", "--repeat", "2",
                     "--delay", "60", "1"}));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: setMute  mute: true"), 10000, mutes));
    QTest::qWait(3000);
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordDone"), 20000));

    const QString path = checkFinishedFile(app, 4.5);
    QVERIFY(!path.isEmpty());
    const QList<double> levels = audioLevels(path);
    QVERIFY2(levels.size() >= 20, qPrintable(QString::number(levels.size())));
    // Heard before the switch (from 0.5 s to 2.5 s), silent in the last 1.5 s.
    double before = 1;
    for (int i = 2; i < 10; ++i)
        before = std::min(before, levels.at(i));
    double after = 0;
    for (qsizetype i = levels.size() - 6; i < levels.size(); ++i)
        after = std::max(after, levels.at(i));
    QStringList shown;
    for (const double level : levels)
        shown << QString::number(level, 'f', 3);
    const QString perQuarter = QStringLiteral("; levels per quarter second: ") + shown.join(QStringLiteral(", "));
    QVERIFY2(before > 0.05, qPrintable(QStringLiteral("before %1").arg(before) + perQuarter));
    QVERIFY2(after < 0.005, qPrintable(QStringLiteral("after %1").arg(after) + perQuarter));
}

QTEST_MAIN(TestRoadE2e)
#include "tst_road_e2e.moc"
