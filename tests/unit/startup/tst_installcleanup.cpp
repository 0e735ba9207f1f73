// Clean-up after an update, against a temporary application directory: which
// lists apply, what is deleted, renamed or offered for elevated removal, when
// the application restarts; and which paths an elevated removal accepts.
#include "core/installcleanup.h"
#include "tests/fixtures/logcapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Creates an empty file at path, making its parent folders first. A failed open ends only this
// helper, but it is recorded as a test failure naming the path.
void makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

// Makes the entries of a folder impossible to delete or rename, for root
// (immutable folder) and for other users (read-only folder). Undone on
// destruction.
class LockedFolder
{
public:
    // Root ignores folder permissions, so for root the folder is made immutable with chattr, while
    // other users only drop its write permission. Either way the lock counts only if creating a
    // probe file inside then fails, so on a file system that ignores both, locked() stays false
    // and the calling test skips.
    explicit LockedFolder(const QString &path) : m_path(path)
    {
        if (::geteuid() == 0)
            m_locked = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        else
            m_locked = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        // Make sure it holds on this file system.
        if (m_locked)
            m_locked = !QFile(path + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
    }
    // Gives the folder back its write permission (and, for root, clears the immutable flag) so the
    // temporary directory can delete it afterwards. This runs even when the lock never took.
    ~LockedFolder()
    {
        if (::geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool locked() const { return m_locked; }

private:
    QString m_path;
    bool m_locked = false;
};

// Plays the user's answer and the elevated helper. It counts questions and returns the preset
// answer, and it keeps each list of paths handed to the elevated removal, returning the preset
// result.
struct Recorder
{
    int questions = 0;
    bool answer = false;
    QList<QStringList> elevated;
    platform::ElevatedRemoval result;

    // The callbacks capture this, so the Recorder must outlive every use of the returned context.
    // The second argument of the removal callback is ignored.
    InstallCleanupContext context(const QString &appDir)
    {
        InstallCleanupContext c;
        c.appDir = appDir;
        c.confirmElevatedRemoval = [this] {
            ++questions;
            return answer;
        };
        c.removeElevated = [this](const QStringList &paths, const QString &) {
            elevated << paths;
            return result;
        };
        return c;
    }
};

} // namespace

class TestInstallCleanup : public QObject
{
    Q_OBJECT

private slots:
    // Pins the sizes and first entries of the lists. It then checks that no entry of the six file
    // lists is absolute, climbs with "..", or appears twice.
    void listsKeepTheirMarkers()
    {
        QCOMPARE(obsoleteQt6PdbFiles.first(), QStringLiteral("qml/QtCore/qtqmlcoreplugin.pdb"));
        // The lengths show in "[DBC]: debug files removed: n/m".
        QCOMPARE(obsoleteQt6PdbFiles.size(), 70);
        QCOMPARE(obsoleteQt6DebugDlls.size(), 30);
        QCOMPARE(obsoleteFfmpegDlls.size(), 9);
        QCOMPARE(obsoleteWebPdbFiles.size(), 8);
        QCOMPARE(obsoleteQt5DebugDlls.size(), 64);
        QCOMPARE(obsoleteQt6QmlFiles.size(), 320);
        QCOMPARE(obsoleteQt5Files.size(), 833);
        QCOMPARE(obsoleteQt5Dlls.size(), 62);
        QCOMPARE(obsoleteQt5QmlFiles.size(), 80);
        QCOMPARE(obsoleteQt5DebugDlls.first(), QStringLiteral("qml/QtQml/qmlplugind.dll"));
        QCOMPARE(obsoleteQt6QmlFiles.first(), QStringLiteral("qml/Qt5Compat/GraphicalEffects/ThresholdMask.qml"));
        QCOMPARE(obsoleteQt6QmlFiles.last(), QStringLiteral("qml/QtMultimedia/Video.qml"));
        QCOMPARE(obsoleteQt5Files.first(), QStringLiteral("Qt5Core.dll"));
        QCOMPARE(obsoleteQt5Dirs.size(), 20);
        // QtQuick is listed twice here, so a uniqueness check would fail on this list, and it is
        // kept out of the loop below.
        QCOMPARE(obsoleteQt5Dirs.count(QStringLiteral("QtQuick")), 2);
        QCOMPARE(obsoleteQt5Dlls.first(), QStringLiteral("Qt5NetworkAuth.dll"));
        QCOMPARE(obsoleteQt5QmlFiles.first(), QStringLiteral("qml/QtMultimedia/Video.qml"));
        QCOMPARE(obsoleteDirs.size(), 53);
        for (const QStringList *list : {&obsoleteQt6PdbFiles, &obsoleteQt6QmlFiles, &obsoleteQt5Files,
                                        &obsoleteQt5Dlls, &obsoleteQt5QmlFiles, &obsoleteQt5DebugDlls})
        {
            for (const QString &entry : *list)
                QVERIFY2(!entry.startsWith(QLatin1Char('/')) && !entry.contains(QLatin1String("..")),
                         qPrintable(entry));
            // Building a set drops duplicates, so equal sizes mean every entry of the list is
            // unique.
            QCOMPARE(QSet<QString>(list->begin(), list->end()).size(), list->size()); // no entry twice
        }
    }

    // With only the application file present, no list applies: the cleanup returns false, never
    // restarts, logs nothing and asks nothing.
    void cleanInstallationDoesNothing()
    {
        QTemporaryDir app;
        makeFile(app.filePath(QStringLiteral("vellaro")));
        Recorder recorder;
        bool restarted = false;
        LogCapture log;
        QVERIFY(!runInstallCleanup([&] { restarted = true; }, recorder.context(app.path())));
        QVERIFY(!restarted);
        QVERIFY(log.lines().isEmpty());
        QCOMPARE(recorder.questions, 0);
        QVERIFY(QFile::exists(app.filePath(QStringLiteral("vellaro"))));
    }

    // avcodec-57.dll makes the libav list apply. Of its 9 entries only avcodec-57.dll and
    // swscale-4.dll exist, so the log says "2 / 9": the count covers files actually removed.
    // avcodec-58.dll is not listed and stays.
    void markerAloneIsRemoved()
    {
        QTemporaryDir app;
        makeFile(app.filePath(QStringLiteral("avcodec-57.dll")));
        makeFile(app.filePath(QStringLiteral("swscale-4.dll")));
        makeFile(app.filePath(QStringLiteral("avcodec-58.dll")));
        Recorder recorder;
        LogCapture log;
        QVERIFY(!runInstallCleanup([] {}, recorder.context(app.path())));
        QCOMPARE(log.lines(), QStringList({"[main]: removing old libav*.dll files", "[DBC]: debug files removed:  2 / 9"}));
        QCOMPARE(QDir(app.path()).entryList(QDir::Files), QStringList({"avcodec-58.dll"}));
    }

    // swscale-4.dll is on the libav list, but on its own it does not make the list apply, so
    // nothing is removed or logged.
    void listWithoutMarkerIsNotApplied()
    {
        QTemporaryDir app;
        makeFile(app.filePath(QStringLiteral("swscale-4.dll")));
        Recorder recorder;
        LogCapture log;
        runInstallCleanup([] {}, recorder.context(app.path()));
        QVERIFY(log.lines().isEmpty());
        QVERIFY(QFile::exists(app.filePath(QStringLiteral("swscale-4.dll"))));
    }

    // A folder cannot be deleted as a file, but it can be moved aside.
    void undeletableEntryIsRenamed()
    {
        QTemporaryDir app;
        const QStringList list {"marker.dll", "busy.dll"};
        makeFile(app.filePath(QStringLiteral("marker.dll")));
        makeFile(app.filePath(QStringLiteral("busy.dll/inside")));
        Recorder recorder;
        LogCapture log;
        // busy.dll is a folder, so removing it as a file fails; it is renamed to
        // busy.dll.oldversion and still counted, which gives "2 / 2" without any question.
        removeObsoleteFiles(list, recorder.context(app.path()));
        QCOMPARE(log.lines(),
                 QStringList({"[DBC]: failed to remove: \"busy.dll\"", "[DBC]: debug files removed:  2 / 2"}));
        QVERIFY(QFileInfo(app.filePath(QStringLiteral("busy.dll.oldversion"))).isDir());
        QCOMPARE(recorder.questions, 0);
    }

    void stubbornFiles_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    // Locks qml/QtCore so its three entries can be neither deleted nor renamed. Only free.dll goes
    // and gone.dll never existed, hence "1 / 5". The two stubborn files go to one elevated
    // removal, while the folder sub is only logged.
    void stubbornFiles()
    {
        QFETCH(bool, answer);
        QTemporaryDir app;
        const QStringList list {"qml/QtCore/qtqmlcoreplugind.dll", "qml/QtCore/a'b.dll", "qml/QtCore/sub",
                                "gone.dll", "free.dll"};
        makeFile(app.filePath(QStringLiteral("qml/QtCore/qtqmlcoreplugind.dll")));
        makeFile(app.filePath(QStringLiteral("qml/QtCore/a'b.dll")));
        makeFile(app.filePath(QStringLiteral("qml/QtCore/sub/x")));
        makeFile(app.filePath(QStringLiteral("free.dll")));
        // Declared after app, so it is destroyed first and unlocks the folder before QTemporaryDir
        // deletes it.
        LockedFolder lock(app.filePath(QStringLiteral("qml/QtCore")));
        if (!lock.locked())
            QSKIP("this file system cannot make a folder's entries undeletable");

        Recorder recorder;
        recorder.answer = answer;
        // The helper is shown as started and finished but exiting with 1, so with the answer yes
        // its error output is logged, trimmed: "  rm: denied\n" becomes "rm: denied".
        recorder.result.started = recorder.result.finished = true;
        recorder.result.exitCode = 1;
        recorder.result.errorOutput = QStringLiteral("  rm: denied\n");
        LogCapture log;
        removeObsoleteFiles(list, recorder.context(app.path()));

        QStringList expected {"[DBC]: failed to remove: \"qml/QtCore/qtqmlcoreplugind.dll\"",
                              "[DBC]: failed to rename: \"qml/QtCore/qtqmlcoreplugind.dll\"",
                              "[DBC]: failed to remove: \"qml/QtCore/a'b.dll\"",
                              "[DBC]: failed to rename: \"qml/QtCore/a'b.dll\"",
                              "[DBC]: failed to remove: \"qml/QtCore/sub\"",
                              "[DBC]: failed to rename: \"qml/QtCore/sub\"",
                              "[DBC]: debug files removed:  1 / 5",
                              "[DBC]: asking to administraction actions to additionally remove:  2 files"};
        if (answer)
            expected << "[DBC]: privileged removing files error: \"rm: denied\"";
        QCOMPARE(log.lines(), expected);
        // The question is asked once in both rows; only the answer decides whether the removal
        // callback runs.
        QCOMPARE(recorder.questions, 1);
        QVERIFY(QFile::exists(app.filePath(QStringLiteral("qml/QtCore/qtqmlcoreplugind.dll"))));
        QVERIFY(!QFile::exists(app.filePath(QStringLiteral("free.dll"))));
        if (answer) {
            // One removal naming every stubborn file of the list; folders only logged.
            QCOMPARE(recorder.elevated.size(), 1);
            QCOMPARE(recorder.elevated.first(),
                     QStringList({app.filePath(QStringLiteral("qml/QtCore/qtqmlcoreplugind.dll")),
                                  app.filePath(QStringLiteral("qml/QtCore/a'b.dll"))}));
        } else {
            QVERIFY(recorder.elevated.isEmpty());
        }
    }

    void qt5DirsOnlyWhenMarkerIsFolder_data()
    {
        QTest::addColumn<bool>("markerIsFolder");
        QTest::newRow("folder") << true;
        QTest::newRow("file") << false;
    }

    // QtQuick must be a folder for the Qt5 folder list to apply, and translations is removed only
    // then. As a plain file, only the Qt5 file list, headed by Qt5Core.dll, runs.
    void qt5DirsOnlyWhenMarkerIsFolder()
    {
        QFETCH(bool, markerIsFolder);
        QTemporaryDir app;
        makeFile(app.filePath(QStringLiteral("Qt5Core.dll")));
        if (markerIsFolder)
            makeFile(app.filePath(QStringLiteral("QtQuick/qmldir")));
        else
            makeFile(app.filePath(QStringLiteral("QtQuick")));
        makeFile(app.filePath(QStringLiteral("translations/qt_de.qm")));
        Recorder recorder;
        LogCapture log;
        QVERIFY(!runInstallCleanup([] {}, recorder.context(app.path())));
        QCOMPARE(log.contains(QStringLiteral("[main]: removing qt5 dirs")), markerIsFolder);
        QCOMPARE(QFile::exists(app.filePath(QStringLiteral("translations"))), !markerIsFolder);
        QVERIFY(log.contains(QStringLiteral("[main]: removing qt5 files")));
        if (markerIsFolder)
            QVERIFY(log.contains(QStringLiteral("[DBC]: debug dirs removed:  20 / 20")));
    }

    // Qt and styles are on the 53-entry folder list, and the rest never existed, yet the log says
    // "53 / 53". Full success returns true and calls the restart callback exactly once, and the
    // application file stays.
    void obsoleteDirsRestart()
    {
        QTemporaryDir app;
        makeFile(app.filePath(QStringLiteral("Qt/labs/x.dll")));
        makeFile(app.filePath(QStringLiteral("styles/y.dll")));
        makeFile(app.filePath(QStringLiteral("vellaro")));
        Recorder recorder;
        int restarts = 0;
        LogCapture log;
        QVERIFY(runInstallCleanup([&] { ++restarts; }, recorder.context(app.path())));
        QCOMPARE(restarts, 1);
        QCOMPARE(log.lines(), QStringList({"[main]: removing unneeded directories", "[DBC]: debug dirs removed:  53 / 53",
                                           "[main]: restarting application..."}));
        QVERIFY(!QFile::exists(app.filePath(QStringLiteral("Qt"))));
        QVERIFY(!QFile::exists(app.filePath(QStringLiteral("styles"))));
        QVERIFY(QFile::exists(app.filePath(QStringLiteral("vellaro"))));
    }

    // The locked styles/inner makes removing styles fail, which gives "52 / 53". A single failed
    // folder is enough for runInstallCleanup to return false and skip the restart.
    void failedDirRemovalMeansNoRestart()
    {
        QTemporaryDir app;
        makeFile(app.filePath(QStringLiteral("Qt/x.dll")));
        makeFile(app.filePath(QStringLiteral("styles/inner/y.dll")));
        LockedFolder lock(app.filePath(QStringLiteral("styles/inner")));
        if (!lock.locked())
            QSKIP("this file system cannot make a folder's entries undeletable");
        Recorder recorder;
        int restarts = 0;
        LogCapture log;
        QVERIFY(!runInstallCleanup([&] { ++restarts; }, recorder.context(app.path())));
        QCOMPARE(restarts, 0);
        QVERIFY(log.contains(QStringLiteral("[DBC]: failed to remove: \"styles\"")));
        QVERIFY(log.contains(QStringLiteral("[DBC]: debug dirs removed:  52 / 53")));
        QVERIFY(!log.contains(QStringLiteral("[main]: restarting application...")));
    }

    // A listed folder that is a link goes; what it points to stays.
    void linkedFolderKeepsItsTarget()
    {
        QTemporaryDir app, outside;
        makeFile(outside.filePath(QStringLiteral("precious.txt")));
        QVERIFY(QFile::link(outside.path(), app.filePath(QStringLiteral("styles"))));
        Recorder recorder;
        // Removing the link must not follow it: the link is gone, while precious.txt in the other
        // temporary folder remains.
        QVERIFY(removeObsoleteDirs({"styles"}, recorder.context(app.path())));
        QVERIFY(!QFileInfo(app.filePath(QStringLiteral("styles"))).isSymLink());
        QVERIFY(QFile::exists(outside.filePath(QStringLiteral("precious.txt"))));
    }

    // System folders are recognised with or without a trailing slash, and so is the home folder,
    // but a temporary folder is not.
    void sharedFoldersAreLeftAlone()
    {
        QVERIFY(isSharedSystemDirectory(QStringLiteral("/usr/bin")));
        QVERIFY(isSharedSystemDirectory(QStringLiteral("/usr/local/bin/")));
        QVERIFY(isSharedSystemDirectory(QDir::homePath()));
        QTemporaryDir app;
        QVERIFY(!isSharedSystemDirectory(app.path()));

        // A home folder holding a "Qt" folder (a toolkit installation) is not touched.
        QTemporaryDir home;
        makeFile(home.filePath(QStringLiteral("Qt/keep.txt")));
        // HOME is switched so that the application folder is the home folder. It is restored right
        // after the call, before any check that could end the test.
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        Recorder recorder;
        int restarts = 0;
        // Qt is on the folder list, so without the shared-folder check it would be removed and the
        // restart callback would run.
        const bool restarted = runInstallCleanup([&] { ++restarts; }, recorder.context(home.path()));
        qputenv("HOME", savedHome);
        QVERIFY(!restarted);
        QVERIFY(QFile::exists(home.filePath(QStringLiteral("Qt/keep.txt"))));
    }

    // elevatedRemovalTargets fills targets only when every given path resolves to an entry inside
    // the application folder.
    void elevatedTargets()
    {
        QTemporaryDir app, outside;
        makeFile(app.filePath(QStringLiteral("qml/a.dll")));
        QVERIFY(QFile::link(outside.path(), app.filePath(QStringLiteral("away"))));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("f")), app.filePath(QStringLiteral("qml/link.dll"))));
        // The canonical form is used because the temporary folder's path may pass through a link,
        // and the targets come back resolved.
        const QString root = QFileInfo(app.path()).canonicalFilePath();
        QStringList targets;

        QVERIFY(platform::elevatedRemovalTargets({app.filePath(QStringLiteral("qml/a.dll")),
                                                  app.filePath(QStringLiteral("qml/link.dll"))},
                                                 app.path(), targets));
        // The link itself, not what it points to.
        QCOMPARE(targets, QStringList({root + "/qml/a.dll", root + "/qml/link.dll"}));

        // Each bad path is paired with a good one: a path through the away link to outside, one
        // climbing out with "..", the application folder itself, a system file, and qml/.., which
        // resolves to the application folder. Any one of them fails the whole call and leaves
        // targets empty.
        for (const QString &bad : {app.filePath(QStringLiteral("away/f")), app.filePath(QStringLiteral("../x")),
                                   app.path(), QStringLiteral("/etc/passwd"), app.filePath(QStringLiteral("qml/.."))}) {
            QVERIFY2(!platform::elevatedRemovalTargets({app.filePath(QStringLiteral("qml/a.dll")), bad}, app.path(),
                                                       targets),
                     qPrintable(bad));
            QVERIFY(targets.isEmpty());
        }
        // An empty list fails too, and so does a root of "/", even for a path under it.
        QVERIFY(!platform::elevatedRemovalTargets({}, app.path(), targets));
        QVERIFY(!platform::elevatedRemovalTargets({QStringLiteral("/etc/passwd")}, QStringLiteral("/"), targets));

        // Nothing runs for a refused path.
        const platform::ElevatedRemoval refused =
            platform::removeElevated({QStringLiteral("/etc/passwd")}, app.path(), 1000);
        QVERIFY(!refused.started);
    }
};

QTEST_GUILESS_MAIN(TestInstallCleanup)
#include "tst_installcleanup.moc"
