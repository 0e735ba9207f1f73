/*
 * Runs the updater as one process-wide object. init creates it once under a mutex from the
 * settings reader and writer, and instance hands it out, ending the program if init never ran. The
 * constructor wires three single-shot timers and the network manager's authentication prompt to
 * handlers. The destructor stops the partial-update thread, aborts both replies and frees what it
 * owns. The check, remind, skip and abort actions report to the interface by emitting
 * UIElementLock with a code.
 */
#include "core/servicehost.h"
#include "updater/fvupdater.h"

#include "buildconfig.h"
#include "core/hwidmanager.h"
#include "core/isettingsreader.h"
#include "core/isettingswriter.h"
#include "updater/fvavailableupdate.h"
#include "updater/fvignoredversions.h"
#include "updater/partialupdateworker.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

std::atomic<FvUpdater *> FvUpdater::s_instance{nullptr};

void FvUpdater::init(ISettingsReader *reader, ISettingsWriter *writer)
{
    // A function-local mutex makes concurrent init calls take turns, so only one instance is
    // created.
    static QMutex initMutex;
    QMutexLocker lock(&initMutex);
    if (!reader || !writer)
        qFatal("FvUpdater::init requires valid ISettingsReader and ISettingsWriter pointers.");
    // A second init keeps the first instance and its settings objects, and its own pointers are
    // ignored.
    if (s_instance) {
        qWarning() << "[FvUpdater] Already initialized.";
        return;
    }
    s_instance = new FvUpdater(reader, writer);
    qDebug() << "[FvUpdater] Initialized successfully.";
}

FvUpdater *FvUpdater::instance()
{
    FvUpdater *updater = s_instance.load();
    // qFatal ends the program, so callers never receive null.
    if (!updater)
        qFatal("FvUpdater is not initialized! Call FvUpdater::init(...) before using instance().");
    return updater;
}

QString FvUpdater::feedAddress(ISettingsReader *reader)
{
    // The root comes from the update_host setting or the build's default; the feed path is then
    // set on it.
    QUrl url = serviceHostRoot(reader, QStringLiteral("update_host"), VELLARO_DEFAULT_UPDATE_HOST, "[FW]:");
    url.setPath(QStringLiteral("/download/check/Appcast.xml"));
    return url.toString();
}

FvUpdater::FvUpdater(ISettingsReader *reader, ISettingsWriter *writer)
    : QObject(nullptr)
    , settingsReader(reader)
    , settingsWriter(writer)
    , updateFileName(QStringLiteral("update.zip"))
    , applicationDirectory(QCoreApplication::applicationDirPath() + QLatin1Char('/'))
{
    // The timers are children of this object, each firing once per start.
    downloadTimer = new QTimer(this);
    downloadTimer->setSingleShot(true);
    connect(downloadTimer, &QTimer::timeout, this, &FvUpdater::downloadTimeout);
    feedTimer = new QTimer(this);
    feedTimer->setSingleShot(true);
    connect(feedTimer, &QTimer::timeout, this, &FvUpdater::feedTimeout);
    // The feed timer and the deadline timer both end in feedTimeout.
    feedDeadlineTimer = new QTimer(this);
    feedDeadlineTimer->setSingleShot(true);
    connect(feedDeadlineTimer, &QTimer::timeout, this, &FvUpdater::feedTimeout);
    connect(&networkManager, &QNetworkAccessManager::authenticationRequired, this,
            &FvUpdater::authenticationRequired);
}

FvUpdater::~FvUpdater()
{
    if (partialUpdateThread) {
        // A run under way ends at its next time-out at the latest.
        partialUpdateThread->quit();
        // wait blocks until the thread has finished, so the worker is not deleted while its thread
        // still runs.
        partialUpdateThread->wait();
        delete partialUpdateWorker;
        partialUpdateWorker = nullptr;
    }
    delete proposedUpdate;
    proposedUpdate = nullptr;
    // Each reply is disconnected before abort, so the signals that abort emits reach no handler of
    // an object being destroyed.
    for (QNetworkReply **reply : {&updateReply, &feedReply}) {
        if (*reply) {
            (*reply)->disconnect(this);
            (*reply)->abort();
            (*reply)->deleteLater();
            *reply = nullptr;
        }
    }
    closeDownloadFile();
    delete downloadTimer;
    delete feedTimer;
    delete feedDeadlineTimer;
}

QString FvUpdater::getMachineId()
{
    // The hardware id is fetched on first use and cached; an empty result is fetched again next
    // time.
    if (machineId.isEmpty())
        machineId = HwidManager::instance()->hwid();
    return machineId;
}

void FvUpdater::setAutoInstall(bool autoInstall)
{
    this->autoInstall = autoInstall;
}

void FvUpdater::setFeedURL(QString url)
{
    feedUrl = QUrl(url, QUrl::TolerantMode);
}

bool FvUpdater::CheckForUpdates()
{
    // Makes the same call as CheckForUpdatesSilent, without its log line.
    return CheckForUpdates(true);
}

bool FvUpdater::CheckForUpdatesSilent()
{
    qWarning() << "[FW]:" << "CheckForUpdatesSilent";
    return CheckForUpdates(true);
}

bool FvUpdater::CheckForUpdatesNotSilent()
{
    qWarning() << "[FW]:" << "CheckForUpdatesNotSilent";
    return CheckForUpdates(false);
}

void FvUpdater::RemindMeLater()
{
    qDebug() << "[FW]: Remind me later";
    emit UIElementLock(4);
}

void FvUpdater::SkipUpdate()
{
    qDebug() << "[FW]: Skip update";
    // Only a proposed version can be remembered; the signal is emitted even when there is none.
    if (proposedUpdate)
        FVIgnoredVersions::rememberSkippedVersion(proposedUpdate->enclosureVersion());
    else
        qWarning() << "[FW]: Proposed update is NULL (shouldn't be at this point)";
    emit UIElementLock(-3);
}

void FvUpdater::abortUpdate()
{
    qDebug() << "[FW]:" << "abortUpdate";
    abortRunningDownload();
    emit UIElementLock(-2);
}

// Aborting runs the reply's error and finished handlers before it returns.
void FvUpdater::abortRunningDownload()
{
    if (!updateReply)
        return;
    // Set before abort, because abort runs the reply's handlers at once and they can then see the
    // flag.
    requestAborted = true;
    // Held locally so the member can be cleared; deleteLater frees the reply only after control
    // returns to the event loop.
    QNetworkReply *reply = updateReply;
    reply->abort();
    reply->deleteLater();
    updateReply = nullptr;
    updateInProgress = false;
}

void FvUpdater::applyNewVersionPolicy()
{
    // Any value other than install or skip, an empty one included, means remind later.
    const QString policy = settingsReader->readSettingStr(QStringLiteral("FVNewVersionPolicy"));
    qDebug() << "[FW]: update policy: " << policy;
    if (policy == QLatin1String("install")) {
        InstallUpdate();
    } else if (policy == QLatin1String("skip")) {
        SkipUpdate();
    } else {
        RemindMeLater();
    }
}

void FvUpdater::authenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // A call with a null reply or authenticator is ignored.
    if (!reply || !authenticator)
        return;
    if (!authenticator->user().isEmpty()) {
        // An earlier (empty) answer was refused: give up instead of asking forever.
        reply->abort();
        qWarning() << "[FW]:" << "Http authentication: Wrong credentials!";
        return;
    }
    // The prompt is answered with empty credentials.
    authenticator->setUser(QString());
    authenticator->setPassword(QString());
}
