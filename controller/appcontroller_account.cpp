// AppController: account state and upload scheduling. Applies the cloud
// service's account answers to the stored account, opens the account pages,
// and decides when the upload queue runs next.
#include "appcontroller.h"

#include "core/settingsmanager.h"
#include "core/systemprobes.h"
#include "gallery/apicalls.h"
#include "ui/uicontroller.h"
#include "upload/uploadqueue.h"

#include <QDebug>
#include <QMetaEnum>
#include <QTimer>
#include <QUrl>

namespace {
// Re-arm delays of the tick after an upload pass, and when asked for a pass.
constexpr int kTickAfterPassMs = 5000;
// After a pass that applied an account answer (result 128), uploadFinished re-arms the tick after
// 500 ms instead of 5000, so the next pass follows quickly.
constexpr int kTickAfterAccountMs = 500;
// Delay used by activateUploader, so a requested pass starts almost at once.
constexpr int kTickSoonMs = 100;
// A pending request or upload gives up this soon when the network returns.
constexpr int kGiveUpSoonMs = 100;
// Longer account messages are not written to the log.
constexpr int kMaxLoggedMessage = 32;

// Results of an upload pass (UploadQueue::uploadFinished).
constexpr int kPassNothingToDo = 0;
constexpr int kPassSuccess = 1;
// A pass that asks to be retried sets manualUpload, so the retry runs even when automatic upload
// is off.
constexpr int kPassRetryLater = 127;
constexpr int kPassAccountApplied = 128;

// Builds an account page address from accountPagesRoot(), replacing its path with /panel/ and
// setting the fragment. For example, fragment "signIn" gives the root followed by /panel/#signIn.
QString accountPage(const QString &fragment)
{
    QUrl url = accountPagesRoot();
    url.setPath(QStringLiteral("/panel/"));
    url.setFragment(fragment);
    return url.toString();
}

// Only a timer that is already running is restarted, now with a 100 ms interval, so its pending
// work fires early. A stopped timer stays stopped, and a null timer is ignored.
void restartSoonIfRunning(QTimer *timer)
{
    if (timer && timer->isActive())
        timer->start(kGiveUpSoonMs);
}
} // namespace

// Automatic upload needs both the auto_upload setting and a signed-in account; if either is false,
// passes run only when manualUpload is set.
bool AppController::isAutoUploadAllowed()
{
    SettingsManager *settings = SettingsManager::instance();
    return settings->readSettingBool(QStringLiteral("auto_upload"))
           && settings->readSettingBool(QStringLiteral("is_authenticated_user"));
}

void AppController::uploadVideo()
{
    if (!uploader)
        return;
    // A non-zero is_running means a pass is under way, so a second one is not started on top of
    // it.
    if (uploader->is_running != 0) {
        qDebug() << "[AC]:" << "uploadVideo" << "UploadQueue() still running...";
        return;
    }
    uploader->processQueue();
}

void AppController::uploadFinished(int ret)
{
    // manualUpload is cleared at the end of every pass; only the retry case below sets it again.
    manualUpload = false;
    int delay = kTickAfterPassMs;
    switch (ret) {
    case kPassSuccess:
        // Success is logged only when the uploader has a current file id (greater than 0).
        if (uploader && uploader->currentFileId > 0)
            qDebug() << "[AC]:" << "uploadFinished" << " SUCCESS!";
        break;
    case kPassRetryLater:
        qDebug() << "[AC]:" << "uploadFinished" << " re-try later...";
        // The retry runs even without automatic upload.
        manualUpload = true;
        break;
    case kPassAccountApplied:
        delay = kTickAfterAccountMs;
        break;
    case kPassNothingToDo:
        break;
    default:
        qDebug() << "[AC]:" << "uploadFinished" << " ERROR: " << ret;
        break;
    }
    // The tick is re-armed after every pass. The delay is 5000 ms by default and 500 ms for result
    // 128, and unknown results also fall back to 5000 ms.
    tickTimer->start(delay);
}

void AppController::uploadFileDone(uint file_id)
{
    qDebug() << "[AC]:" << "uploadFileDone" << file_id;
    if (uiController) {
        // The UI is told about the uploaded file and its gallery entry is refreshed, then the
        // player is told through playerFileUploaded.
        emit uiController->uploadedFileId(file_id);
        emit uiController->updateGallery(file_id);
    }
    emit playerFileUploaded(file_id);
    // Unless sharing was turned off for this upload, the share address is requested from the
    // service.
    if (!noShareAfterUpload && apiCalls)
        apiCalls->invokeGetUploadUrl(file_id);
    // noShareAfterUpload applies to one upload only and is reset after each one.
    noShareAfterUpload = false;
    // The next pass refreshes the account first.
    userActualized = false;
    manualUpload = false;
}

void AppController::reloadUploader()
{
    qDebug() << "[AC]:" << "reloadUploader";
    SettingsManager *settings = SettingsManager::instance();
    // The uploader gets the stored login, password and salt again before the next pass, which is
    // forced to refresh the account first.
    if (uploader)
        uploader->setUserCredentials(settings->readSettingStr(QStringLiteral("login")),
                                     settings->readSettingStr(QStringLiteral("password")),
                                     settings->readSettingStr(QStringLiteral("salt")));
    userActualized = false;
    activateUploader();
}

bool AppController::activateUploader()
{
    // A missing uploader counts as not running, so the tick is still armed.
    const int running = uploader ? uploader->is_running : 0;
    qDebug() << "[AC]:" << "activateUploader" << "uploader->is_running=" << running
             << ", tickTimer->isActive():=" << tickTimer->isActive() << ", tickTimer->timerId()"
             << tickTimer->timerId();
    // manualUpload is set here even when the function then returns false because a pass is already
    // running.
    if (!isAutoUploadAllowed())
        manualUpload = true;
    if (running != 0) {
        // The pass that runs re-arms the tick when it ends.
        qDebug() << "[AC]:" << "activateUploader" << " - is already active.";
        return false;
    }
    tickTimer->start(kTickSoonMs);
    return true;
}

QString AppController::removeFileNoticeText(const QString &ret, const QString &msg)
{
    // The notice is rich text; the service's words are shown as they are.
    return ret.toHtmlEscaped() + QStringLiteral("\r\n") + msg.toHtmlEscaped();
}

void AppController::gotRemoveFileCall(QString ret, QString msg, uint)
{
    // Only a result other than "OK" shows a storage notice with the service's result and message.
    if (ret != QLatin1String("OK"))
        showPopup(Common::MsgStorage, removeFileNoticeText(ret, msg));
}

void AppController::toggleAutoUpload(bool enabled)
{
    qDebug() << "[AC]:" << "toggleAutoUpload" << "(" << enabled << ")";
    // Turning automatic upload off does nothing here; turning it on asks for a pass at once.
    if (enabled)
        activateUploader();
}

void AppController::showAuthMessage(QString uri, QString title, bool clear_cookies)
{
    qDebug() << "[AC]: ----------------WEB---------------------";
    qDebug() << "[AC]:" << "showAuthMessage" << "uri:" << uri << "title:" << title << "clear_cookies:"
             << clear_cookies;
    // A non-empty uri opens the credentials window. With an empty uri, a user who is not signed in
    // gets the sign-up page and a signed-in user gets nothing.
    if (!uri.isEmpty()) {
        if (uiController)
            uiController->showCredentials(uri, title, clear_cookies);
        return;
    }
    if (!SettingsManager::instance()->readSettingBool(QStringLiteral("is_authenticated_user")))
        signUp();
}

void AppController::showAuthMessage(QString uri, QString title)
{
    showAuthMessage(uri, title, false);
}

void AppController::saltUpdated()
{
    qDebug() << "[AC]:" << "saltUpdated";
    // The salt is cleared by storing an empty string.
    SettingsManager::instance()->writeSetting(QStringLiteral("salt"), QString());
}

void AppController::logIn()
{
    qDebug() << "[AC]:" << "logIn";
    showAuthMessage(accountPage(QStringLiteral("signIn")), QStringLiteral("Log-In"), true);
}

void AppController::logOut()
{
    qDebug() << "[AC]:" << "logOut";
    SettingsManager *settings = SettingsManager::instance();
    // Clears the stored credentials, then turns off the sign-in flag, the manual opt-outs,
    // automatic upload and the pointer highlight.
    for (const char *key : {"login", "password", "salt"})
        settings->writeSetting(QLatin1String(key), QString());
    for (const char *key : {"is_authenticated_user", "instant_share_disabled_manually",
                            "mouse_highlight_disabled_manually", "auto_upload", "mouse_highlight"})
        settings->writeSetting(QLatin1String(key), false);
    settings->writeSetting(QStringLiteral("recording_quality"), int(Common::RECORDING_QUALITY_SD));
    // Recording quality goes back to SD and is marked as never set, so the next successful
    // get_user answer chooses it again.
    settings->writeSetting(QStringLiteral("isVideoQualityNeverSet"), true);
    // The uploader is given the now-empty credentials, and the account must be refreshed before
    // the next pass.
    if (uploader)
        uploader->setUserCredentials(settings->readSettingStr(QStringLiteral("login")),
                                     settings->readSettingStr(QStringLiteral("password")),
                                     settings->readSettingStr(QStringLiteral("salt")));
    userActualized = false;
    if (uiController)
        uiController->setLoginState(UIController::NOLOGIN);
}

void AppController::deActualizeUser()
{
    qDebug() << "[AC]:" << "deActualizeUser";
    userActualized = false;
}

void AppController::signUp()
{
    qDebug() << "[AC]:" << "signUp";
    showAuthMessage(accountPage(QStringLiteral("signUp")), QStringLiteral("Sign-Up"), true);
}

void AppController::showUnauthWarn()
{
    signUp();
}

void AppController::refreshOffline()
{
    qDebug() << "[AC]:" << "refreshOffline";
    if (!uploader)
        return;
    // Pending upload, service and share timers fire within 100 ms instead of waiting out their
    // intervals.
    restartSoonIfRunning(uploader->uploadTimer);
    restartSoonIfRunning(uploader->serviceTimer);
    restartSoonIfRunning(uploader->shareTimer);
}

bool AppController::refreshAccount()
{
    qDebug() << "[AC]:" << "refreshAccount";
    userActualized = false;
    // Returns activateUploader's result: false when a pass is already running.
    return activateUploader();
}

void AppController::setUserInfo2(QMap<QString, QString> &map, QMap<QString, QVariant> &, QString serviceRequestType)
{
    const QString message = map.value(QStringLiteral("message"));
    {
        QDebug line = qDebug();
        line << "[AC]:" << "setUserInfo2" << " status:";
        if (map.contains(QStringLiteral("status")))
            line << map.value(QStringLiteral("status"));
        else
            line << "<UNDEFINED>";
        line << ", message:";
        // A message longer than 32 characters is logged only as "...".
        if (message.size() > kMaxLoggedMessage)
            line << "...";
        else
            line << message;
    }

    SettingsManager *settings = SettingsManager::instance();
    const QString result = map.value(QStringLiteral("result"));
    const bool ok = result == QLatin1String("OK");
    // Only get_user answers change the stored sign-in state; other request types only set the
    // message and may trigger a log-out.
    const bool isUser = serviceRequestType == QLatin1String("get_user");

    // A failed get_user answer marks the user as not signed in.
    if (!ok && isUser)
        settings->writeSetting(QStringLiteral("is_authenticated_user"), false);

    if (ok && isUser) {
        const QString name = map.value(QStringLiteral("name"));
        // The login is replaced only when the service sends a non-empty name that differs from the
        // stored one; the uploader then gets the updated credentials.
        if (!name.isEmpty() && name != settings->readSettingStr(QStringLiteral("login"))) {
            settings->writeSetting(QStringLiteral("login"), name);
            if (uploader)
                uploader->setUserCredentials(settings->readSettingStr(QStringLiteral("login")),
                                             settings->readSettingStr(QStringLiteral("password")),
                                             settings->readSettingStr(QStringLiteral("salt")));
        }
        settings->writeSetting(QStringLiteral("is_authenticated_user"), true);
    }

    // Shown as plain text; an empty message clears an earlier one.
    if (uiController)
        uiController->setXmlMessage(message);

    if (ok && isUser) {
        // A signed-in account starts with automatic upload and the pointer
        // highlight, unless the user has switched them off.
        if (!settings->readSettingBool(QStringLiteral("instant_share_disabled_manually")))
            settings->writeSetting(QStringLiteral("auto_upload"), true);
        if (!settings->readSettingBool(QStringLiteral("mouse_highlight_disabled_manually")))
            settings->writeSetting(QStringLiteral("mouse_highlight"), true);

        // When the last received value is not 4K, quality is marked as never set and 4K is
        // recorded, so this reset happens once. For example, a stored SD value triggers it on the
        // next answer, and later answers skip it.
        if (settings->readSettingInt(QStringLiteral("recording_quality_last_received")) != Common::RECORDING_QUALITY_4K) {
            settings->writeSetting(QStringLiteral("isVideoQualityNeverSet"), true);
            settings->writeSetting(QStringLiteral("recording_quality_last_received"), int(Common::RECORDING_QUALITY_4K));
        }
        if (settings->readSettingBool(QStringLiteral("isVideoQualityNeverSet"))) {
            QString reason;
            // The reason text from check4KSupport is not used; only the result chooses between 4K
            // and HD.
            const bool fourK = check4KSupport(reason);
            settings->writeSetting(QStringLiteral("recording_quality"),
                                   int(fourK ? Common::RECORDING_QUALITY_4K : Common::RECORDING_QUALITY_HD));
        }
    }

    // An ERROR answer with status "deleted", or the message "invalid token!" in any letter case,
    // logs the user out, whatever the request type.
    if (result == QLatin1String("ERROR")
        && (map.value(QStringLiteral("status")) == QLatin1String("deleted")
            || message.toUpper() == QLatin1String("INVALID TOKEN!")))
        logOut();
}

void AppController::setTabIndex(int idx)
{
    qDebug() << "[AC]:" << "setTabIndex" << ":" << idx;
    // idx is cast straight to a LoginState, so callers must pass a valid value of that enum.
    if (uiController)
        uiController->setLoginState(static_cast<UIController::LoginState>(idx));
    if (apiCalls)
        apiCalls->updateUserState();
}

void AppController::shareVideoPlayerClicked(uint f_id)
{
    qDebug() << "[AC]:" << "shareVideoPlayerClicked";
    // A user who is not signed in gets the sign-up page instead of a share.
    if (!SettingsManager::instance()->readSettingBool(QStringLiteral("is_authenticated_user"))) {
        signUp();
        return;
    }
    if (!apiCalls)
        return;
    // An already uploaded file only needs its share address; otherwise the share request goes to
    // the service.
    if (apiCalls->getIsUploaded(f_id))
        apiCalls->invokeGetUploadUrl(f_id);
    else
        apiCalls->invokeShareClicked(f_id);
}

void AppController::updateUserState()
{
    if (apiCalls)
        apiCalls->updateUserState();
}

void AppController::reachabilityChanged(QNetworkInformation::Reachability reachability)
{
    qDebug() << "[AC]:" << "reachabilityChanged" << "reachability:"
             << QMetaEnum::fromType<QNetworkInformation::Reachability>().valueToKey(int(reachability));
    // Only a change to Online matters. It then pulls the uploader's pending timers forward, the
    // same way refreshOffline does.
    if (reachability != QNetworkInformation::Reachability::Online || !uploader)
        return;
    qDebug() << "[AC]:" << "reachabilityChanged" << "Stopping uploader queued requests";
    restartSoonIfRunning(uploader->uploadTimer);
    restartSoonIfRunning(uploader->serviceTimer);
    restartSoonIfRunning(uploader->shareTimer);
}
