// After a recording made through the real application, driven as a user
// would (hotkey, dragged area, video button, hotkey to stop), the player
// window opens on that recording and plays it when its video is clicked.
#include "tests/e2e/recording/recordingsupport.h"
#include "tests/e2e/road/appdriver.h"

#include <QtTest>

using namespace road;

namespace {

// The player window takes half of the screen's available size, at least 404 x 400.
bool isPlayer(const QRect &r)
{
    return r.width() == 1920 / 2 && r.height() >= 1080 / 2 - 24 && r.height() <= 1080 / 2;
}

// The desktop behind the recorded area: dark for the first part of the
// recording, red for the last, so the played video shows where it is.
bool setDesktop(const char *colour)
{
    return QProcess::execute(QStringLiteral("xsetroot"), {"-solid", QLatin1String(colour)}) == 0;
}

// The share of red pixels in the middle of the player's video.
double redShare(const QRect &video)
{
    const QRect middle(video.center() - QPoint(video.width() / 6, video.height() / 6),
                       QSize(video.width() / 3, video.height() / 3));
    const QImage shown = screen().copy(middle);
    qsizetype red = 0;
    for (int y = 0; y < shown.height(); y += 4)
        for (int x = 0; x < shown.width(); x += 4) {
            const QColor c(shown.pixel(x, y));
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80)
                ++red;
        }
    return double(red) / ((shown.height() + 3) / 4 * ((shown.width() + 3) / 4));
}

} // namespace

class TestPlayerE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void recordingOpensInThePlayerAndPlays();
};

void TestPlayerE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    for (const char *tool : {"xdotool", "xsetroot"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
}

void TestPlayerE2e::cleanup()
{
    QProcess::execute(QStringLiteral("xsetroot"), {"-def"});
    xdotool({"mousemove", "960", "1070"});
}

void TestPlayerE2e::recordingOpensInThePlayerAndPlays()
{
    App app;
    QVERIFY(setDesktop("black"));
    QVERIFY(app.start());
    QVERIFY(selectArea(app));
    QVERIFY(click(kVideoButton));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordingStarted"), 15000));
    QTest::qWait(1500);
    QVERIFY(setDesktop("red"));
    QTest::qWait(2000);
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordDone"), 20000));
    QVERIFY(setDesktop("black"));

    // One player window, on the recording just catalogued.
    QVERIFY(waitFor([&] { return app.hasWindow(isPlayer); }, 15000));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: player opened"), 5000));
    rectest::Catalogue catalogue(app.catalogueDir());
    const QList<rectest::Catalogue::FileRow> rows = catalogue.files();
    QCOMPARE(rows.size(), 1);
    QVERIFY(QFileInfo::exists(app.filesDir() + QLatin1Char('/') + rows.first().name));
    const QStringList lines = app.lines();
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\[PlayerWeb\\]: PlayerWeb \\d+$"))),
             QStringList {QStringLiteral("[PlayerWeb]: PlayerWeb %1").arg(rows.first().id)});
    const QList<QRect> windows = app.visibleWindows();
    QCOMPARE(std::count_if(windows.cbegin(), windows.cend(), isPlayer), 1);
    const QRect player = *std::find_if(windows.cbegin(), windows.cend(), isPlayer);
    // Below the 35-pixel title bar, inside the 1-pixel border.
    const QRect video = player.adjusted(1, 35, -1, -1);

    // Not playing by itself: the poster shows no red for two seconds.
    QTest::qWait(2000);
    QVERIFY2(redShare(video) < 0.05, qPrintable(QString::number(redShare(video))));

    // A click on the video plays it: its red part shows within its length.
    QVERIFY(click(video.center()));
    QVERIFY2(waitFor([&] { return redShare(video) > 0.5; }, 10000), qPrintable(QString::number(redShare(video))));
    QVERIFY(app.running());
}

QTEST_MAIN(TestPlayerE2e)
#include "tst_player_e2e.moc"
