// A recording started through the controller where there is no microphone:
// it records, with a silent sound track as long as the picture, and the
// user is told nothing went wrong.
#include "privatepulse.h"
#include "recordedstreams.h"
#include "recordingrig.h"

#include "updater/fvupdater.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The area captured in each recording, in pixels: 320 by 240 from the top-left corner of the
// screen.
const QRect kArea(0, 0, 320, 240);
}

class TestRecorderController : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir store;
    // Made once in initTestCase and shared by every case; cleanupTestCase waits up to 5 s for its
    // thread before deleting it.
    ffmpegMux *coder = nullptr;

private slots:
    void initTestCase()
    {
        AppController::disarmQuitWatchdog();
        QVERIFY(store.isValid());
        QVERIFY(rig::prepareStore(store.path()));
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

    // Each case opens the catalogue under the store's db folder, so rig::fileRow can read the
    // recording's row afterwards.
    void init() { QVERIFY(openCatalogue(store.filePath(QStringLiteral("db")))); }
    void cleanup() { rig::closePlayers(); }

    void recordsSilenceWithoutMicrophone_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QStringList>("expectedNotices");
        // A sound server with an output only; system sound switched off.
        QTest::newRow("no microphone, system sound off") << true << QStringList();
        // No sound server at all: the system sound is reported off.
        QTest::newRow("no sound server")
            << false
            << QStringList{rig::notice(Common::MsgWarning,
                                       QStringLiteral("<h1>WARNING: System Sound Recording is DISABLED!</h1>"))};
    }

    void recordsSilenceWithoutMicrophone()
    {
        QFETCH(bool, server);
        QFETCH(QStringList, expectedNotices);
        PrivatePulse pulse;
        // The outside PULSE_SERVER is kept so it can be put back after the recording, whichever
        // row runs.
        const QByteArray worldServer = qgetenv("PULSE_SERVER");
        if (server)
            QVERIFY(pulse.start(QStringLiteral("load-module module-null-sink sink_name=out\nset-default-sink out\n")));
        else
            qputenv("PULSE_SERVER", store.filePath(QStringLiteral("no-server")).prepend("unix:").toUtf8());
        // The system sound is switched off exactly when a server runs; with no server it is
        // reported off instead, as the second row's notice shows.
        rig::write("disable_sys", server);

        AppController controller;
        rig::wire(controller, coder);
        QStringList names, paths;
        controller.listInAudioDevices(names, paths);
        // No input device is listed in either row, so the controller has to record silence, which
        // the log check below confirms.
        QVERIFY2(names.isEmpty(), qPrintable(names.join(',')));

        QSignalSpy popups(&controller, &AppController::showPopupSignal);
        LogCapture log;
        QString why;
        const bool recorded = rig::recordOnce(controller, log, kArea, 2500, &why);
        // The server and setting are put back before QVERIFY2, which returns from the case on
        // failure and would leave them changed for later cases.
        qputenv("PULSE_SERVER", worldServer);
        rig::write("disable_sys", false);
        QVERIFY2(recorded, qPrintable(why));

        QVERIFY(log.contains(QStringLiteral("[AC]: No devices at all, recording silence")));
        // Exactly one done line, with status 0.
        QCOMPARE(log.linesStartingWith(rig::kDone), QStringList({"[AC]: handleRecordDone ( 0 )"}));
        QCOMPARE(rig::notices(popups), expectedNotices);
        QVERIFY(controller.currentFileId != 0);
        const rig::FileRow row = rig::fileRow(controller.currentFileId);
        QCOMPARE(row.finalized, QStringLiteral("true"));
        compareLengths(store.filePath(QStringLiteral("files/")) + row.name);
    }
};

int main(int argc, char **argv)
{
    // Declared first in main, home outlives both the application and the test object, which are
    // destroyed before it.
    QTemporaryDir home;
    rig::privateSettings(home);
    QApplication app(argc, argv);
    TestRecorderController test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordercontroller.moc"
