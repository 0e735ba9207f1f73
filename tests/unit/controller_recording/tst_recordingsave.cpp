// Saving a recording elsewhere: the save dialog, the stream-copy remux of a
// real recording and the plain copy, each with its progress dialog and Abort,
// and the saves that must not happen or must not count as done.
#include "recordingrig.h"

#include "recording/remuxfile.h"
#include "tests/fixtures/modalresponder.h"
#include "ui/uicontroller.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Watches the progress dialogs that open: what they showed, and presses
// Abort on them when asked.
class ProgressWatcher : public QObject
{
public:
    // Snapshot of one progress dialog, taken when its Show event arrives; changes the dialog makes
    // to its label or range after it is shown are not recorded.
    struct Seen {
        QString label;
        int maximum = -1;
        Qt::WindowModality modality = Qt::NonModal;
        QString cancelText;
    };
    // The filter sits on the application object, so it sees the events of every object, including
    // dialogs created after the watcher. The destructor removes it, so watching lasts exactly as
    // long as the watcher in each test.
    explicit ProgressWatcher(bool abort) : m_abort(abort) { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }
    QList<Seen> seen;

protected:
    // Only a Show event of a QProgressDialog is recorded. Every event, that one included, is
    // passed on by returning false, so the dialog behaves as it would without the watcher.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QProgressDialog *>(watched);
        if (!dialog || event->type() != QEvent::Show)
            return false;
        // The Abort button is the dialog's QPushButton child. Its text is recorded as the cancel
        // label, and it is empty when the dialog has no button.
        const QPushButton *cancel = dialog->findChild<QPushButton *>();
        seen << Seen{dialog->labelText(), dialog->maximum(), dialog->windowModality(),
                     cancel ? cancel->text() : QString()};
        if (m_abort) {
            // What a user's click does, from the dialog's events.
            QPointer<QProgressDialog> guard(dialog);
            // The click is posted through a zero timer rather than made inside the filter, so it
            // runs from the event loop after the dialog has finished showing. The QPointer becomes
            // null if the dialog is deleted first, and the lambda then does nothing.
            QTimer::singleShot(0, this, [guard] {
                if (guard)
                    if (QPushButton *button = guard->findChild<QPushButton *>())
                        button->click();
            });
        }
        return false;
    }

private:
    bool m_abort = false;
};

// SHA-256 of the file's whole contents, read through the device. Returns an empty array when the
// file cannot be opened.
QByteArray hashOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

// The top-level box types of an MP4 file.
QStringList boxTypes(const QString &path)
{
    QFile f(path);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray data = f.readAll();
    qint64 pos = 0;
    // Each top-level box starts with a 32-bit big-endian size and a 4-byte type, so the loop needs
    // those 8 bytes. Example: an ftyp of size 24 at 0 moves pos to 24, where the next box's size
    // and type are read.
    while (pos + 8 <= data.size()) {
        qint64 size = qFromBigEndian<quint32>(data.constData() + pos);
        out << QString::fromLatin1(data.mid(pos + 4, 4));
        // Size 1 means a 64-bit size follows the type. If fewer than 16 bytes remain, size stays 1
        // and the next check ends the walk.
        if (size == 1 && pos + 16 <= data.size())
            size = qint64(qFromBigEndian<quint64>(data.constData() + pos + 8));
        // Sizes below 8, which include 0, cannot advance pos past the header, so the walk stops
        // there instead of looping.
        if (size < 8)
            break;
        pos += size;
    }
    return out;
}

// Runs ffprobe to list one codec name per stream; csv=p=0 leaves out the section name, so each
// line is just the name. It waits up to 30 s and then uses whatever output there is. Empty lines
// are dropped, so a failed run gives an empty list.
QStringList codecs(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                        QStringLiteral("stream=codec_name"), QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"), path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestRecordingSave : public QObject
{
    Q_OBJECT

private:
    // Root of the run's folders: files holds the recordings, out receives the saves and is emptied
    // before each test, and suggested is the save folder offered first.
    QTemporaryDir store;
    // Created once in initTestCase and shared by the one recording. cleanupTestCase waits on it
    // and deletes it.
    ffmpegMux *coder = nullptr;
    QString recording; // file name of the real recording, in files_path
    QString big;       // a 3 MiB file in files_path, for the plain copy
    QString bigMovie;  // a fragmented MP4 of more than 2 MiB in files_path
    QString files() const { return store.filePath(QStringLiteral("files")); }
    QString outDir() const { return store.filePath(QStringLiteral("out")); }

private slots:
    void initTestCase()
    {
        AppController::disarmQuitWatchdog();
        QVERIFY(store.isValid());
        QVERIFY(rig::prepareStore(store.path()));
        QVERIFY(QDir().mkpath(outDir()));
        QVERIFY(QDir().mkpath(store.filePath(QStringLiteral("suggested"))));
        coder = new ffmpegMux();

        // One real recording through the controller.
        AppController controller;
        rig::wire(controller, coder);
        LogCapture log;
        QString why;
        // recordOnce fills why with its reason when it fails, and QVERIFY2 shows that reason.
        QVERIFY2(rig::recordOnce(controller, log, QRect(0, 0, 640, 360), 1500, &why), qPrintable(why));
        recording = rig::fileRow(controller.currentFileId).name;
        QVERIFY(!recording.isEmpty());
        // The recording's name comes from the catalogue row of the file just made, and the file it
        // names must hold data before any save is tried.
        QVERIFY(QFileInfo(files() + QLatin1Char('/') + recording).size() > 0);
        rig::closePlayers();

        big = QStringLiteral("big.bin");
        QFile f(files() + QLatin1Char('/') + big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Three 1 MiB blocks, each refilled with random words. fillRange counts quint32 words, so
        // block.size() / 4 = 262144 words cover the whole block. Random bytes make the hash
        // comparison of the plain copy meaningful, and 3 MiB is large enough to show a progress
        // dialog.
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < 3; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            QVERIFY(f.write(block) == block.size());
        }

        // Abort is seen from the second MiB on: a movie large enough.
        bigMovie = QStringLiteral("big movie.mp4");
        QProcess ffmpeg;
        // The argument string is split on spaces, and the output path is appended after the split
        // as one argument, because "big movie.mp4" contains a space. frag_keyframe+empty_moov
        // writes a fragmented MP4. At 12 Mbit/s for 3 s it aims at about 4.5 MB, above the 2 MiB
        // checked below.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     QStringLiteral("-v error -f lavfi -i testsrc2=s=1280x720:r=25 -t 3 -c:v libx264 -preset ultrafast "
                                    "-b:v 12M -movflags frag_keyframe+empty_moov -f mp4")
                             .split(QLatin1Char(' '))
                         << files() + QLatin1Char('/') + bigMovie);
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        QVERIFY(QFileInfo(files() + QLatin1Char('/') + bigMovie).size() > 2 * 1048576);
    }

    void cleanupTestCase()
    {
        // Waits up to 5 s for the coder before deleting it; the thread's database connection is
        // closed last.
        coder->wait(5000);
        delete coder;
        closeThreadDatabase();
    }

    void init()
    {
        // Every test starts with the suggested folder kept as save_path and with an empty out
        // folder. save checks that save_path moves to out, and refused checks that out stays
        // empty.
        rig::write("save_path", store.filePath(QStringLiteral("suggested")));
        for (const QString &name : QDir(outDir()).entryList(QDir::Files))
            QFile::remove(outDir() + QLatin1Char('/') + name);
    }

    // A save: the dialog's question, the name it ends with, the folder kept
    // for the next save, and the saved file itself.
    void save_data()
    {
        // typed is the path answered in the dialog, relative to out; savedAs is the name the save
        // must end with. The .mp4 suffix is added when the name does not end with it in any case:
        // "three.mov" becomes "three.mov.mp4", while "Copy Two.MP4" is kept.
        QTest::addColumn<bool>("reformat");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("savedAs");
        QTest::newRow("remux, suffix added") << true << QStringLiteral("copy one") << QStringLiteral("copy one.mp4");
        QTest::newRow("remux, upper-case suffix kept")
            << true << QStringLiteral("Copy Two.MP4") << QStringLiteral("Copy Two.MP4");
        QTest::newRow("remux, other suffix") << true << QStringLiteral("three.mov") << QStringLiteral("three.mov.mp4");
        // The markup stays in the file name as typed; only the notice escapes it.
        QTest::newRow("remux, name with markup") << true << QStringLiteral("a <b>&c") << QStringLiteral("a <b>&c.mp4");
        QTest::newRow("plain copy") << false << QStringLiteral("copy four.mp4") << QStringLiteral("copy four.mp4");
    }

    void save()
    {
        QFETCH(bool, reformat);
        QFETCH(QString, typed);
        QFETCH(QString, savedAs);
        AppController controller;
        ModalResponder responder;
        // The next file dialog returns this path as if the user had typed it.
        responder.answerFile(outDir() + QLatin1Char('/') + typed);
        // With false the watcher only records the dialogs and never presses Abort.
        ProgressWatcher progress(false);
        const QString source = files() + QLatin1Char('/') + recording;
        const QString out = outDir() + QLatin1Char('/') + savedAs;
        QSignalSpy popups(&controller, &AppController::showPopupSignal);

        LogCapture log;
        // The return value is the final path, with any added suffix.
        QCOMPARE(controller.saveFileWithReformatting(recording, QStringLiteral("My title"), reformat), out);
        QCOMPARE(rig::notices(popups),
                 QStringList{rig::notice(Common::MsgStorageWithOpenLocation,
                                         QStringLiteral("File %1 has been saved!").arg(savedAs.toHtmlEscaped()))});
        QCOMPARE(controller.lastSavedFile, out);
        QCOMPARE(SettingsManager::instance()->readSettingStr(QStringLiteral("save_path")), outDir());
        // The log shows the answer as typed, before the suffix is added.
        QVERIFY(log.contains(QStringLiteral("[AC]: saveFileWithReformatting  filename_out= \"%1\" , reformat= %2")
                                 .arg(outDir() + QLatin1Char('/') + typed, reformat ? "true" : "false")));

        QCOMPARE(responder.count(), 1);
        const ModalResponder::Record dialog = responder.records().first();
        QCOMPARE(dialog.kind, ModalResponder::Record::FileDialog);
        QCOMPARE(dialog.title, QStringLiteral("Save file"));
        // The dialog opens in the save_path that init wrote and offers only *.mp4.
        QCOMPARE(dialog.text, store.filePath(QStringLiteral("suggested")));
        QCOMPARE(dialog.nameFilters, QStringList({"*.mp4"}));

        // The remux reports its first step at once; a copy under 1 MiB never does.
        QCOMPARE(progress.seen.size(), reformat ? 1 : 0);
        if (reformat) {
            QCOMPARE(progress.seen.first().label, QStringLiteral("Saving file %1...").arg(savedAs));
            // The range is the source size in whole MiB, by integer division: a 2.5 MiB source
            // gives 2, and one under 1 MiB gives 0.
            QCOMPARE(progress.seen.first().maximum, int(QFileInfo(source).size() / 1048576));
            QCOMPARE(progress.seen.first().modality, Qt::WindowModal);
            QCOMPARE(progress.seen.first().cancelText, QStringLiteral("Abort"));
        }

        QVERIFY(QFileInfo::exists(out));
        if (reformat) {
            // A regular MP4 with its index first, the same streams.
            const QStringList boxes = boxTypes(out);
            // Up to the first two top-level boxes must be ftyp then moov. The output has no moof
            // while the recording has one, so the remux turns the fragmented recording into a
            // regular file with its index first.
            QVERIFY2(boxes.mid(0, 2) == QStringList({"ftyp", "moov"}), qPrintable(boxes.join(',')));
            QVERIFY(!boxes.contains(QStringLiteral("moof")));
            QVERIFY(boxTypes(source).contains(QStringLiteral("moof")));
            // A stream copy keeps the codec of every stream, and the list must not be empty, which
            // would also be true of two failed probes.
            QCOMPARE(codecs(out), codecs(source));
            QVERIFY(!codecs(out).isEmpty());
        } else {
            // The plain copy must be byte for byte the recording.
            QCOMPARE(hashOf(out), hashOf(source));
        }
    }

    // Abort in the progress dialog: the partial output is removed and the
    // save does not count.
    void abort_data()
    {
        QTest::addColumn<bool>("reformat");
        QTest::addColumn<bool>("movie");
        // The remux runs on the big movie and the plain copy on the 3 MiB random file. Both are
        // large enough for the dialog to open and for Abort to be reached.
        QTest::newRow("remux") << true << true;
        QTest::newRow("plain copy") << false << false;
    }

    void abort()
    {
        QFETCH(bool, reformat);
        QFETCH(bool, movie);
        AppController controller;
        ModalResponder responder;
        const QString out = outDir() + QStringLiteral("/aborted.mp4");
        responder.answerFile(out);
        // With true, every progress dialog that opens gets its Abort button clicked once it is
        // shown.
        ProgressWatcher progress(true);
        QSignalSpy popups(&controller, &AppController::showPopupSignal);
        QCOMPARE(controller.saveFileWithReformatting(movie ? bigMovie : big, QStringLiteral("x"), reformat), out);
        // An aborted remux is reported as failed; an aborted copy says nothing.
        QCOMPARE(rig::notices(popups),
                 reformat ? QStringList{rig::notice(Common::MsgWarning,
                                                    "Saving aborted.mp4 failed!<br/>Interrupted by user: code:-1")}
                          : QStringList());
        // Exactly one dialog opened, and the output is gone, so Abort ended the save rather than
        // letting it finish.
        QCOMPARE(progress.seen.size(), 1);
        QVERIFY(!QFileInfo::exists(out));
        QVERIFY(controller.lastSavedFile.isEmpty());
        if (reformat)
            QCOMPARE(QString::fromUtf8(remuxMessage()), QStringLiteral("Interrupted by user: code:-1"));
    }

    // The kept save folder is gone: the dialog opens in the nearest folder
    // above it that exists and creates none.
    void dialogStartsInNearestExistingFolder()
    {
        // Two levels below the store, neither of which exists. The nearest existing folder is the
        // store itself.
        const QString gone = store.filePath(QStringLiteral("gone/deeper"));
        rig::write("save_path", gone);
        AppController controller;
        ModalResponder responder;
        // An empty answer is a cancelled dialog, so the save returns an empty string.
        responder.answerFile(QString());
        QCOMPARE(controller.saveFileWithReformatting(recording, QStringLiteral("My title"), true), QString());
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.records().first().text, store.path());
        // The missing folder must not be created just to open the dialog there.
        QVERIFY(!QFileInfo::exists(store.filePath(QStringLiteral("gone"))));
    }

    // Saves that do not happen: the dialog cancelled, the recording chosen
    // as its own copy, a recording that is missing or named outside its
    // folder.
    void refused_data()
    {
        // The row value "rec", and "/rec" in typed, are replaced in refused by the recording's
        // file name, which is known only after initTestCase.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed"); // empty: the dialog is cancelled
        QTest::addColumn<bool>("reformat");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("notice");
        // A cancelled dialog only logs the empty answer and raises no notice.
        QTest::newRow("dialog cancelled") << QStringLiteral("rec") << QString() << true
                                          << QStringLiteral("[AC]: saveFileWithReformatting  filename_out= \"\" , "
                                                            "reformat= true")
                                          << QString();
        // files/rec under the store is the recording's own path, for both the remux and the copy.
        QTest::newRow("onto the recording itself, remux")
            << QStringLiteral("rec") << QStringLiteral("files/rec") << true
            << QStringLiteral("[AC]: saveFileWithReformatting refused, output is the recording itself")
            << QStringLiteral("Saving rec failed!<br/>The recording cannot be saved onto itself.");
        QTest::newRow("onto the recording itself, copy")
            << QStringLiteral("rec") << QStringLiteral("files/rec") << false
            << QStringLiteral("[AC]: saveFileWithReformatting refused, output is the recording itself")
            << QStringLiteral("Saving rec failed!<br/>The recording cannot be saved onto itself.");
        // A name with no file behind it fails on opening the input, with no notice.
        QTest::newRow("missing recording") << QStringLiteral("gone.mp4") << QStringLiteral("out/gone.mp4") << false
                                           << QStringLiteral("[AC]: saveFileWithReformatting can't open input file")
                                           << QString();
        // From the files folder, ../outside.mp4 reaches store/outside.mp4. refused creates that
        // file first, so the refusal is not due to a missing file.
        QTest::newRow("name outside the folder")
            << QStringLiteral("../outside.mp4") << QStringLiteral("out/outside copy.mp4") << false
            << QStringLiteral("[AC]: saveFileWithReformatting can't open input file") << QString();
    }

    void refused()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(bool, reformat);
        QFETCH(QString, logged);
        QFETCH(QString, notice);
        // The replacements run before any use, so the expected notice and the dialog answer both
        // name the real recording.
        if (name == QLatin1String("rec"))
            name = recording;
        notice.replace(QLatin1String("Saving rec "), QStringLiteral("Saving %1 ").arg(recording));
        typed.replace(QLatin1String("/rec"), QLatin1Char('/') + recording);
        // Writes the file that ../outside.mp4 resolves to, with content unlike any recording.
        QFile outside(store.filePath(QStringLiteral("outside.mp4")));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write("not ours");
        outside.close();
        const QString source = files() + QLatin1Char('/') + recording;
        // The recording's hash before the save, to prove afterwards that no row touched it.
        const QByteArray before = hashOf(source);

        AppController controller;
        ModalResponder responder;
        // typed is relative to the store; when it is empty, the dialog is answered as cancelled.
        responder.answerFile(typed.isEmpty() ? QString() : store.filePath(typed));
        // The dialog's own question when the chosen file exists.
        responder.answerBox(QMessageBox::Yes);
        QSignalSpy popups(&controller, &AppController::showPopupSignal);
        LogCapture log;
        // Every refused row returns an empty string and keeps lastSavedFile empty.
        QCOMPARE(controller.saveFileWithReformatting(name, QStringLiteral("x"), reformat), QString());
        QCOMPARE(rig::notices(popups),
                 notice.isEmpty() ? QStringList() : QStringList{rig::notice(Common::MsgWarning, notice)});
        QVERIFY2(log.contains(logged), qPrintable(log.lines().join('\n')));
        QVERIFY(controller.lastSavedFile.isEmpty());
        QCOMPARE(hashOf(source), before);
        // Nothing at all was written into out.
        QCOMPARE(QDir(outDir()).entryList(QDir::Files), QStringList());
    }

    // A copy that cannot be written whole is no saved file.
    void shortWriteFails()
    {
        AppController controller;
        ModalResponder responder;
        const QString out = outDir() + QStringLiteral("/short.mp4");
        responder.answerFile(out);
        QSignalSpy popups(&controller, &AppController::showPopupSignal);
        // Files of this process may not grow beyond 1 MiB for the copy.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        limited.rlim_cur = 1024 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const QString result = controller.saveFileWithReformatting(big, QStringLiteral("x"), false);
        // The old limit is restored straight after the call and before any check. A failed
        // QCOMPARE returns early and would otherwise leave the limit in force for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        // The chosen path is still returned, but lastSavedFile stays empty and the partial file is
        // removed.
        QCOMPARE(result, out);
        QVERIFY(controller.lastSavedFile.isEmpty());
        QVERIFY(!QFileInfo::exists(out));
        const QStringList seen = rig::notices(popups);
        QCOMPARE(seen.size(), 1);
        // Only the start of the warning is fixed; the error text after the break depends on the
        // system.
        QVERIFY2(seen.first().startsWith(rig::notice(Common::MsgWarning, "Saving short.mp4 failed!<br/>")),
                 qPrintable(seen.first()));
    }
};

int main(int argc, char **argv)
{
    // Settings go into a temporary home before QApplication exists. home is destroyed only after
    // qExec returns, so it outlives every test.
    QTemporaryDir home;
    rig::privateSettings(home);
    QApplication app(argc, argv);
    TestRecordingSave test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordingsave.moc"
