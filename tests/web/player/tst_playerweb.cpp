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
#include "tests/web/harness/webharness.h"
#include "ui/uicontroller.h"
#include "updater/fvupdater.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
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
    QQuickWidget *bar(PlayerWeb *window) { return window->findChild<QQuickWidget *>(); }
    void click(PlayerWeb *window, const char *objectName)
    {
        auto *item = window->barRoot()->findChild<QQuickItem *>(QLatin1String(objectName));
        QVERIFY(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() - 20, item->height() / 2));
        QTest::mouseClick(bar(window), Qt::LeftButton, {}, centre.toPoint());
    }
    bool insertCapture(uint id, const QString &name, const QString &title)
    {
        QSqlQuery q(threadDatabase());
        q.prepare(QStringLiteral("INSERT INTO files (file_id, file_name, file_preview, file_created, file_pseudoname, "
                                 "file_uploaded, file_preview_gif) VALUES (?, ?, ?, 1, ?, 'false', 'false')"));
        q.addBindValue(qlonglong(id));
        q.addBindValue(name);
        q.addBindValue(name + QStringLiteral(".jpg"));
        q.addBindValue(title);
        if (!q.exec())
            return false;
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void geometryAndLayout();
    void playsTheRecordingWithItsPoster();
    void unknownFileShowsNotFound();
    void renamesPerKeystroke();
    void deleteAsksThenDeletes();
    void deleteAnsweredNoKeepsTheFile();
    void oneWindowPerFile();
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
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<PlayerWeb *>(w))
            delete w;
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
    QVERIFY(!evaluate(page, QLatin1String(kFrameVideo) + QStringLiteral(".paused")).toBool());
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
    auto *edit = window->barRoot()->findChild<QQuickItem *>(QStringLiteral("textEdit"));
    QVERIFY(edit);
    QTRY_VERIFY(bar(window)->isVisible());
    bar(window)->setFocus();
    edit->forceActiveFocus();
    QMetaObject::invokeMethod(edit, "selectAll");
    QTest::keyClick(bar(window), Qt::Key_End);
    QTest::keyClick(bar(window), Qt::Key_2);
    QCOMPARE(controller->apiCalls->getPseudoName(501), QStringLiteral("Title2"));
    QTest::keyClick(bar(window), Qt::Key_Return);
    QCOMPARE(controller->apiCalls->getPseudoName(501), QStringLiteral("Title2\n"));
    QCOMPARE(gallery.count(), 2);
    QCOMPARE(gallery.last().first().toUInt(), 501u);
}

void TestPlayerWeb::deleteAsksThenDeletes()
{
    QVERIFY(insertCapture(601, QStringLiteral("d.mp4"), QStringLiteral("<b>doomed</b>")));
    QSignalSpy removed(controller->uiController.data(), &UIController::removeFromGallery);
    QPointer<PlayerWeb> window = open(601);
    QTRY_VERIFY(bar(window)->isVisible());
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
    QTRY_VERIFY(bar(window)->isVisible());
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
    controller->currentFileId = recording;
    controller->playVideo();
    controller->playVideo();
    QCOMPARE(players(), 1);
    controller->currentFileId = 4242;
    controller->playVideo();
    QCOMPARE(players(), 2);
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPlayerWeb t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_playerweb.moc"
