/*
 * Tests the controller that builds the QML engine and its context objects, turns screen selections
 * into device-pixel crops and recording rectangles, hands images to the editor, gates the
 * credentials script by host and shapes dialog masks. init builds a fresh AppController and
 * UIController for every test function. cleanup clears the process-wide RegionSelect hand-off,
 * deletes both objects and removes the Records folder, so no work file or overlay callback carries
 * into the next test. Geometry tests put a synthetic frozen picture into the screenshot provider
 * and then compare crops and rectangles pixel by pixel. main picks the platform: offscreen with a
 * two-screen config, or xcb running only the two mask tests when VELLARO_MASKS_ON_X11 is defined.
 */
#include "controller/appcontroller.h"
#include "core/settingsmanager.h"
#include "gallery/galleryweb.h"
#include "tests/fixtures/logcapture.h"
#include "ui/keysequence.h"
#include "ui/process.h"
#include "ui/regionselect.h"
#include "ui/screenshotimageprovider.h"
#include "ui/uicontroller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QQmlContext>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include "buildconfig.h"

// UIController on two offscreen screens: "A" at (0,0) with ratio 1 and "B" at
// (1920,0) 1280x1024 with ratio 1.5.
class TestUIController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructionPublishesTheContextObjects();
    void settersNotifyOnlyOnChangeExceptLoginStateAndWebcams();
    void xmlMessageIsRewrittenAndNotifiedOnChange();

    void timeTexts_data();
    void timeTexts();
    void sameSecondsTwiceChangesNothing();

    void selectedRectangleInDevicePixels_data();
    void selectedRectangleInDevicePixels();
    void selectedRectangleLogsTheScreenAndAnOddSize();
    void checkSelectedVideoRectangle_data();
    void checkSelectedVideoRectangle();

    void captureImageCropsTheFrozenScreenAtItsRatio();
    void capturesHoldThePointersPixels_data();
    void capturesHoldThePointersPixels();
    void editorHandOffSizesNameAndRatio();
    void editorHandOffStopsWhenTheWorkFileCannotBeWritten();

    void keyToString_data();
    void keyToString();
    void isKeyUnknown_data();
    void isKeyUnknown();

    void processStartsDetachedWithTextArguments();

    void credentialsApiScriptOnlyForTheAccountHost_data();
    void credentialsApiScriptOnlyForTheAccountHost();
    void credentialsApiScriptFollowsTheHostSetting();
    void showCredentialsRefusesAnEmptyAddress();

    void cameraSizeIsClamped_data();
    void cameraSizeIsClamped();

    void overlaysAreReusedPerScreen();
    void selectionWaitsOnlyForWindowsThatLeftTheScreen_data();
    void selectionWaitsOnlyForWindowsThatLeftTheScreen();
    void galleryIsReplacedOnEachShow();

    void dialogMaskHasRoundedCorners();
    void editorMaskJoinsTheColumnWithoutRounding();

private:
    // Created by init and deleted by cleanup for every test function; uic is always built on top
    // of it.
    AppController *app = nullptr;
    UIController *uic = nullptr;
};

void TestUIController::initTestCase()
{
    // Test mode points writable locations at test directories, so the Records folder that cleanup
    // removes is never a real user folder.
    QStandardPaths::setTestModeEnabled(true);
#ifndef VELLARO_MASKS_ON_X11
    // The offscreen config must yield both screens; under the X11 build the count depends on the
    // server, so it is not checked.
    QCOMPARE(QGuiApplication::screens().size(), 2);
#endif
}

void TestUIController::init()
{
    app = new AppController();
    uic = new UIController(app, nullptr);
}

void TestUIController::cleanup()
{
    // The hand-off is set through a static call and so outlives a test; clearing it first keeps
    // one test's lambdas from being called later.
    RegionSelect::setHandoff({});
    // uic is deleted before app because it was constructed with app.
    delete uic;
    uic = nullptr;
    delete app;
    app = nullptr;
    // Removes the folder that holds the editor work file, so each test starts with no
    // screenshot.png on disk.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/Records").removeRecursively();
}

void TestUIController::constructionPublishesTheContextObjects()
{
    LogCapture log;
    // A second controller, built inside the log capture's lifetime so that its constructor's log
    // line is recorded.
    UIController other(app, nullptr);
    QVERIFY(log.contains("[UIC]: UIController"));
    QCOMPARE(other.proxysModel, QStringList({"Default", "Socks5", "HTTP", "Cache HTTP"}));
    QCOMPARE(other.version, QString("1.0.75"));
    QCOMPARE(other.loginState, UIController::NOLOGIN);

    QQmlContext *root = other.engine->rootContext();
    QCOMPARE(root->contextProperty("uiController").value<QObject *>(), &other);
    QCOMPARE(root->contextProperty("appController").value<QObject *>(), app);
    QCOMPARE(root->contextProperty("settingsManager").value<QObject *>(), SettingsManager::instance());
    // The small context objects live exactly as long as the engine.
    for (const char *name : {"keysequence", "keyboardswitcher", "process", "Dimensions"}) {
        QObject *object = root->contextProperty(name).value<QObject *>();
        QVERIFY2(object, name);
        // Parented to the engine, so they are destroyed whenever the engine is replaced or
        // deleted.
        QCOMPARE(object->parent(), other.engine.data());
    }
    QCOMPARE(root->contextProperty("applicationDirPath").toString(), QCoreApplication::applicationDirPath());
    // The engine must serve "screenshot" images from the very provider object the controller
    // exposes.
    QVERIFY(other.engine->imageProvider("screenshot") == other.screenshotProvider);
    QVERIFY(other.engine->importPathList().contains("qrc:/qml"));
    QVERIFY(other.engine->importPathList().contains("qrc:/qml/Common"));

    // A rebuild replaces the engine and the provider.
    QPointer<QObject> oldKeys = root->contextProperty("keysequence").value<QObject *>();
    // Rebuilding deletes the old engine, and with it the old context objects, which is why the
    // QPointer reads null afterwards.
    other.qmlApplicationEngineInit();
    QVERIFY(oldKeys.isNull());
    // Compared with the member as it stands now, so a rebuild must both create and register the
    // provider on the new engine.
    QVERIFY(other.engine->imageProvider("screenshot") == other.screenshotProvider);
}

void TestUIController::settersNotifyOnlyOnChangeExceptLoginStateAndWebcams()
{
    LogCapture log;
    QSignalSpy version(uic, &UIController::versionChanged);
    // Equal to the version set at construction, so no signal is emitted.
    uic->setVersion("1.0.75");
    QCOMPARE(version.count(), 0);
    uic->setVersion("2.1.0");
    QCOMPARE(version.count(), 1);
    QCOMPARE(version.at(0).at(0).toString(), QString("2.1.0"));
    QVERIFY(log.contains("[UIC]: setVersion \"2.1.0\""));

    QSignalSpy webcam(uic, &UIController::currentWebcamChanged);
    uic->setCurrentWebcam(0);
    uic->setCurrentWebcam(-1);
    // Exactly one of the two calls counts as a change, and the logged value is the one passed in.
    QCOMPARE(webcam.count(), 1);
    QVERIFY(log.contains("[UIC]: setCurrentWebcam 0"));

    QSignalSpy enable(uic, &UIController::enableUpdateAppChanged);
    uic->setEnableUpdateApp(true);
    uic->setEnableUpdateApp(false);
    QCOMPARE(enable.count(), 1);

    QSignalSpy dwm(uic, &UIController::dwmIsCompositionEnabledChanged);
    // Starting from the current value keeps the test independent of how the flag was initialised.
    const bool dwmValue = uic->dwmIsCompositionEnabled;
    uic->setDwmIsCompositionEnabled(dwmValue);
    uic->setDwmIsCompositionEnabled(!dwmValue);
    QCOMPARE(dwm.count(), 1);

    QSignalSpy quality(uic, &UIController::quality4KVisibleChanged);
    uic->setQuality4KVisible(true);
    uic->setQuality4KVisible(false);
    QCOMPARE(quality.count(), 1);

    QSignalSpy status(uic, &UIController::updateAppStatusChanged);
    // Same trick: setting the current status first must emit nothing, then Checking emits once.
    uic->setUpdateAppStatus(uic->updateAppStatus);
    uic->setUpdateAppStatus(UIController::Checking);
    QCOMPARE(status.count(), 1);

    QSignalSpy login(uic, &UIController::loginStateChanged);
    uic->setLoginState(UIController::NOLOGIN);
    uic->setLoginState(UIController::NOLOGIN);
    // Login state notifies on every call, even when the value does not change.
    QCOMPARE(login.count(), 2);

    QSignalSpy cams(uic, &UIController::webcamsModelChanged);
    uic->setWebcamsModel({"Cam"});
    uic->setWebcamsModel({"Cam"});
    // The webcam list likewise notifies on every call, even for an identical list.
    QCOMPARE(cams.count(), 2);

    log.clear();
    QSignalSpy rec(uic, &UIController::recTimeChanged);
    uic->setRecTime("00:00");
    uic->setRecTime("00:01");
    uic->setRecTime("00:01");
    QCOMPARE(rec.count(), 1);
    // Unlike setVersion, setting the record time writes no log line.
    QVERIFY(log.lines().isEmpty());
}

void TestUIController::xmlMessageIsRewrittenAndNotifiedOnChange()
{
    QSignalSpy spy(uic, &UIController::xmlMessageChanged);
    const QString message = "import Common.Singletons 1.0\nText { text: skinsController.version; "
                            "font.family: interMedium.name }";
    // Rewriting drops the "Common." import prefix, replaces skinsController with uiController and
    // removes "family: interMedium.name", leaving "font. ".
    uic->setXmlMessage(message);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(uic->xmlMessage, QString("import Singletons 1.0\nText { text: uiController.version; font. }"));
    // The change test compares against the stored rewritten text: the same raw input rewrites to
    // the same string, so no second signal.
    uic->setXmlMessage(message);
    QCOMPARE(spy.count(), 1);
}

void TestUIController::timeTexts_data()
{
    // t is seconds; the long text is mm:ss under an hour, hh:mm:ss under a day and d:hh:mm:ss
    // after, while the short text keeps only the two leading fields.
    QTest::addColumn<qlonglong>("t");
    QTest::addColumn<QString>("longText");
    QTest::addColumn<QString>("shortText");
    QTest::newRow("59") << 59LL << "00:59" << "00:59";
    QTest::newRow("3599") << 3599LL << "59:59" << "59:59";
    QTest::newRow("3600") << 3600LL << "01:00:00" << "01:00";
    QTest::newRow("86399") << 86399LL << "23:59:59" << "23:59";
    QTest::newRow("86400") << 86400LL << "1:00:00:00" << "1:00";
    // 90061 = 86400 + 3600 + 60 + 1, so one day, one hour, one minute and one second; the short
    // text keeps days and hours.
    QTest::newRow("90061") << 90061LL << "1:01:01:01" << "1:01";
    // Days are not zero-padded: 10 days plus 3599 s gives "10:00:59:59" and the short "10:00".
    QTest::newRow("ten days") << 10LL * 86400 + 3599 << "10:00:59:59" << "10:00";
}

void TestUIController::timeTexts()
{
    QFETCH(qlonglong, t);
    QFETCH(QString, longText);
    QFETCH(QString, shortText);
    // The second argument is a volume level; only the time fields are checked here.
    uic->updateVolumeTiming(t, 0.5);
    QCOMPARE(uic->recTime, longText);
    QCOMPARE(uic->shortRecTime, shortText);
}

void TestUIController::sameSecondsTwiceChangesNothing()
{
    // Records second 61 as the last seen value, producing "01:01".
    uic->updateVolumeTiming(61, 0);
    QSignalSpy rec(uic, &UIController::recTimeChanged);
    QSignalSpy shortRec(uic, &UIController::shortRecTimeChanged);
    // Someone resets the texts in between: the same second is still skipped.
    uic->setRecTime("00:00");
    // The skip depends on the remembered seconds, not the current text, so the reset "00:00" stays
    // in place.
    uic->updateVolumeTiming(61, 0);
    QCOMPARE(uic->recTime, QString("00:00"));
    // The single recTime signal is the one from setRecTime itself; the repeated second emitted
    // nothing.
    QCOMPARE(rec.count(), 1);
    QCOMPARE(shortRec.count(), 0);
    // A new second is formatted again and overwrites the reset text.
    uic->updateVolumeTiming(62, 0);
    QCOMPARE(uic->recTime, QString("01:02"));
}

namespace {
QPixmap frozenPicture(const QSize &logical, qreal dpr)
{
    // Device size is the logical size times the ratio, rounded, e.g. 1280x1024 at 1.5 gives
    // 1920x1536.
    QImage image(QSize(qRound(logical.width() * dpr), qRound(logical.height() * dpr)), QImage::Format_RGB32);
    // Every pixel distinct, so a crop shows where it was taken.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8)));
    // Red holds the low 8 bits of x, green the low 8 bits of y, and blue the higher bits of both,
    // so each pixel up to 4096x4096 is unique.
    QPixmap pixmap = QPixmap::fromImage(image);
    // With the ratio set, the pixmap's logical size equals the requested screen size, as a real
    // grab on that screen would report.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}
} // namespace

void TestUIController::selectedRectangleInDevicePixels_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QRect>("argument");
    QTest::addColumn<QRect>("expected");
    // An area no overlay handed over is known in whole units only: its first
    // and last units stand for the press and release points. Pixels 120 to
    // 1078 across (unit 719 lies on pixel 1078.5) and 150 to 688 down, each
    // odd count less its last pixel.
    QTest::newRow("B at 1.5") << 1 << 1.5 << QRect(2000, 100, 640, 360) << QRect(2040, 150, 958, 538);
    // At ratio 1 units and pixels coincide and both sizes are even, so the argument comes back
    // unchanged.
    QTest::newRow("B at 1.0") << 1 << 1.0 << QRect(2000, 100, 640, 360) << QRect(2000, 100, 640, 360);
    QTest::newRow("A at 1.0") << 0 << 1.0 << QRect(10, 20, 300, 200) << QRect(10, 20, 300, 200);
    // Pixels 3 to 15 across (13, made even) and 3 to 10 down.
    QTest::newRow("B at 1.25") << 1 << 1.25 << QRect(1923, 3, 10, 6) << QRect(1923, 3, 12, 8);
    // At 2, x 10 becomes pixel 20 and the last unit 309 becomes pixel 618, so 599 pixels, trimmed
    // to 598; y runs 40 to 438, 399 pixels, trimmed to 398.
    QTest::newRow("A at 2") << 0 << 2.0 << QRect(10, 20, 300, 200) << QRect(20, 40, 598, 398);
}

void TestUIController::selectedRectangleInDevicePixels()
{
    QFETCH(int, screen);
    QFETCH(qreal, dpr);
    QFETCH(QRect, argument);
    QFETCH(QRect, expected);
    // Assigns into the provider's own slot for that screen, so the controller reads this picture's
    // ratio when converting.
    uic->screenshotProvider->getScreenshot(screen) =
        frozenPicture(QGuiApplication::screens().at(screen)->geometry().size(), dpr);
    // Coordinates are global units; for screen B the result's x is its origin 1920 plus the local
    // pixel offset, e.g. 1920 + 120 = 2040.
    uic->setSelectedRectangle(argument.x(), argument.y(), argument.width(), argument.height(), screen);
    QCOMPARE(uic->selectedRectangle(), expected);
}

void TestUIController::selectedRectangleLogsTheScreenAndAnOddSize()
{
    uic->screenshotProvider->getScreenshot(1) = frozenPicture(QSize(1280, 1024), 1.5);
    LogCapture log;
    // Width 641 at 1.5: pixels 120 to 1080, 961 of them, trimmed to the even 960 shown below.
    uic->setSelectedRectangle(2000, 100, 641, 360, 1);
    QCOMPARE(uic->selectedRectangle(), QRect(2040, 150, 960, 538));
    const QStringList lines = log.lines();
    QVERIFY(lines.contains("[UIC]: setSelectedRectangle"));
    // The odd-size error is logged for the 641 passed in, even though the stored width ends up
    // even.
    QVERIFY(lines.contains("[UIC]: checkSelectedVideoRectangle ERROR!!! width not divisible by 2"));
    const QStringList sr = log.linesStartingWith("[SC_SR]");
    // Twenty-one [SC_SR] trace lines are written; only the positions checked here are fixed.
    QCOMPARE(sr.size(), 21);
    QCOMPARE(sr.at(0), QString("[SC_SR] image.devicePixelRatio: 1.5"));
    QCOMPARE(sr.at(1), QString("[SC_SR] image.width: 1920"));
    QCOMPARE(sr.at(5), QString("[SC_SR] Geometry X: 1920"));
    // The virtual width spans both screens: 1920 for A plus 1280 for B.
    QCOMPARE(sr.at(9), QString("[SC_SR] Virtual Size Width: 3200"));
    QCOMPARE(sr.at(15), QString("[SC_SR] X: 2000"));
    QCOMPARE(sr.at(17), QString("[SC_SR] xP: 2040"));
    QCOMPARE(sr.at(18), QString("[SC_SR] xN: 2040"));
    QCOMPARE(sr.at(20), QString("[SC_SR] yN: 150"));
}

void TestUIController::checkSelectedVideoRectangle_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("errorLine");
    QTest::newRow("odd width") << 641 << 360 << false
                               << "[UIC]: checkSelectedVideoRectangle ERROR!!! width not divisible by 2";
    QTest::newRow("odd height") << 640 << 361 << false
                                << "[UIC]: checkSelectedVideoRectangle ERROR!!! height not divisible by 2";
    QTest::newRow("both odd: width first") << 641 << 361 << false
                                           << "[UIC]: checkSelectedVideoRectangle ERROR!!! width not divisible by 2";
    QTest::newRow("even") << 640 << 360 << true << QString();
}

void TestUIController::checkSelectedVideoRectangle()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, answer);
    QFETCH(QString, errorLine);
    LogCapture log;
    // Width is checked before height, and at most one error line follows the entry line.
    QCOMPARE(uic->checkSelectedVideoRectangle(width, height), answer);
    QStringList expected {"[UIC]: checkSelectedVideoRectangle"};
    if (!errorLine.isEmpty())
        expected << errorLine;
    // The log must hold exactly these lines, nothing more.
    QCOMPARE(log.lines(), expected);
}

void TestUIController::captureImageCropsTheFrozenScreenAtItsRatio()
{
    const QPixmap frozen = frozenPicture(QSize(1280, 1024), 1.25);
    // Screen B's slot gets the picture; captureImage crops from the provider, not from a fresh
    // grab.
    uic->screenshotProvider->getScreenshot(1) = frozen;
    // The work file must not exist yet, so the checks below read a file this call wrote.
    QVERIFY(!QFile::exists(uic->getImagePath()));
    QSignalSpy spy(uic, &UIController::showImageEditorDialogSignal);
    LogCapture log;
    // Here coordinates are local units on screen 1, as the crop starting at picture pixel 3 shows.
    uic->captureImage(3, 3, 10, 10, 1);

    QCOMPARE(spy.count(), 1);
    const QString name = spy.at(0).at(0).toString();
    QVERIFY2(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4}_\\d\\d\\.\\d\\d\\.\\d\\d_REC$").match(name).hasMatch(),
             qPrintable(name));
    // The editor size is reported as 350 by 200 for this 13x13 crop, as for the 100x50 image in
    // the editor test, while 800x600 passes through unchanged.
    QCOMPARE(spy.at(0).at(1).toInt(), 350);
    QCOMPARE(spy.at(0).at(2).toInt(), 200);
    // The fourth signal argument is the value given as the third argument of
    // showImageEditorDialog; captureImage passes 0.
    QCOMPARE(spy.at(0).at(3).toUInt(), 0u);
    QCOMPARE(spy.at(0).at(4).toFloat(), 1.25f);
    // The pattern is logged first, then the name with the current time filled in; the signal
    // carries it without the extension.
    QVERIFY(log.contains("[UIC]: out_fname1=\"%d.%m.%Y_%H.%M.%S_REC.mp4\""));
    QVERIFY(log.contains("[UIC]: out_fname2=\"" + name + ".mp4\""));

    // The work file holds the device pixels from unit 3's (3) to unit 12's
    // (15), with its ratio.
    const QImage saved(uic->getImagePath());
    QCOMPARE(saved.size(), QSize(13, 13));
    // The ratio travels with the work file as a PNG text key, so the editor can read it back.
    QCOMPARE(saved.text("devicePixelRatio"), QString("1.25"));
    const QImage source = frozen.toImage();
    QCOMPARE(saved.pixel(0, 0), source.pixel(3, 3));
    QCOMPARE(saved.pixel(12, 12), source.pixel(15, 15));
}

namespace {
// A left-button drag on a widget by a pointer from picture pixel `from` to
// `to` at `ratio`: its positions fall between units, as a real pointer's do.
void dragPixels(QWidget *w, QPoint from, QPoint to, double ratio)
{
    // Each event carries a local position and its global mapping, sent synchronously to the
    // widget.
    auto send = [w](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    };
    // Picture pixels divided by the ratio give fractional units, e.g. pixel 1100 at 1.75 is about
    // unit 628.57.
    const QPointF start = QPointF(from) / ratio;
    const QPointF end = QPointF(to) / ratio;
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // A midway move before the end move, so the overlay sees a drag in progress rather than a
    // jump.
    send(QEvent::MouseMove, (start + end) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
}
} // namespace

// An area dragged on a screen's overlay from one pixel to another, at each
// ratio: the screenshot holds exactly the pixels from the press point to the
// release point, both included, up to the screen's last pixel, as the menu's
// size label says; the recording rectangle holds the same pixels, less the
// last column or row of an odd size.
void TestUIController::capturesHoldThePointersPixels_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<QRect>("pixels");

    // The bottom-right pixel of a 1920x1080 picture, the device size every screen A row is built
    // to.
    const QPoint last(1919, 1079);
    const QRect area(QPoint(300, 200), QPoint(1100, 800));
    QTest::newRow("A at 1.25, to the screen's last pixel")
        << 0 << 1.25 << QPoint(1, 1) << last << QRect(QPoint(1, 1), last);
    QTest::newRow("A at 1.5") << 0 << 1.5 << area.topLeft() << area.bottomRight() << area;
    // Dragging up and to the left must yield the same area as the forward drag.
    QTest::newRow("A at 1.75, up and left") << 0 << 1.75 << area.bottomRight() << area.topLeft() << area;
    QTest::newRow("A at 1.75, to the screen's last pixel")
        << 0 << 1.75 << QPoint(3, 5) << last << QRect(QPoint(3, 5), last);
    QTest::newRow("A at 2") << 0 << 2.0 << area.topLeft() << area.bottomRight() << area;
    QTest::newRow("B at 1.5") << 1 << 1.5 << QPoint(302, 203) << QPoint(1500, 1000)
                              << QRect(QPoint(302, 203), QPoint(1500, 1000));
}

void TestUIController::capturesHoldThePointersPixels()
{
    QFETCH(int, screen);
    QFETCH(double, ratio);
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(QRect, pixels);
    // Only when the platform did not create screen B.
    if (screen >= QGuiApplication::screens().size())
        QSKIP("needs the second screen");
    // Screen A's units are chosen so that the picture is 1920x1080: at 1.75, 1097x617 units round
    // to 1919.75 and 1079.75, hence 1920x1080; B uses its configured geometry.
    const QRect geometry = screen == 0 ? QRect(0, 0, qRound(1920 / ratio), qRound(1080 / ratio))
                                       : QGuiApplication::screens().at(screen)->geometry();
    const QPixmap picture = frozenPicture(geometry.size(), ratio);

    // The application's hand-offs, the recording frame's included: it hands
    // the area back with its sizes made even.
    RegionSelect::Handoff calls;
    // The grab also stores the picture in the provider, so the later crop reads the exact picture
    // the overlay showed.
    calls.grabScreenPixmap = [this, picture](int index) {
        uic->screenshotProvider->getScreenshot(index) = picture;
        return picture;
    };
    calls.captureImage = [this](int x, int y, int w, int h, int index) { uic->captureImage(x, y, w, h, index); };
    calls.showVideoRecordingDialog = [this](int x, int y, int w, int h, int index) {
        uic->setSelectedRectangle(x, y, w - w % 2, h - h % 2, index);
    };
    calls.setCurrentScreenIndex = [this](int index) { uic->setCurrentScreenIndex(index); };
    calls.hideScreenDialogSignal = [this] { uic->hideScreenDialogs(); };
    RegionSelect::setHandoff(calls);

    const QString size = QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height());
    // Two passes, one per menu action: runScreen writes the work file, runRec sets the recording
    // rectangle; the overlay is shown afresh for each.
    for (const char *button : {"runScreen", "runRec"}) {
        uic->showScreenDialog(Common::NONE, screen, geometry.x(), geometry.y(), geometry.width(), geometry.height());
        // Overlays are kept by screen index as guarded pointers.
        RegionSelect *overlay = uic->regionSelects.value(screen).data();
        QVERIFY(overlay && overlay->qmlRootObject());
        dragPixels(overlay, press, release, ratio);
        QObject *label = overlay->qmlRootObject()->findChild<QObject *>(QStringLiteral("sizeLabel"));
        QVERIFY(label);
        // The label counts pixels with both ends included, e.g. 300 to 1100 gives 801.
        QCOMPARE(label->property("text").toString(), size);
        // Calls the QML function of that name on the overlay's root item.
        QVERIFY(QMetaObject::invokeMethod(overlay->qmlRootObject(), button));
    }

    const QImage saved(uic->getImagePath());
    QCOMPARE(saved.size(), pixels.size());
    QVERIFY(saved.convertToFormat(QImage::Format_RGB32)
            == picture.toImage().copy(pixels).convertToFormat(QImage::Format_RGB32));
    // The rectangle adds the pixel offset to the screen's origin in units; clearing the low bit
    // trims an odd size, e.g. 1919 to 1918.
    QCOMPARE(uic->selectedRectangle(),
             QRect(geometry.topLeft() + pixels.topLeft(), QSize(pixels.width() & ~1, pixels.height() & ~1)));
}

void TestUIController::editorHandOffSizesNameAndRatio()
{
    QSignalSpy spy(uic, &UIController::showImageEditorDialogSignal);
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::red);
    QString name = "13.12.2026_09.05.07_REC.png";
    // The third argument reappears as the signal's fourth value.
    uic->showImageEditorDialog(&small, &name, 42);
    QImage large(800, 600, QImage::Format_RGB32);
    large.fill(Qt::blue);
    large.setText("devicePixelRatio", "2");
    QString other = "shot.v2.png";
    uic->showImageEditorDialog(&large, &other, 7);

    QCOMPARE(spy.count(), 2);
    // The name loses its extension and the image lacks a ratio key, so the ratio is 1.
    QCOMPARE(spy.at(0), QVariantList({QString("13.12.2026_09.05.07_REC"), 350, 200, 42u, 1.0f}));
    // Only the last suffix is dropped, leaving "shot.v2"; the ratio text "2" becomes 2.0.
    QCOMPARE(spy.at(1), QVariantList({QString("shot.v2"), 800, 600, 7u, 2.0f}));
    // Each hand-off overwrites the one work file.
    QCOMPARE(QImage(uic->getImagePath()).size(), QSize(800, 600));
    QVERIFY(uic->getImagePath().endsWith("/Records/screenshot.png"));
    // The application path is the Records folder itself, with a trailing slash.
    QVERIFY(uic->getAppPath().endsWith("/Records/"));
}

void TestUIController::editorHandOffStopsWhenTheWorkFileCannotBeWritten()
{
    // A file where the folder should be: the work file cannot be written.
    const QString records = QFileInfo(uic->getImagePath()).absolutePath();
    // Creates only the parent, so an empty file can take the folder's name.
    QDir().mkpath(QFileInfo(records).absolutePath());
    QFile blocker(records);
    // Opening for writing creates the empty file that blocks the folder.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QSignalSpy spy(uic, &UIController::showImageEditorDialogSignal);
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::green);
    QString name = "a.png";
    uic->showImageEditorDialog(&image, &name, 0);
    // With no work file written, the editor signal must not be emitted.
    QCOMPARE(spy.count(), 0);
    // Removed at once so later tests can create the folder again.
    QFile::remove(records);
}

void TestUIController::keyToString_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    // When the key is itself a modifier, the text ends in "..." after the held modifiers.
    QTest::newRow("Control alone") << int(Qt::Key_Control) << int(Qt::ControlModifier) << "Ctrl+...";
    // Ctrl is listed before Shift whatever key was pressed.
    QTest::newRow("Control+Shift alone") << int(Qt::Key_Shift) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                         << "Ctrl+Shift+...";
    QTest::newRow("Ctrl+Shift+A") << int(Qt::Key_A) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                  << "Ctrl+Shift+A";
    QTest::newRow("Alt+F5") << int(Qt::Key_F5) << int(Qt::AltModifier) << "Alt+F5";
}

void TestUIController::keyToString()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    KeySequence keys;
    QCOMPARE(keys.keyToString(key, modifiers), text);
}

void TestUIController::isKeyUnknown_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("unknown");
    // The four plain modifier keys and Key_unknown count as unknown; AltGr and ordinary keys do
    // not.
    QTest::newRow("Shift") << int(Qt::Key_Shift) << true;
    QTest::newRow("Control") << int(Qt::Key_Control) << true;
    QTest::newRow("Meta") << int(Qt::Key_Meta) << true;
    QTest::newRow("Alt") << int(Qt::Key_Alt) << true;
    QTest::newRow("unknown") << int(Qt::Key_unknown) << true;
    QTest::newRow("A") << int(Qt::Key_A) << false;
    QTest::newRow("AltGr") << int(Qt::Key_AltGr) << false;
}

void TestUIController::isKeyUnknown()
{
    QFETCH(int, key);
    QFETCH(bool, unknown);
    KeySequence keys;
    QCOMPARE(keys.isKeyUnknown(key), unknown);
}

void TestUIController::processStartsDetachedWithTextArguments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath("args");
    Process process;
    // Under sh -c the first trailing argument becomes $0 and the rest $1 and $2, so the int and
    // bool must reach the command as the text "42" and "true".
    process.start("/bin/sh", {"-c", "printf '%s|%s' \"$1\" \"$2\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", out, 42,
                              true});
    // The process runs detached, so the test polls; writing a temporary file and renaming it means
    // the file appears only when complete.
    QTRY_VERIFY(QFile::exists(out));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("42|true"));
    // Nothing can be read back from the Process object after the detached start.
    QVERIFY(process.readAll().isEmpty());
}

void TestUIController::credentialsApiScriptOnlyForTheAccountHost_data()
{
    // Only https on the account host, any letter case and the default port, qualifies;
    // look-alikes, sub-domains, other ports and hosts in the query do not.
    const QString host = VELLARO_DEFAULT_WEB_HOST;
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("script");
    QTest::newRow("sign-in page") << "https://" + host + "/panel/#signIn" << true;
    QTest::newRow("host in capitals") << "https://" + host.toUpper() + "/panel/" << true;
    QTest::newRow("about:blank") << "about:blank" << false;
    QTest::newRow("plain http") << "http://" + host + "/panel/" << false;
    QTest::newRow("look-alike suffix") << "https://" + host + ".evil.test/panel/" << false;
    QTest::newRow("sub-domain") << "https://login." + host + "/panel/" << false;
    QTest::newRow("host in the query") << "https://evil.test/?h=" + host << false;
    QTest::newRow("other port") << "https://" + host + ":8443/panel/" << false;
    QTest::newRow("empty") << QString() << false;
}

void TestUIController::credentialsApiScriptOnlyForTheAccountHost()
{
    QFETCH(QString, uri);
    QFETCH(bool, script);
    // The windows ask the same question before they offer the channel.
    QCOMPARE(uic->isAccountPage(uri), script);
    LogCapture log;
    const QString answer = uic->credentialsApiScript(uri);
    // The first log line quotes the uri as given, empty included.
    QCOMPARE(log.lines().value(0), QString("[UIC]: credentialsApiScript uri: \"%1\"").arg(uri));
    if (script) {
        QVERIFY(answer.contains("QWebChannel"));
    } else {
        QVERIFY(answer.isEmpty());
    }
    // No [CF] lines may appear for any of these addresses.
    QVERIFY(log.linesStartingWith("[CF]").isEmpty());
}

void TestUIController::credentialsApiScriptFollowsTheHostSetting()
{
    SettingsManager *settings = SettingsManager::instance();
    // A stored host with a port replaces the default host.
    settings->writeSetting("web_host", "accounts.test:8443");
    const QString moved = uic->credentialsApiScript("https://accounts.test:8443/panel/");
    const QString old = uic->credentialsApiScript("https://" VELLARO_DEFAULT_WEB_HOST "/panel/");
    const QString noPort = uic->credentialsApiScript("https://accounts.test/panel/");
    // Written back before the checks, so a failing check cannot leave the override in place.
    settings->writeSetting("web_host", "");
    QVERIFY(moved.contains("QWebChannel"));
    QVERIFY(old.isEmpty());
    // With the host moved, neither the old default nor the new host without its port qualifies.
    QVERIFY(noPort.isEmpty());
}

void TestUIController::showCredentialsRefusesAnEmptyAddress()
{
    QSignalSpy spy(uic, &UIController::showCredentialsDialog);
    LogCapture log;
    // An empty address is refused before any signal, with a log line saying so.
    uic->showCredentials(QString(), "Log-In");
    QCOMPARE(spy.count(), 0);
    QVERIFY(log.contains("[UIC]: showCredentials: empty URI, aborting"));
    uic->showCredentials("https://" VELLARO_DEFAULT_WEB_HOST "/panel/#signIn", "Log-In");
    QCOMPARE(spy.count(), 1);
    // The title is the signal's second value.
    QCOMPARE(spy.at(0).at(1).toString(), QString("Log-In"));
    QVERIFY(log.contains("[UIC]: showCredentials: emitting showCredentialsDialog"));
}

void TestUIController::cameraSizeIsClamped_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("answer");
    // Stored values are clamped to the range 5 to 100.
    QTest::newRow("below") << 3 << 5;
    QTest::newRow("inside") << 40 << 40;
    QTest::newRow("above") << 150 << 100;
}

void TestUIController::cameraSizeIsClamped()
{
    QFETCH(int, stored);
    QFETCH(int, answer);
    SettingsManager *settings = SettingsManager::instance();
    const QVariant before = settings->readSetting("camera_size_percentage");
    settings->writeSetting("camera_size_percentage", stored);
    const int got = uic->camera_size_percentage();
    // The old value is restored before comparing, so a failure cannot leave the test value stored.
    settings->writeSetting("camera_size_percentage", before);
    QCOMPARE(got, answer);
}

void TestUIController::overlaysAreReusedPerScreen()
{
    LogCapture log;
    uic->showScreenDialog(Common::SCREENSHOT, 0, 0, 0, 1920, 1080);
    uic->showScreenDialog(Common::SCREENSHOT, 1, 1920, 0, 1280, 1024);
    // One overlay per screen index after showing on both screens.
    QCOMPARE(uic->regionSelects.size(), 2);
    RegionSelect *first = uic->regionSelects.value(0).data();
    // A later show on a known screen updates that overlay instead of creating a new one.
    uic->showScreenDialog(Common::VIDERECORDING, 0, 0, 0, 1920, 1080);
    QCOMPARE(uic->regionSelects.size(), 2);
    QCOMPARE(uic->regionSelects.value(0).data(), first);
    QVERIFY(log.contains("[UIC]: showScreenDialog SCREENSHOT"));
    QVERIFY(log.contains("[UIC]: Added new RegionSelect at index 1"));
    QVERIFY(log.contains("[UIC]: showScreenDialog VIDERECORDING"));
    QVERIFY(log.contains("[UIC]: Updating RegionSelect at index 0"));

    log.clear();
    uic->hideScreenDialogs();
    // Hiding keeps both overlays in the map.
    QCOMPARE(uic->regionSelects.size(), 2);
    QCOMPARE(log.lines().first(), QString("[UIC]: hideScreenDialogs Starting to hide dialogs"));
    QCOMPARE(log.lines().last(), QString("[UIC]: All dialogs hidden but retained in memory"));
}

void TestUIController::galleryIsReplacedOnEachShow()
{
    uic->showGallery();
    QPointer<GalleryWeb> first = uic->galleryWeb;
    QVERIFY(first);
    // Each show creates a new gallery window; the previous one is deleted later, hence the polling
    // wait.
    uic->showGallery();
    QPointer<GalleryWeb> second = uic->galleryWeb;
    QVERIFY(second && second != first);
    QTRY_VERIFY(first.isNull());

    // The gallery page's signals reach only the open window.
    QSignalSpy refresh(uic, &UIController::refreshGallery);
    // The refresh request is re-emitted once by the controller.
    uic->triggerGalleryRefresh();
    QCOMPARE(refresh.count(), 1);

    emit second->galleryWebClosed();
    // Closing clears the controller's pointer, and the window is deleted afterwards.
    QVERIFY(!uic->galleryWeb);
    QTRY_VERIFY(second.isNull());
}

void TestUIController::dialogMaskHasRoundedCorners()
{
    QWindow window;
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 200, 100);
    window.show();
    // A null window is accepted and ignored before the real call.
    uic->setDialogMask(nullptr, 10);
    uic->setDialogMask(&window, 10);
    // The mask is in window coordinates, so the far corner is (199, 99).
    const QRegion mask = window.mask();
    QVERIFY(mask.contains(QPoint(100, 50)));
    QVERIFY(mask.contains(QPoint(10, 10)));
    QVERIFY(mask.contains(QPoint(0, 50)));
    QVERIFY(mask.contains(QPoint(100, 0)));
    QVERIFY(mask.contains(QPoint(199, 50)));
    // The four corner pixels fall outside the radius-10 rounding, while edge midpoints and (10,
    // 10) stay inside.
    for (const QPoint corner : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 99), QPoint(199, 99)})
        QVERIFY2(!mask.contains(corner), qPrintable(QString("%1,%2").arg(corner.x()).arg(corner.y())));
    QCOMPARE(mask.boundingRect(), QRect(0, 0, 200, 100));
}

void TestUIController::editorMaskJoinsTheColumnWithoutRounding()
{
    QWindow window;
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 600, 400);
    window.show();
    // A 56-pixel column from y 40 to 240 at the left edge, radius 8.
    uic->setImgEditorDialogMask(&window, 8, 0, 40, 56, 200);
    const QRegion mask = window.mask();
    // The area right of the column has four rounded corners.
    QVERIFY(!mask.contains(QPoint(56, 0)));
    QVERIFY(!mask.contains(QPoint(599, 0)));
    QVERIFY(!mask.contains(QPoint(599, 399)));
    QVERIFY(!mask.contains(QPoint(56, 399)));
    QVERIFY(mask.contains(QPoint(300, 200)));
    // The column: rounded on its left, square where it meets the area.
    QVERIFY(!mask.contains(QPoint(0, 40)));
    QVERIFY(!mask.contains(QPoint(0, 239)));
    QVERIFY(mask.contains(QPoint(0, 140)));
    QVERIFY(mask.contains(QPoint(55, 40)));
    QVERIFY(mask.contains(QPoint(55, 239)));
    QVERIFY(mask.contains(QPoint(56, 140)));
    // Nothing left of the area outside the column.
    QVERIFY(!mask.contains(QPoint(20, 20)));
    QVERIFY(!mask.contains(QPoint(20, 300)));
}

void TestUIController::selectionWaitsOnlyForWindowsThatLeftTheScreen_data()
{
    QTest::addColumn<bool>("windowHides");
    QTest::addColumn<bool>("closedMeanwhile");
    QTest::addColumn<int>("shownAtOnce");
    QTest::addColumn<int>("shownInTheEnd");
    QTest::newRow("nothing in the way") << false << false << 1 << 1;
    QTest::newRow("a window left the screen") << true << false << 0 << 1;
    QTest::newRow("closed before it showed") << true << true << 0 << 0;
}

void TestUIController::selectionWaitsOnlyForWindowsThatLeftTheScreen()
{
    QFETCH(bool, windowHides);
    QFETCH(bool, closedMeanwhile);
    QFETCH(int, shownAtOnce);
    QFETCH(int, shownInTheEnd);
    QWindow panel;
    panel.resize(40, 120);
    panel.show();
    if (windowHides)
        connect(uic, &UIController::hideForSelectionSignal, &panel, &QWindow::hide);
    QSignalSpy firstDialog(uic, &UIController::hideFirstDialog);
    int shown = 0;
    // The callback runs at once if nothing hid; otherwise it is deferred until the hidden window
    // is gone.
    uic->clearScreenForSelection(app, [&shown] { ++shown; });
    QCOMPARE(firstDialog.count(), 1);
    QCOMPARE(shown, shownAtOnce);
    if (closedMeanwhile)
        emit uic->hideScreenDialogSignal();
    if (shownInTheEnd > 0) {
        QTRY_COMPARE(shown, shownInTheEnd);
    } else {
        // Gives a deferred callback time to run, so its absence means it was cancelled.
        QTest::qWait(500);
        QCOMPARE(shown, 0);
    }
}

int main(int argc, char **argv)
{
#ifdef VELLARO_MASKS_ON_X11
    // The masks once more on a real X server, where they become window shapes.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The platform variable is set before QApplication, which reads it at construction.
    QApplication application(argc, argv);
    TestUIController test;
    QTEST_SET_MAIN_SOURCE_PATH
    QStringList args = QCoreApplication::arguments();
    // Without explicit arguments only the two mask tests run on X11.
    if (args.size() == 1)
        args << "dialogMaskHasRoundedCorners" << "editorMaskJoinsTheColumnWithoutRounding";
    return QTest::qExec(&test, args);
#else
    // The offscreen platform reads its two screens from the JSON config in the source tree.
    qputenv("QT_QPA_PLATFORM",
            QByteArray("offscreen:configfile=") + VELLARO_SOURCE_DIR "/tests/qml/two_screens.json");
    QApplication application(argc, argv);
    TestUIController test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
#endif
}

#include "tst_uicontroller.moc"
