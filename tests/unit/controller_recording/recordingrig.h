#pragma once
// A controller wired for recording as runTasks leaves it (recorder, upload
// queue, UI controller), over a private settings store and catalogue, and
// the steps of one real recording through the controller.
#include "controller/appcontroller.h"
#include "core/database.h"
#include "core/settingsmanager.h"
#include "gallery/playerweb.h"
#include "recording/ffmpegmux.h"
#include "tests/fixtures/logcapture.h"
#include "upload/uploadqueue.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

namespace rig {

// Before the application object: settings of the test's own.
inline void privateSettings(QTemporaryDir &home)
{
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillfen.example"));
    QCoreApplication::setApplicationName(QStringLiteral("vellaro"));
}

inline void write(const char *key, const QVariant &value)
{
    SettingsManager::instance()->writeSetting(QString::fromLatin1(key), value);
}

// Recordings folder and catalogue under dir; the catalogue is opened on this thread.
inline bool prepareStore(const QString &dir, const QString &filesFolder = QStringLiteral("files"))
{
    const QString files = dir + QLatin1Char('/') + filesFolder;
    const QString db = dir + QStringLiteral("/db");
    QDir().mkpath(files);
    QDir().mkpath(db);
    write("files_path", files);
    write("settings_path", db);
    write("save_path", dir);
    write("mute_audio", false);
    write("system_sounds", false);
    write("disable_sys", false);
    write("recording_quality", 1);
    write("recording_4k_fails", false);
    write("is_authenticated_user", false);
    write("auto_upload", false);
    return openCatalogue(db);
}

// The notices a spy on showPopupSignal saw, as "<type>: <text>".
inline QStringList notices(const QSignalSpy &spy)
{
    QStringList out;
    for (const QVariantList &args : spy)
        out << QStringLiteral("%1: %2").arg(args.at(0).toInt()).arg(args.at(1).toString());
    return out;
}

inline QString notice(Common::MsgType type, const QString &text)
{
    return QStringLiteral("%1: %2").arg(int(type)).arg(text);
}

inline UploadQueue *idleQueue()
{
    UploadQueue *queue = UploadQueue::instance();
    queue->setParent(nullptr);
    queue->is_running = 0;
    queue->isRecording = false;
    return queue;
}

// The recorder's signals to the controller, as runTasks connects them.
inline void connectRecorder(AppController &controller, ffmpegMux *coder)
{
    controller.coder = coder;
    QObject::connect(coder, &ffmpegMux::recordingFailed, &controller, &AppController::handleRecordFail);
    QObject::connect(coder, &ffmpegMux::recordingDone, &controller, &AppController::handleRecordDone);
    QObject::connect(coder, &ffmpegMux::recordingStarted, &controller, &AppController::handleRecordingStarted);
    QObject::connect(coder, &ffmpegMux::updateLevelDuration, &controller, &AppController::handleUpdateLevelDuration);
    QObject::connect(coder, &ffmpegMux::recordingAudioFails, &controller, &AppController::handleRecordingAudioFails);
    QObject::connect(coder, &ffmpegMux::AudioPopup, &controller, &AppController::handleAudioPopup);
}

inline void wire(AppController &controller, ffmpegMux *coder)
{
    controller.uploader = idleQueue();
    connectRecorder(controller, coder);
    controller.uiController.reset(new UIController(&controller, nullptr));
    // The microphones as the start of the application lists them.
    controller.updateMikeList();
}

inline QList<PlayerWeb *> players()
{
    QList<PlayerWeb *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<PlayerWeb *>(w))
            out << p;
    return out;
}

inline void closePlayers()
{
    for (PlayerWeb *p : players())
        delete p;
}

inline bool mutexHeld(AppController &controller)
{
    if (!controller.recordingMutex.tryLock())
        return true;
    controller.recordingMutex.unlock();
    return false;
}

inline int countStarting(const LogCapture &log, const QString &prefix)
{
    return int(log.linesStartingWith(prefix).size());
}

// Waits until more lines starting with prefix have been logged than before.
inline bool waitForMore(const LogCapture &log, const QString &prefix, int before, int timeoutMs)
{
    return QTest::qWaitFor([&] { return countStarting(log, prefix) > before; }, timeoutMs);
}

// The controller's answers to the recorder's start and end.
inline const QString kStarted = QStringLiteral("[AC]: handleRecordingStarted ( 0 ): 100% started!!!");
inline const QString kDone = QStringLiteral("[AC]: handleRecordDone (");

struct FileRow {
    QString name;
    qint64 size = -1;
    QString finalized;
};

inline FileRow fileRow(uint fileId)
{
    FileRow row;
    QSqlQuery q(threadDatabase());
    q.prepare(QStringLiteral("SELECT file_name, file_size, file_finalized FROM files WHERE file_id=?"));
    q.addBindValue(fileIdValue(fileId));
    if (q.exec() && q.next())
        row = FileRow{q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toString()};
    return row;
}

// One short recording of the given area through toggleRecordingSkin, stopped
// after the recorder has confirmed it and recordMs have passed.
inline bool recordOnce(AppController &controller, const LogCapture &log, const QRect &area, int recordMs,
                       QString *why)
{
    const int started = countStarting(log, kStarted);
    const int done = countStarting(log, kDone);
    controller.uiController->selectedRectangleValue = area;
    controller.toggleRecordingSkin();
    if (!waitForMore(log, kStarted, started, 20000)) {
        *why = QStringLiteral("no start:\n") + log.lines().join('\n').right(3000);
        return false;
    }
    QTest::qWait(recordMs);
    controller.toggleRecordingSkin();
    if (!waitForMore(log, kDone, done, 30000)) {
        *why = QStringLiteral("not done:\n") + log.lines().join('\n').right(3000);
        return false;
    }
    return true;
}

} // namespace rig
