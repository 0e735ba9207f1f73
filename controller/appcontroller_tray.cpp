// AppController: hotkeys, tray menu, notices, proxy test and updater hooks.
#include "appcontroller.h"

#include "buildconfig.h"

#include "core/servicehost.h"
#include "core/settingsmanager.h"
#include "gallery/apicalls.h"
#include "lib/hotkey/qhotkey.h"
#include "platform/desktopshell.h"
#include "ui/uicontroller.h"
#include "updater/fvupdater.h"
#include "upload/uploadqueue.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTrayActionDelayMs = 100;
constexpr int kDeActualizeAfterCheckMs = 900000;

const char *msgTypeName(Common::MsgType type)
{
    const char *name = QMetaEnum::fromType<Common::MsgType>().valueToKey(type);
    return name ? name : "unknown";
}

// The proxy of a proxy_type with its address and account; false for a type
// outside 0 to 3. Type 0 is the default proxy without an address.
bool proxyOfType(int type, const QString &host, quint16 port, const QString &user, const QString &password,
                 QNetworkProxy &proxy)
{
    QNetworkProxy::ProxyType qtType;
    switch (type) {
    case 0:
        proxy = QNetworkProxy(QNetworkProxy::DefaultProxy);
        return true;
    case 1:
        qtType = QNetworkProxy::Socks5Proxy;
        break;
    case 2:
        qtType = QNetworkProxy::HttpProxy;
        break;
    case 3:
        qtType = QNetworkProxy::HttpCachingProxy;
        break;
    default:
        return false;
    }
    proxy = QNetworkProxy(qtType, host, port, user, password);
    return true;
}

// Base 10; a text that is not a port number gives 0.
quint16 proxyPort(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    return ok && port <= 0xffff ? quint16(port) : 0;
}

// What a proxy test tests, as a digest (the password is not kept twice).
QByteArray proxyValuesDigest(const SettingsManager *settings)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &value : {QString::number(settings->currentProxy()), settings->server(), settings->port(),
                                 settings->name(), settings->pas()}) {
        const QByteArray bytes = value.toUtf8();
        hash.addData(QByteArray::number(bytes.size()) + ':' + bytes);
    }
    return hash.result();
}

// "http://<host>[:port]/ip": the host is the setting "ipecho_host" (a host
// with an optional port), else the host of the build's IP-echo address. The
// test only needs to see the proxy carry a plain request.
QUrl ipEchoAddress()
{
    const QUrl builtIn(QStringLiteral(VELLARO_DEFAULT_IPECHO_URL));
    const QByteArray defaultHost = builtIn.authority().toUtf8();
    QUrl url = serviceHostRoot(SettingsManager::instance(), QStringLiteral("ipecho_host"), defaultHost.constData(),
                               "[AC]:");
    url.setScheme(QStringLiteral("http"));
    url.setPath(QStringLiteral("/ip"));
    return url;
}

// The problem-report form: the setting "report_url" when it is an https
// address without query, else the build's.
QUrl reportFormAddress()
{
    const QUrl url(SettingsManager::instance()->readSettingStr(QStringLiteral("report_url")).trimmed(),
                   QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty()
        && !url.hasQuery() && !url.hasFragment())
        return url;
    return QUrl(QStringLiteral(VELLARO_DEFAULT_REPORT_URL));
}

// Only a share link as the service hands them out is opened from the
// clipboard: any program can put text there, and the browser opener would
// also launch local files and other schemes.
bool isShareLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty())
        return false;
    const QUrl shareRoot = serviceHostRoot(SettingsManager::instance(), QStringLiteral("share_host"),
                                           VELLARO_DEFAULT_SHARE_HOST, "[AC]:");
    return url.host().compare(shareRoot.host(), Qt::CaseInsensitive) == 0 && url.port(443) == shareRoot.port(443);
}

// Keeps the tray icon's menu clear of the icon. The tray opens it where the
// icon was pressed, flipped to the left of the press at the screen's right
// edge: its first entry then lies under the icon, and the next press on the
// icon is a press on that entry, which starts a video selection instead of
// closing the menu (and the press after that, meant to open the menu, ends
// that selection). Moved before it maps, the menu lies beside the icon, on
// the side towards the middle of the screen.
class TrayMenuPlacement : public QObject
{
public:
    TrayMenuPlacement(QMenu *menu, QSystemTrayIcon *icon) : QObject(menu), menu(menu), icon(icon) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == menu && event->type() == QEvent::Show && icon)
            placeClearOf(icon->geometry());
        return false;
    }

private:
    void placeClearOf(QRect iconArea)
    {
        // Without a known place of the icon, the press was on it.
        if (!iconArea.isValid())
            iconArea = QRect(QCursor::pos(), QSize(1, 1));
        QRect placed = menu->geometry();
        if (!placed.intersects(iconArea))
            return;
        const QScreen *screen = QGuiApplication::screenAt(iconArea.center());
        const QRect room = screen ? screen->availableGeometry() : QRect();
        const bool below = !room.isValid() || iconArea.center().y() < room.center().y();
        placed.moveTop(below ? iconArea.bottom() + 1 : iconArea.top() - placed.height());
        menu->move(placed.topLeft());
    }

    QMenu *menu;
    QPointer<QSystemTrayIcon> icon;
};

} // namespace

// ---------------------------------------------------------------- hotkeys

void AppController::readFromConfig()
{
    qDebug() << "[AC]:" << "readFromConfig";
    SettingsManager *settings = SettingsManager::instance();
    const uint modifier = settings->readSetting(QStringLiteral("startstop_nativeModifier")).toUInt();
    const uint key = settings->readSetting(QStringLiteral("startstop_nativeKey")).toUInt();
    const QString text = settings->readSettingStr(QStringLiteral("startstop_hotkey"));
    setNativeShortcut(text, key, modifier);
    // Built after the hotkey, so the menu shows the restored key.
    createTrayIcon();
}

void AppController::setKeySequence(QString keySequence)
{
    qDebug() << "[AC]:" << "setKeySequence" << keySequence;
    if (keySequence == this->keySequence)
        return;
    this->keySequence = keySequence;
    const QKeySequence sequence = QKeySequence::fromString(keySequence, QKeySequence::NativeText);
    if (sequence.isEmpty())
        qDebug() << "[AC]:" << "setKeySequence" << "new sequence: is unknown!";
    // The text is kept and stored even when the key cannot be registered.
    // During a capture in the shortcut field the key is only registered when
    // the capture ends.
    hotkey->setShortcut(sequence, !hotkeyReleasedForEditing);

    SettingsManager *settings = SettingsManager::instance();
    const QHotkey::NativeShortcut native = hotkey->currentNativeShortcut();
    settings->writeSettings({{QStringLiteral("startstop_hotkey"), this->keySequence},
                             {QStringLiteral("startstop_nativeKey"), native.key},
                             {QStringLiteral("startstop_nativeModifier"), native.modifier}});
    emit keySequenceChanged(this->keySequence);
}

void AppController::setNativeShortcut(QString keySequence, uint key, uint modifier)
{
    qDebug() << "[AC]:" << "setNativeShortcut" << "keySequence:" << keySequence << "nativeKey:" << key
             << "nativeModifier:" << modifier;
    if (key == 0 && modifier == 0) {
        setKeySequence(keySequence);
        return;
    }
    if (!hotkey->setNativeShortcut(QHotkey::NativeShortcut(key, modifier), true)) {
        qDebug() << "Failed to register hotkey.";
        return;
    }
    this->keySequence = keySequence;
    SettingsManager *settings = SettingsManager::instance();
    const QHotkey::NativeShortcut native = hotkey->currentNativeShortcut();
    settings->writeSettings({{QStringLiteral("startstop_nativeKey"), native.key},
                             {QStringLiteral("startstop_nativeModifier"), native.modifier}});
    qDebug() << "Hotkey successfully restored:" << keySequence;
    emit keySequenceChanged(this->keySequence);
}

void AppController::setNativeShortcut(QString keySequence, uint key) { setNativeShortcut(keySequence, key, 0); }

void AppController::resetShortcutToDefault()
{
    qDebug() << "[AC]:" << "resetShortcutToDefault";
    setKeySequence(QStringLiteral("Alt+S"));
}

void AppController::keySequenceEditingStarted()
{
    qDebug() << "[AC]:" << "keySequenceEditingStarted";
    keySequenceEditing = true;
    // No hotkey is held while the user presses the keys of a new one; the
    // one the capture leaves is registered when it ends.
    if (hotkey) {
        hotkey->setRegistered(false);
        hotkeyReleasedForEditing = true;
    }
}

void AppController::keySequenceEditingFinished()
{
    qDebug() << "[AC]:" << "keySequenceEditingFinished";
    keySequenceEditing = false;
    if (hotkey && hotkeyReleasedForEditing)
        hotkey->setRegistered(true);
    hotkeyReleasedForEditing = false;
}

void AppController::setEnabledAltSShortKey(bool enabled)
{
    qDebug() << "[AC]:" << "setEnabledAltSShortKey" << enabled;
    if (hotkey)
        hotkey->setRegistered(enabled);
}

void AppController::setEnabledAltSShortKey() { setEnabledAltSShortKey(true); }

void AppController::setEnabledEscShortKey(bool enabled)
{
    qDebug() << "[AC]:" << "setEnabledEscShortKey" << enabled;
    if (!enabled) {
        // Deleting it releases the grab.
        delete escHotkey;
        escHotkey = nullptr;
        return;
    }
    if (escHotkey)
        return;
    escHotkey = new QHotkey(QKeySequence(QKeySequence::Cancel), true, nullptr);
    if (uiController)
        connect(escHotkey, &QHotkey::activated, uiController.data(), &UIController::hideScreenDialogSignal);
}

void AppController::setEnabledEscShortKey() { setEnabledEscShortKey(true); }

// ---------------------------------------------------------------- tray

void AppController::createTrayIcon()
{
    // The UI controller is made later (runTasks): the entries look it up when
    // they are chosen.
    trayMenu = new QMenu();
    QAction *video = trayMenu->addAction(
        QIcon(QStringLiteral(":/images/tray/Vellaro-Extra-Assets_0000_Font-Awesome-Video.png")),
        QStringLiteral("Video Recording"), this,
        [this] { QTimer::singleShot(kTrayActionDelayMs, this, &AppController::showScreenCaptureVideoDialog); });
    video->setShortcut(QKeySequence::fromString(keySequence, QKeySequence::NativeText));
    // The entry names the keys that start a recording now, also after the
    // user has chosen others.
    connect(this, &AppController::keySequenceChanged, video, [video](const QString &sequence) {
        video->setShortcut(QKeySequence::fromString(sequence, QKeySequence::NativeText));
    });
    trayMenu->addAction(QIcon(QStringLiteral(":/images/tray/Vellaro-Extra-Assets_0001_Font-Awesome-Camera.png")),
                        QStringLiteral("Image Capture"), this, [this] {
                            QTimer::singleShot(kTrayActionDelayMs, this,
                                               &AppController::showScreenCaptureImageDialog);
                        });
    trayMenu->addAction(QIcon(QStringLiteral(":/images/tray/Vellaro-Extra-Assets_0002_Font-Awesome-images.png")),
                        QStringLiteral("Gallery"), this, &AppController::showGalleryWeb);
    trayMenu->addSeparator();
    trayMenu->addAction(QIcon(QStringLiteral(":/images/tray/Vellaro-Extra-Assets_0003_Font-Awesome-cog.png")),
                        QStringLiteral("Settings"), this, [this] {
                            if (uiController)
                                emit uiController->showSettingsSignal();
                        });
    trayMenu->addAction(QIcon(QStringLiteral(":/images/tray/Vellaro-Extra-Assets_0004_Font-Awesome-Undo-Alt.png")),
                        QStringLiteral("Check for updates"), this, &AppController::forceInstallUpdate);
    trayMenu->addSeparator();
    trayMenu->addAction(QIcon(QStringLiteral(":/images/tray/Vellaro-Extra-Assets_0005_Font-Awesome-Times.png")),
                        QStringLiteral("Quit Vellaro"), this, &AppController::quit);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayMenu);
    trayMenu->installEventFilter(new TrayMenuPlacement(trayMenu, trayIcon));
    trayIcon->setIcon(QIcon(QStringLiteral(":/images/tray/Vellaro-logo_taskbar.png")));
    trayIcon->setVisible(true);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &AppController::iconActivated);
}

void AppController::iconActivated(QSystemTrayIcon::ActivationReason)
{
    qDebug() << "[AC]:" << "iconActivated";
    // A click on the icon opens nothing; only its menu acts.
}

// ---------------------------------------------------------------- notices

void AppController::showPopup(Common::MsgType msg, QString description)
{
    qDebug() << "[AC]:" << "showPopup" << msgTypeName(msg) << description;
    lastPopupType = msg;
    emit showPopupSignal(msg, description);
}

void AppController::showPopupSkin(Common::MsgType msg, QString description)
{
    qDebug() << "[AC]:" << "showPopupSkin" << msgTypeName(msg) << description;
    showPopup(msg, description);
}

void AppController::openClipboardShareLink()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!isShareLink(text)) {
        qWarning() << "[AC]: The clipboard holds no share link; nothing opened";
        return;
    }
    openBrowser(text);
}

void AppController::bottomPopupLeftClicked(Common::MsgType type)
{
    qDebug() << "[AC]:" << "bottomPopupLeftClicked" << msgTypeName(type);
    // The buttons belong to the notice on screen, whatever the page passes.
    switch (lastPopupType) {
    case Common::MsgLogin:
        signUp();
        break;
    case Common::MsgCloud:
        if (apiCalls)
            apiCalls->invokeGetUploadUrl(currentFileId);
        openClipboardShareLink();
        break;
    case Common::MsgStorage:
        if (apiCalls)
            apiCalls->invokeShareClicked(currentFileId);
        break;
    case Common::MsgClipboard:
        if (apiCalls)
            apiCalls->invokeGetUploadUrl(currentFileId);
        break;
    case Common::MsgExtLink:
    case Common::MsgExtVideoLink:
        openClipboardShareLink();
        break;
    case Common::MsgStorageWithOpenLocation:
        openFileLocation();
        break;
    default:
        break;
    }
}

void AppController::bottomPopupRightClicked(Common::MsgType type)
{
    qDebug() << "[AC]:" << "bottomPopupRightClicked" << "type:" << msgTypeName(type);
    switch (lastPopupType) {
    case Common::MsgLogin:
        logIn();
        break;
    case Common::MsgStorage:
    case Common::MsgClipboard:
    case Common::MsgExtLink:
        showGalleryWeb();
        break;
    case Common::MsgExtVideoLink:
        if (apiCalls)
            apiCalls->invokeOpenPlayer(lastSharedVideoId);
        break;
    default:
        break;
    }
}

void AppController::setLastSharedVideoId(uint id)
{
    qDebug() << "[AC]:" << "setLastSharedVideoId";
    lastSharedVideoId = id;
}

// ---------------------------------------------------------------- opening things

bool AppController::openBrowser(QString url)
{
    qDebug() << "[AC]:" << "openBrowser" << "default system browser";
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
    QGuiApplication::restoreOverrideCursor();
    return false;
}

void AppController::openFileLocation()
{
    qDebug() << "[AC]:" << "openFileLocation" << "Path:" << lastSavedFile;
    if (lastSavedFile.isEmpty()) {
        qWarning() << "[AC]: No saved file path available";
        return;
    }
    if (!QFileInfo::exists(lastSavedFile)) {
        qWarning() << "[AC]: Saved file does not exist:" << lastSavedFile;
        return;
    }
    platform::showInFileManager(lastSavedFile);
}

void AppController::showGalleryWeb()
{
    qDebug() << "[AC]:" << "showGalleryWeb";
    QString apiScript;
    QFile script(QStringLiteral(":/qwebchannel.js"));
    if (script.open(QIODevice::ReadOnly))
        apiScript = QString::fromLatin1(script.readAll());
    else
        qDebug() << "[GF]: Couldn't load Qt's QWebChannel API!";
    const QUrl url = QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/galleryweb.html"));
    qDebug() << "[AC]: baseUrl: " << url.toString();
    if (uiController)
        emit uiController->showWebBrowser(apiScript, url.toString());
}

// ---------------------------------------------------------------- composition

void AppController::toggleSkinType()
{
    qDebug() << "[AC]:" << "toggleSkinType";
    if (!uiController)
        return;
    const bool enabled = isDwmCompositionEnabled();
    if (enabled == uiController->getDwmIsCompositionEnabled())
        return;
    if (!interfaceInUse()) {
        rebuildInterface(enabled);
        return;
    }
    // A new interface would close the open editors, losing their drawings,
    // the settings window, a question or the notice being read, take the
    // selection's frozen pictures, and the recording's frame and panel: it
    // waits until the last of them has ended. The windows shown meanwhile
    // take the new state at once and reshape themselves to it.
    qDebug() << "[AC]:" << "toggleSkinType"
             << "waits until no selection, editor, dialog or notice is open and no recording runs";
    uiController->setDwmIsCompositionEnabled(enabled);
    // Besides an editor's and the recording's end (see the constructor),
    // any window hidden may be the last thing the rebuild waits for, and a
    // selection may end before its windows show. Queued: whatever hid it
    // has run its course when the rebuild may start.
    const auto queuedOnce = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(uiController.data(), &UIController::windowHidden, this, &AppController::rebuildInterfaceWhenFree,
            queuedOnce);
    connect(uiController.data(), &UIController::hideScreenDialogSignal, this,
            &AppController::rebuildInterfaceWhenFree, queuedOnce);
}

bool AppController::interfaceInUse() const
{
    return videoState != Common::VideoRecordingState::Idle
           || (uiController && (uiController->openEditorCount() > 0 || uiController->userWindowsOpen()));
}

void AppController::rebuildInterfaceWhenFree()
{
    if (!uiController || uiController->interfaceComposition == uiController->getDwmIsCompositionEnabled()
        || interfaceInUse())
        return;
    rebuildInterface(uiController->getDwmIsCompositionEnabled());
}

void AppController::rebuildInterface(bool composition)
{
    uiController->qmlApplicationEngineInit();
    uiController->setDwmIsCompositionEnabled(composition);
    uiController->loadMainUI();
}

// ---------------------------------------------------------------- proxy

void AppController::toggleProxyServer(bool enabled)
{
    qDebug() << "[AC]:" << "toggleProxyServer" << "(" << enabled << ")";
    proxyChanged();
}

void AppController::proxyChanged()
{
    SettingsManager *settings = SettingsManager::instance();
    const bool enabled = settings->enableProxy();
    const int type = settings->currentProxy();
    const QString host = settings->server();
    const QString port = settings->port();
    const QString login = settings->name();
    // The password is applied, never logged.
    qDebug() << "[AC]:" << "proxyChanged" << "enabled:" << enabled << ", type:" << type << ", host:" << host
             << ", port:" << port << ", login:" << login;

    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (enabled) {
        QNetworkProxy built;
        if (!proxyOfType(type, host, proxyPort(port), login, settings->pas(), built)) {
            qCritical() << "[AC]:" << "proxyChanged" << "unknown proxy type";
        } else {
            proxy = built;
            if (type == 0)
                QNetworkProxyFactory::setUseSystemConfiguration(true);
        }
    }
    serviceNetworkManager->clearConnectionCache();
    serviceNetworkManager->setProxy(proxy);
    FvUpdater *updater = FvUpdater::instance();
    updater->networkManager.clearConnectionCache();
    updater->networkManager.setProxy(proxy);
}

void AppController::testProxyConnection()
{
    qDebug() << "[AC]:" << "testProxyConnection";
    // A new test replaces one still under way, also when it fails at once.
    proxyTestReply.clear();
    proxyTestTimer->stop();
    SettingsManager *settings = SettingsManager::instance();
    settings->setProxyVerificationStatus(Common::ProxyVerificationStatus::Untested);
    const int type = settings->currentProxy();
    const QString host = settings->server();
    const QString port = settings->port();

    if (host.isEmpty() || port.isEmpty()) {
        qDebug() << "[AC]:" << "testProxyConnection" << "Host or port is empty";
        settings->setProxyVerificationStatus(Common::ProxyVerificationStatus::Failed);
        showPopup(Common::MsgError, QStringLiteral("Host or port is empty"));
        return;
    }
    QNetworkProxy proxy;
    if (!proxyOfType(type, host, proxyPort(port), settings->name(), settings->pas(), proxy)) {
        qCritical() << "[AC]:" << "testProxyConnection" << "unknown proxy type";
        settings->setProxyVerificationStatus(Common::ProxyVerificationStatus::Failed);
        showPopup(Common::MsgError, QStringLiteral("Unknown proxy type"));
        return;
    }

    proxyTestManager->setProxy(proxy);
    QNetworkRequest request(ipEchoAddress());
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vellaro-ProxyTest/1.0"));
    // A redirect is an answer of its own here, not a road elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = proxyTestManager->get(request);
    connect(reply, &QNetworkReply::finished, this, &AppController::onProxyTestFinished);
    proxyTestReply = reply;
    proxyTestValues = proxyValuesDigest(settings);
    proxyTestTimer->start(proxyTestTimeoutMs);
    qDebug() << "[AC]:" << "testProxyConnection" << "Test started with proxy:" << host << ":" << port;
}

void AppController::onProxyTestFinished()
{
    qDebug() << "[AC]:" << "onProxyTestFinished";
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        proxyTestTimer->stop();
        qDebug() << "[AC]:" << "onProxyTestFinished" << "Reply is null";
        return;
    }
    const bool latest = reply == proxyTestReply;
    if (latest) {
        proxyTestTimer->stop();
        proxyTestReply.clear();
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    const char *errorName = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    // The echo's answer holds the user's address: only its size is logged.
    qDebug() << "[AC]:" << "onProxyTestFinished" << "Error:" << (errorName ? errorName : "unknown") << "Status:"
             << status << "Response:" << body.size() << "bytes";
    reply->deleteLater();

    SettingsManager *settings = SettingsManager::instance();
    // A newer test, or values edited since, would take this answer for theirs.
    if (!latest || proxyValuesDigest(settings) != proxyTestValues) {
        qDebug() << "[AC]:" << "onProxyTestFinished" << "Answer to an earlier test or to edited values, dropped";
        return;
    }
    if (error == QNetworkReply::NoError && (status == 200 || status == 0)) {
        if (body.contains("origin") || body.contains('"')) {
            qDebug() << "[AC]:" << "onProxyTestFinished" << "Proxy test successful";
            settings->setProxyVerificationStatus(Common::ProxyVerificationStatus::Verified);
            showPopup(Common::MsgInfo, QStringLiteral("Proxy connection works. You can enable it now."));
        } else {
            qDebug() << "[AC]:" << "onProxyTestFinished" << "Proxy test failed: invalid response format";
            settings->setProxyVerificationStatus(Common::ProxyVerificationStatus::Failed);
            showPopup(Common::MsgError, QStringLiteral("Proxy connection failed: invalid response"));
        }
        return;
    }

    qDebug() << "[AC]:" << "onProxyTestFinished" << "Proxy test failed:" << errorText;
    settings->setProxyVerificationStatus(Common::ProxyVerificationStatus::Failed);
    QString message;
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        message = QStringLiteral("Proxy connection timeout - check proxy settings");
        break;
    case QNetworkReply::ProxyConnectionRefusedError:
        message = QStringLiteral("Proxy connection refused - check host and port");
        break;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        message = QStringLiteral("Proxy authentication required - check username and password");
        break;
    default:
        message = QStringLiteral("Proxy connection failed: %1").arg(errorText.toHtmlEscaped());
        break;
    }
    showPopup(Common::MsgError, message);
}

void AppController::onProxyTestTimeout()
{
    qDebug() << "[AC]:" << "onProxyTestTimeout";
    if (proxyValuesDigest(SettingsManager::instance()) != proxyTestValues) {
        qDebug() << "[AC]:" << "onProxyTestTimeout" << "Values edited during the test, nothing to report";
        return;
    }
    // Clearing the cache ends the manager's network thread, and with it a
    // request still under way, whose late answer is still wanted.
    const QList<QNetworkReply *> replies = proxyTestManager->findChildren<QNetworkReply *>();
    if (std::none_of(replies.cbegin(), replies.cend(), [](QNetworkReply *r) { return r->isRunning(); }))
        proxyTestManager->clearConnectionCache();
    SettingsManager::instance()->setProxyVerificationStatus(Common::ProxyVerificationStatus::Failed);
    // The request goes on: a late answer is still reported.
    showPopup(Common::MsgError, QStringLiteral("Proxy connection timeout"));
}

// ---------------------------------------------------------------- updater hooks

void AppController::processUpdateFile()
{
    qDebug() << "[AC]:" << "processUpdateFile";
    const bool uploadingFile = uploader && uploader->is_running != 0 && uploader->currentFileId != 0;
    FvUpdater *updater = FvUpdater::instance();
    if (updateDownloaded && !uploadingFile) {
        qDebug() << "[AC]: " << "install update now!";
        updater->InstallUpdateFromDownloadedFile(false);
        updateDownloaded = false;
        return;
    }
    qDebug() << "[AC]: " << "force check for update!";
    updater->setAutoInstall(false);
    updater->CheckForUpdates(true);
    QTimer::singleShot(kDeActualizeAfterCheckMs, this, &AppController::deActualizeUser);
}

void AppController::forceInstallUpdate()
{
    qDebug() << "[AC]:" << "forceInstallUpdate";
    FvUpdater *updater = FvUpdater::instance();
    updater->setAutoInstall(true);
    updater->CheckForUpdates(true);
    qDebug() << "[AC]:" << "forceInstallUpdate" << "CheckForUpdates() is running";
}

void AppController::activityTrackerReset()
{
    qDebug() << "[AC]:" << "activityTrackerReset";
    if (updateTimer)
        updateTimer->start();
}

void AppController::updateDownloadFinishedSuccessfully()
{
    qDebug() << "[AC]:" << "updateDownloadFinishedSuccessfully";
    updateDownloaded = true;
}

void AppController::updatedFinishedSuccessfully()
{
    qDebug() << "[AC]:" << "updatedFinishedSuccessfully";
}

void AppController::UpdateButtonLock(int lockInfo)
{
    qDebug() << "[AC]:" << "UpdateButtonLock" << "lockInfo:" << lockInfo;
    if (!uiController)
        return;
    struct Row {
        int code;
        int enable; // -1 unchanged, 0 false, 1 true
        UIController::UpdateAppStatus status;
        bool resetLater;
    };
    static const Row rows[] = {
        {-4, -1, UIController::NoNewVersion, true},
        {-3, -1, UIController::UpdateAborted2, true},
        {-2, -1, UIController::UpdateAborted2, true},
        {-1, -1, UIController::UpdateFailed, true},
        {0, 1, UIController::UpdateApp, false},
        {1, 0, UIController::Checking, false},
        {2, 0, UIController::Downloading, false},
        {3, 0, UIController::Installing, false},
        {4, 1, UIController::NewVersionAvaliable, true},
    };
    for (const Row &row : rows) {
        if (row.code != lockInfo)
            continue;
        if (row.enable >= 0)
            uiController->setEnableUpdateApp(row.enable == 1);
        uiController->setUpdateAppStatus(row.status);
        if (row.resetLater)
            QTimer::singleShot(updateButtonResetMs, this, [this] { UpdateButtonLock(0); });
        return;
    }
}

// ---------------------------------------------------------------- support logs

void AppController::SendLogs()
{
    qDebug() << "[AC]:" << "SendLogs";
    const QMessageBox::StandardButton answer = QMessageBox::question(
        nullptr, QStringLiteral("Send Vellaro Debug Logs"),
        QStringLiteral("Are you sure you want to send debug logs to Vellaro's support team?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        sendLogsFvUpdater();
}

void AppController::sendLogsFvUpdater()
{
    qDebug() << "[AC]: packing archive with last 3 logs";
    SettingsManager *settings = SettingsManager::instance();
    // The credentials go into the request only.
    FvUpdater::instance()->uploadLogFiles(settings->readSettingStr(QStringLiteral("login")),
                                          settings->readSettingStr(QStringLiteral("password")),
                                          settings->readSettingStr(QStringLiteral("salt")),
                                          uploader ? uploader->user_rand : QString(),
                                          uploader ? uploader->user_hash : QString());
}

void AppController::openClickUpReportForm(QString fileDesc)
{
    qDebug() << "[AC]:" << "openClickUpReportForm";
    // The identifier comes from the upload server: it goes in as one encoded
    // query item, never as part of the address itself.
    QUrl url = reportFormAddress();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("LogID"), QString::fromUtf8(QUrl::toPercentEncoding(fileDesc)));
    url.setQuery(query);
    QDesktopServices::openUrl(url);
}

void AppController::logUploadFinished(QString fileDesc)
{
    qDebug() << "[AC]:" << "logUploadFinished";
    QDialog dialog;
    dialog.resize(600, 200);
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QTextBrowser(&dialog);
    text->setReadOnly(true);
    text->setOpenExternalLinks(true);
    const QString mail = QStringLiteral(VELLARO_SUPPORT_EMAIL).toHtmlEscaped();
    text->setHtml(QStringLiteral("<h3>A debug log was successfully sent to us.</h3>"
                                 "<p>In order for us to troubleshoot an issue, please complete these steps:</p>"
                                 "<hr/>"
                                 "<ol>"
                                 "<li>Get in touch with us either via live chat or send us an email to: "
                                 "<a href=\"mailto:%1\">%1</a></li>"
                                 "<li>Provide a detailed description of the issue you are having and expected "
                                 "behavior.</li>"
                                 "<li>Quote this log identifier:<br/><b>%2</b></li>"
                                 "</ol>"
                                 "<p>We'll get back to you as soon as we can.</p>")
                      .arg(mail, fileDesc.toHtmlEscaped()));
    layout->addWidget(text);
    dialog.exec();
}
