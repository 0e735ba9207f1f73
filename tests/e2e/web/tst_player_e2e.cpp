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

// The page's part of the window: below the 35-pixel title bar, above the
// 49-pixel action bar (whose icons share the page's hover colour), inside the
// 1-pixel border.
QRect pageArea(const QRect &player)
{
    return player.adjusted(1, 35, -1, -49);
}

// Pixels of the played part of the control bar's progress line, in the
// player's hover colour (#7f54f8), in the lowest quarter of the page,
// below the big play button (which takes that colour under the pointer).
// The bar shows only once playback has started; the line grows as it plays.
int playedPixels(const QRect &player)
{
    const QImage shown = screen().copy(pageArea(player));
    int played = 0;
    for (int y = shown.height() * 3 / 4; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c(shown.pixel(x, y));
            if (c.blue() > 200 && c.red() >= 90 && c.red() <= 170 && c.green() < 130)
                ++played;
        }
    return played;
}

// A small move of the pointer over the video keeps its control bar shown.
int playedPixelsWhileActive(const QRect &player)
{
    static int step = 1;
    step = -step;
    xdotool({"mousemove_relative", "--", QString::number(step), "0"});
    return playedPixels(player);
}

} // namespace

class TestPlayerE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void recordingOpensInThePlayerAndPlays();
    void idlePlayerWritesNoActivity();
};

void TestPlayerE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    for (const char *tool : {"xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
}

void TestPlayerE2e::cleanup()
{
    xdotool({"mousemove", "960", "1070"});
}

void TestPlayerE2e::recordingOpensInThePlayerAndPlays()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(selectArea(app));
    QVERIFY(click(kVideoButton));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordingStarted"), 30000));
    QTest::qWait(3500);
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordDone"), 20000));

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
    const QRect video = pageArea(player);
    // Its bars drawn on this desktop without a compositing manager: the purple
    // title bar, and the white action bar at the bottom left, below the video.
    QVERIFY2(waitFor([&] {
                 const QImage shot = screen();
                 return nearColour(shot.pixel(player.left() + 200, player.top() + 15), QColor(0x51, 0x00, 0xA4))
                        && nearColour(shot.pixel(player.left() + 5, player.bottom() - 20), Qt::white);
             }, 15000),
             "the title and action bars are not drawn");

    // Not playing by itself: the poster with its play button, no control bar.
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(500);
        QCOMPARE(playedPixels(player), 0);
    }

    // A click on the video plays it: the played part of the line shows and grows.
    QVERIFY(click(video.center()));
    int played = 0;
    QVERIFY(waitFor([&] { return (played = playedPixelsWhileActive(player)) > 20; }, 30000));
    QVERIFY2(waitFor([&] { return playedPixelsWhileActive(player) > played + 30; }, 10000),
             qPrintable(QStringLiteral("%1 then %2").arg(played).arg(playedPixels(player))));
    QVERIFY(app.running());
}

// A player left open on its poster (its play button pulsing) while the user
// does nothing writes no activity line, with the pointer resting on it; the
// user's pointer, wheel, clicks and keys over its page each do.
void TestPlayerE2e::idlePlayerWritesNoActivity()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(selectArea(app));
    QVERIFY(click(kVideoButton));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordingStarted"), 30000));
    QTest::qWait(2500);
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordDone"), 20000));
    QVERIFY(waitFor([&] { return app.hasWindow(isPlayer); }, 15000));
    const QList<QRect> windows = app.visibleWindows();
    const QRect video = pageArea(*std::find_if(windows.cbegin(), windows.cend(), isPlayer));
    const int moves = app.count(QStringLiteral("[AC]: activityTrackerReset"));
    QVERIFY(xdotool({"mousemove", QString::number(video.center().x()), QString::number(video.center().y() + 60)}));
    // The move onto the page is the user's: the idle count starts after it.
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: activityTrackerReset"), 15000, moves));

    const QString x = QString::number(video.center().x() + 40);
    const QString y = QString::number(video.center().y() + 60);
    const QList<QStringList> inputs = {
        {"mousemove", x, y},
        {"click", "4"},
        {"click", "1"},
        {"key", "Right"},
    };
    QCOMPARE(activityOnlyFromInputs(app, inputs), QString());
    QVERIFY(app.running());
}

QTEST_MAIN(TestPlayerE2e)
#include "tst_player_e2e.moc"
