// A real recording made through the controller, with automatic upload to the
// local cloud service: its segments go up while it is being recorded, it
// arrives whole, and its share link is on the clipboard soon after the stop.
#include "tests/unit/controller_recording/recordingrig.h"

#include "cloudserverprocess.h"
#include "gallery/apicalls.h"
#include "updater/fvupdater.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QSettings>

namespace {
// The credentials the server's single account is registered with; the same pair is written into
// the settings below.
const QString kToken = QStringLiteral("tok-SECRET-7");
const QString kSalt = QStringLiteral("salt-SECRET-7");
// The screen area to record: 320 by 240 pixels from the top-left corner.
const QRect kArea(0, 0, 320, 240);

// Hex SHA-256 of a file's contents; an unreadable file gives empty data, which cannot match the
// server's hash.
QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Reading from the QIODevice hashes the file through to its end.
    h.addData(&f);
    return h.result().toHex();
}
} // namespace

class TestRecordingUpload : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QTemporaryDir store;
    CloudServerProcess server;
    // One muxer for the whole test case, waited on and deleted in cleanupTestCase.
    ffmpegMux *coder = nullptr;

    // What the controller's tick does, sooner: a new pass whenever none runs.
    static void nudge(AppController &controller)
    {
        // Calls tick only when the queue reports no running pass, so a new pass never starts on
        // top of an active one.
        if (controller.uploader->is_running == 0)
            controller.tick();
    }

private slots:
    void initTestCase()
    {
        AppController::disarmQuitWatchdog();
        QVERIFY(store.isValid());
        QVERIFY(rig::prepareStore(store.path()));
        // The account is given as token, salt and login separated by colons, matching the
        // credentials written below.
        QVERIFY(server.start({kToken + ":" + kSalt + ":alice"}));
        // Must follow start, since the CA path comes from the server's hello.
        server.trust();
        rig::write("cloud_host", server.hostSetting());
        rig::write("login", QStringLiteral("alice"));
        rig::write("password", kToken);
        rig::write("salt", kSalt);
        rig::write("is_authenticated_user", true);
        rig::write("auto_upload", true);
        // FvUpdater::instance() ends the process when init has not run, so init is called once
        // here for the whole test case.
        FvUpdater::init(SettingsManager::instance(), SettingsManager::instance());
        coder = new ffmpegMux();
    }

    void cleanupTestCase()
    {
        rig::closePlayers();
        coder->wait(5000);
        delete coder;
        closeThreadDatabase();
    }

    void uploadedWhileRecording()
    {
        AppController controller;
        rig::wire(controller, coder);
        UploadQueue *queue = controller.uploader;
        SettingsManager *settings = SettingsManager::instance();
        // The queue is parented to the controller for this test and detached again at its end.
        queue->setParent(&controller);
        queue->init(settings, settings);
        queue->filesPath = settings->readSettingStr(QStringLiteral("files_path"));
        controller.apiCalls = new ApiCalls(settings, settings, &controller, queue);
        connect(queue, &UploadQueue::uploadFinished, &controller, &AppController::uploadFinished);
        connect(queue, &UploadQueue::uploadFileDone, &controller, &AppController::uploadFileDone);
        controller.reloadUploader();
        // With the timer stopped, upload passes happen only through nudge, at the pace the waits
        // below set.
        controller.tickTimer->stop();
        // Clearing the clipboard keeps a link left from earlier from satisfying the wait.
        QGuiApplication::clipboard()->clear();
        QSignalSpy popups(&controller, &AppController::showPopupSignal);
        LogCapture log;

        controller.uiController->selectedRectangleValue = kArea;
        controller.toggleRecordingSkin();
        QVERIFY2(rig::waitForMore(log, rig::kStarted, 0, 20000), qPrintable(log.lines().join('\n').right(3000)));
        // Segments reach the server with the recording still running.
        auto sentWhileRecording = [&] {
            for (const QJsonObject &u : server.uploads())
                if (CloudServerProcess::item(u, "finalized") == QLatin1String("0"))
                    return true;
            return false;
        };
        QVERIFY2(QTest::qWaitFor([&] {
                     nudge(controller);
                     return sentWhileRecording();
                 },
                                 20000),
                 qPrintable(log.linesStartingWith("[UP]").join('\n').right(3000)));
        // Confirms the queue still counted the recording as running when the segment arrived.
        QVERIFY(queue->isRecording);

        controller.toggleRecordingSkin();
        QVERIFY2(rig::waitForMore(log, rig::kDone, 0, 30000), qPrintable(log.lines().join('\n').right(3000)));
        // The id assigned to the recording; 0 would mean no file row was made.
        const uint fileId = controller.currentFileId;
        QVERIFY(fileId != 0);
        const QString link = QStringLiteral("https://share.test/s/%1").arg(fileId);
        QVERIFY2(QTest::qWaitFor([&] {
                     nudge(controller);
                     return QGuiApplication::clipboard()->text() == link;
                 },
                                 20000),
                 qPrintable(log.linesStartingWith("[UP]").join('\n').right(3000)));
        QVERIFY(rig::notices(popups).contains(
            rig::notice(Common::MsgExtVideoLink,
                        QStringLiteral("Your private sharing link is ready.<br/><b>Press Ctrl + V to paste it.</b>"))));

        // Byte for byte what the recorder wrote, nothing written twice.
        const rig::FileRow row = rig::fileRow(fileId);
        const QString path = store.filePath(QStringLiteral("files/")) + row.name;
        // Size first, then content hash, then the server's byte counter. A counter equal to the
        // file size shows that no byte was written twice.
        QCOMPARE(server.assembled(fileId).size(), QFileInfo(path).size());
        QCOMPARE(QCryptographicHash::hash(server.assembled(fileId), QCryptographicHash::Sha256).toHex(),
                 sha256Of(path));
        QCOMPARE(server.written(fileId), QFileInfo(path).size());
        // Detaching before the controller goes out of scope keeps the queue from being deleted
        // along with it.
        queue->setParent(nullptr);
    }
};

QTEST_MAIN(TestRecordingUpload)
#include "tst_recordingupload.moc"
