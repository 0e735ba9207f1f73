// The tray icon and its menu, the bottom notices and their buttons, the
// windows and pages the controller opens, and the updater hooks. The default
// browser and file manager are a stand-in xdg-open first on PATH that records
// what it is asked to open.
#include "controller/appcontroller.h"
#include "core/settingsmanager.h"
#include "gallery/apicalls.h"
#include "tests/fixtures/logcapture.h"
#include "tests/fixtures/modalresponder.h"
#include "tests/fixtures/outsidebrowser.h"
#include "ui/uicontroller.h"
#include "updater/fvupdater.h"
#include "upload/uploadqueue.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrlQuery>

#include <memory>

namespace {

// Opened after the action under test; once it is recorded, anything opened before it has been
// recorded too.
const QString kSentinel = QStringLiteral("https://sentinel.test/");

// What was opened since the log was cleared. An opener starts detached, so
// the absence of one is shown by a later sentinel having arrived.
QStringList openedAfterSentinel()
{
    // Waits up to 10 s in 20 ms steps for the sentinel, then 100 ms more; if it never shows, the
    // list is returned as it stands.
    QDesktopServices::openUrl(QUrl(kSentinel));
    QElapsedTimer timer;
    timer.start();
    while (!OutsideBrowser::opened().contains(kSentinel) && timer.elapsed() < 10000)
        QTest::qWait(20);
    QTest::qWait(100);
    QStringList urls = OutsideBrowser::opened();
    // Only the sentinel is removed; the remaining URLs keep the order they were recorded in.
    urls.removeAll(kSentinel);
    return urls;
}

// Records the bridge calls the notice buttons make.
class RecordingApiCalls : public ApiCalls
{
public:
    using ApiCalls::ApiCalls;
    // Entries use fixed texts such as "getUploadUrl 7", which noticeButtons_data compares against
    // exactly.
    QStringList calls;
    void invokeGetUploadUrl(uint file_id) override { calls << QStringLiteral("getUploadUrl %1").arg(file_id); }
    void invokeShareClicked(uint file_id) override { calls << QStringLiteral("share %1").arg(file_id); }
    // Reports success, so the video-link right button goes no further than this call.
    bool invokeOpenPlayer(uint file_id) override
    {
        calls << QStringLiteral("player %1").arg(file_id);
        return true;
    }
};

SettingsManager *settings() { return SettingsManager::instance(); }

} // namespace

class TestControllerTray : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir files;

    // A controller with a UI controller and the recording bridge; the spy counts showWebBrowser
    // emissions, i.e. gallery openings.
    struct Fixture
    {
        AppController controller;
        RecordingApiCalls *api = nullptr;
        QSignalSpy *gallery = nullptr;

        // The UI controller must exist before the spy can connect to it; the recording bridge
        // replaces the controller's own.
        Fixture()
        {
            controller.uiController.reset(new UIController(&controller, nullptr));
            api = new RecordingApiCalls(settings(), settings(), &controller, nullptr);
            controller.apiCalls = api;
            gallery = new QSignalSpy(controller.uiController.data(), &UIController::showWebBrowser);
        }
        // The spy is deleted here, before the controller member is destroyed; the bridge is not
        // deleted in this destructor.
        ~Fixture() { delete gallery; }
    };

private slots:
    void initTestCase()
    {
        AppController::disarmQuitWatchdog();
        QVERIFY(files.isValid());
        // The check-for-updates menu entry and processUpdateFile call into this updater.
        FvUpdater::init(settings(), settings());
    }

    // Each test then sees only what it opened itself.
    void init() { OutsideBrowser::clear(); }

    // Needs a system tray, waited for up to 10 s; readFromConfig builds the icon and menu from the
    // stored settings.
    void trayIconAndMenu()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        // Alt+S with zero native key and modifier is the start/stop hotkey; the first menu entry
        // must show it (checked at the end).
        settings()->writeSetting(QStringLiteral("startstop_hotkey"), QStringLiteral("Alt+S"));
        settings()->writeSetting(QStringLiteral("startstop_nativeKey"), 0u);
        settings()->writeSetting(QStringLiteral("startstop_nativeModifier"), 0u);
        AppController controller;
        controller.readFromConfig();

        QVERIFY(controller.trayIcon);
        QCOMPARE(controller.trayIcon->parent(), &controller);
        QVERIFY(controller.trayIcon->isVisible());
        QCOMPARE(controller.trayIcon->contextMenu(), controller.trayMenu);
        const QImage logo = QIcon(QStringLiteral(":/images/tray/Vellaro-logo_taskbar.png")).pixmap(32).toImage();
        QVERIFY(!logo.isNull());
        QCOMPARE(controller.trayIcon->icon().pixmap(32).toImage(), logo);

        // Each entry is "text|icon file stem"; "-" marks a separator, eight actions in all.
        const QStringList expected = {
            "Video Recording|Vellaro-Extra-Assets_0000_Font-Awesome-Video",
            "Image Capture|Vellaro-Extra-Assets_0001_Font-Awesome-Camera",
            "Gallery|Vellaro-Extra-Assets_0002_Font-Awesome-images",
            "-",
            "Settings|Vellaro-Extra-Assets_0003_Font-Awesome-cog",
            "Check for updates|Vellaro-Extra-Assets_0004_Font-Awesome-Undo-Alt",
            "-",
            "Quit Vellaro|Vellaro-Extra-Assets_0005_Font-Awesome-Times",
        };
        const QList<QAction *> actions = controller.trayMenu->actions();
        QCOMPARE(actions.size(), expected.size());
        QList<QImage> seen;
        for (int i = 0; i < actions.size(); ++i) {
            const QStringList parts = expected.at(i).split(QLatin1Char('|'));
            if (parts.first() == QLatin1String("-")) {
                QVERIFY2(actions.at(i)->isSeparator(), qPrintable(QString::number(i)));
                continue;
            }
            QCOMPARE(actions.at(i)->text(), parts.first());
            // Icons are compared as 32-pixel images against the resource file named in the table.
            const QImage icon = QIcon(QStringLiteral(":/images/tray/%1.png").arg(parts.last())).pixmap(32).toImage();
            QVERIFY2(!icon.isNull(), qPrintable(parts.last()));
            QCOMPARE(actions.at(i)->icon().pixmap(32).toImage(), icon);
            // No two entries may share a picture.
            QVERIFY2(!seen.contains(icon), "each entry has its own picture");
            seen << icon;
        }
        QCOMPARE(actions.first()->shortcut(), QKeySequence(QStringLiteral("Alt+S")));
    }

    void trayEntries()
    {
        Fixture f;
        f.controller.createTrayIcon();
        QSignalSpy settingsWindow(f.controller.uiController.data(), &UIController::showSettingsSignal);
        const QList<QAction *> actions = f.controller.trayMenu->actions();

        // Indexes follow the table in trayIconAndMenu: 2 Gallery, 4 Settings, 5 Check for updates.
        actions.at(4)->trigger();
        QCOMPARE(settingsWindow.count(), 1);
        actions.at(2)->trigger();
        QCOMPARE(f.gallery->count(), 1);
        LogCapture log;
        actions.at(5)->trigger();
        // With no feed set the update check only logs that it is running.
        QVERIFY(log.contains(QStringLiteral("[AC]: forceInstallUpdate CheckForUpdates() is running")));

        // Left-clicking the icon itself does nothing.
        emit f.controller.trayIcon->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(settingsWindow.count(), 1);
        QCOMPARE(f.gallery->count(), 1);
    }

    // Per row: notice type shown, which button, clipboard text, expected bridge calls, whether the
    // gallery opens and which URLs are opened. Info, warning and error notices do nothing for
    // either button.
    void noticeButtons_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("left");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("apiCalls");
        QTest::addColumn<bool>("gallery");
        QTest::addColumn<QStringList>("opened");

        const QString link = QStringLiteral("https://share.vellaro.example/v/Ab3?x=1");
        const QStringList none;
        for (int type : {Common::MsgInfo, Common::MsgWarning, Common::MsgError}) {
            // Row names come from the enum key, e.g. "MsgInfo left".
            const QByteArray name = QMetaEnum::fromType<Common::MsgType>().valueToKey(type);
            QTest::newRow(name + " left") << type << true << link << none << false << none;
            QTest::newRow(name + " right") << type << false << link << none << false << none;
        }
        // The cloud notice's left button asks for the upload URL of file 7 and opens the share
        // link on the clipboard.
        QTest::newRow("cloud left") << int(Common::MsgCloud) << true << link << QStringList{"getUploadUrl 7"}
                                    << false << QStringList{link};
        QTest::newRow("cloud right") << int(Common::MsgCloud) << false << link << none << false << none;
        QTest::newRow("storage left") << int(Common::MsgStorage) << true << link << QStringList{"share 7"} << false
                                      << none;
        QTest::newRow("storage right") << int(Common::MsgStorage) << false << link << none << true << none;
        QTest::newRow("clipboard left") << int(Common::MsgClipboard) << true << link
                                        << QStringList{"getUploadUrl 7"} << false << none;
        QTest::newRow("clipboard right") << int(Common::MsgClipboard) << false << link << none << true << none;
        // Link notices open the clipboard link on the left; on the right a plain link opens the
        // gallery, a video link asks the player for video 9.
        QTest::newRow("link left") << int(Common::MsgExtLink) << true << link << none << false << QStringList{link};
        QTest::newRow("link right") << int(Common::MsgExtLink) << false << link << none << true << none;
        QTest::newRow("video link left") << int(Common::MsgExtVideoLink) << true << link << none << false
                                         << QStringList{link};
        QTest::newRow("video link right") << int(Common::MsgExtVideoLink) << false << link
                                          << QStringList{"player 9"} << false << none;
        // "folder" is replaced in the test by the URL of the folder holding the saved file.
        QTest::newRow("open location left") << int(Common::MsgStorageWithOpenLocation) << true << link << none
                                            << false << QStringList{"folder"};
        QTest::newRow("open location right") << int(Common::MsgStorageWithOpenLocation) << false << link << none
                                             << false << none;

        // The clipboard is anyone's: only a share link is opened from it.
        QTest::newRow("local file on the clipboard")
            << int(Common::MsgExtLink) << true << QStringLiteral("file:///etc/passwd") << none << false << none;
        QTest::newRow("other host on the clipboard")
            << int(Common::MsgExtLink) << true << QStringLiteral("https://share.vellaro.example.evil.test/v/1")
            << none << false << none;
        QTest::newRow("plain http on the clipboard")
            << int(Common::MsgExtVideoLink) << true << QStringLiteral("http://share.vellaro.example/v/1") << none
            << false << none;
        // The upload-URL request for file 7 is still made; only the opening of the clipboard text
        // is withheld.
        QTest::newRow("desktop file on the clipboard")
            << int(Common::MsgCloud) << true << QStringLiteral("/usr/share/applications/xterm.desktop")
            << QStringList{"getUploadUrl 7"} << false << none;
    }

    void noticeButtons()
    {
        QFETCH(int, shown);
        QFETCH(bool, left);
        QFETCH(QString, clipboard);
        QFETCH(QStringList, apiCalls);
        QFETCH(bool, gallery);
        QFETCH(QStringList, opened);

        // An empty file is created so the saved path exists; its folder is what the open-location
        // button must open.
        const QString saved = files.filePath(QStringLiteral("shot.png"));
        QFile(saved).open(QIODevice::WriteOnly);
        Fixture f;
        // 7 and 9 are the ids the expected bridge calls name.
        f.controller.currentFileId = 7;
        f.controller.setLastSharedVideoId(9);
        f.controller.lastSavedFile = saved;
        QGuiApplication::clipboard()->setText(clipboard);

        QSignalSpy notices(&f.controller, &AppController::showPopupSignal);
        f.controller.showPopup(Common::MsgType(shown), QStringLiteral("a notice"));
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).value<Common::MsgType>(), Common::MsgType(shown));
        // lastPopupType keeps the notice type; the buttons below act on it.
        QCOMPARE(f.controller.lastPopupType, Common::MsgType(shown));

        // The button acts on the notice shown, not on the type it passes.
        if (left)
            f.controller.bottomPopupLeftClicked(Common::MsgInfo);
        else
            f.controller.bottomPopupRightClicked(Common::MsgInfo);

        QCOMPARE(f.api->calls, apiCalls);
        QCOMPARE(f.gallery->count(), gallery ? 1 : 0);
        // The expected URL is the saved file's folder, not the file.
        if (opened == QStringList{"folder"})
            opened = QStringList{QUrl::fromLocalFile(files.path()).toString()};
        // Also proves nothing else was opened: rows with an empty list expect the sentinel alone.
        QCOMPARE(openedAfterSentinel(), opened);
    }

    // A sign-in notice: left opens the Sign-Up page, right the Log-In page.
    void signInNoticeButtons()
    {
        // Without a UI the account pages only log their way.
        AppController controller;
        controller.showPopup(Common::MsgLogin, QStringLiteral("Sign in to share"));
        LogCapture log;
        controller.bottomPopupLeftClicked(Common::MsgInfo);
        controller.bottomPopupRightClicked(Common::MsgInfo);
        const QStringList pages = log.linesStartingWith(QStringLiteral("[AC]: showAuthMessage"));
        QCOMPARE(pages.size(), 2);
        QVERIFY2(pages.at(0).contains(QLatin1String("title: \"Sign-Up\"")), qPrintable(pages.at(0)));
        QVERIFY2(pages.at(1).contains(QLatin1String("title: \"Log-In\"")), qPrintable(pages.at(1)));
        // The exact line "[AC]: logIn" appears once over both clicks.
        QCOMPARE(log.lines().count(QStringLiteral("[AC]: logIn")), 1);
    }

    // showPopupSkin logs and then goes through showPopup, which logs too; the button slots log the
    // type they were passed, the right one with a "type:" label.
    void noticeLogLines()
    {
        Fixture f;
        LogCapture log;
        f.controller.showPopupSkin(Common::MsgWarning, QStringLiteral("Disk <b>full</b>"));
        f.controller.bottomPopupLeftClicked(Common::MsgCloud);
        f.controller.bottomPopupRightClicked(Common::MsgStorage);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]:")),
                 QStringList({"[AC]: showPopupSkin MsgWarning \"Disk <b>full</b>\"",
                              "[AC]: showPopup MsgWarning \"Disk <b>full</b>\"",
                              "[AC]: bottomPopupLeftClicked MsgCloud",
                              "[AC]: bottomPopupRightClicked type: MsgStorage"}));
    }

    // Each slot logs only its name; the key-sequence slots set and clear the editing flag, and
    // setLastSharedVideoId stores its value.
    void quietSlotsLogTheirNames()
    {
        Fixture f;
        LogCapture log;
        f.controller.keySequenceEditingStarted();
        QVERIFY(f.controller.keySequenceEditing);
        f.controller.keySequenceEditingFinished();
        QVERIFY(!f.controller.keySequenceEditing);
        f.controller.activityTrackerReset();
        f.controller.iconActivated(QSystemTrayIcon::Trigger);
        f.controller.setLastSharedVideoId(42);
        QCOMPARE(f.controller.lastSharedVideoId, 42u);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]:")),
                 QStringList({"[AC]: keySequenceEditingStarted", "[AC]: keySequenceEditingFinished",
                              "[AC]: activityTrackerReset", "[AC]: iconActivated",
                              "[AC]: setLastSharedVideoId"}));
    }

    // QML reads the meters and the playback flag; a write from QML is
    // refused and leaves the controller's values as they were.
    void metersAreReadOnlyToQml()
    {
        Fixture f;
        f.controller.micLevel = 30;
        f.controller.sysLevel = 40;
        f.controller.hasPlaybackAudioDevices = true;
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("appController"), &f.controller);
        QQmlComponent component(&engine);
        // Each write is tried inside try, so a refused write throws and its name is collected;
        // "seen" joins the three values read with spaces.
        component.setData("import QtQml 2.0\n"
                          "QtObject {\n"
                          "  property var refused: []\n"
                          "  property string seen: appController.micLevel + ' ' + appController.sysLevel + ' '\n"
                          "                        + appController.hasPlaybackAudioDevices\n"
                          "  Component.onCompleted: {\n"
                          "    var r = []\n"
                          "    try { appController.micLevel = 90 } catch (e) { r.push('micLevel') }\n"
                          "    try { appController.sysLevel = 90 } catch (e) { r.push('sysLevel') }\n"
                          "    try { appController.hasPlaybackAudioDevices = false } catch (e) {\n"
                          "      r.push('hasPlaybackAudioDevices') }\n"
                          "    refused = r\n"
                          "  }\n"
                          "}\n",
                          QUrl());
        // create() returns null on a QML error, whose text becomes the failure message; unique_ptr
        // frees the object at the end.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("seen").toString(), QStringLiteral("30 40 true"));
        QCOMPARE(object->property("refused").toStringList(),
                 QStringList({"micLevel", "sysLevel", "hasPlaybackAudioDevices"}));
        QCOMPARE(f.controller.micLevel, 30);
        QCOMPARE(f.controller.sysLevel, 40);
        QVERIFY(f.controller.hasPlaybackAudioDevices);
    }

    // "%1" in a warning is filled with the full path in the test.
    void openFileLocation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("warning");
        QTest::newRow("nothing saved yet") << QString() << "[AC]: No saved file path available";
        QTest::newRow("file gone") << "gone.mp4" << "[AC]: Saved file does not exist: \"%1\"";
        QTest::newRow("file there") << "kept.mp4" << QString();
    }

    void openFileLocation()
    {
        QFETCH(QString, path);
        QFETCH(QString, warning);
        // Names are placed in the temporary folder; the empty path stays empty.
        if (!path.isEmpty())
            path = files.filePath(path);
        // Only the "file there" row, with no warning, creates the file.
        if (warning.isEmpty())
            QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        AppController controller;
        controller.lastSavedFile = path;
        LogCapture log;
        controller.openFileLocation();
        // The path line comes first in every case, even when the path is empty.
        QCOMPARE(log.lines().first(), QStringLiteral("[AC]: openFileLocation Path: \"%1\"").arg(path));
        if (!warning.isEmpty()) {
            QVERIFY(log.contains(warning.arg(path)));
            QCOMPARE(openedAfterSentinel(), QStringList());
        } else {
            // No file manager service on the private bus: its folder opens.
            QCOMPARE(openedAfterSentinel(), QStringList{QUrl::fromLocalFile(files.path()).toString()});
        }
    }

    // The gallery signal carries page content that mentions QWebChannel and the URL of
    // galleryweb.html beside the executable.
    void galleryWindow()
    {
        Fixture f;
        LogCapture log;
        f.controller.showGalleryWeb();
        QCOMPARE(f.gallery->count(), 1);
        const QString url =
            QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/galleryweb.html")).toString();
        QVERIFY(f.gallery->at(0).at(0).toString().contains(QLatin1String("QWebChannel")));
        QCOMPARE(f.gallery->at(0).at(1).toString(), url);
        // Note the two spaces after "baseUrl:" in the expected line.
        QCOMPARE(log.lines(), QStringList({"[AC]: showGalleryWeb", QStringLiteral("[AC]: baseUrl:  \"%1\"").arg(url)}));
    }

    // Codes -4 to -1 and 4 fall back to UpdateApp with the button on after updateButtonResetMs; 0
    // to 3 stay as set; an unknown code such as 9 leaves the start state.
    void updateButton_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("resets");
        QTest::newRow("-4 no new version") << -4 << false << int(UIController::NoNewVersion) << true;
        QTest::newRow("-3 aborted") << -3 << false << int(UIController::UpdateAborted2) << true;
        QTest::newRow("-2 aborted") << -2 << false << int(UIController::UpdateAborted2) << true;
        QTest::newRow("-1 failed") << -1 << false << int(UIController::UpdateFailed) << true;
        QTest::newRow("0 ready") << 0 << true << int(UIController::UpdateApp) << false;
        QTest::newRow("1 checking") << 1 << false << int(UIController::Checking) << false;
        QTest::newRow("2 downloading") << 2 << false << int(UIController::Downloading) << false;
        QTest::newRow("3 installing") << 3 << false << int(UIController::Installing) << false;
        QTest::newRow("4 new version") << 4 << true << int(UIController::NewVersionAvaliable) << true;
        QTest::newRow("other code") << 9 << false << int(UIController::Installing) << false;
    }

    void updateButton()
    {
        QFETCH(int, code);
        QFETCH(bool, enabled);
        QFETCH(int, status);
        QFETCH(bool, resets);
        Fixture f;
        // Short enough for the reset to land within QTRY_COMPARE's default wait.
        f.controller.updateButtonResetMs = 20;
        UIController *ui = f.controller.uiController.data();
        // Start from "installing", button off: the codes that leave the
        // button alone keep it off.
        ui->setEnableUpdateApp(false);
        ui->setUpdateAppStatus(UIController::Installing);

        LogCapture log;
        f.controller.UpdateButtonLock(code);
        QCOMPARE(log.lines().first(), QStringLiteral("[AC]: UpdateButtonLock lockInfo: %1").arg(code));
        QCOMPARE(ui->getEnableUpdateApp(), enabled);
        QCOMPARE(int(ui->getUpdateAppStatus()), status);
        if (resets) {
            QTRY_COMPARE(ui->getUpdateAppStatus(), UIController::UpdateApp);
            QVERIFY(ui->getEnableUpdateApp());
        } else {
            // Five times the reset delay, long enough for a reset that should not happen to have
            // shown.
            QTest::qWait(100);
            QCOMPARE(int(ui->getUpdateAppStatus()), status);
        }
    }

    // A downloaded update installs at once when the upload queue is idle or its pass is sending no
    // file; while file 5 is being sent, or with nothing downloaded, a check is forced instead.
    void processUpdateFile_data()
    {
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<int>("running");
        QTest::addColumn<uint>("fileId");
        QTest::addColumn<bool>("installs");
        QTest::newRow("nothing downloaded") << false << 0 << 0u << false;
        QTest::newRow("downloaded, queue idle") << true << 0 << 0u << true;
        QTest::newRow("downloaded, pass without a file") << true << 1 << 0u << true;
        QTest::newRow("downloaded, pass sending a file") << true << 1 << 5u << false;
    }

    void processUpdateFile()
    {
        QFETCH(bool, downloaded);
        QFETCH(int, running);
        QFETCH(uint, fileId);
        QFETCH(bool, installs);
        AppController controller;
        UploadQueue *queue = UploadQueue::instance();
        queue->setParent(nullptr);
        // The singleton's fields are set directly to stage each queue state.
        queue->is_running = running;
        queue->currentFileId = fileId;
        controller.uploader = queue;
        if (downloaded)
            controller.updateDownloadFinishedSuccessfully();

        LogCapture log;
        controller.processUpdateFile();
        const QStringList lines = log.linesStartingWith(QStringLiteral("[AC]:"));
        QCOMPARE(lines.value(0), QStringLiteral("[AC]: processUpdateFile"));
        QCOMPARE(lines.value(1), installs ? QStringLiteral("[AC]:  install update now!")
                                          : QStringLiteral("[AC]:  force check for update!"));
        // A check needs the feed: this one has none, so the updater says so.
        QCOMPARE(log.contains(QStringLiteral(
                     "[FW]: Please set feed URL via setFeedURL() before calling CheckForUpdates().")),
                 !installs);
        // The downloaded flag stays set only when installing was put off.
        QCOMPARE(controller.updateDownloaded, downloaded && !installs);
        // The queue singleton outlives this controller, so its fields and the controller's pointer
        // to it are reset for later tests.
        queue->is_running = 0;
        queue->currentFileId = 0;
        controller.uploader = nullptr;
    }

    // The question is answered by the modal responder; only a yes packs the log archive.
    void supportLogsAskFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(QMessageBox::No);
        QTest::newRow("yes") << int(QMessageBox::Yes);
    }

    void supportLogsAskFirst()
    {
        QFETCH(int, answer);
        settings()->writeSetting(QStringLiteral("login"), QStringLiteral("someone@example.test"));
        settings()->writeSetting(QStringLiteral("password"), QStringLiteral("pw-never-logged-41"));
        settings()->writeSetting(QStringLiteral("salt"), QStringLiteral("salt-never-logged-42"));
        AppController controller;
        ModalResponder responder;
        // The responder presses the row's button on the one box that appears.
        responder.answerBox(QMessageBox::StandardButton(answer));
        LogCapture log;
        controller.SendLogs();

        QCOMPARE(responder.count(), 1);
        const ModalResponder::Record box = responder.records().first();
        QCOMPARE(box.title, QStringLiteral("Send Vellaro Debug Logs"));
        QCOMPARE(box.text, QStringLiteral("Are you sure you want to send debug logs to Vellaro's support team?"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(log.contains(QStringLiteral("[AC]: packing archive with last 3 logs")), answer == QMessageBox::Yes);
        // 50 ms for any late log lines before every captured line is searched for the password and
        // salt written above.
        QTest::qWait(50);
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains(QLatin1String("pw-never-logged-41")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("salt-never-logged-42")), qPrintable(line));
        }
    }

    // A configured form address is used only when it is https and has no query; otherwise the
    // built-in form opens.
    void reportForm_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("form");
        QTest::newRow("built-in form") << QString() << "https://support.vellaro.example/report";
        QTest::newRow("configured form") << "https://forms.example.test/r" << "https://forms.example.test/r";
        // Plain http falls back to the built-in form.
        QTest::newRow("plain http refused") << "http://forms.example.test/r" << "https://support.vellaro.example/report";
        QTest::newRow("query refused") << "https://forms.example.test/r?a=1"
                                       << "https://support.vellaro.example/report";
    }

    void reportForm()
    {
        QFETCH(QString, setting);
        QFETCH(QString, form);
        settings()->writeSetting(QStringLiteral("report_url"), setting);
        AppController controller;
        // The identifier is the upload server's text: it stays one query item.
        const QString id = QStringLiteral("L-12&x=1#frag ü+");
        controller.openClickUpReportForm(id);
        // The opener starts detached, so its record is waited for.
        QTRY_COMPARE(OutsideBrowser::opened().size(), 1);
        // Parsed strictly, so a character left unencoded in the opened text makes the URL invalid.
        const QUrl url(OutsideBrowser::opened().first(), QUrl::StrictMode);
        QVERIFY2(url.isValid(), qPrintable(OutsideBrowser::opened().first()));
        QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), form);
        QCOMPARE(url.fragment(), QString());
        const QUrlQuery query(url);
        // Exactly one query item, LogID, whose decoded value is the whole identifier: its '&',
        // '#', '+', space and 'ü' neither split it nor start a fragment.
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 1);
        QCOMPARE(query.queryItemValue(QStringLiteral("LogID"), QUrl::FullyDecoded), id);
        // Cleared again so later tests get the built-in form.
        settings()->writeSetting(QStringLiteral("report_url"), QString());
    }

    // logUploadFinished shows a modal dialog and returns only when it closes, so a timer polls
    // from inside its loop every 20 ms.
    void logUploadDialog()
    {
        AppController controller;
        QString html;
        QString plain;
        QSize size;
        // The dialog runs its own loop: read it from there, then close it.
        QTimer poll;
        // Reads the dialog's size and text, then closes it, which lets logUploadFinished return.
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            poll.stop();
            size = dialog->size();
            if (auto *text = dialog->findChild<QTextBrowser *>()) {
                html = text->toHtml();
                plain = text->toPlainText();
            }
            dialog->close();
        });
        poll.start(20);
        controller.logUploadFinished(QStringLiteral("<img src=x>ID-7"));
        // The dialog is 600 by 200.
        QCOMPARE(size, QSize(600, 200));
        QVERIFY(plain.contains(QLatin1String("A debug log was successfully sent to us.")));
        QVERIFY(plain.contains(QLatin1String("Quote this log identifier:")));
        // The identifier appears literally in the plain text, so its markup is shown as text and
        // not taken as an image tag.
        QVERIFY(plain.contains(QLatin1String("<img src=x>ID-7")));
        QVERIFY(plain.contains(QLatin1String("We'll get back to you as soon as we can.")));
        QVERIFY(html.contains(QLatin1String("mailto:support@vellaro.example")));
    }

    // The UI's composition flag is set to the opposite of the desktop's so toggleSkinType sees a
    // change.
    void compositionChangeWaitsForTheRecording()
    {
        Fixture f;
        UIController *ui = f.controller.uiController.data();
        // Tell the controller the opposite of what the desktop has now.
        ui->setDwmIsCompositionEnabled(!AppController::isDwmCompositionEnabled());
        // While recording, the interface is not rebuilt: the engine stays the same, and the flag
        // follows the desktop with one change signal.
        f.controller.videoState = Common::VideoRecordingState::Recording;
        const QQmlApplicationEngine *engine = ui->engine.data();
        QSignalSpy follow(ui, &UIController::dwmIsCompositionEnabledChanged);
        f.controller.toggleSkinType();
        // The interface stays while the recording runs; its windows take the
        // new state at once.
        QCOMPARE(ui->engine.data(), engine);
        QCOMPARE(follow.count(), 1);
        QCOMPARE(ui->getDwmIsCompositionEnabled(), AppController::isDwmCompositionEnabled());

        // The same state as before: nothing to do.
        f.controller.videoState = Common::VideoRecordingState::Idle;
        follow.clear();
        f.controller.toggleSkinType();
        // With the flag already matching and no recording, nothing is scheduled: the skin timer is
        // idle, the engine kept and no signal sent.
        QVERIFY(!f.controller.skinTimer->isActive());
        QCOMPARE(ui->engine.data(), engine);
        QCOMPARE(follow.count(), 0);
    }
};

int main(int argc, char **argv)
{
    // Every open check reads the recording opener's record, so the run stops with status 1 if it
    // cannot be installed.
    if (!OutsideBrowser::install())
        return 1;
    QApplication app(argc, argv);
    TestControllerTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_controller_tray.moc"
