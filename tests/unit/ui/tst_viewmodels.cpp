/*
 * Tests the placement logic of the video, help tooltip and webcam view models against two
 * offscreen screens, plus the setters, the signals and the editor's picture hand-over. Each
 * placement case passes a target rectangle and a menu size to updateMenuPos, then reads back the
 * chosen side and position. The expected numbers come from the screen that holds the target's
 * centre: its edges clamp the menu. The editor cases save and read real PNG files in a temporary
 * directory. They also build base64 data addresses like those a canvas produces.
 */
#include "tests/unit/ui/twoscreens.h"
#include "ui/viewmodeleditor.h"
#include "ui/viewmodelhelptooltip.h"
#include "ui/viewmodelkeyboardswitcher.h"
#include "ui/viewmodelvideo.h"
#include "ui/viewmodelwebcam.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Screen A: (0,0) 1920x1080; screen B: (1920,0) 1280x1024.
class TestViewModels : public QObject
{
    Q_OBJECT
private slots:
    void initialValues();
    void videoPlacement_data();
    void videoPlacement();
    void videoSideAlwaysNotifies();
    void toolTipPlacement_data();
    void toolTipPlacement();
    void toolTipWithoutVerticalRoomKeepsVerticalPlacement();
    void webCamPlacement_data();
    void webCamPlacement();
    void noScreenChangesNothing();
    void settersNotifyOnChangeOnly();
    void editorFilenameMarksEdited();
    void editorHandOverKeepsPicturePixels();
    void editorHandOverWithoutDrawingsOrPicture();
    void noOpOperations();
};

void TestViewModels::initialValues()
{
    ViewModel::Video video;
    QCOMPARE(video.side(), ViewModel::Video::BOTTOM);
    QCOMPARE(video.menuXPos(), 0);
    QCOMPARE(video.menuYPos(), 0);
    ViewModel::HelpToolTip tip;
    QCOMPARE(tip.side(), ViewModel::HelpToolTip::BOTTOM);
    QCOMPARE(tip.pointXPos(), 0);
    ViewModel::WebCam cam;
    QCOMPARE(cam.size(), ViewModel::WebCam::CUSTOM);
    QCOMPARE(cam.mirrorWebcam(), false);
    ViewModel::Editor editor;
    QCOMPARE(editor.isEdited(), false);
    QCOMPARE(editor.file_id(), 0u);
    QVERIFY(editor.filename().isEmpty());
    // The numeric enum values are pinned because the data rows below carry sides as plain ints and
    // compare them with int(vm.side()).
    QCOMPARE(int(ViewModel::WebCam::CORNER_SOMEWHERE), 3);
    QCOMPARE(int(ViewModel::Video::INSIDE), 2);
}

void TestViewModels::videoPlacement_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("menu");
    QTest::addColumn<int>("side");
    QTest::addColumn<QPoint>("pos");
    const QSize menu(600, 60);
    // 800x400 at y 100 ends at 500, and 500 + 60 stays inside screen A's 1080, so the menu goes
    // below at (100, 500).
    QTest::newRow("room below") << QRect(100, 100, 800, 400) << menu << int(ViewModel::Video::BOTTOM)
                                << QPoint(100, 500);
    // The area ends at 1020, which leaves exactly 60 px below, yet the menu goes above at 500 - 60
    // = 440. An exact fit below is not enough room.
    QTest::newRow("exactly the menu below: above")
        << QRect(100, 500, 800, 520) << menu << int(ViewModel::Video::TOP) << QPoint(100, 440);
    QTest::newRow("touching the bottom") << QRect(100, 600, 800, 480) << menu
                                         << int(ViewModel::Video::TOP) << QPoint(100, 540);
    QTest::newRow("full screen") << QRect(0, 0, 1920, 1080) << menu << int(ViewModel::Video::INSIDE)
                                 << QPoint(0, 0);
    // Below is full and only 60 px remain above, yet the side is INSIDE at the area's own corner.
    // An exact fit above does not count either.
    QTest::newRow("at the top edge, no room below")
        << QRect(200, 60, 400, 1020) << menu << int(ViewModel::Video::INSIDE) << QPoint(200, 60);
    // 1600 + 600 overruns 1920, so x is clamped to 1920 - 600 = 1320.
    QTest::newRow("near the right edge") << QRect(1600, 100, 300, 300) << menu
                                         << int(ViewModel::Video::BOTTOM) << QPoint(1320, 400);
    QTest::newRow("screen B") << QRect(2000, 100, 640, 360) << menu << int(ViewModel::Video::BOTTOM)
                              << QPoint(2000, 460);
    // On screen B the right edge is 3200, so x becomes 3200 - 600 = 2600.
    QTest::newRow("screen B right edge") << QRect(2900, 100, 200, 200) << menu
                                         << int(ViewModel::Video::BOTTOM) << QPoint(2600, 300);
    // Screen B is only 1024 high: 600 + 424 reaches it exactly, so the menu goes above at 540.
    QTest::newRow("screen B bottom") << QRect(2000, 600, 640, 424) << menu
                                     << int(ViewModel::Video::TOP) << QPoint(2000, 540);
}

void TestViewModels::videoPlacement()
{
    QFETCH(QRect, area);
    QFETCH(QSize, menu);
    QFETCH(int, side);
    QFETCH(QPoint, pos);
    ViewModel::Video vm;
    vm.updateMenuPos(area.x(), area.y(), area.width(), area.height(), menu.width(), menu.height());
    QCOMPARE(int(vm.side()), side);
    QCOMPARE(vm.menuXPos(), pos.x());
    QCOMPARE(vm.menuYPos(), pos.y());
}

void TestViewModels::videoSideAlwaysNotifies()
{
    ViewModel::Video video;
    QSignalSpy spy(&video, &ViewModel::Video::sideChanged);
    // BOTTOM is already the default, yet the signal counts. So do both identical updates: 1 + 2 =
    // 3 emissions.
    video.setSide(ViewModel::Video::BOTTOM);
    video.updateMenuPos(100, 100, 800, 400, 600, 60);
    video.updateMenuPos(100, 100, 800, 400, 600, 60);
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.last().at(0).value<ViewModel::Video::SideEnum>(), ViewModel::Video::BOTTOM);

    ViewModel::HelpToolTip tip;
    QSignalSpy tipSpy(&tip, &ViewModel::HelpToolTip::sideChanged);
    tip.setSide(ViewModel::HelpToolTip::BOTTOM);
    tip.setSide(ViewModel::HelpToolTip::BOTTOM);
    QCOMPARE(tipSpy.size(), 2);
}

void TestViewModels::toolTipPlacement_data()
{
    QTest::addColumn<QRect>("item");
    QTest::addColumn<int>("side");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("pointX");
    // Tooltip 300 x 80.
    QTest::newRow("right edge: aligned right, arrow at the item's left edge")
        << QRect(1880, 500, 40, 40) << int(ViewModel::HelpToolTip::TOP) << QPoint(1620, 420) << 260;
    // Centre 30 minus 150 is -120, clamped to the screen's left edge 0; pointX = 10 - 0.
    QTest::newRow("left edge") << QRect(10, 500, 40, 40) << int(ViewModel::HelpToolTip::TOP)
                               << QPoint(0, 420) << 10;
    QTest::newRow("centred") << QRect(900, 500, 40, 40) << int(ViewModel::HelpToolTip::TOP)
                             << QPoint(770, 420) << 130;
    // 20 - 80 would leave the screen, so the tip goes below the item at 20 + 40 = 60.
    QTest::newRow("near the top: below") << QRect(900, 20, 40, 40)
                                         << int(ViewModel::HelpToolTip::BOTTOM) << QPoint(770, 60)
                                         << 130;
    QTest::newRow("screen B left edge") << QRect(1930, 500, 40, 40)
                                        << int(ViewModel::HelpToolTip::TOP) << QPoint(1920, 420) << 10;
    // Centre 3170 - 150 = 3020 overruns 3200 and is clamped to 2900; pointX = 3150 - 2900 = 250.
    // The item top 30 leaves no room above, so the tip goes below at 70.
    QTest::newRow("screen B right edge") << QRect(3150, 30, 40, 40)
                                         << int(ViewModel::HelpToolTip::BOTTOM) << QPoint(2900, 70)
                                         << 250;
}

void TestViewModels::toolTipPlacement()
{
    QFETCH(QRect, item);
    QFETCH(int, side);
    QFETCH(QPoint, pos);
    QFETCH(int, pointX);
    ViewModel::HelpToolTip vm;
    vm.updateMenuPos(item.x(), item.y(), item.width(), item.height(), 300, 80);
    QCOMPARE(int(vm.side()), side);
    QCOMPARE(vm.menuXPos(), pos.x());
    QCOMPARE(vm.menuYPos(), pos.y());
    QCOMPARE(vm.pointXPos(), pointX);
}

void TestViewModels::toolTipWithoutVerticalRoomKeepsVerticalPlacement()
{
    ViewModel::HelpToolTip vm;
    vm.updateMenuPos(900, 500, 40, 40, 300, 80);
    QCOMPARE(vm.side(), ViewModel::HelpToolTip::TOP);
    QSignalSpy side(&vm, &ViewModel::HelpToolTip::sideChanged);
    QSignalSpy y(&vm, &ViewModel::HelpToolTip::menuYPosChanged);
    // The item fills the whole screen height, so neither side fits. Side and y keep the earlier
    // TOP and 420, and no signal fires.
    vm.updateMenuPos(900, 0, 40, 1080, 300, 80);
    QCOMPARE(side.size(), 0);
    QCOMPARE(y.size(), 0);
    QCOMPARE(vm.side(), ViewModel::HelpToolTip::TOP);
    QCOMPARE(vm.menuYPos(), 420);
    // x is recomputed from the same horizontal item, so it comes out at 770 as before.
    QCOMPARE(vm.menuXPos(), 770);
}

void TestViewModels::webCamPlacement_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QPoint>("pos");
    // Menu 230 x 48, menu button 20 high.
    QTest::newRow("room above") << QRect(800, 400, 300, 300) << QPoint(835, 352);
    // 10 - 48 is off screen, so y becomes 30, which is the window top plus the 20 px button
    // height.
    QTest::newRow("near the top") << QRect(800, 10, 300, 300) << QPoint(835, 30);
    QTest::newRow("full height") << QRect(800, 0, 300, 1080) << QPoint(835, 0);
    QTest::newRow("just left of the limit") << QRect(1700, 400, 200, 200) << QPoint(1685, 352);
    // 1750 - 15 + 230 overruns 1920, so x is clamped to 1920 - 230 = 1690.
    QTest::newRow("past the limit") << QRect(1750, 400, 200, 200) << QPoint(1690, 352);
    // 1705 - 15 = 1690 fits exactly, so there is no clamp and the row shares the past-the-limit
    // value.
    QTest::newRow("exactly at the limit") << QRect(1705, 400, 200, 200) << QPoint(1690, 352);
    // 3000 - 15 + 230 overruns screen B's 3200, so x is clamped to 2970.
    QTest::newRow("screen B right edge") << QRect(3000, 500, 200, 200) << QPoint(2970, 452);
}

void TestViewModels::webCamPlacement()
{
    QFETCH(QRect, window);
    QFETCH(QPoint, pos);
    ViewModel::WebCam vm;
    vm.updateMenuPos(window.x(), window.y(), window.width(), window.height(), 230, 48, 20);
    QCOMPARE(vm.menuXPos(), pos.x());
    QCOMPARE(vm.menuYPos(), pos.y());
}

void TestViewModels::noScreenChangesNothing()
{
    ViewModel::Video video;
    ViewModel::HelpToolTip tip;
    ViewModel::WebCam cam;
    QSignalSpy v1(&video, &ViewModel::Video::sideChanged);
    QSignalSpy v2(&video, &ViewModel::Video::menuXPosChanged);
    QSignalSpy v3(&video, &ViewModel::Video::menuYPosChanged);
    QSignalSpy t1(&tip, &ViewModel::HelpToolTip::sideChanged);
    QSignalSpy t2(&tip, &ViewModel::HelpToolTip::menuXPosChanged);
    QSignalSpy t3(&tip, &ViewModel::HelpToolTip::pointXPosChanged);
    QSignalSpy c1(&cam, &ViewModel::WebCam::menuXPosChanged);
    QSignalSpy c2(&cam, &ViewModel::WebCam::menuYPosChanged);
    // Centre below screen B, beside screen A.
    video.updateMenuPos(1950, 1030, 100, 40, 600, 60);
    tip.updateMenuPos(1950, 1030, 100, 40, 300, 80);
    cam.updateMenuPos(1950, 1030, 100, 40, 230, 48, 20);
    // A rectangle wholly off both screens leaves the model untouched as well.
    video.updateMenuPos(-500, -500, 100, 100, 600, 60);
    QCOMPARE(v1.size() + v2.size() + v3.size() + t1.size() + t2.size() + t3.size() + c1.size()
                 + c2.size(),
             0);
    QCOMPARE(video.side(), ViewModel::Video::BOTTOM);
}

void TestViewModels::settersNotifyOnChangeOnly()
{
    ViewModel::WebCam cam;
    QSignalSpy size(&cam, &ViewModel::WebCam::sizeChanged);
    QSignalSpy mirror(&cam, &ViewModel::WebCam::mirrorWebcamChanged);
    // Setting the current value, CUSTOM being the default, emits nothing; only the change to LARGE
    // is counted.
    cam.setSize(ViewModel::WebCam::CUSTOM);
    cam.setSize(ViewModel::WebCam::LARGE);
    cam.setSize(ViewModel::WebCam::LARGE);
    cam.setMirrorWebcam(false);
    cam.setMirrorWebcam(true);
    cam.setMirrorWebcam(true);
    QCOMPARE(size.size(), 1);
    QCOMPARE(size.at(0).at(0).value<ViewModel::WebCam::SizeEnum>(), ViewModel::WebCam::LARGE);
    QCOMPARE(mirror.size(), 1);

    ViewModel::Video video;
    QSignalSpy x(&video, &ViewModel::Video::menuXPosChanged);
    video.setMenuXPos(0);
    video.setMenuXPos(5);
    video.setMenuXPos(5);
    QCOMPARE(x.size(), 1);

    ViewModel::Editor editor;
    QSignalSpy id(&editor, &ViewModel::Editor::file_idChanged);
    editor.setFile_id(0);
    editor.setFile_id(7);
    editor.setFile_id(7);
    QCOMPARE(id.size(), 1);
    QCOMPARE(id.at(0).at(0).toUInt(), 7u);
}

void TestViewModels::editorFilenameMarksEdited()
{
    ViewModel::Editor editor;
    QSignalSpy name(&editor, &ViewModel::Editor::filenameChanged);
    QSignalSpy edited(&editor, &ViewModel::Editor::isEditedChanged);

    // A null name equals the empty default, so neither signal fires and the editor stays unedited.
    editor.setFilename(QString());
    QCOMPARE(name.size(), 0);
    QCOMPARE(editor.isEdited(), false);

    editor.setFilename("13.12.2026_09.05.07_REC");
    QCOMPARE(name.size(), 1);
    QCOMPARE(name.at(0).at(0).toString(), QString("13.12.2026_09.05.07_REC"));
    QCOMPARE(editor.isEdited(), true);
    QCOMPARE(edited.size(), 1);

    editor.setFilename("13.12.2026_09.05.07_REC");
    QCOMPARE(name.size(), 1);

    // The count reaches 3 through true, then false here, then true again on the rename below.
    editor.setIsEdited(false);
    editor.setFilename("renamed");
    QCOMPARE(editor.isEdited(), true);
    QCOMPARE(edited.size(), 3);
}

namespace {

// An image as a canvas hands it out: a base64 PNG address.
QString dataAddress(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // PNG bytes go into the in-memory buffer and are then base64-encoded behind the data prefix.
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

// The kept picture lands at its place pixel for pixel, even a picture that
// carries a ratio of its own; the drawings lie over it and beyond it, and
// what the drawings hold beyond the size is left out.
void TestViewModels::editorHandOverKeepsPicturePixels()
{
    QTemporaryDir dir;
    QImage picture(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(x * 40, y * 80, 7));
    // The 1.25 ratio must not scale the placement: the check below maps picture pixels one to one.
    picture.setDevicePixelRatio(1.25);
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(picture.save(path));

    QImage drawings(12, 9, QImage::Format_ARGB32_Premultiplied);
    drawings.fill(Qt::transparent);
    drawings.setPixel(3, 2, qRgb(255, 0, 0));
    drawings.setPixel(9, 8, qRgba(0, 0, 128, 128));
    drawings.setPixel(11, 1, qRgb(0, 255, 0));
    // The drawings' own 1.5 ratio is ignored as well: the result keeps ratio 1.0 and pixel
    // coordinates.
    drawings.setDevicePixelRatio(1.5);

    ViewModel::Editor editor;
    // keepPicture reads the file now. Overwriting it with black afterwards must not show in the
    // hand-over.
    QVERIFY(editor.keepPicture(path));
    // A later picture in the same file changes nothing.
    QImage other(5, 3, QImage::Format_RGB32);
    other.fill(Qt::black);
    QVERIFY(other.save(path));

    // Size 10x9 with the picture's corner at (2, 1). The green dot at x 11 lies beyond width 10
    // and is dropped.
    const QImage handed = editor.handOverPicture(dataAddress(drawings), 10, 9, 2, 1);
    QCOMPARE(handed.size(), QSize(10, 9));
    QCOMPARE(handed.devicePixelRatio(), 1.0);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 10; ++x) {
            // Outside the picture and without drawings, the pixel is fully transparent.
            QRgb expected = qRgba(0, 0, 0, 0);
            if (QRect(2, 1, 5, 3).contains(x, y))
                expected = picture.pixel(x - 2, y - 1);
            if (x == 3 && y == 2)
                expected = qRgb(255, 0, 0);
            if (x == 9 && y == 8)
                expected = qRgba(0, 0, 128, 128);
            QCOMPARE(QColor::fromRgba(handed.pixel(x, y)), QColor::fromRgba(expected));
        }
    }
}

void TestViewModels::editorHandOverWithoutDrawingsOrPicture()
{
    ViewModel::Editor editor;
    // A missing file fails to load and leaves no picture to place.
    QVERIFY(!editor.keepPicture(QStringLiteral("/nonexistent/picture.png")));
    // A data address without content gives no drawings, so the result is a transparent canvas of
    // the asked size.
    const QImage empty = editor.handOverPicture(QStringLiteral("data:,"), 4, 2, 0, 0);
    QCOMPARE(empty.size(), QSize(4, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            QCOMPARE(qAlpha(empty.pixel(x, y)), 0);
    // A zero width yields a null image instead of an empty canvas.
    QVERIFY(editor.handOverPicture(QString(), 0, 5, 0, 0).isNull());
}

void TestViewModels::noOpOperations()
{
    ViewModel::Video video;
    ViewModel::Editor editor;
    KeyboardSwitcher switcher;
    QSignalSpy videoSide(&video, &ViewModel::Video::sideChanged);
    QSignalSpy edited(&editor, &ViewModel::Editor::isEditedChanged);
    // These actions are called only to show they leave side, position and edited state as they
    // were.
    video.editor();
    video.video();
    video.gallery();
    video.settings();
    editor.linkToClipboard();
    editor.copy();
    editor.save();
    editor.deleteImage();
    switcher.savePreviousKeyboard();
    switcher.switchToEnglishKeyboard();
    switcher.restorePreviousKeyboard();
    QCOMPARE(videoSide.size(), 0);
    QCOMPARE(edited.size(), 0);
    QCOMPARE(editor.isEdited(), false);
    QCOMPARE(video.menuXPos(), 0);
}

// Sets up the two-screen offscreen platform before the application object exists, as the screen
// numbers above require.
VELLARO_TWO_SCREEN_TEST_MAIN(TestViewModels)
#include "tst_viewmodels.moc"
