// The gallery window over its local page in a real QtWebEngine view: the
// bridge the page reaches, captures added, renamed and deleted reaching the
// page through its functions, the view kept on its own page, and the window's
// header, placement and life cycle.
#include "controller/appcontroller.h"
#include "core/database.h"
#include "core/settingsmanager.h"
#include "gallery/apicalls.h"
#include "gallery/galleryweb.h"
#include "tests/fixtures/logcapture.h"
#include "tests/fixtures/outsidebrowser.h"
#include "tests/web/harness/webharness.h"
#include "tests/web/harness/windowchurn.h"
#include "tests/web/harness/windowviews.h"
#include "ui/uicontroller.h"
#include "updater/fvupdater.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>

#include <functional>

using namespace WebHarness;

namespace {

SettingsManager *settings() { return SettingsManager::instance(); }

bool insertCapture(uint id, const QString &title)
{
    QSqlQuery q(threadDatabase());
    q.prepare(QStringLiteral("INSERT INTO files (file_id, file_name, file_preview, file_created, file_pseudoname, "
                             "file_uploaded) VALUES (?, ?, ?, ?, ?, 'false')"));
    q.addBindValue(qlonglong(id));
    q.addBindValue(QStringLiteral("%1.png").arg(id));
    q.addBindValue(QStringLiteral("%1.png").arg(id));
    q.addBindValue(qlonglong(1700000000 + id));
    q.addBindValue(title);
    return q.exec();
}

// Page functions the application calls, replaced by recorders.
const char *const kRecorders = R"(
window.calls = [];
callbackUpdateFileId = function (id) { calls.push(["update", id]); };
callbackRemoveFileId = function (id) { calls.push(["remove", id]); };
callbackUploadedFileId = function (id) { calls.push(["uploaded", id]); };
callbackRefreshGallery = function () { calls.push(["refresh"]); };
true)";

} // namespace

class TestGalleryWeb : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    AppController *controller = nullptr;

    // Opens the window the way the tray's Gallery entry does and waits for
    // its page and bridge.
    GalleryWeb *openGallery()
    {
        controller->uiController->showGallery();
        GalleryWeb *window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *g = qobject_cast<GalleryWeb *>(w); g && g->isVisible())
                window = g;
        if (!window || !waitForLoad(window->webView()->page())
            || !waitFor(window->webView()->page(), QStringLiteral("api !== null")))
            return nullptr;
        return window;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void geometry();
    void viewsLieAroundThePage_data();
    void viewsLieAroundThePage();
    void pageReachesApiWithoutAccountOperations();
    void capturesReachThePage();
    void viewStaysOnItsPage();
    void headerDragsAndCloses();
    void activityIsTheUsersInput_data();
    void activityIsTheUsersInput();
    void recordingListedRenamedAndDeleted();
};

void TestGalleryWeb::initTestCase()
{
    FvUpdater::init(settings(), settings());
    QVERIFY(OutsideBrowser::install());
    QVERIFY(dir.isValid());
    QVERIFY(openCatalogue(dir.path()));
    settings()->writeSetting(QStringLiteral("files_path"), dir.path());
    QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/galleryweb.html")),
             "the pages are copied next to the tests");
}

void TestGalleryWeb::init()
{
    // The controller closes the catalogue when it goes.
    QVERIFY(openCatalogue(dir.path()));
    QSqlQuery(threadDatabase()).exec(QStringLiteral("DELETE FROM files"));
    controller = new AppController;
    controller->uiController.reset(new UIController(controller, nullptr));
    controller->apiCalls = new ApiCalls(settings(), settings(), controller, nullptr);
}

void TestGalleryWeb::cleanup()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<GalleryWeb *>(w))
            delete w;
    controller->uiController.reset();
    delete controller;
}

void TestGalleryWeb::geometry()
{
    QCOMPARE(GalleryWeb::initialGeometry(QRect(0, 0, 1920, 1040)), QRect(435, 220, 1050, 600));
    // The available area's origin is not added.
    QCOMPARE(GalleryWeb::initialGeometry(QRect(100, 30, 1920, 1040)), QRect(435, 220, 1050, 600));
    QCOMPARE(GalleryWeb::pageCall("callbackUpdateFileId", 7), QStringLiteral("callbackUpdateFileId(7); null "));

    GalleryWeb *window = openGallery();
    QVERIFY(window);
    window->resize(1000, 600);
    QTRY_COMPARE(window->webView()->geometry(), QRect(1, 35, 998, 555));
}

void TestGalleryWeb::viewsLieAroundThePage_data()
{
    QTest::addColumn<bool>("composited");
    QTest::newRow("without a compositing manager") << false;
    QTest::newRow("with a compositing manager") << true;
}

// The header and the window's frame lie around the page, never under it,
// also after a resize; each shows its own part of the frame.
void TestGalleryWeb::viewsLieAroundThePage()
{
    QFETCH(bool, composited);
    controller->uiController->setDwmIsCompositionEnabled(composited);
    GalleryWeb *window = openGallery();
    QVERIFY(window);
    QCOMPARE(window->webView()->geometry(), QRect(1, 35, 1048, 555));
    QCOMPARE(WindowViews::tiling(window, window->webView()), QString());

    const QColor outline(0x51, 0x00, 0xA4);
    const QList<QQuickWidget *> views = WindowViews::shown(window);
    QCOMPARE(views.size(), 4);
    QQuickWidget *bottom = nullptr;
    for (QQuickWidget *view : views) {
        if (view->rootObject() == window->headerRoot()) {
            QCOMPARE(view->geometry(), QRect(0, 0, 1050, 35));
            QVERIFY(WindowViews::near(WindowViews::drawn(view, QPoint(525, 34)), outline));
        } else if (view->width() == 1) {
            const QColor side = WindowViews::drawn(view, QPoint(0, view->height() / 2));
            QVERIFY2(WindowViews::near(side, outline), qPrintable(side.name(QColor::HexArgb)));
        } else {
            bottom = view;
        }
    }
    // The bottom edge: white below the page, outlined at the window's
    // bottom, its corners rounded.
    QVERIFY(bottom);
    QCOMPARE(bottom->geometry(), QRect(0, 590, 1050, 10));
    QVERIFY(WindowViews::near(WindowViews::drawn(bottom, QPoint(525, 0)), Qt::white));
    QVERIFY(WindowViews::near(WindowViews::drawn(bottom, QPoint(525, 9)), outline));
    QCOMPARE(WindowViews::drawn(bottom, QPoint(0, 9)).alpha(), 0);
    QCOMPARE(WindowViews::drawn(bottom, QPoint(1049, 9)).alpha(), 0);

    window->resize(800, 500);
    QTRY_COMPARE(window->webView()->geometry(), QRect(1, 35, 798, 455));
    QCOMPARE(WindowViews::tiling(window, window->webView()), QString());
    QVERIFY(WindowViews::near(WindowViews::drawn(bottom, QPoint(400, 0)), Qt::white));
}

void TestGalleryWeb::pageReachesApiWithoutAccountOperations()
{
    QVERIFY(insertCapture(1, QStringLiteral("one")));
    QVERIFY(insertCapture(2, QStringLiteral("two")));
    GalleryWeb *window = openGallery();
    QVERIFY(window);
    QWebEnginePage *page = window->webView()->page();
    QCOMPARE(evaluate(page, QStringLiteral("typeof api.invokeGalleryInfoSearch")), QVariant("function"));
    QCOMPARE(evaluate(page, QStringLiteral("typeof api.invokeDeleteGalleryFiles")), QVariant("function"));
    for (const char *name : {"invokeGetUserHash", "invokeGetUserSalt", "invokeGetUserName", "invokeApplyNewCredentials",
                             "gotShareLink", "updateUserState", "updateItem"})
        QCOMPARE(evaluate(page, QStringLiteral("typeof api.%1").arg(QLatin1String(name))), QVariant("undefined"));
    QCOMPARE(evaluate(page, QStringLiteral("api.readFilesPathStringValue")), QVariant(dir.path()));

    // A call with arguments left out, answered through its callback.
    evaluate(page, QStringLiteral("window.answer = null; api.invokeGalleryInfoSearchCount(function (n) { answer = n; });"
                                  " true"));
    QCOMPARE(waitForValue(page, QStringLiteral("answer"), 2), QVariant(2));
    evaluate(page, QStringLiteral("window.rows = null; api.invokeGalleryInfoSearchLimit(0, false, 1, 0);"
                                  " api.invokeGalleryInfoSearch(function (r) { rows = JSON.parse(r); }); true"));
    QCOMPARE(waitForValue(page, QStringLiteral("rows && rows.length === 1 && rows[0].file_pseudoname"), "one"),
             QVariant("one"));
}

void TestGalleryWeb::capturesReachThePage()
{
    GalleryWeb *window = openGallery();
    QVERIFY(window);
    QWebEnginePage *page = window->webView()->page();
    QCOMPARE(evaluate(page, QLatin1String(kRecorders)), QVariant(true));
    UIController *ui = controller->uiController.data();

    LogCapture log;
    // Added (a recording or screenshot was catalogued), renamed, deleted.
    QVERIFY(insertCapture(7, QStringLiteral("seven")));
    emit ui->updateGallery(7);
    controller->apiCalls->invokeUpdatePseudoName(7, QStringLiteral("renamed"));
    controller->apiCalls->updateItem(7);
    controller->deleteFile(0, 7, QStringLiteral("renamed"));
    emit ui->refreshGallery();
    QCOMPARE(waitForValue(page, QStringLiteral("JSON.stringify(calls)"),
                          QStringLiteral("[[\"update\",7],[\"update\",7],[\"remove\",7],[\"refresh\"]]")),
             QVariant(QStringLiteral("[[\"update\",7],[\"update\",7],[\"remove\",7],[\"refresh\"]]")));
    QCOMPARE(controller->apiCalls->getPseudoName(7), QStringLiteral("--"));
    QVERIFY(log.contains(QStringLiteral("[PW]: updateGallery for  7")));
    QVERIFY(log.contains(QStringLiteral("[PW]: removeItem for  7")));
    QTRY_VERIFY(log.contains(QStringLiteral("[PW]: JavaScript result for file_id 7 : QVariant(Invalid)")));
}

void TestGalleryWeb::viewStaysOnItsPage()
{
    GalleryWeb *window = openGallery();
    QVERIFY(window);
    QWebEnginePage *page = window->webView()->page();
    const QString home = page->url().toString();
    QVERIFY(home.endsWith(QStringLiteral("/galleryweb.html")));
    evaluate(page, QStringLiteral("window.marker = 42; true"));

    // A clicked web link goes to the outside browser; the view stays.
    evaluate(page, QStringLiteral("var a = document.createElement('a'); a.href = 'https://elsewhere.example/page';"
                                  " document.body.appendChild(a); a.click(); true"));
    QTRY_VERIFY_WITH_TIMEOUT(OutsideBrowser::opened().contains(QStringLiteral("https://elsewhere.example/page")), 10000);
    // A page asking for a new window gets none; its web address goes outside too.
    evaluate(page, QStringLiteral("window.opened = window.open('https://popup.example/'); true"));
    QTRY_VERIFY_WITH_TIMEOUT(OutsideBrowser::opened().contains(QStringLiteral("https://popup.example/")), 10000);
    // Navigations by script, to the web or to other local files, are refused.
    evaluate(page, QStringLiteral("location.href = 'https://script.example/'; true"));
    evaluate(page, QStringLiteral("location.href = 'file:///etc/hostname'; true"));
    QTest::qWait(1000);
    QCOMPARE(page->url().toString(), home);
    QCOMPARE(evaluate(page, QStringLiteral("window.marker")), QVariant(42));
    const QWidgetList tops = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(tops.begin(), tops.end(), [](QWidget *w) { return qobject_cast<QWebEngineView *>(w); }), 0);
}

void TestGalleryWeb::headerDragsAndCloses()
{
    UIController *ui = controller->uiController.data();
    ui->showGallery();
    ui->showGallery();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int windows = 0;
    GalleryWeb *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *g = qobject_cast<GalleryWeb *>(w)) {
            ++windows;
            window = g;
        }
    QCOMPARE(windows, 1);
    QObject *root = window->headerRoot();
    QVERIFY(root);
    const QPoint start = window->pos();
    QMetaObject::invokeMethod(root, "headerPressed", Q_ARG(int, 100), Q_ARG(int, 10));
    QMetaObject::invokeMethod(root, "headerMouseXChanged", Q_ARG(int, 140));
    QTRY_COMPARE(window->pos(), start + QPoint(40, 0));

    QSignalSpy closed(window, &GalleryWeb::galleryWebClosed);
    QPointer<GalleryWeb> alive(window);
    QVERIFY(root->findChild<QQuickItem *>(QStringLiteral("closeButton")));
    QMetaObject::invokeMethod(root, "closeClicked");
    QCOMPARE(closed.count(), 1);
    QTRY_VERIFY(!alive);
    // Later changes reach no page: no window takes them up, none is made.
    LogCapture log;
    emit ui->updateGallery(3);
    emit ui->removeFromGallery(3);
    emit ui->refreshGallery();
    QCoreApplication::processEvents();
    QCOMPARE(log.linesStartingWith(QStringLiteral("[PW]:")), QStringList());
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<GalleryWeb *>(w));
}

void TestGalleryWeb::activityIsTheUsersInput_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("left alone") << QString();
    QTest::newRow("covered and uncovered by another window") << "cover";
    QTest::newRow("moved and resized by the program") << "geometry";
    QTest::newRow("hidden and shown again") << "hide";
    QTest::newRow("sent input by the program") << "synthetic";
}

// The user's work in the window restarts the controller's update timer: the
// pointer and keys over the page (which the web engine's own widgets take)
// and over the header. An idle window, the user's pointer resting on it,
// writes no activity line, even while its page animates, while the window
// system tells it what other windows and the program do to it, and while the
// program passes it input of its own making.
void TestGalleryWeb::activityIsTheUsersInput()
{
    QFETCH(QString, meanwhile);
    QVERIFY(insertCapture(1, QStringLiteral("one")));
    QVERIFY(insertCapture(2, QStringLiteral("two")));
    LogCapture log;
    GalleryWeb *window = openGallery();
    QVERIFY(window);
    QVERIFY(waitFor(window->webView()->page(), QStringLiteral("!!document.getElementById('fileItem2')")));
    QVERIFY(activate(window));
    // The page's loading spinner, as while it waits for the catalogue: the
    // page animates while the user does nothing.
    QCOMPARE(evaluate(window->webView()->page(), QStringLiteral("showVeil(); true")), QVariant(true));
    // The user moves the pointer onto the page and leaves it there.
    const QString line = QStringLiteral("[AC]: activityTrackerReset");
    qsizetype seen = log.linesStartingWith(line).size();
    QVERIFY(WindowChurn::movePointer(window, window->webView()->mapToGlobal(window->webView()->rect().center())));
    QTRY_VERIFY(log.linesStartingWith(line).size() > seen);
    seen = WindowChurn::settledCount([&] { return log.linesStartingWith(line).size(); });
    if (meanwhile.isEmpty()) {
        QTest::qWait(4000);
    } else {
        const QString missed = WindowChurn::disturb(window, meanwhile);
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
    }
    QCOMPARE(log.linesStartingWith(line).size(), seen);

    QWindow *native = window->windowHandle();
    const QPoint page = window->webView()->geometry().center();
    const QList<std::function<void()>> inputs = {
        [&] { QTest::mouseMove(native, page); QTest::mouseMove(native, page + QPoint(4, 4)); },
        [&] { QTest::mouseClick(native, Qt::LeftButton, {}, QPoint(page.x(), window->webView()->y() + 3)); },
        [&] { window->webView()->setFocus(); QTest::keyClick(native, Qt::Key_Down); },
        [&] { QTest::mouseMove(native, QPoint(300, 15)); QTest::mouseMove(native, QPoint(310, 15)); },
    };
    for (int i = 0; i < inputs.size(); ++i) {
        inputs.at(i)();
        QTRY_VERIFY2(log.linesStartingWith(line).size() > seen, qPrintable(QString::number(i)));
        seen = log.linesStartingWith(line).size();
    }
}

// The page over the real bridge and catalogue: a recording made by the
// recorder is listed with its preview, renamed from its card and deleted
// through the confirmation, which removes its file.
void TestGalleryWeb::recordingListedRenamedAndDeleted()
{
    QProcess rec;
    rec.setProcessChannelMode(QProcess::MergedChannels);
    rec.start(QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro-rec"),
              {"--seconds", "2", "--rect", "0,0,320,240", "--quality", "0", "--no-sys", "--files", dir.path(),
               "--db", dir.path(), "--name", "gallery clip #1.mp4"});
    QVERIFY(rec.waitForFinished(90000));
    QVERIFY2(rec.exitCode() == 0, rec.readAll().constData());
    QSqlQuery q(threadDatabase());
    QVERIFY(q.exec(QStringLiteral("SELECT file_id, file_name, file_preview, file_duration FROM files")) && q.next());
    const uint id = q.value(0).toUInt();
    const QString video = dir.filePath(q.value(1).toString());
    const QString preview = dir.filePath(q.value(2).toString());
    // What the recorder measured (a loaded machine may record less than asked).
    const int seconds = q.value(3).toInt();
    const QString duration = QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0'))
                                 .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    QVERIFY(QFile::exists(video));
    QVERIFY(QFile::exists(preview));

    GalleryWeb *window = openGallery();
    QVERIFY(window);
    QWebEnginePage *page = window->webView()->page();
    const QString card = QStringLiteral("document.getElementById('fileItem%1')").arg(id);
    // Listed, its preview loaded from the captures' folder (the name has a
    // "#" in it), with the play symbol and the duration of a video.
    QVERIFY(waitFor(page, card + QStringLiteral(" && ") + card + QStringLiteral(".classList.contains('loaded')")));
    QCOMPARE(evaluate(page, card + QStringLiteral(".classList.contains('not-found-image')")), QVariant(false));
    QCOMPARE(evaluate(page, card + QStringLiteral(".querySelector('.preview-image').naturalWidth > 0")), QVariant(true));
    QVERIFY(waitFor(page, card + QStringLiteral(".querySelector('.play-video').naturalWidth > 0")));
    QCOMPARE(evaluate(page, card + QStringLiteral(".querySelector('.duration').textContent")), QVariant(duration));
    QCOMPARE(evaluate(page, QStringLiteral("document.querySelector('#tabs .tab[type=\"1\"] .count').textContent")),
             QVariant("1"));
    // The page's own assets: the icon font and the dialogs' library.
    QVERIFY(waitFor(page, QStringLiteral("Array.from(document.fonts).some(f => f.family.replace(/\"/g, '') === "
                                         "'kwb-icons' && f.status === 'loaded')")));
    QCOMPARE(evaluate(page, QStringLiteral("typeof alertify.confirm")), QVariant("function"));

    // Renamed from the card: the pencil, a new title, the check mark.
    evaluate(page, card + QStringLiteral(".querySelector('.edit-container').click(); ") + card
                       + QStringLiteral(".querySelector('.title-input').value = ' On the road '; ") + card
                       + QStringLiteral(".querySelector('.edit-container').click(); true"));
    QTRY_COMPARE_WITH_TIMEOUT(controller->apiCalls->getPseudoName(id), QStringLiteral("On the road"), 10000);

    // Deleted through the confirmation: the file, its preview and its row go.
    evaluate(page, card + QStringLiteral(".querySelector('.delete-button').click(); true"));
    QVERIFY(waitFor(page, QStringLiteral("!!document.querySelector('.alertify:not(.ajs-hidden) .ajs-ok')")));
    QVERIFY(evaluate(page, QStringLiteral("document.querySelector('.alertify:not(.ajs-hidden) .ajs-content')"
                                          ".textContent")).toString().contains(QStringLiteral("On the road")));
    evaluate(page, QStringLiteral("document.querySelector('.alertify:not(.ajs-hidden) .ajs-ok').click(); true"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(video), 10000);
    QVERIFY(!QFile::exists(preview));
    QCOMPARE(controller->apiCalls->getPseudoName(id), QStringLiteral("--"));
    QVERIFY(waitFor(page, QStringLiteral("!") + card + QStringLiteral(" && !!document.getElementById('no-found')")));
    QCOMPARE(evaluate(page, QStringLiteral("document.querySelector('#tabs .tab[type=\"-1\"] .count').textContent")),
             QVariant("0"));
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestGalleryWeb t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_galleryweb.moc"
