// The player window over its local page in a real QtWebEngine view, on a
// short recording made by the recorder: the page shows the recording with
// its preview as poster and plays it; the title bar renames per keystroke,
// deletes after the question, and one window serves one file.
#include "controller/appcontroller.h"
#include "core/database.h"
#include "core/settingsmanager.h"
#include "gallery/apicalls.h"
#include "gallery/playerweb.h"
#include "tests/fixtures/logcapture.h"
#include "tests/fixtures/modalresponder.h"
#include "tests/web/harness/webharness.h"
#include "tests/web/harness/windowchurn.h"
#include "tests/web/harness/windowviews.h"
#include "ui/uicontroller.h"
#include "updater/fvupdater.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace WebHarness;

namespace {

SettingsManager *settings() { return SettingsManager::instance(); }

// The frame's document, readable from the page: both are local files.
const char *const kFrameVideo = "playerIframe && playerIframe.contentDocument && "
                                "playerIframe.contentDocument.querySelector('video')";

// Answers the next modal question box with `button`.
void answerNextQuestion(QMessageBox::StandardButton button)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, button] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            box->button(button)->click();
        }
    });
    timer->start();
}

} // namespace

class TestPlayerWeb : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    AppController *controller = nullptr;
    uint recording = 0;
    QString recordingName;
    QString previewName;

    PlayerWeb *open(uint id)
    {
        auto *window = new PlayerWeb(settings(), nullptr, controller, id);
        window->show();
        return window;
    }
    // The window's QML view showing `root`.
    static QQuickWidget *viewOf(PlayerWeb *window, QObject *root)
    {
        for (QQuickWidget *view : window->findChildren<QQuickWidget *>(Qt::FindDirectChildrenOnly))
            if (root && view->rootObject() == root)
                return view;
        return nullptr;
    }
    QQuickWidget *titleBar(PlayerWeb *window) { return viewOf(window, window->barRoot()); }
    QQuickWidget *actionBar(PlayerWeb *window) { return viewOf(window, window->actionBarRoot()); }
    void click(PlayerWeb *window, const char *objectName)
    {
        auto *item = window->actionBarRoot()->findChild<QQuickItem *>(QLatin1String(objectName));
        QVERIFY(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() - 20, item->height() / 2));
        QTest::mouseClick(actionBar(window), Qt::LeftButton, {}, centre.toPoint());
    }
    bool insertCapture(uint id, const QString &name, const QString &title, bool uploaded = false)
    {
        QSqlQuery q(threadDatabase());
        q.prepare(QStringLiteral("INSERT INTO files (file_id, file_name, file_preview, file_created, file_pseudoname, "
                                 "file_uploaded, file_toupload, file_preview_gif) "
                                 "VALUES (?, ?, ?, 1, ?, ?, 'false', 'false')"));
        q.addBindValue(qlonglong(id));
        q.addBindValue(name);
        q.addBindValue(name + QStringLiteral(".jpg"));
        q.addBindValue(title);
        q.addBindValue(uploaded ? QStringLiteral("true") : QStringLiteral("false"));
        if (!q.exec())
            return false;
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    }
    QString toUpload(uint id)
    {
        QSqlQuery q(threadDatabase());
        return q.exec(QStringLiteral("SELECT file_toupload FROM files WHERE file_id = %1").arg(id)) && q.next()
                   ? q.value(0).toString()
                   : QString();
    }
    QList<uint> playerIds()
    {
        QList<uint> ids;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<PlayerWeb *>(w); p && p->isVisible())
                ids << p->fileId;
        return ids;
    }
    // Plays the page's video with a click in its middle (the control bar
    // shows only once playback has started).
    bool startPlaying(PlayerWeb *window)
    {
        QWebEnginePage *page = window->webView()->page();
        if (!waitForLoad(page)
            || !waitFor(page, QStringLiteral("playerIframe.contentDocument && "
                                             "playerIframe.contentDocument.querySelector('.vjs-big-play-button') !== null")))
            return false;
        QWidget *input = window->webView()->focusProxy();
        if (!input)
            return false;
        const QPoint middle = input->rect().center();
        QTest::mouseMove(input, middle);
        QTest::mousePress(input, Qt::LeftButton, {}, middle);
        QTest::mouseRelease(input, Qt::LeftButton, {}, middle);
        return waitFor(page, QLatin1String(kFrameVideo) + QStringLiteral(".currentTime > 0.2"), 30000);
    }
    // Clicks the player's full-screen button (its control bar shows while
    // the pointer moves over the video).
    bool pressFullScreenButton(PlayerWeb *window)
    {
        QWebEnginePage *page = window->webView()->page();
        QWidget *input = window->webView()->focusProxy();
        if (!input)
            return false;
        const QString control = QStringLiteral("playerIframe.contentDocument.querySelector('.vjs-fullscreen-control')");
        QTest::mouseMove(input, input->rect().center());
        QTest::mouseMove(input, input->rect().center() + QPoint(3, 3));
        if (!waitFor(page, control + QStringLiteral(".offsetParent !== null && ") + control
                               + QStringLiteral(".getBoundingClientRect().width > 0")))
            return false;
        const QPoint button = frameElementCentre(page, QStringLiteral(".vjs-fullscreen-control"));
        QTest::mouseMove(input, button);
        QTest::mousePress(input, Qt::LeftButton, {}, button);
        QTest::mouseRelease(input, Qt::LeftButton, {}, button);
        return true;
    }
    PlayerWeb *openedPlayer(uint id)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<PlayerWeb *>(w); p && p->fileId == id && p->isVisible())
                return p;
        return nullptr;
    }
    // The centre of an element of the frame, in the view's coordinates (the
    // frame covers the page from its top-left corner).
    QPoint frameElementCentre(QWebEnginePage *page, const QString &selector)
    {
        const QVariantList r = evaluate(page, QStringLiteral("var r = playerIframe.contentDocument.querySelector('%1')"
                                                             ".getBoundingClientRect(); [r.x + r.width / 2, "
                                                             "r.y + r.height / 2]")
                                                  .arg(selector))
                                   .toList();
        return r.size() == 2 ? QPoint(r.at(0).toInt(), r.at(1).toInt()) : QPoint(-1, -1);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void geometryAndLayout();
    void barsLieAroundThePage_data();
    void barsLieAroundThePage();
    void playsTheRecordingWithItsPoster();
    void unknownFileShowsNotFound();
    void renamesPerKeystroke();
    void showingTheTitleRenamesNothing_data();
    void showingTheTitleRenamesNothing();
    void deleteAsksThenDeletes();
    void deleteAnsweredNoKeepsTheFile();
    void oneWindowPerFile();
    void pageReachesApiWithoutAccountOperations();
    void openPlayerPicksEditorOrPlayer_data();
    void openPlayerPicksEditorOrPlayer();
    void recordingNoticeKeepsItsFile();
    void shareFromTheBar_data();
    void shareFromTheBar();
    void saveFromTheBar();
    void fullScreenAndItsNotice_data();
    void fullScreenAndItsNotice();
    void pageLeavesFullScreenWithTheWindow_data();
    void pageLeavesFullScreenWithTheWindow();
    void idleWindowReportsNoActivity_data();
    void idleWindowReportsNoActivity();
    void activityIsTheUsersInput_data();
    void activityIsTheUsersInput();
    void toolTipsFollowThePointerAcrossButtons_data();
    void toolTipsFollowThePointerAcrossButtons();
};

void TestPlayerWeb::initTestCase()
{
    FvUpdater::init(settings(), settings());
    QVERIFY(dir.isValid());
    // A short recording by the recorder, catalogued in the test's catalogue.
    QProcess rec;
    rec.setProcessChannelMode(QProcess::MergedChannels);
    rec.start(QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro-rec"),
              {"--seconds", "3", "--rect", "0,0,320,240", "--quality", "0", "--no-sys", "--files",
               dir.path(), "--db", dir.path(), "--name", "clip #1.mp4"});
    QVERIFY(rec.waitForFinished(90000));
    QVERIFY2(rec.exitCode() == 0, rec.readAll().constData());
    QVERIFY(openCatalogue(dir.path()));
    settings()->writeSetting(QStringLiteral("files_path"), dir.path());
    QSqlQuery q(threadDatabase());
    QVERIFY(q.exec(QStringLiteral("SELECT file_id, file_name, file_preview FROM files")) && q.next());
    recording = q.value(0).toUInt();
    recordingName = q.value(1).toString();
    previewName = q.value(2).toString();
    QVERIFY(recording != 0);
    QVERIFY(QFile::exists(dir.filePath(recordingName)));
    QVERIFY(QFile::exists(dir.filePath(previewName)));
}

void TestPlayerWeb::init()
{
    // The controller closes the catalogue when it goes.
    QVERIFY(openCatalogue(dir.path()));
    controller = new AppController;
    controller->uiController.reset(new UIController(controller, nullptr));
    controller->apiCalls = new ApiCalls(settings(), settings(), controller, nullptr);
}

void TestPlayerWeb::cleanup()
{
    // All found before any goes: a player takes top-level widgets of its
    // own along (the tooltip of its active page).
    QList<QPointer<QWidget>> players;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<PlayerWeb *>(w))
            players << w;
    for (const QPointer<QWidget> &w : std::as_const(players))
        delete w.data();
    controller->uiController.reset();
    delete controller;
}

void TestPlayerWeb::geometryAndLayout()
{
    QCOMPARE(PlayerWeb::initialGeometry(QRect(0, 0, 1920, 1040)), QRect(480, 260, 960, 520));
    QCOMPARE(PlayerWeb::initialGeometry(QRect(0, 0, 640, 480)), QRect(118, 40, 404, 400));

    // A file without a row: renaming through the bar changes nothing stored.
    PlayerWeb *window = open(4242);
    QCOMPARE(window->barRoot()->property("fileName").toString(), QStringLiteral("--"));
    window->resize(1000, 600);
    QTRY_COMPARE(window->webView()->geometry(), QRect(1, 35, 998, 516));
    // A title too long for one line folds the action bar into two.
    window->barRoot()->setProperty("fileName", QString(200, QLatin1Char('w')));
    QTRY_COMPARE(window->barRoot()->property("bottomMenuHeight").toInt(), 98);
    QTRY_COMPARE(window->webView()->geometry(), QRect(1, 35, 998, 467));
}

void TestPlayerWeb::barsLieAroundThePage_data()
{
    QTest::addColumn<bool>("composited");
    QTest::newRow("without a compositing manager") << false;
    QTest::newRow("with a compositing manager") << true;
}

// The bars and the outline lie around the page, never under it, in the
// one-line and two-line forms and after a resize; each shows its own part
// of the window's frame.
void TestPlayerWeb::barsLieAroundThePage()
{
    QFETCH(bool, composited);
    controller->uiController->setDwmIsCompositionEnabled(composited);
    PlayerWeb *window = open(4242);
    window->resize(1000, 600);
    QTRY_COMPARE(window->webView()->geometry(), QRect(1, 35, 998, 516));
    QCOMPARE(WindowViews::tiling(window, window->webView()), QString());
    QCOMPARE(titleBar(window)->geometry(), QRect(0, 0, 1000, 35));
    QCOMPARE(actionBar(window)->geometry(), QRect(0, 551, 1000, 49));

    // The outline down both sides of the page, and the action bar's part of
    // the frame: white at its top, outlined at its sides and bottom, its
    // lower corners rounded only with composition.
    const QColor outline(0x51, 0x00, 0xA4);
    const QList<QQuickWidget *> views = WindowViews::shown(window);
    QCOMPARE(views.size(), 4);
    for (QQuickWidget *view : views) {
        if (view == titleBar(window) || view == actionBar(window))
            continue;
        QCOMPARE(view->width(), 1);
        const QColor side = WindowViews::drawn(view, QPoint(0, view->height() / 2));
        QVERIFY2(WindowViews::near(side, outline), qPrintable(side.name(QColor::HexArgb)));
    }
    QQuickWidget *bottom = actionBar(window);
    QVERIFY(WindowViews::near(WindowViews::drawn(bottom, QPoint(500, 0)), Qt::white));
    QVERIFY(WindowViews::near(WindowViews::drawn(bottom, QPoint(0, 25)), outline));
    QVERIFY(WindowViews::near(WindowViews::drawn(bottom, QPoint(500, 48)), outline));
    const QColor corner = WindowViews::drawn(bottom, QPoint(0, 48));
    QVERIFY2(composited ? corner.alpha() == 0 : WindowViews::near(corner, outline), qPrintable(corner.name(QColor::HexArgb)));

    // A title too long for one line folds the action bar into two.
    window->barRoot()->setProperty("fileName", QString(200, QLatin1Char('w')));
    QTRY_COMPARE(window->webView()->geometry(), QRect(1, 35, 998, 467));
    QCOMPARE(actionBar(window)->geometry(), QRect(0, 502, 1000, 98));
    QCOMPARE(WindowViews::tiling(window, window->webView()), QString());
    QVERIFY(WindowViews::near(WindowViews::drawn(bottom, QPoint(500, 0)), Qt::white));

    window->resize(700, 450);
    QTRY_COMPARE(window->webView()->geometry(), QRect(1, 35, 698, 317));
    QCOMPARE(WindowViews::tiling(window, window->webView()), QString());

    // Back to one line.
    window->barRoot()->setProperty("fileName", QStringLiteral("short"));
    QTRY_COMPARE(window->webView()->geometry(), QRect(1, 35, 698, 366));
    QCOMPARE(WindowViews::tiling(window, window->webView()), QString());
    QVERIFY(WindowViews::near(WindowViews::drawn(bottom, QPoint(350, 0)), Qt::white));
}

void TestPlayerWeb::playsTheRecordingWithItsPoster()
{
    PlayerWeb *window = open(recording);
    QWebEnginePage *page = window->webView()->page();
    QVERIFY(waitForLoad(page));
    QVERIFY2(waitFor(page, QLatin1String(kFrameVideo) + QStringLiteral(" !== null")),
             qPrintable(evaluate(page, QStringLiteral("document.body.innerHTML")).toString()));
    // The poster is the recording's animated preview (the recorder makes
    // one beside the JPEG), next to the recording.
    const QString poster =
        evaluate(page, QLatin1String(kFrameVideo) + QStringLiteral(".getAttribute('poster')")).toString();
    const QString gif = dir.filePath(previewName.chopped(3) + QStringLiteral("gif"));
    QVERIFY(QFile::exists(gif));
    QCOMPARE(QUrl::fromPercentEncoding(poster.toUtf8()), gif);
    QVERIFY(poster.contains(QStringLiteral("%23"))); // the '#' of the name does not cut the address
    QVERIFY(waitFor(page, QStringLiteral("playerIframe.contentDocument.querySelector('.vjs-big-play-button') !== null")));

    // A click on the big play button in the middle starts the playback, and
    // the time advances.
    QWidget *input = window->webView()->focusProxy();
    QVERIFY(input);
    const QPoint middle = input->rect().center();
    QTest::mouseMove(input, middle);
    QTest::mousePress(input, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(input, Qt::LeftButton, {}, middle);
    QVERIFY2(waitFor(page, QLatin1String(kFrameVideo) + QStringLiteral(".currentTime > 0.5"), 30000),
             qPrintable(evaluate(page, QStringLiteral("var v = ") + QLatin1String(kFrameVideo)
                                           + QStringLiteral("; JSON.stringify([v.currentSrc, v.readyState, v.networkState,"
                                                            " v.error && v.error.code, v.canPlayType('video/mp4;"
                                                            " codecs=\"avc1.42E01E, mp4a.40.2\"'), v.paused])"))
                            .toString()));

    // An upload's notice runs a page function that leaves the playback be.
    LogCapture log;
    window->shareValueUpdate(7);
    QVERIFY(log.contains(QStringLiteral("[PlayerWeb]: shareValueUpdate file_id: 7")));
    const double before = evaluate(page, QLatin1String(kFrameVideo) + QStringLiteral(".currentTime")).toDouble();
    QTest::qWait(500);
    QVERIFY(evaluate(page, QLatin1String(kFrameVideo) + QStringLiteral(".currentTime")).toDouble() > before);
    // Still playing, or played to its end: the recording lasts three
    // seconds, which a loaded machine can spend on the checks above.
    QVERIFY(evaluate(page, QStringLiteral("(function (v) { return v.ended || !v.paused; })(")
                               + QLatin1String(kFrameVideo) + QStringLiteral(")"))
                .toBool());
}

void TestPlayerWeb::unknownFileShowsNotFound()
{
    PlayerWeb *window = open(987654);
    QWebEnginePage *page = window->webView()->page();
    QVERIFY(waitForLoad(page));
    QVERIFY(waitFor(page, QStringLiteral("getComputedStyle(document.getElementById('not_found')).display === 'flex'")));
    QCOMPARE(evaluate(page, QStringLiteral("document.getElementById('not_found').textContent")),
             QVariant("File not found"));
}

void TestPlayerWeb::renamesPerKeystroke()
{
    QVERIFY(insertCapture(501, QStringLiteral("r.mp4"), QStringLiteral("Title")));
    QSignalSpy gallery(controller->uiController.data(), &UIController::updateGallery);
    PlayerWeb *window = open(501);
    QCOMPARE(window->barRoot()->property("fileName").toString(), QStringLiteral("Title"));
    QCOMPARE(gallery.count(), 0); // setting the title renamed nothing
    auto *edit = window->actionBarRoot()->findChild<QQuickItem *>(QStringLiteral("textEdit"));
    QVERIFY(edit);
    QTRY_VERIFY(actionBar(window)->isVisible());
    actionBar(window)->setFocus();
    edit->forceActiveFocus();
    QMetaObject::invokeMethod(edit, "selectAll");
    QTest::keyClick(actionBar(window), Qt::Key_End);
    QTest::keyClick(actionBar(window), Qt::Key_2);
    QCOMPARE(controller->apiCalls->getPseudoName(501), QStringLiteral("Title2"));
    QTest::keyClick(actionBar(window), Qt::Key_Return);
    QCOMPARE(controller->apiCalls->getPseudoName(501), QStringLiteral("Title2\n"));
    QCOMPARE(gallery.count(), 2);
    QCOMPARE(gallery.last().first().toUInt(), 501u);
}

void TestPlayerWeb::showingTheTitleRenamesNothing_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << QStringLiteral("Title");
    QTest::newRow("no-break space") << QStringLiteral("Demo\u00a0take");
    QTest::newRow("paragraph separator") << QStringLiteral("one\u2029two");
    QTest::newRow("line separator") << QStringLiteral("one\u2028two");
}

void TestPlayerWeb::showingTheTitleRenamesNothing()
{
    QFETCH(QString, title);
    QVERIFY(QSqlQuery(threadDatabase()).exec(QStringLiteral("DELETE FROM files WHERE file_id = 511")));
    QVERIFY(insertCapture(511, QStringLiteral("t.mp4"), title));
    QSignalSpy gallery(controller->uiController.data(), &UIController::updateGallery);
    LogCapture log;
    PlayerWeb *window = open(511);
    QTRY_VERIFY(actionBar(window)->isVisible());
    QCOMPARE(window->barRoot()->property("fileName").toString(), title);
    QCoreApplication::processEvents();
    // The stored title stays as it was, nothing is refreshed, and no rename
    // is reported.
    QCOMPARE(controller->apiCalls->getPseudoName(511), title);
    QCOMPARE(gallery.count(), 0);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[PlayerWeb]: videoNameChanged")), QStringList());
}

void TestPlayerWeb::deleteAsksThenDeletes()
{
    QVERIFY(insertCapture(601, QStringLiteral("d.mp4"), QStringLiteral("<b>doomed</b>")));
    QSignalSpy removed(controller->uiController.data(), &UIController::removeFromGallery);
    QPointer<PlayerWeb> window = open(601);
    QTRY_VERIFY(actionBar(window)->isVisible());
    QString asked;
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [&asked, timer] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = box->text() + QLatin1Char('|') + box->windowTitle()
                    + (box->textFormat() == Qt::PlainText ? QStringLiteral("|plain") : QString());
            timer->stop();
            box->button(QMessageBox::Yes)->click();
        }
    });
    timer->start(20);
    click(window, "deleteButton");
    QCOMPARE(asked, QStringLiteral("You are about to delete <b>doomed</b>, are you sure?|Warning|plain"));
    QTRY_VERIFY(!window);
    QTRY_COMPARE(removed.count(), 1);
    QCOMPARE(removed.first().first().toUInt(), 601u);
    QCOMPARE(controller->apiCalls->getPseudoName(601), QStringLiteral("--"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("d.mp4"))));
    // Another file's deletion later is not announced as this one.
    QVERIFY(insertCapture(602, QStringLiteral("e.mp4"), QStringLiteral("other")));
    controller->apiCalls->invokeDeleteGalleryFiles({602});
    QCOMPARE(removed.count(), 1);
}

void TestPlayerWeb::deleteAnsweredNoKeepsTheFile()
{
    QVERIFY(insertCapture(701, QStringLiteral("k.mp4"), QStringLiteral("kept")));
    QPointer<PlayerWeb> window = open(701);
    QTRY_VERIFY(actionBar(window)->isVisible());
    answerNextQuestion(QMessageBox::No);
    click(window, "deleteButton");
    QTRY_VERIFY(!window);
    QTest::qWait(400);
    QCOMPARE(controller->apiCalls->getPseudoName(701), QStringLiteral("kept"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("k.mp4"))));
}

void TestPlayerWeb::oneWindowPerFile()
{
    auto players = [] {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<PlayerWeb *>(w) && !w->testAttribute(Qt::WA_WState_Hidden) ? 1 : 0;
        return n;
    };
    controller->playerFileId = recording;
    controller->playVideo();
    controller->playVideo();
    QCOMPARE(players(), 1);
    controller->playerFileId = 4242;
    controller->playVideo();
    QCOMPARE(players(), 2);
}

void TestPlayerWeb::pageReachesApiWithoutAccountOperations()
{
    PlayerWeb *window = open(recording);
    QWebEnginePage *page = window->webView()->page();
    QVERIFY(waitForLoad(page));
    // The page keeps its objects to itself: a second channel client reads them.
    evaluate(page, QStringLiteral("window.objs = null; new QWebChannel(qt.webChannelTransport, function (c) {"
                                  " objs = c.objects; }); true"));
    QVERIFY(waitFor(page, QStringLiteral("objs !== null")));
    QCOMPARE(evaluate(page, QStringLiteral("typeof objs.api.invokeGalleryInfoItems")), QVariant("function"));
    // File ids are unsigned 32-bit: compared as numbers, not as an int.
    QCOMPARE(evaluate(page, QStringLiteral("objs.player.readFileId")).toLongLong(), qlonglong(recording));
    for (const char *name : {"invokeGetUserHash", "invokeGetUserSalt", "invokeGetUserName", "invokeApplyNewCredentials",
                             "gotShareLink", "updateUserState", "updateItem"})
        QCOMPARE(evaluate(page, QStringLiteral("typeof objs.api.%1").arg(QLatin1String(name))), QVariant("undefined"));
}

void TestPlayerWeb::openPlayerPicksEditorOrPlayer_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("editor");
    QTest::addColumn<bool>("player");
    QTest::newRow("screenshot to the editor") << 901u << true << true << false;
    QTest::newRow("video to the player") << 902u << true << false << true;
    QTest::newRow("no row") << 903u << false << false << false;
}

void TestPlayerWeb::openPlayerPicksEditorOrPlayer()
{
    QFETCH(uint, id);
    QFETCH(bool, opened);
    QFETCH(bool, editor);
    QFETCH(bool, player);
    QImage shot(30, 20, QImage::Format_RGB32);
    shot.fill(Qt::red);
    QVERIFY(shot.save(dir.filePath(QStringLiteral("shot901.png"))));
    QSqlQuery q(threadDatabase());
    QVERIFY(q.exec(QStringLiteral("INSERT INTO files (file_id, file_name, file_preview, file_created, file_pseudoname) "
                                  "VALUES (901, 'shot901.png', 'shot901.png', 1, 'shot')")));
    QVERIFY(insertCapture(902, QStringLiteral("v902.mp4"), QStringLiteral("video")));
    controller->currentFileId = 55;
    controller->currentFileName = QStringLiteral("recording.mp4");

    QSignalSpy editors(controller->uiController.data(), &UIController::showImageEditorDialogSignal);
    LogCapture log;
    QCOMPARE(controller->apiCalls->invokeOpenPlayer(id), opened);
    QCOMPARE(editors.count(), editor ? 1 : 0);
    if (editor) {
        QCOMPARE(editors.first().at(3).toUInt(), id);
        QVERIFY(log.contains(QStringLiteral("[ApiCalls]: the item  901  very looks like image, so use image editor "
                                            "instead...")));
    }
    QCOMPARE(playerIds(), player ? QList<uint> {id} : QList<uint> {});
    if (player) {
        QCOMPARE(controller->playerFileId, id);
        QCOMPARE(controller->playerFileName, QStringLiteral("v902.mp4"));
    }
    // The recording's file, which the notices act on, is not touched.
    QCOMPARE(controller->currentFileId, 55u);
    QCOMPARE(controller->currentFileName, QStringLiteral("recording.mp4"));
    QSqlQuery(threadDatabase()).exec(QStringLiteral("DELETE FROM files WHERE file_id IN (901, 902)"));
}

// A recording's upload notice is shown, then the user plays another video
// from the gallery and presses the notice: the recording is the one shared.
void TestPlayerWeb::recordingNoticeKeepsItsFile()
{
    QVERIFY(insertCapture(811, QStringLiteral("notice.mp4"), QStringLiteral("just recorded")));
    settings()->writeSetting(QStringLiteral("is_authenticated_user"), true);
    controller->currentFileId = 811;
    controller->showPopup(Common::MsgCloud, QStringLiteral("Uploading file notice.mp4 is started..."));
    QVERIFY(controller->apiCalls->invokeOpenPlayer(recording));
    QCOMPARE(playerIds(), QList<uint> {recording});

    LogCapture log;
    controller->bottomPopupLeftClicked(Common::MsgCloud);
    settings()->writeSetting(QStringLiteral("is_authenticated_user"), false);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[ApiCalls]: invokeGetUploadUrl...")),
             QStringList {QStringLiteral("[ApiCalls]: invokeGetUploadUrl... 811")});
    QCOMPARE(toUpload(811), QStringLiteral("true"));
    QCOMPARE(toUpload(recording), QStringLiteral("false"));
    QSqlQuery(threadDatabase()).exec(QStringLiteral("DELETE FROM files WHERE file_id = 811"));
}

void TestPlayerWeb::shareFromTheBar_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("toupload");
    QTest::newRow("signed out: the sign-up page") << false << false << "[AC]: signUp" << "false";
    QTest::newRow("not uploaded: queued for upload")
        << true << false << "[ApiCalls]: share clicked, adding to queue... 821" << "true";
    QTest::newRow("uploaded: its link is asked for") << true << true << "[ApiCalls]: invokeGetUploadUrl... 821"
                                                     << "false";
}

void TestPlayerWeb::shareFromTheBar()
{
    QFETCH(bool, authenticated);
    QFETCH(bool, uploaded);
    QFETCH(QString, line);
    QFETCH(QString, toupload);
    QVERIFY(insertCapture(821, QStringLiteral("share.mp4"), QStringLiteral("share me"), uploaded));
    settings()->writeSetting(QStringLiteral("is_authenticated_user"), authenticated);
    QSignalSpy signUp(controller->uiController.data(), &UIController::showCredentialsDialog);
    QPointer<PlayerWeb> window = open(821);
    QTRY_VERIFY(actionBar(window)->isVisible());
    LogCapture log;
    click(window, "copyShareableLinkButton");
    QTRY_VERIFY(!window);
    settings()->writeSetting(QStringLiteral("is_authenticated_user"), false);
    QVERIFY2(log.contains(line), qPrintable(log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(signUp.count(), authenticated ? 0 : 1);
    QCOMPARE(toUpload(821), toupload);
    QSqlQuery(threadDatabase()).exec(QStringLiteral("DELETE FROM files WHERE file_id = 821"));
}

void TestPlayerWeb::saveFromTheBar()
{
    const QString target = dir.filePath(QStringLiteral("saved copy"));
    ModalResponder dialogs;
    dialogs.answerFile(target);
    QPointer<PlayerWeb> window = open(recording);
    QTRY_VERIFY(actionBar(window)->isVisible());
    click(window, "saveToYourComputerButton");
    // The window goes at once; the save asks afterwards.
    QTRY_VERIFY(!window);
    QVERIFY(dialogs.waitForCount(1, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target + QStringLiteral(".mp4")).size() > 0, 30000);
    QCOMPARE(controller->apiCalls->getSavePath(recording), target + QStringLiteral(".mp4"));
    QCOMPARE(controller->apiCalls->getSavePath(0), target + QStringLiteral(".mp4"));
    QVERIFY(QFile::exists(dir.filePath(recordingName)));
}

void TestPlayerWeb::fullScreenAndItsNotice_data()
{
    QTest::addColumn<bool>("composited");
    QTest::newRow("with a compositing manager") << true;
    QTest::newRow("without a compositing manager") << false;
}

void TestPlayerWeb::fullScreenAndItsNotice()
{
    QFETCH(bool, composited);
    controller->uiController->setDwmIsCompositionEnabled(composited);
    PlayerWeb *window = open(recording);
    QVERIFY(activate(window));
    const QRect normal = window->geometry();
    auto *notice = window->barRoot()->findChild<QQuickWindow *>(QStringLiteral("fullScreenNotification"));
    QVERIFY(notice);
    auto *noticeRect = notice->findChild<QQuickItem *>(QStringLiteral("notifRect"));
    QVERIFY(noticeRect);
    auto *hideTimer = notice->findChild<QObject *>(QStringLiteral("hideTimer"));
    QVERIFY(hideTimer);

    // Esc in normal mode changes nothing.
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->inFullScreen());
    QCOMPARE(window->geometry(), normal);

    // The player's own full-screen button puts the whole window in full screen.
    QVERIFY(startPlaying(window));
    qreal lowest = 1.0;
    QElapsedTimer shown;
    qint64 fadeStarted = -1;
    const QMetaObject::Connection fading = connect(noticeRect, &QQuickItem::opacityChanged, this, [&] {
        if (noticeRect->opacity() < 1.0 && fadeStarted < 0)
            fadeStarted = shown.elapsed();
        lowest = qMin(lowest, noticeRect->opacity());
    });
    // Started before the notice shows: the fade's start is not measured early.
    shown.start();
    QVERIFY(pressFullScreenButton(window));
    QTRY_VERIFY_WITH_TIMEOUT(window->inFullScreen(), 10000);
    QVERIFY(window->windowState() & Qt::WindowFullScreen);
    QTRY_COMPARE(window->webView()->geometry(), window->rect());
    // The page alone: the bars and the frame are gone.
    QCOMPARE(WindowViews::shown(window), QList<QQuickWidget *>());
    QVERIFY(notice->isVisible());
    QCOMPARE(noticeRect->opacity(), 1.0);
    QCOMPARE(hideTimer->property("interval").toInt(), 3000);
    QVERIFY(hideTimer->property("running").toBool());

    // With composition the notice's corners are transparent. Without it the
    // window is drawn opaque: it is cut to its rounded box, or its corners
    // would show black.
    const QRect box(QPoint(0, 0), notice->size());
    if (composited) {
        QVERIFY(notice->mask().isEmpty());
    } else {
        const QRegion shape = notice->mask();
        QVERIFY(shape.contains(box.center()));
        QVERIFY(shape.contains(QPoint(box.center().x(), 0)));
        QVERIFY(shape.contains(QPoint(0, box.center().y())));
        for (const QPoint &corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            QVERIFY2(!shape.contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    }

    // Shown for 3 s, then faded out over 2 s and gone with its opacity
    // restored. Without composition a fading box would only darken to black
    // on the screen: it stays drawn whole until it goes. (The fade's own
    // time follows the frames drawn, which may run ahead of the clock here.)
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 10000);
    const qint64 gone = shown.elapsed();
    QVERIFY2(gone >= 3900, qPrintable(QString::number(gone)));
    disconnect(fading);
    if (composited) {
        QVERIFY2(fadeStarted >= 2900, qPrintable(QString::number(fadeStarted)));
        QVERIFY(lowest < 0.5);
    } else {
        QCOMPARE(lowest, 1.0);
    }
    QCOMPARE(noticeRect->opacity(), 1.0);
    QVERIFY(window->inFullScreen());

    // Shown again and left with Esc: the notice goes at once, the window
    // returns to where it was.
    QVERIFY(QMetaObject::invokeMethod(window->barRoot(), "showFullScreenNotification"));
    QVERIFY(notice->isVisible());
    QVERIFY(activate(window));
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!notice->isVisible());
    QVERIFY(!hideTimer->property("running").toBool());
    QVERIFY(!window->inFullScreen());
    QTRY_COMPARE(window->geometry(), normal);
    QTRY_COMPARE(window->webView()->geometry(), QRect(1, 35, normal.width() - 2, normal.height() - 35 - 49));
    QCOMPARE(WindowViews::shown(window).size(), 4);
    QCOMPARE(WindowViews::tiling(window, window->webView()), QString());
}

void TestPlayerWeb::pageLeavesFullScreenWithTheWindow_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Esc on the window") << "esc";
    QTest::newRow("Esc on the notice") << "notice";
    QTest::newRow("the player's own button") << "button";
    QTest::newRow("the window manager") << "manager";
}

// However the window leaves full screen, the page's player leaves it too:
// its button offers to enter again, and one click does.
void TestPlayerWeb::pageLeavesFullScreenWithTheWindow()
{
    QFETCH(QString, way);
    PlayerWeb *window = open(recording);
    QVERIFY(activate(window));
    QVERIFY(startPlaying(window));
    QWebEnginePage *page = window->webView()->page();
    // The frame's document in full screen, and the player's button in its
    // "leave" form.
    const QString pageInFullScreen =
        QStringLiteral("(playerIframe.contentDocument.fullscreenElement !== null || document.fullscreenElement !== null)");
    const QString buttonLeaves = QStringLiteral(
        "playerIframe.contentDocument.querySelector('.video-js').classList.contains('vjs-fullscreen')");

    QVERIFY(pressFullScreenButton(window));
    QTRY_VERIFY_WITH_TIMEOUT(window->inFullScreen(), 10000);
    QVERIFY(waitFor(page, pageInFullScreen + QStringLiteral(" && ") + buttonLeaves));

    if (way == QLatin1String("esc")) {
        QVERIFY(activate(window));
        QTest::keyClick(window, Qt::Key_Escape);
    } else if (way == QLatin1String("notice")) {
        QVERIFY(QMetaObject::invokeMethod(window->barRoot(), "escClicked"));
    } else if (way == QLatin1String("button")) {
        QVERIFY(pressFullScreenButton(window));
    } else {
        // What a window manager does: it takes the full-screen state off the
        // window's property, once it had set it.
        const QString id = QString::number(window->winId());
        QCOMPARE(QProcess::execute(QStringLiteral("xprop"), {"-id", id, "-f", "_NET_WM_STATE", "32a", "-set",
                                                              "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"}),
                 0);
        QTest::qWait(500);
        QVERIFY(window->inFullScreen());
        QCOMPARE(QProcess::execute(QStringLiteral("xprop"), {"-id", id, "-f", "_NET_WM_STATE", "32a", "-set",
                                                              "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"}),
                 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window->inFullScreen(), 10000);
    QVERIFY2(waitFor(page, QStringLiteral("!") + pageInFullScreen + QStringLiteral(" && !") + buttonLeaves, 10000),
             "the page stays in full screen");

    QVERIFY(pressFullScreenButton(window));
    QTRY_VERIFY_WITH_TIMEOUT(window->inFullScreen(), 10000);
    QVERIFY(waitFor(page, pageInFullScreen + QStringLiteral(" && ") + buttonLeaves));
}

void TestPlayerWeb::idleWindowReportsNoActivity_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("left alone") << QString();
    QTest::newRow("covered and uncovered by another window") << "cover";
    QTest::newRow("moved and resized by the program") << "geometry";
    QTest::newRow("hidden and shown again") << "hide";
    QTest::newRow("sent input by the program") << "synthetic";
}

// The user's activity restarts the controller's update timer; an idle
// player, its poster's play button pulsing and the user's pointer resting on
// it, writes no activity line, also while the window system tells it what
// other windows and the program do to it, and while the program passes it
// input of its own making. The user's pointer and keys still write one
// afterwards.
void TestPlayerWeb::idleWindowReportsNoActivity()
{
    QFETCH(QString, meanwhile);
    LogCapture log;
    controller->playerFileId = recording;
    controller->playVideo();
    PlayerWeb *window = openedPlayer(recording);
    QVERIFY(window);
    QWebEnginePage *page = window->webView()->page();
    QVERIFY(waitForLoad(page));
    QVERIFY(waitFor(page, QStringLiteral("playerIframe.contentDocument && playerIframe.contentDocument"
                                         ".querySelector('.vjs-pulsing .vjs-big-play-button') !== null")));
    // The user moves the pointer onto the page and leaves it there.
    const QString line = QStringLiteral("[AC]: activityTrackerReset");
    qsizetype seen = log.linesStartingWith(line).size();
    QVERIFY(WindowChurn::movePointer(window, window->webView()->mapToGlobal(window->webView()->rect().center())));
    QTRY_VERIFY(log.linesStartingWith(line).size() > seen);
    QTest::qWait(1000);
    seen = log.linesStartingWith(line).size();
    if (meanwhile.isEmpty()) {
        QTest::qWait(4000);
    } else {
        const QString missed = WindowChurn::disturb(window, meanwhile);
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
    }
    QCOMPARE(log.linesStartingWith(line).size(), seen);

    // A pointer moved over the page, a key typed: the user's work.
    QWindow *native = window->windowHandle();
    const QPoint page_ = window->webView()->geometry().center();
    QTest::mouseMove(native, page_);
    QTest::mouseMove(native, page_ + QPoint(5, 0));
    QTRY_VERIFY(log.linesStartingWith(line).size() > seen);
    seen = log.linesStartingWith(line).size();
    QTest::keyClick(native, Qt::Key_Shift);
    QTRY_VERIFY(log.linesStartingWith(line).size() > seen);
}

void TestPlayerWeb::activityIsTheUsersInput_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("onPage");
    QTest::newRow("pointer moved over the page") << "move" << true;
    QTest::newRow("click on the page") << "click" << true;
    QTest::newRow("key typed into the page") << "key" << true;
    QTest::newRow("pointer moved over the title bar") << "move" << false;
    QTest::newRow("click on the action bar's title") << "click" << false;
    QTest::newRow("the window comes into focus") << "focus" << true;
}

// The user's input reaches the window's native window, the page's included
// (the web engine's own widgets take it, not the window widget).
void TestPlayerWeb::activityIsTheUsersInput()
{
    QFETCH(QString, input);
    QFETCH(bool, onPage);
    PlayerWeb *window = open(recording);
    QWebEnginePage *page = window->webView()->page();
    QVERIFY(waitForLoad(page));
    QVERIFY(waitFor(page, QStringLiteral("playerIframe.contentDocument && "
                                         "playerIframe.contentDocument.querySelector('.vjs-big-play-button') !== null")));
    QWidget other;
    other.setGeometry(0, 0, 200, 100);
    other.show();
    if (input == QLatin1String("focus")) {
        QVERIFY(activate(&other));
    } else {
        QVERIFY(activate(window));
        if (onPage)
            window->webView()->setFocus();
    }
    QTest::qWait(300);
    QSignalSpy activity(window, &PlayerWeb::activityMade);
    QTest::qWait(500);
    QCOMPARE(activity.count(), 0);

    QWindow *native = window->windowHandle();
    const QPoint at = onPage ? window->webView()->geometry().center() : QPoint(200, 15);
    const QPoint title(window->width() - 60, window->height() - 25);
    if (input == QLatin1String("move")) {
        QTest::mouseMove(native, at);
        QTest::mouseMove(native, at + QPoint(5, 2));
    } else if (input == QLatin1String("click")) {
        QTest::mouseClick(native, Qt::LeftButton, {}, onPage ? at : title);
    } else if (input == QLatin1String("key")) {
        QTest::keyClick(native, Qt::Key_Space);
    } else {
        QVERIFY(activate(window));
    }
    QTRY_VERIFY(activity.count() > 0);
}

void TestPlayerWeb::toolTipsFollowThePointerAcrossButtons_data()
{
    QTest::addColumn<bool>("composited");
    QTest::newRow("without a compositing manager") << false;
    QTest::newRow("with a compositing manager") << true;
}

void TestPlayerWeb::toolTipsFollowThePointerAcrossButtons()
{
    QFETCH(bool, composited);
    controller->uiController->setDwmIsCompositionEnabled(composited);
    PlayerWeb *window = open(recording);
    QTRY_VERIFY(actionBar(window)->isVisible());
    auto *tip = window->barRoot()->findChild<QQuickWindow *>(QStringLiteral("helpToolTipByScreen"));
    QVERIFY(tip);
    auto *text = tip->findChild<QQuickItem *>(QStringLiteral("toolTipText"));
    QVERIFY(text);
    auto centre = [&](const char *name) {
        auto *item = window->actionBarRoot()->findChild<QQuickItem *>(QLatin1String(name));
        return item ? item->mapToScene(QPointF(item->width() - 20, item->height() / 2)).toPoint() : QPoint();
    };
    // From outside onto the share button, then sliding across the other two:
    // each button shows its own tip above itself.
    QTest::mouseMove(actionBar(window), actionBar(window)->mapFrom(window, window->rect().center()));
    const QList<QPair<const char *, QString>> buttons = {
        {"copyShareableLinkButton", QStringLiteral("Copy shareable link to clipboard")},
        {"saveToYourComputerButton", QStringLiteral("Save to your computer")},
        {"deleteButton", QStringLiteral("Delete this video")},
    };
    for (const auto &[name, label] : buttons) {
        const QPoint at = centre(name);
        QTest::mouseMove(actionBar(window), at);
        QTRY_VERIFY2_WITH_TIMEOUT(tip->isVisible() && text->property("text").toString() == label,
                                  qPrintable(QStringLiteral("%1: visible %2, text %3")
                                                 .arg(QLatin1String(name))
                                                 .arg(tip->isVisible())
                                                 .arg(text->property("text").toString())),
                                  2500);
        const QPoint global = actionBar(window)->mapToGlobal(at);
        QVERIFY(tip->geometry().bottom() < global.y());
        QVERIFY(qAbs(tip->geometry().center().x() - global.x()) < 40);
    }

    // Without a compositing manager the tip is cut to its body and pointer:
    // the corners beside the pointer are outside, the pointer's tip inside.
    // With one, the window is whole and transparent where nothing is drawn.
    auto shapeFitsTheSize = [&] {
        const QRegion mask = tip->mask();
        QVERIFY(!mask.isEmpty());
        const QRect r(QPoint(0, 0), tip->size());
        QVERIFY2(mask.boundingRect().right() <= r.right() && mask.boundingRect().right() >= r.right() - 2,
                 qPrintable(QStringLiteral("shape %1 wide, window %2").arg(mask.boundingRect().right() + 1).arg(r.width())));
        QVERIFY(mask.contains(QPoint(r.width() / 2, r.height() / 3)));
        QVERIFY(mask.contains(QPoint(r.width() - 4, r.height() / 3)));
        QVERIFY(mask.contains(QPoint(r.width() / 2, r.height() - 4)));
        QVERIFY(!mask.contains(QPoint(1, r.height() - 2)));
        QVERIFY(!mask.contains(QPoint(r.width() - 2, r.height() - 2)));
        QVERIFY(!mask.contains(QPoint(0, 0)));
    };
    if (composited) {
        QVERIFY(tip->mask().isEmpty());
    } else {
        shapeFitsTheSize();
        if (QTest::currentTestFailed())
            return;
        // A new text on the shown tip: its shape follows the new size at
        // once, not only when the window system has confirmed the size.
        for (const QString &label : {QStringLiteral("A much longer text than any button's tip has"),
                                     QStringLiteral("Short")}) {
            const int before = tip->width();
            const QPoint g = tip->geometry().center();
            QVERIFY(QMetaObject::invokeMethod(tip, "showToolTip", Q_ARG(QVariant, label), Q_ARG(QVariant, g.x()),
                                              Q_ARG(QVariant, g.y()), Q_ARG(QVariant, 50), Q_ARG(QVariant, 49)));
            QVERIFY(tip->isVisible());
            QVERIFY(tip->width() != before);
            shapeFitsTheSize();
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Leaving the buttons hides the tip.
    QTest::mouseMove(actionBar(window), actionBar(window)->mapFrom(window, window->rect().center()));
    QTRY_VERIFY(!tip->isVisible());
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPlayerWeb t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_playerweb.moc"
