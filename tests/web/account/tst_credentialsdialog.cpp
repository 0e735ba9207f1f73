// The account web window over real account pages: the local cloud service
// serves them over HTTPS, and the web engine trusts its test CA through the
// NSS store of this test's own home. Signing in hands the account to the
// upload queue; pages of other hosts never reach the bridge; pop-ups, new
// tabs, the page's own close request, cookies and the resize grip.
#include "controller/appcontroller.h"
#include "core/database.h"
#include "core/settingsmanager.h"
#include "gallery/apicalls.h"
#include "tests/fixtures/logcapture.h"
#include "tests/fixtures/outsidebrowser.h"
#include "tests/unit/upload/cloudserverprocess.h"
#include "ui/dimensionsbase.h"
#include "ui/uicontroller.h"
#include "updater/fvupdater.h"
#include "upload/uploadqueue.h"

#include <QApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <cstdio>
#include <memory>

namespace {

const QString kToken = QStringLiteral("tok-SECRET-1");
const QString kSalt = QStringLiteral("salt-SECRET-1");
const QString kName = QStringLiteral("alice");
const QString kMachineId = QStringLiteral("{5b0c7e21-aaaa-4bbb-8ccc-0123456789ab}");

SettingsManager *settings() { return SettingsManager::instance(); }

// What a page printed with console.log, as the window logs it.
QStringList pageMessages(const LogCapture &log)
{
    static const QString head = QStringLiteral("Java Script Console Message: *MESSAGE*: ");
    QStringList out;
    for (const QString &line : log.linesStartingWith(head)) {
        const QString rest = line.mid(head.size());
        out << rest.left(rest.lastIndexOf(QStringLiteral(", *LINE_NUMBER*: ")));
    }
    return out;
}

QStringList messagesStartingWith(const LogCapture &log, const QString &prefix)
{
    QStringList out;
    for (const QString &m : pageMessages(log))
        if (m.startsWith(prefix))
            out << m;
    return out;
}

} // namespace

class TestCredentialsDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir profile;
    CloudServerProcess server;
    std::unique_ptr<AppController> controller;
    UploadQueue *queue = nullptr;
    QQuickWindow *dialog = nullptr;
    // The lines of the running test function, printed when it fails.
    std::unique_ptr<LogCapture> capture;

    QString pageUrl(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(server.port()).arg(path);
    }
    QObject *panel() const { return dialog->property("dynamicContent").value<QObject *>(); }
    // The caption the visible panel shows (the window itself has no title).
    QString caption() const
    {
        auto *text = panel()->findChild<QQuickItem *>(QStringLiteral("caption"));
        return text ? text->property("text").toString() : QStringLiteral("<no caption>");
    }
    static QObject *viewOf(QObject *panel) { return panel->property("view").value<QObject *>(); }
    QList<QObject *> subDialogs() const
    {
        QList<QObject *> out;
        for (const QVariant &v : dialog->property("webDialogs").toList())
            out << v.value<QObject *>();
        return out;
    }
    static void run(QObject *view, const QString &script)
    {
        QVERIFY(QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, script)));
    }
    // Opens the account page as the sign-in does and waits until it has the bridge.
    void openAccountPage(LogCapture &log, bool clearCookies = false)
    {
        const int ready = messagesStartingWith(log, QStringLiteral("account page ready:")).size();
        controller->uiController->showCredentials(pageUrl(QStringLiteral("/panel/?t=1")), QStringLiteral("Log-In"),
                                                  clearCookies);
        QTRY_COMPARE_WITH_TIMEOUT(messagesStartingWith(log, QStringLiteral("account page ready:")).size(), ready + 1,
                                  30000);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowIsOpaqueAndFillsMostOfTheScreen();
    void signInHandsTheAccountToTheUploadQueue();
    void pagesOfOtherHostsNeverReachTheBridge();
    void popUpsTabsAndOutsideLinks();
    void pageCloseOnlyHidesTheWindow();
    void signInStartsWithoutCookies();
    void gripResizesAboveTheLeastSize();
};

void TestCredentialsDialog::initTestCase()
{
    QVERIFY(profile.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QCoreApplication::setApplicationName(QStringLiteral("vellaro"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profile.filePath("cfg"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profile.filePath("cfg"));
    QVERIFY(server.start({kToken + ":" + kSalt + ":" + kName}));
    server.trust();

    // The web engine reads its trust from the NSS store under HOME when it
    // starts, which is after this: a home of this test's own with the CA.
    const QString home = profile.filePath(QStringLiteral("home"));
    const QString nssdb = home + QStringLiteral("/.pki/nssdb");
    QVERIFY(QDir().mkpath(nssdb));
    qputenv("HOME", home.toLocal8Bit());
    QCOMPARE(QProcess::execute(QStringLiteral("certutil"), {"-d", "sql:" + nssdb, "-N", "--empty-password"}), 0);
    QCOMPARE(QProcess::execute(QStringLiteral("certutil"), {"-d", "sql:" + nssdb, "-A", "-t", "C,,", "-n",
                                                            "vellaro-test-ca", "-i", server.path("ca.pem")}),
             0);

    {
        QSettings store;
        store.setValue(QStringLiteral("hwid"), kMachineId);
        store.setValue(QStringLiteral("cloud_host"), server.hostSetting());
        store.setValue(QStringLiteral("web_host"), server.hostSetting());
    }
    settings()->writeSetting(QStringLiteral("settings_path"), profile.filePath("data"));
    settings()->writeSetting(QStringLiteral("files_path"), profile.filePath("files"));
    QVERIFY(QDir().mkpath(profile.filePath(QStringLiteral("catalogue"))));
    FvUpdater::init(settings(), settings());
    QVERIFY(OutsideBrowser::install());
}

void TestCredentialsDialog::init()
{
    // The catalogue is opened again for each controller, which closes it.
    QVERIFY(openCatalogue(profile.filePath(QStringLiteral("catalogue"))));
    capture = std::make_unique<LogCapture>();
    server.reset();
    OutsideBrowser::clear();
    for (const char *key : {"login", "password", "salt"})
        settings()->writeSetting(QLatin1String(key), QString());

    // The controller as runTasks leaves it, without the recorder: the queue,
    // the web bridge and the UI controller, whose engine holds the window.
    controller = std::make_unique<AppController>();
    AppController &c = *controller;
    queue = UploadQueue::instance();
    queue->setParent(&c);
    queue->init(settings(), settings());
    queue->is_running = 0;
    c.uploader = queue;
    c.apiCalls = new ApiCalls(settings(), settings(), &c, queue);
    c.uiController.reset(new UIController(&c, nullptr));
    c.tickTimer->setSingleShot(true);
    connect(queue, &UploadQueue::uploadFinished, &c, &AppController::uploadFinished);
    queue->setUserCredentials(QString(), QString(), QString());

    QQmlComponent component(c.uiController->engine.data(),
                            QUrl(QStringLiteral("qrc:/qml/Modules/CredentialsDialog/CredentialsDialog.qml")));
    dialog = qobject_cast<QQuickWindow *>(component.create());
    QVERIFY2(dialog, qPrintable(component.errorString()));
    // The wiring main.qml gives the window.
    UIController *ui = c.uiController.data();
    QQuickWindow *d = dialog;
    connect(ui, &UIController::showCredentialsDialog, d, [d](QString url, QString title) {
        QMetaObject::invokeMethod(d, "showDialog", Q_ARG(QVariant, url), Q_ARG(QVariant, title));
    });
    connect(ui, &UIController::activateCredentialsDialog, d, [d] { QMetaObject::invokeMethod(d, "activateDialog"); });
    connect(ui, &UIController::closeCredentialsDialog, d, [d] { QMetaObject::invokeMethod(d, "hideDialog"); });
}

void TestCredentialsDialog::cleanup()
{
    delete dialog;
    dialog = nullptr;
    controller.reset();
    queue->is_running = 0;
    queue->serviceTimer->stop();
    queue->uploadTimer->stop();
    const QStringList lines = capture->lines();
    capture.reset();
    if (QTest::currentTestFailed())
        for (const QString &line : lines)
            std::fprintf(stderr, "  log: %s\n", qPrintable(line));
}

void TestCredentialsDialog::windowIsOpaqueAndFillsMostOfTheScreen()
{
    LogCapture &log = *capture;
    // Nine tenths of the primary screen's available area, from creation on.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize expected(qRound(available.width() * 0.9), qRound(available.height() * 0.9));
    QCOMPARE(dialog->size(), expected);
    openAccountPage(log);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->size(), expected);
    QVERIFY(log.contains(QStringLiteral("[WebEngine]: destroyAllSubDialogs() 0")));

    // Opaque, unmasked and untitled: the web view's drop-down lists need an
    // opaque parent, and the window must show whole without composition.
    QCOMPARE(dialog->color().alpha(), 255);
    QVERIFY(dialog->mask().isEmpty());
    QCOMPARE(dialog->title(), QString());

    // The purple band is the header row only: the page covers the rest of the
    // header. Counted down the middle of the caption's left gap.
    const QImage shot = dialog->grabWindow();
    QVERIFY(!shot.isNull());
    auto *logo = panel()->findChild<QQuickItem *>(QStringLiteral("logo"));
    QVERIFY(logo);
    const int column = int(logo->mapToScene(QPointF(0, 0)).x()) - 2;
    QVERIFY(column > 0);
    int purple = 0;
    for (int y = 0; y < shot.height() / 4; ++y)
        purple += shot.pixelColor(column, y) == QColor("#5100A4") ? 1 : 0;
    QCOMPARE(purple, DimensionsBase().y(90));
    QCOMPARE(shot.pixelColor(column, DimensionsBase().y(90)), QColor(Qt::white));
    // The logo stands 45 units in; the close button is the kit's button.
    QCOMPARE(int(logo->mapToScene(QPointF(0, 0)).x()), DimensionsBase().x(45));
    auto *close = panel()->findChild<QQuickItem *>(QStringLiteral("closeButton"));
    QVERIFY(close);
    QVERIFY(QByteArray(close->metaObject()->className()).startsWith("ButtonBase"));
}

void TestCredentialsDialog::signInHandsTheAccountToTheUploadQueue()
{
    LogCapture &log = *capture;
    QSignalSpy writes(settings(), &SettingsManager::settingChanged);
    controller->logIn();
    QVERIFY(dialog->isVisible());
    QCOMPARE(caption(), QStringLiteral("Log-In"));
    // Centred on the primary screen's available area, without its origin.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(dialog->x(), (available.width() - dialog->width()) / 2);
    QCOMPARE(dialog->y(), (available.height() - dialog->height()) / 2);

    // The page reads the machine id and version; no account was ever handed over.
    QTRY_COMPARE_WITH_TIMEOUT(messagesStartingWith(log, "account page ready:"),
                              QStringList("account page ready: machine=" + kMachineId
                                          + " version=5.0.31 user= token=empty salt=empty cookie="),
                              30000);
    QPointer<QObject> signedInPanel = panel();
    run(viewOf(panel()), QStringLiteral("signIn()"));

    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(panel(), nullptr);
    QStringList order;
    for (const QList<QVariant> &args : writes)
        if (QStringList{"login", "password", "salt"}.contains(args.at(0).toString()))
            order << args.at(0).toString() + "=" + args.at(1).toString();
    QCOMPARE(order, QStringList({"login=" + kName, "password=" + kToken, "salt=" + kSalt}));
    // The panel goes from the event loop, after the bridge call has returned.
    QTRY_VERIFY(signedInPanel.isNull());

    // The queue holds the new account and a pass is due soon; its first step
    // asks the service for the account with the new token, and the answer
    // signs the user in.
    QCOMPARE(queue->user_token, kToken);
    QVERIFY(controller->tickTimer->isActive());
    QCOMPARE(controller->tickTimer->interval(), 100);
    queue->serviceGetUser();
    QTRY_COMPARE_WITH_TIMEOUT(controller->uiController->loginState, UIController::LOGIN, 15000);
    bool asked = false;
    for (const CloudServerProcess::Request &r : server.requests())
        asked = asked || (r.value("a") == "get_user" && r.value("user_token") == kToken);
    QVERIFY(asked);
    QVERIFY(log.contains(QStringLiteral("[AC]: refreshAccount")));
    QVERIFY(log.contains(QStringLiteral("[AC]: reloadUploader")));
    QVERIFY(log.contains("[ApiCalls]: invokeApplyNewCredentials  applying credentials for user:  \"alice\" , machineId: \""
                         + kMachineId + "\""));
    const QString leak = log.firstLineHolding({kToken, kSalt, queue->user_rand, queue->user_hash});
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

void TestCredentialsDialog::pagesOfOtherHostsNeverReachTheBridge()
{
    LogCapture &log = *capture;
    openAccountPage(log);
    QObject *view = viewOf(panel());

    // A link to another host: the page finds neither the client nor a transport,
    // from its first script on.
    run(view, QStringLiteral("document.getElementById('other').click(); true"));
    const QString none = QStringLiteral("qt=undefined transport=false QWebChannel=undefined api=undefined");
    QTRY_COMPARE_WITH_TIMEOUT(messagesStartingWith(log, "other page early:"), QStringList("other page early: " + none),
                              30000);
    // And still none once its load has finished and the window has run the
    // script it runs after every load (empty for this page).
    const QString otherScript =
        QStringLiteral("[UIC]: credentialsApiScript uri: \"%1\"").arg(pageUrl("/other.html", "localhost"));
    QTRY_VERIFY(log.contains(otherScript));
    QTRY_VERIFY(log.lines().mid(log.lines().indexOf(otherScript)).join('\n').contains("\ncredentialsApiScript result:"));
    run(view, QStringLiteral("probe()"));
    QTRY_COMPARE(messagesStartingWith(log, "other page probe:"), QStringList("other page probe: " + none));
    QVERIFY(log.contains("new URL: " + pageUrl("/other.html", "localhost")));
    QVERIFY(log.linesStartingWith(QStringLiteral("[ApiCalls]: invokeApplyNewCredentials")).isEmpty());

    // Back on the account page the bridge returns once its load has finished.
    run(view, QStringLiteral("history.back()"));
    QTRY_COMPARE_WITH_TIMEOUT(messagesStartingWith(log, "account page ready:").size(), 2, 30000);
    QCOMPARE(settings()->readSettingStr(QStringLiteral("login")), QString());
}

void TestCredentialsDialog::popUpsTabsAndOutsideLinks()
{
    LogCapture &log = *capture;
    openAccountPage(log);
    QObject *firstPanel = panel();
    QObject *view = viewOf(firstPanel);

    // Marked for the outside browser: nothing opens here; the marker counts
    // only after the address's first character, and only web schemes leave.
    const QString outside = pageUrl("/popup.html?browser=default");
    run(view, QStringLiteral("popup('%1')").arg(outside));
    QTRY_COMPARE(OutsideBrowser::opened(), QStringList(outside));
    QVERIFY(log.contains("new request URL: " + outside));
    QVERIFY(subDialogs().isEmpty());

    // A pop-up: an 800 x 600 child window of the account window, titled by its
    // page and sharing the account view's profile.
    run(view, QStringLiteral("popup('%1')").arg(pageUrl("/popup.html")));
    QTRY_COMPARE(subDialogs().size(), 1);
    QPointer<QQuickWindow> popup = qobject_cast<QQuickWindow *>(subDialogs().at(0));
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->transientParent(), dialog);
    QCOMPARE(popup->size(), QSize(800, 600));
    QTRY_COMPARE_WITH_TIMEOUT(popup->title(), QStringLiteral("Popup Page"), 30000);
    QTRY_VERIFY(log.contains("WebViewWindow loaded successfully: " + pageUrl("/popup.html")));
    QCOMPARE(popup->property("webView").value<QObject *>()->property("profile").value<QObject *>(),
             view->property("profile").value<QObject *>());

    // A new tab: a further panel with an empty caption over the first one.
    run(view, QStringLiteral("document.getElementById('tab').click(); true"));
    QTRY_COMPARE(subDialogs().size(), 2);
    QPointer<QObject> tab = subDialogs().at(1);
    QCOMPARE(tab->property("caption").toString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(viewOf(tab)->property("url").toUrl(), QUrl(pageUrl("/popup.html?tab=1")), 30000);
    QVERIFY(qobject_cast<QQuickItem *>(tab)->z() > qobject_cast<QQuickItem *>(firstPanel)->z());

    // Opening the sign-up page while the window shows: the same panel, a new
    // caption and page, and the pop-up and tab gone.
    controller->signUp();
    QCOMPARE(panel(), firstPanel);
    QCOMPARE(caption(), QStringLiteral("Sign-Up"));
    QVERIFY(subDialogs().isEmpty());
    QVERIFY(log.contains(QStringLiteral("[WebEngine]: destroyAllSubDialogs() 2")));
    QTRY_VERIFY(popup.isNull());
    QTRY_VERIFY(tab.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(messagesStartingWith(log, "account page ready:").size(), 2, 30000);

    // A further panel's close button closes the whole window.
    run(view, QStringLiteral("document.getElementById('tab').click(); true"));
    QTRY_COMPARE(subDialogs().size(), 1);
    auto *close = subDialogs().at(0)->findChild<QQuickItem *>(QStringLiteral("closeButton"));
    QVERIFY(close);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    log.clear();
    QTest::mouseClick(dialog, Qt::LeftButton, {}, close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(panel(), nullptr);
    QVERIFY(log.contains(QStringLiteral("[AC]: refreshAccount")));
}

void TestCredentialsDialog::pageCloseOnlyHidesTheWindow()
{
    LogCapture &log = *capture;
    // Before any opening an activation has nothing to show.
    controller->apiCalls->invokeShowAuthMessage();
    QVERIFY(!dialog->isVisible());

    openAccountPage(log);
    QObject *first = panel();
    log.clear();
    run(viewOf(first), QStringLiteral("window.close()"));
    QTRY_VERIFY(!dialog->isVisible());
    QVERIFY(log.contains(QStringLiteral("onWindowCloseRequested 1")));
    QCOMPARE(panel(), first);
    QVERIFY(!log.contains(QStringLiteral("[AC]: refreshAccount")));

    // The bridge's activation shows the same page again.
    controller->apiCalls->invokeShowAuthMessage();
    QVERIFY(dialog->isVisible());
    QCOMPARE(panel(), first);
    QCOMPARE(viewOf(first)->property("url").toUrl(), QUrl(pageUrl("/panel/?t=1")));

    // At quit the window closes even when hidden, and the account is refreshed.
    dialog->hide();
    emit controller->uiController->closeCredentialsDialog();
    QCOMPARE(panel(), nullptr);
    QVERIFY(log.contains(QStringLiteral("[AC]: refreshAccount")));
    controller->apiCalls->invokeShowAuthMessage();
    QVERIFY(!dialog->isVisible());
}

void TestCredentialsDialog::signInStartsWithoutCookies()
{
    LogCapture &log = *capture;
    openAccountPage(log);
    run(viewOf(panel()), QStringLiteral("document.cookie = 'session=abc; Secure; Max-Age=3600'; location.reload()"));
    QTRY_COMPARE_WITH_TIMEOUT(messagesStartingWith(log, "account page ready:").size(), 2, 30000);
    QVERIFY(messagesStartingWith(log, "account page ready:").at(1).endsWith(" cookie=session=abc"));

    // The sign-in deletes every cookie of the profile the views use.
    controller->logIn();
    QTRY_COMPARE_WITH_TIMEOUT(messagesStartingWith(log, "account page ready:").size(), 3, 30000);
    QVERIFY(messagesStartingWith(log, "account page ready:").at(2).endsWith(" cookie="));
    QVERIFY(log.contains(QStringLiteral("[UIC]: showCredentials: all cookies deleted successfully")));
}

void TestCredentialsDialog::gripResizesAboveTheLeastSize()
{
    LogCapture &log = *capture;
    openAccountPage(log);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const int minWidth = dialog->property("minWidth").toInt();
    const int minHeight = dialog->property("minHeight").toInt();
    QCOMPARE(minWidth, 320);  // 800 design units
    QCOMPARE(minHeight, 480); // 1200 design units
    dialog->resize(480, 640);
    QTRY_COMPARE(dialog->size(), QSize(480, 640));
    auto *grip = dialog->findChild<QQuickItem *>(QStringLiteral("resizeGrip"));
    QVERIFY(grip);

    // One drag in steps (pointer offset from the press) and the size after each:
    // a step that would reach the least size is held back and counts with the next.
    struct Step
    {
        QPoint offset;
        QSize size;
    };
    const QList<Step> steps{
        {{-40, -40}, {440, 600}},  {{-200, -200}, {440, 600}}, // 280 x 440: held back
        {{-130, -130}, {350, 510}}, {{-159, -159}, {321, 481}}, {{-160, -160}, {321, 481}}, // exactly the least
        {{60, 60}, {540, 700}},
    };
    // 40 units square, 40 units in from the lower right corner.
    const DimensionsBase units;
    const QRectF expectedGrip(480 - 2 * units.x(40), 640 - units.x(40) - units.y(40), units.x(40), units.x(40));
    QTRY_COMPARE(grip->mapRectToScene(QRectF(0, 0, grip->width(), grip->height())), expectedGrip);
    const QRectF gripRect = expectedGrip;
    const QPoint press = gripRect.center().toPoint();
    // Hovering shows the resize cursor.
    QTest::mouseMove(dialog, press);
    QTRY_COMPARE(dialog->cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mousePress(dialog, Qt::LeftButton, {}, press);
    // The first move starts the drag; the steps count from the press.
    QTest::mouseMove(dialog, press + QPoint(-20, -20));
    for (const Step &s : steps) {
        QTest::mouseMove(dialog, press + s.offset);
        QTRY_COMPARE(dialog->size(), s.size);
    }
    QTest::mouseRelease(dialog, Qt::LeftButton, {}, press + steps.last().offset);
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestCredentialsDialog t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_credentialsdialog.moc"
