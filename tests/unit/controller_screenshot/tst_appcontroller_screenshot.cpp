// The controller's screenshot actions against a real catalogue: unique
// display names, the two catalogue rows read back by position, the stored PNG
// (crop and pixel-ratio text), the X clipboard, the save dialog, sharing,
// deletion and reopening in the editor.
#include "controller/appcontroller.h"
#include "core/database.h"
#include "core/settingsmanager.h"
#include "gallery/apicalls.h"
#include "recording/ffmpegmux.h"
#include "tests/fixtures/logcapture.h"
#include "tests/fixtures/modalresponder.h"
#include "tests/fixtures/otherxclient.h"
#include "upload/uploadqueue.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The exact notice every copy to the clipboard raises, markup included.
const QString kCopied = QStringLiteral("The screenshot is copied to your clipboard.<br/><b>Press CTRL+V to paste it.</b>");

// Runs SQL on this thread's catalogue connection. A failure is only warned about, and the query is
// returned anyway, so callers then see no rows.
QSqlQuery run(const QString &sql)
{
    QSqlQuery query(threadDatabase());
    if (!query.exec(sql))
        qWarning() << sql << query.lastError().text();
    return query;
}

// Returns the first column of the first row, or -1 when there is no row, as after failed SQL. That
// keeps a failure apart from a count of 0.
int count(const QString &sql)
{
    QSqlQuery query = run(sql);
    return query.next() ? query.value(0).toInt() : -1;
}

// A catalogued capture, given positionally like every writer of the table.
void insertFile(const QString &fileName, quint32 fileId, const QString &pseudoName, bool uploaded = false)
{
    // Fourteen values in column order: the name in columns 0 and 5, the id in 1, the uploaded flag
    // in 4 and the display name in 9. The others are fixed. newImageRows reads the same positions
    // back.
    QSqlQuery query(threadDatabase());
    query.prepare("INSERT INTO files VALUES (?, ?, 1700000000, 10, ?, ?, 'true', 'false', 5, ?, '', 'true', 1, 'true')");
    query.addBindValue(fileName);
    query.addBindValue(qlonglong(fileId));
    query.addBindValue(uploaded ? "true" : "false");
    query.addBindValue(fileName);
    query.addBindValue(pseudoName);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
}

// An editor's grab of 20 x 20 with its 5 x 5 picture at (3, 4): fully
// transparent around the picture.
const QRect kPicture(3, 4, 5, 5);

QImage borderedImage()
{
    // 20 × 20 and fully transparent except the red 5 × 5 at (3, 4), so the expected crop is
    // exactly kPicture.
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(kPicture, QColor(200, 30, 40));
    return image;
}

// A grab of the same picture, of two colours, with annotations reaching
// beyond its right and top edges; the right one ends in a faint antialiased
// pixel. Fully transparent around them.
QImage annotatedGrab()
{
    // The picture spans x 3–7 and y 4–8. Green covers its two left columns. The yellow row at y 6
    // runs x 6–11, past the right edge. The blue column at x 4 runs y 1–4, above the top. The
    // pixel at (12, 6) with alpha 3 is not fully transparent, so it stretches the bounds to x 12.
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(kPicture, QColor(200, 30, 40));
    painter.fillRect(QRect(kPicture.topLeft(), QSize(2, 5)), QColor(10, 200, 60));
    painter.fillRect(QRect(6, 6, 6, 1), QColor(250, 250, 0));
    painter.fillRect(QRect(4, 1, 1, 4), QColor(0, 0, 250));
    painter.end();
    image.setPixelColor(12, 6, QColor(250, 250, 0, 3));
    return image;
}

// The picture with the annotations beyond it.
const QRect kAnnotated(QPoint(3, 1), QPoint(12, 8));

// A picture whose own edges are transparent, in a transparent grab: only an
// opaque 2 x 2 block in its middle.
QImage transparentEdgedGrab()
{
    // Only (5, 6)–(6, 7) is opaque. Given the picture place (2, 3, 10, 8), the crop still keeps
    // that whole rectangle, transparent edges included.
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(5, 6, 2, 2), QColor(20, 40, 220));
    return image;
}

// The pixels of two images, alike in size and in every colour and alpha.
bool samePixels(const QImage &a, const QImage &b)
{
    // Both images are converted to ARGB32 before comparing, so RGB32 sources and read-back PNGs
    // match when their colours and alpha agree.
    return a.size() == b.size()
           && a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

QImage opaqueImage(int w = 10, int h = 6)
{
    // RGB32 has no alpha, so the image has nothing transparent to crop away.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 250));
    return image;
}

} // namespace

class TestAppControllerScreenshot : public QObject
{
    Q_OBJECT

private:
    // Temporary profile holding the cfg settings, the Records folder, the saves folder and the db
    // folder.
    QTemporaryDir m_profile;
    // The files_path folder, where catalogued captures are stored; storedPath joins names onto it.
    QString m_files;
    // The save_path that init writes back before every test.
    QString m_saves;
    // Created fresh in init and deleted in cleanup, so no test sees another's controller state.
    AppController *m_controller = nullptr;

    SettingsManager *settings() { return SettingsManager::instance(); }
    // In these tests the is_authenticated_user setting decides whether sharing logs
    // activateUploader or signUp.
    void setSignedIn(bool on) { settings()->writeSetting("is_authenticated_user", on); }

    // The one notice an action raised.
    static void verifyNotice(const QSignalSpy &spy, Common::MsgType type, const QString &text)
    {
        // Exactly one showPopupSignal, with its type as argument 0 and its text as argument 1.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().at(0).value<Common::MsgType>(), type);
        QCOMPARE(spy.first().at(1).toString(), text);
    }

    // The stored file of the files row with this display name.
    QString storedPath(const QString &pseudoName)
    {
        // The lookup is by display name. The result is empty when no row matches, otherwise the
        // stored file name joined to the files folder.
        QSqlQuery query(threadDatabase());
        query.prepare("SELECT file_name FROM files WHERE file_pseudoname = ?");
        query.addBindValue(pseudoName);
        if (!query.exec() || !query.next())
            return QString();
        return m_files + "/" + query.value(0).toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_profile.isValid());
        // Both settings formats are pointed into the profile, so the settings the controller
        // writes stay inside the temporary folder.
        QCoreApplication::setOrganizationName("Quillfen");
        QCoreApplication::setApplicationName("vellaro");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_profile.filePath("cfg"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_profile.filePath("cfg"));
        m_files = m_profile.filePath("Records");
        m_saves = m_profile.filePath("saves");
        QVERIFY(QDir().mkpath(m_files));
        QVERIFY(QDir().mkpath(m_saves));
        QVERIFY(QDir().mkpath(m_profile.filePath("db")));
        // Captures go to Records and the catalogue database to db.
        settings()->writeSetting("files_path", m_files);
        settings()->writeSetting("settings_path", m_profile.filePath("db"));
    }

    void init()
    {
        // Each controller closes the catalogue when it goes.
        if (!catalogueDatabase.isOpen())
            QVERIFY(openCatalogue(m_profile.filePath("db")));
        // Both tables and both folders are emptied, hidden files too, so each test starts from an
        // empty catalogue.
        run("DELETE FROM files");
        run("DELETE FROM segments");
        for (const QString &dir : {m_files, m_saves}) {
            QDir d(dir);
            for (const QString &name : d.entryList(QDir::Files | QDir::Hidden))
                d.remove(name);
        }
        settings()->writeSetting("save_path", m_saves);
        setSignedIn(false);
        // The controller gets a UI controller, API calls bound to the settings, and the upload
        // queue singleton.
        m_controller = new AppController;
        m_controller->uiController.reset(new UIController(m_controller, nullptr));
        m_controller->apiCalls = new ApiCalls(settings(), settings(), m_controller, nullptr);
        m_controller->uploader = UploadQueue::instance();
        // The singleton lives across tests, so it is detached from any parent and marked not
        // running; cleanup clears the pointer before deleting the controller.
        m_controller->uploader->setParent(nullptr);
        m_controller->uploader->is_running = 0;
    }

    void cleanup()
    {
        // The pointer is cleared before the delete, so the controller no longer refers to the
        // shared queue when it goes.
        m_controller->uploader = nullptr;
        delete m_controller;
        m_controller = nullptr;
    }

    void uniqueDisplayNames_data()
    {
        // asked is the requested name, taken the display names already catalogued, expected the
        // unique result.
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << "Screenshot" << QStringList() << "Screenshot";
        QTest::newRow("taken once") << "Screenshot" << QStringList {"Screenshot"} << "Screenshot (1)";
        QTest::newRow("first number taken")
            << "Screenshot" << QStringList {"Screenshot", "Screenshot (1)"} << "Screenshot (2)";
        // A trailing " (n)" counts on from n: "Report (7)" becomes "Report (8)".
        QTest::newRow("numbered counts on") << "Report (7)" << QStringList {"Report (7)"} << "Report (8)";
        // Only the last number counts, so "a (1) (2)" becomes "a (1) (3)".
        QTest::newRow("only the last number") << "a (1) (2)" << QStringList {"a (1) (2)"} << "a (1) (3)";
        // Without a blank before it, "(3)" is part of the base, and a new " (1)" is added.
        QTest::newRow("no blank before the number") << "x(3)" << QStringList {"x(3)"} << "x(3) (1)";
        QTest::newRow("empty base") << "(5)" << QStringList {"(5)"} << "(5) (1)";
        // A number beyond int is not counted on. The base "a" restarts at 1, while 2147483647
        // still counts on to 2147483648.
        QTest::newRow("number beyond int") << "a (99999999999)" << QStringList {"a (99999999999)"} << "a (1)";
        QTest::newRow("largest int counts on")
            << "gap (2147483647)" << QStringList {"gap (2147483647)"} << "gap (2147483648)";
        // The check is case-sensitive, so "Shot" stays free beside "shot".
        QTest::newRow("differs only in case") << "Shot" << QStringList {"shot"} << "Shot";
        // The separators '/', '\\' and NUL each become '_', and the replaced name is what is
        // checked against the taken names.
        QTest::newRow("separators replaced") << "../../etc/x" << QStringList() << ".._.._etc_x";
        QTest::newRow("backslash and NUL replaced")
            << QString("a\\b") + QChar(0) + "c" << QStringList() << "a_b_c";
        QTest::newRow("replaced before the check") << "a/b" << QStringList {"a_b"} << "a_b (1)";
    }

    void uniqueDisplayNames()
    {
        QFETCH(QString, asked);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        // Recordings' titles count as much as screenshots'.
        for (int i = 0; i < taken.size(); ++i)
            insertFile(QString("rec%1.mp4").arg(i), quint32(100 + i), taken[i]);
        QCOMPARE(m_controller->rewriteNameLineIfNeeded(asked), expected);
    }

    void newImageRows_data()
    {
        QTest::addColumn<bool>("toShare");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("kept") << false << true;
        QTest::newRow("shared, signed in") << true << true;
        QTest::newRow("shared, signed out") << true << false;
    }

    void newImageRows()
    {
        QFETCH(bool, toShare);
        QFETCH(bool, signedIn);
        setSignedIn(signedIn);
        // The PNG is written before the call, and its size on disk is what the row and segment
        // must carry.
        QVERIFY(opaqueImage().save(m_files + "/Shot.v2.png", "PNG"));
        const qint64 size = QFileInfo(m_files + "/Shot.v2.png").size();
        QSignalSpy gallery(m_controller->uiController.data(), &UIController::updateGallery);

        LogCapture log;
        // The row's time must fall between the moment before the call and the moment after it.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QString name = "Shot.v2.png";
        m_controller->NewImageSaved(name, toShare, 0);

        // typeof(file_uploadkey) is appended as column 14, so 15 columns means the table has 14.
        QSqlQuery files = run("SELECT *, typeof(file_uploadkey) FROM files");
        QVERIFY(files.next());
        QCOMPARE(files.record().count(), 15);
        const qint64 id = files.value(1).toLongLong();
        // The new id is nonzero and fits an unsigned 32-bit value.
        QVERIFY(id > 0 && id <= 0xffffffffLL);
        QCOMPARE(files.value(0).toString(), QString("Shot.v2.png"));
        QVERIFY(files.value(2).toLongLong() >= before);
        QVERIFY(files.value(2).toLongLong() <= QDateTime::currentSecsSinceEpoch());
        QCOMPARE(files.value(3).toLongLong(), size);
        QCOMPARE(files.value(4).toString(), QString("false"));
        QCOMPARE(files.value(5).toString(), QString("Shot.v2.png"));
        QCOMPARE(files.value(6).toString(), QString("true"));
        QCOMPARE(files.value(7).toString(), QString(toShare ? "true" : "false"));
        QCOMPARE(files.value(8).toInt(), 1);
        // Only the last suffix is dropped from the display name: "Shot.v2.png" becomes "Shot.v2".
        QCOMPARE(files.value(9).toString(), QString("Shot.v2"));
        QCOMPARE(files.value(10).toString(), QString(""));
        QCOMPARE(files.value(11).toString(), QString("true"));
        QCOMPARE(files.value(12).toInt(), 1);
        QCOMPARE(files.value(13).toString(), QString("false"));
        // file_uploadkey must be stored as text, not as NULL or a number.
        QCOMPARE(files.value(14).toString(), QString("text"));
        QVERIFY(!files.next());

        // One segment covers the whole file: the file id, offset 0 and the file size.
        QSqlQuery segments = run("SELECT * FROM segments");
        QVERIFY(segments.next());
        QCOMPARE(segments.record().count(), 5);
        QCOMPARE(segments.value(0).toLongLong(), id);
        QCOMPARE(segments.value(1).toLongLong(), 0);
        QCOMPARE(segments.value(2).toLongLong(), size);
        QCOMPARE(segments.value(3).toString(), QString("false"));
        QCOMPARE(segments.value(4).toInt(), 0);
        QVERIFY(!segments.next());

        QCOMPARE(log.linesStartingWith("[AC]: imgName:"), QStringList {"[AC]: imgName: \"Shot.v2.png\""});
        QCOMPARE(log.linesStartingWith("[AC]: finfo.size:"), QStringList {QString("[AC]: finfo.size: %1").arg(size)});
        QCOMPARE(log.linesStartingWith("[AC]: new file ID:"), QStringList {QString("[AC]: new file ID: %1").arg(id)});
        // Sharing while signed in starts the uploader; sharing while signed out asks for sign-up;
        // keeping the file does neither.
        QCOMPARE(!log.linesStartingWith("[AC]: activateUploader").isEmpty(), toShare && signedIn);
        QCOMPARE(!log.linesStartingWith("[AC]: signUp").isEmpty(), toShare && !signedIn);
        // noShareAfterUpload is the opposite of toShare, and the gallery update carries the new
        // id.
        QCOMPARE(m_controller->noShareAfterUpload, !toShare);
        QCOMPARE(gallery.size(), 1);
        QCOMPARE(qlonglong(gallery.first().at(0).toUInt()), id);
    }

    void missingOrEmptyFileWritesNoRows_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }

    void missingOrEmptyFileWritesNoRows()
    {
        QFETCH(bool, exists);
        // The missing row writes no file; the empty row creates a 0-byte Empty.png.
        if (exists) {
            QFile empty(m_files + "/Empty.png");
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        QSignalSpy gallery(m_controller->uiController.data(), &UIController::updateGallery);
        // Set beforehand so the final check shows the call left it untouched.
        m_controller->noShareAfterUpload = false;
        QString name = "Empty.png";
        m_controller->NewImageSaved(name, false, 0);
        QCOMPARE(count("SELECT COUNT(*) FROM files"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM segments"), 0);
        QCOMPARE(gallery.size(), 0);
        QVERIFY(!m_controller->noShareAfterUpload);
    }

    // A files row that cannot be written takes its segments row with it.
    void failedFilesInsertLeavesNoSegment()
    {
        QVERIFY(opaqueImage().save(m_files + "/Shot.png", "PNG"));
        // The trigger aborts every insert into files. It is dropped right after the call because
        // it persists in the catalogue and would break later tests.
        run("CREATE TRIGGER refuse BEFORE INSERT ON files BEGIN SELECT RAISE(ABORT, 'refused'); END");
        QSignalSpy gallery(m_controller->uiController.data(), &UIController::updateGallery);
        QString name = "Shot.png";
        m_controller->NewImageSaved(name, false, 0);
        run("DROP TRIGGER refuse");
        // No segment row is left behind, so the segment is not kept when its files row fails.
        QCOMPARE(count("SELECT COUNT(*) FROM segments"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM files"), 0);
        QCOMPARE(gallery.size(), 0);
    }

    // The grab is cropped to the picture, where the editor says it lies, and
    // to whatever is not fully transparent.
    void storedImage_data()
    {
        // The image is cropped to pictureRect when one is given; expected is the crop, and
        // ratioText the stored devicePixelRatio text.
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QRect>("pictureRect");
        QTest::addColumn<float>("ratio");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<QString>("ratioText");
        QTest::newRow("transparent around the picture") << borderedImage() << kPicture << 1.5f << kPicture << "1.5";
        QTest::newRow("annotations beyond the picture kept")
            << annotatedGrab() << kPicture << 1.0f << kAnnotated << "1";
        QTest::newRow("transparent edges of the picture kept")
            << transparentEdgedGrab() << QRect(2, 3, 10, 8) << 1.0f << QRect(2, 3, 10, 8) << "1";
        QImage clear(20, 20, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        // Clipped to the 20 × 20 grab: width 20 − 15 = 5 and height 20 − 16 = 4.
        QTest::newRow("place reaching beyond the grab cut to it")
            << clear << QRect(15, 16, 10, 10) << 1.0f << QRect(15, 16, 5, 4) << "1";
        QTest::newRow("no place: what is not fully transparent")
            << annotatedGrab() << QRect() << 1.0f << kAnnotated << "1";
        // With no place and nothing drawn, the whole grab is kept.
        QTest::newRow("no place, nothing drawn: the whole grab") << clear << QRect() << 2.0f << QRect(0, 0, 20, 20)
                                                                 << "2";
        QTest::newRow("opaque picture filling the grab")
            << opaqueImage() << QRect(0, 0, 10, 6) << 1.25f << QRect(0, 0, 10, 6) << "1.25";
    }

    void storedImage()
    {
        QFETCH(QImage, image);
        QFETCH(QRect, pictureRect);
        QFETCH(float, ratio);
        QFETCH(QRect, expected);
        QFETCH(QString, ratioText);
        LogCapture log;
        // The arguments are the image, editor id 3, not edited, not catalogued, the name, the
        // ratio and the picture place.
        m_controller->copyToClipboardClicked(image, 3, false, 0, "Shot", ratio, pictureRect);
        // The bounds helper logs exactly once per copy.
        QCOMPARE(log.linesStartingWith("[UTILS]:"), QStringList {"[UTILS]: getBoundsWithoutColor"});

        const QString path = storedPath("Shot");
        QCOMPARE(path, m_files + "/Shot.png");
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        // The ratio is stored in its shortest form: 1.0 as "1", 1.5 as "1.5", 1.25 as "1.25".
        QCOMPARE(reader.text("devicePixelRatio"), ratioText);
        const QImage stored = reader.read();
        QCOMPARE(stored.size(), expected.size());
        // The stored file and the clipboard both hold the same crop, pixel for pixel.
        QVERIFY(samePixels(stored, image.copy(expected)));
        QVERIFY(samePixels(QGuiApplication::clipboard()->image(), image.copy(expected)));
    }

    // Another program pastes a PNG from the X clipboard.
    void copyPutsPngOnXClipboard()
    {
        // xclip must be installed; without it the test fails with that message.
        QVERIFY2(!QStandardPaths::findExecutable("xclip").isEmpty(), "xclip (scripts/setup-deps.sh) is missing");
        m_controller->copyToClipboardClicked(borderedImage(), 1, true, 0, "Shot", 1.5f, kPicture);

        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
        // This process answers the paste from its event loop.
        QTRY_COMPARE_WITH_TIMEOUT(xclip.state(), QProcess::NotRunning, 10000);
        QCOMPARE(xclip.exitCode(), 0);
        QByteArray png = xclip.readAllStandardOutput();
        // The output begins with the PNG signature.
        QVERIFY(png.startsWith("\x89PNG"));
        QBuffer buffer(&png);
        QImageReader reader(&buffer, "png");
        const QImage pasted = reader.read();
        QCOMPARE(pasted.size(), QSize(5, 5));
        // The pasted image is 5 × 5 and red at (0, 0), so the transparent border was cropped off
        // before the copy.
        QCOMPARE(pasted.pixelColor(0, 0), QColor(200, 30, 40));
    }

    void copy_data()
    {
        // newRows is how many catalogue rows the copy adds: a new capture or an edited catalogued
        // one adds one, an unchanged catalogued one none.
        QTest::addColumn<bool>("isEdited");
        QTest::addColumn<bool>("catalogued");
        QTest::addColumn<int>("newRows");
        QTest::newRow("new capture") << false << false << 1;
        QTest::newRow("edited catalogued") << true << true << 1;
        QTest::newRow("unchanged catalogued") << false << true << 0;
    }

    void copy()
    {
        QFETCH(bool, isEdited);
        QFETCH(bool, catalogued);
        QFETCH(int, newRows);
        // "Shot" is taken by row 77, so a new row gets the display name "Shot (1)".
        insertFile("Shot.png", 77, "Shot");
        QSignalSpy hide(m_controller, &AppController::hideImageEditorDialogSignal);
        QSignalSpy notices(m_controller, &AppController::showPopupSignal);

        LogCapture log;
        // With no picture place and an opaque image, the whole 10 × 6 image is copied.
        m_controller->copyToClipboardClicked(opaqueImage(), 9, isEdited, catalogued ? 77 : 0, "Shot", 1.0f, QRect());

        QCOMPARE(log.linesStartingWith("[AC]: copyToClipboardClicked"),
                 QStringList {QString("[AC]: copyToClipboardClicked , isEdited: %1 f_id: %2")
                                  .arg(isEdited ? "true" : "false")
                                  .arg(catalogued ? 77 : 0)});
        verifyNotice(notices, Common::MsgCloud, kCopied);
        QCOMPARE(count("SELECT COUNT(*) FROM files"), 1 + newRows);
        QCOMPARE(count("SELECT COUNT(*) FROM segments"), newRows);
        if (newRows)
            QVERIFY(QFile::exists(storedPath("Shot (1)")));
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(10, 6));
        QCOMPARE(hide.size(), 1);
        // The hide signal carries the editor id that was passed, 9.
        QCOMPARE(hide.first().at(0).toInt(), 9);
    }

    // Another program took the clipboard after the last X event this process
    // saw, as when the user copies elsewhere while the editor is open: the
    // copy still puts the picture there.
    void copyTakesClipboardFromAnotherProgram()
    {
        // This process copied before: its X clock runs from then.
        QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
        // A second X connection that can take the clipboard without this process seeing the event.
        OtherClient other;
        QVERIFY(other.ok());
        QVERIFY(other.takeClipboardUnseen());
        m_controller->copyToClipboardClicked(opaqueImage(), 9, false, 0, "Shot", 1.0f, QRect());
        // After the copy, the owner is neither the other client's window nor none, so this process
        // holds the clipboard.
        QVERIFY(other.clipboardOwner() != other.window());
        QVERIFY(other.clipboardOwner() != XCB_NONE);
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(10, 6));
    }

    void saveThroughDialog_data()
    {
        // answer is typed in the dialog, written is the file that must appear, filename is the
        // editor's name, and displayName is the catalogue name it gets.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("suffix added") << "mine" << "mine.png" << "Shot" << "Shot (1)";
        QTest::newRow("suffix in capitals kept") << "MINE.PNG" << "MINE.PNG" << "Shot" << "Shot (1)";
        QTest::newRow("free name") << "x.png" << "x.png" << "Other" << "Other";
        QTest::newRow("markup in the name")
            << "y.png" << "y.png" << "a<b>&c" << "a<b>&c";
    }

    void saveThroughDialog()
    {
        QFETCH(QString, answer);
        QFETCH(QString, written);
        QFETCH(QString, filename);
        QFETCH(QString, displayName);
        // Row 77 takes "Shot", so a save named Shot is catalogued as "Shot (1)".
        insertFile("Shot.png", 77, "Shot");
        QSignalSpy hide(m_controller, &AppController::hideImageEditorDialogSignal);
        QSignalSpy notices(m_controller, &AppController::showPopupSignal);
        // A fresh folder outside saves, to show that save_path follows the user's choice.
        const QTemporaryDir elsewhere(m_profile.filePath("elsewhere-XXXXXX"));
        QVERIFY(elsewhere.isValid());
        const QString target = elsewhere.path();

        ModalResponder dialogs;
        dialogs.answerFile(target + "/" + answer);
        LogCapture log;
        m_controller->saveFileClicked(annotatedGrab(), 4, true, 0, filename, 1.5f, kPicture);

        QCOMPARE(dialogs.count(), 1);
        const ModalResponder::Record dialog = dialogs.records().first();
        QCOMPARE(dialog.kind, ModalResponder::Record::FileDialog);
        QCOMPARE(dialog.title, QString("Save file"));
        // The dialog opens in save_path and offers at least *.png.
        QCOMPARE(dialog.text, m_saves);
        QVERIFY(dialog.nameFilters.contains("*.png"));
        // Two log lines: the call with its name, then the dialog's answer as typed.
        QCOMPARE(log.linesStartingWith("[AC]: saveFileClicked"),
                 QStringList({QString("[AC]: saveFileClicked , isEdited: true filename: \"%1\"").arg(filename),
                              QString("[AC]: saveFileClicked  filename_out= \"%1\"").arg(target + "/" + answer)}));

        const QString out = target + "/" + written;
        // The chosen folder holds only the written file, with no second copy under another name.
        QCOMPARE(QDir(target).entryList(QDir::Files), QStringList {written});
        QImageReader reader(out);
        QCOMPARE(reader.text("devicePixelRatio"), QString("1.5"));
        QVERIFY(samePixels(reader.read(), annotatedGrab().copy(kAnnotated)));
        // The folder of the saved file becomes the next save_path.
        QCOMPARE(settings()->readSettingStr("save_path"), target);
        QCOMPARE(m_controller->lastSavedFile, out);
        verifyNotice(notices, Common::MsgStorageWithOpenLocation,
                     QString("Your image %1 has been saved to computer.").arg(displayName.toHtmlEscaped()));

        // The catalogued copy, under the unique display name.
        const QString kept = storedPath(displayName);
        // The kept copy is stored as the display name plus .png and holds the same crop.
        QCOMPARE(kept, m_files + "/" + displayName + ".png");
        QVERIFY(samePixels(QImageReader(kept).read(), annotatedGrab().copy(kAnnotated)));
        QCOMPARE(hide.size(), 1);
        // The editor with id 4 is hidden.
        QCOMPARE(hide.first().at(0).toInt(), 4);
    }

    void cancelledSaveKeepsTheEditor()
    {
        QSignalSpy hide(m_controller, &AppController::hideImageEditorDialogSignal);
        QSignalSpy notices(m_controller, &AppController::showPopupSignal);
        ModalResponder dialogs;
        dialogs.answerFile(QString());
        LogCapture log;
        // A cancelled dialog leaves everything as it was: no notice, no row, no stored file, the
        // same save_path and an empty lastSavedFile.
        m_controller->saveFileClicked(opaqueImage(), 4, true, 0, "Shot", 1.0f, QRect());
        QCOMPARE(dialogs.count(), 1);
        QVERIFY(log.contains("[AC]: saveFileClicked  filename_out= \"\""));
        QCOMPARE(hide.size(), 0);
        QCOMPARE(notices.size(), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM files"), 0);
        QVERIFY(QDir(m_files).isEmpty());
        QCOMPARE(settings()->readSettingStr("save_path"), m_saves);
        QVERIFY(m_controller->lastSavedFile.isEmpty());
    }

    // The kept save folder is gone (the default pictures folder never made,
    // a folder removed since): the dialog opens in the nearest folder above
    // it that exists, the home folder when there is none, and creates nothing.
    void saveDialogStartsInNearestExistingFolder_data()
    {
        // An empty opensIn means the above folder the test creates.
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("opensIn");
        const QString home = QDir::homePath();
        QTest::newRow("folder gone") << "gone" << "";
        QTest::newRow("two levels gone") << "gone/deeper" << "";
        // plain.txt is a file, so plain.txt/sub can never exist, and the dialog opens in above.
        QTest::newRow("a file in the way") << "plain.txt/sub" << "";
        // With no folder kept, or a relative one, the dialog opens in the home folder.
        QTest::newRow("no folder kept") << "<empty>" << home;
        QTest::newRow("relative folder") << "<relative>Pictures" << home;
    }

    void saveDialogStartsInNearestExistingFolder()
    {
        QFETCH(QString, kept);
        QFETCH(QString, opensIn);
        const QTemporaryDir above(m_profile.filePath("above-XXXXXX"));
        QVERIFY(above.isValid());
        QFile plain(above.filePath("plain.txt"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // The row's markers are turned into values: "<relative>" is 10 characters, so mid(10)
        // leaves "Pictures".
        if (kept == "<empty>")
            kept.clear();
        else if (kept.startsWith("<relative>"))
            kept = kept.mid(10);
        else
            kept = above.filePath(kept);
        if (opensIn.isEmpty())
            opensIn = above.path();
        settings()->writeSetting("save_path", kept);

        ModalResponder dialogs;
        dialogs.answerFile(QString());
        m_controller->saveFileClicked(opaqueImage(), 4, true, 0, "Shot", 1.0f, QRect());
        QCOMPARE(dialogs.count(), 1);
        QCOMPARE(dialogs.records().first().text, opensIn);
        // above still holds only plain.txt, so no folder was created.
        QCOMPARE(QDir(above.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"plain.txt"});
        // A relative folder is not created in the working directory either.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath("Pictures")));
    }

    // The user's folder cannot be written: no success is announced.
    void failedSaveIsReported()
    {
        QSignalSpy notices(m_controller, &AppController::showPopupSignal);
        ModalResponder dialogs;
        // The parent folder does not exist, so the write fails.
        dialogs.answerFile(m_profile.filePath("missing-folder") + "/x.png");
        m_controller->saveFileClicked(opaqueImage(), 4, true, 0, "Shot", 1.0f, QRect());
        QCOMPARE(dialogs.count(), 1);
        QVERIFY(m_controller->lastSavedFile.isEmpty());
        // The warning names only the file's name.
        verifyNotice(notices, Common::MsgWarning, "Saving x.png failed!");
    }

    // An unchanged catalogued screenshot gets no new row; it is shared.
    void unchangedCatalogued_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("call");
        QTest::newRow("save, signed in") << true << true << "[ApiCalls]: share clicked, adding to queue... 77";
        QTest::newRow("save, signed out") << true << false << "[AC]: signUp";
        QTest::newRow("share, signed in") << false << true << "[ApiCalls]: share clicked, adding to queue... 77";
        QTest::newRow("share, signed out") << false << false << "[AC]: signUp";
    }

    void unchangedCatalogued()
    {
        QFETCH(bool, save);
        QFETCH(bool, signedIn);
        QFETCH(QString, call);
        setSignedIn(signedIn);
        // Row 77 has no file in Records. Because the capture is unchanged and catalogued, nothing
        // is stored again.
        insertFile("Shot.png", 77, "Shot");
        QSignalSpy hide(m_controller, &AppController::hideImageEditorDialogSignal);
        ModalResponder dialogs;
        dialogs.answerFile(m_saves + "/copy.png");

        LogCapture log;
        if (save)
            m_controller->saveFileClicked(opaqueImage(), 6, false, 77, "Shot", 1.0f, QRect());
        else
            m_controller->shareClicked(opaqueImage(), 6, false, 77, "Shot", 1.0f, QRect());

        // Only the save opens a dialog, and the chosen copy is still written.
        QCOMPARE(dialogs.count(), save ? 1 : 0);
        QCOMPARE(QFile::exists(m_saves + "/copy.png"), save);
        QCOMPARE(count("SELECT COUNT(*) FROM files"), 1);
        // No segment row and an empty Records folder show that no new capture was catalogued.
        QCOMPARE(count("SELECT COUNT(*) FROM segments"), 0);
        QVERIFY(QDir(m_files).isEmpty());
        QVERIFY2(!log.linesStartingWith(call).isEmpty(), qPrintable(log.lines().join('\n')));
        // Signed in, the catalogued capture is queued for upload (its share link follows).
        QSqlQuery queued = run("SELECT file_toupload FROM files WHERE file_id = 77");
        QVERIFY(queued.next());
        QCOMPARE(queued.value(0).toString(), QString(signedIn ? "true" : "false"));
        QCOMPARE(hide.size(), 1);
        QCOMPARE(hide.first().at(0).toInt(), 6);
    }

    void shareNew_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }

    void shareNew()
    {
        QFETCH(bool, signedIn);
        setSignedIn(signedIn);
        QSignalSpy hide(m_controller, &AppController::hideImageEditorDialogSignal);
        LogCapture log;
        // An edited grab with no catalogue id is catalogued as a new capture named "Shot", cropped
        // to its annotations.
        m_controller->shareClicked(annotatedGrab(), 2, true, 0, "Shot", 1.0f, kPicture);

        QCOMPARE(log.linesStartingWith("[AC]: shareClicked"),
                 QStringList {"[AC]: shareClicked , id:  2 , isEdited: true , f_id:  0 , filename: \"Shot\""});
        QSqlQuery row = run("SELECT file_toupload, file_pseudoname FROM files");
        QVERIFY(row.next());
        // The new row is marked for upload only when signed in.
        QCOMPARE(row.value(0).toString(), QString(signedIn ? "true" : "false"));
        QCOMPARE(row.value(1).toString(), QString("Shot"));
        QVERIFY(samePixels(QImageReader(storedPath("Shot")).read(), annotatedGrab().copy(kAnnotated)));
        QCOMPARE(!log.linesStartingWith("[AC]: activateUploader").isEmpty(), signedIn);
        QCOMPARE(log.linesStartingWith("[AC]: signUp").size(), signedIn ? 0 : 1);
        // Signed out, noShareAfterUpload is set and sign-up is asked for instead of starting the
        // uploader.
        QCOMPARE(m_controller->noShareAfterUpload, !signedIn);
        QCOMPARE(hide.size(), 1);
    }

    void deleteActsOnlyOnItsOwnFile()
    {
        QSignalSpy hide(m_controller, &AppController::hideImageEditorDialogSignal);
        QSignalSpy removed(m_controller->uiController.data(), &UIController::removeFromGallery);

        LogCapture log;
        // With catalogue id 0, nothing is asked of the API and the editor is still hidden.
        m_controller->deleteFile(5, 0, "Never catalogued");
        QCOMPARE(log.linesStartingWith("[ApiCalls]:").size(), 0);
        QCOMPARE(hide.size(), 1);

        // A catalogued capture the bridge cannot find: its deletion stays
        // pending, other files' deletions pass by, its own acts once.
        m_controller->deleteFile(6, 79, "Gone");
        QCOMPARE(hide.size(), 2);
        QCOMPARE(hide.last().at(0).toInt(), 6);
        // A deletion of another file, 78, does not remove this one's item.
        emit m_controller->apiCalls->fileDeletedSuccessfully(78);
        QCOMPARE(removed.size(), 0);
        emit m_controller->apiCalls->fileDeletedSuccessfully(79);
        // The second report for 79 does nothing, so the pending deletion is used once.
        emit m_controller->apiCalls->fileDeletedSuccessfully(79);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(0).toUInt(), 79u);

        // A real deletion: row and file gone, the item removed once.
        insertFile("Shot.png", 77, "Shot");
        QVERIFY(QFile(m_files + "/Shot.png").open(QIODevice::WriteOnly));
        m_controller->deleteFile(7, 77, "Shot");
        // One capture spans all three calls, so all three log lines are there in order.
        QCOMPARE(log.linesStartingWith("[AC]: deleteFile"),
                 QStringList({"[AC]: deleteFile id 5 filename \"Never catalogued\"",
                              "[AC]: deleteFile id 6 filename \"Gone\"",
                              "[AC]: deleteFile id 7 filename \"Shot\""}));
        QCOMPARE(count("SELECT COUNT(*) FROM files WHERE file_id = 77"), 0);
        QVERIFY(!QFile::exists(m_files + "/Shot.png"));
        QCOMPARE(removed.size(), 2);
        QCOMPARE(removed.last().at(0).toUInt(), 77u);
        // A late report for 77 removes nothing more.
        emit m_controller->apiCalls->fileDeletedSuccessfully(77);
        QCOMPARE(removed.size(), 2);
    }

    void reopenInEditor()
    {
        // 30 × 20 with ratio text "1.5", read back as the editor's ratio.
        QImage image = opaqueImage(30, 20);
        image.setText("devicePixelRatio", "1.5");
        QVERIFY(image.save(m_files + "/Old shot.png", "PNG"));
        // An id above the largest signed int, to check that the id keeps its unsigned value.
        insertFile("Old shot.png", 3000000000u, "Old shot");
        QSignalSpy editor(m_controller->uiController.data(), &UIController::showImageEditorDialogSignal);

        LogCapture log;
        m_controller->NewImageEditorUpdate(3000000000u);
        QVERIFY(log.contains("[AC]: file_name:  \"Old shot.png\""));
        QCOMPARE(editor.size(), 1);
        QCOMPARE(editor.first().at(0).toString(), QString("Old shot"));
        QCOMPARE(editor.first().at(3).toUInt(), 3000000000u);
        // The signal carries the display name as argument 0, the id as argument 3 and the ratio as
        // argument 4.
        QCOMPARE(editor.first().at(4).toFloat(), 1.5f);
        // The editor opens on the catalogued picture.
        QCOMPARE(QImage(m_controller->uiController->getImagePath()).size(), QSize(30, 20));
    }

    void reopenMissing_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("no row") << QString();
        // A row whose name leaves Records for the profile root, where outside.png exists, is
        // treated like no row at all.
        QTest::newRow("name leaving the folder") << "../outside.png";
    }

    void reopenMissing()
    {
        QFETCH(QString, fileName);
        if (!fileName.isEmpty()) {
            QVERIFY(opaqueImage().save(m_profile.filePath("outside.png"), "PNG"));
            insertFile(fileName, 12, "Outside");
        }
        QSignalSpy editor(m_controller->uiController.data(), &UIController::showImageEditorDialogSignal);
        ModalResponder boxes;
        LogCapture log;
        m_controller->NewImageEditorUpdate(12);
        QVERIFY(log.contains("[AC]: fileid  12  lookup error"));
        // One message box, titled and worded "File not found!", and no editor.
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.records().first().title, QString("File not found!"));
        QCOMPARE(boxes.records().first().text, QString("File not found!"));
        QCOMPARE(editor.size(), 0);
    }

    void recordingFileId()
    {
        // Without a coder, recordingFileId is 0.
        QCOMPARE(m_controller->recordingFileId(), 0u);
        ffmpegMux recorder;
        recorder.fileId = 4000000001u;
        m_controller->coder = &recorder;
        // With a coder, its file id, even one above the signed int range.
        QCOMPARE(m_controller->recordingFileId(), 4000000001u);
        // Cleared so that nothing reaches the stack recorder after it is gone.
        m_controller->coder = nullptr;
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The watchdog is disarmed after QApplication exists and before any test runs.
    AppController::disarmQuitWatchdog();
    TestAppControllerScreenshot test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appcontroller_screenshot.moc"
