// The screenshot road with the real application, driven as a user would:
// the hotkey, a dragged area over a known picture, the screenshot button,
// then the editor window with the picture at its size, a frame or text drawn
// on it, and copy, save, share or delete, on either scene graph. Runs in a
// world of its own (see CMakeLists.txt): it moves the pointer, presses global
// keys and owns the clipboard.
#include "tests/e2e/screenshot/screenshotworld.h"

using namespace road;

class TestScreenshotE2e : public ScreenshotWorld
{
    Q_OBJECT

private slots:
    void editorShowsThePictureAtItsSize_data();
    void editorShowsThePictureAtItsSize();
    void copyPutsPictureAndFrameOnTheClipboard_data();
    void copyPutsPictureAndFrameOnTheClipboard();
    void saveWritesTheChosenFileAndCatalogues_data();
    void saveWritesTheChosenFileAndCatalogues();
    void shareKeepsThePictureInTheCatalogue_data();
    void shareKeepsThePictureInTheCatalogue();
    void frameBeyondThePictureIsSavedAlikeOnBothSceneGraphs();
    void deleteAfterYesLeavesNothing();
    void typedTextIsSavedAsShown_data();
    void typedTextIsSavedAsShown();
    void firstSaveOpensInNearestExistingFolder();
};

void TestScreenshotE2e::editorShowsThePictureAtItsSize_data()
{
    compositionRows();
}

void TestScreenshotE2e::editorShowsThePictureAtItsSize()
{
    QFETCH(bool, composition);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY2(editor.isValid(), "no editor window of the picture's size");
    // The rounded corner and the part of the tool column's height that the
    // panel does not cover show the desktop, never black.
    const QColor desktop(128, 128, 128);
    const QPoint corner = editor.topLeft() + QPoint(kPanelLeft + 1, 1);
    const QPoint besideColumn = editor.topLeft() + QPoint(5, 10);
    // Looked at once drawn: the picture in place (openEditor) and the
    // selection overlay gone. The desktop is this test's own window, which
    // draws again only while the test waits: until then the overlay's last,
    // dimmed picture stays on the screen where the desktop shows through
    // (on a busy machine more than a second after the editor showed).
    waitFor([&] {
        if (app.hasWindow(kFullScreen))
            return false;
        const QImage now = screen();
        return near(now.pixelColor(corner), desktop) && near(now.pixelColor(besideColumn), desktop);
    }, 10000);
    QVERIFY2(!app.hasWindow(kFullScreen), "the selection overlay stays on the screen");
    const QImage shown = screen();
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    QCOMPARE(patternMismatches(shown, picture), 0);
    // Not stretched: white just beyond the picture's right and bottom edges.
    QVERIFY(near(shown.pixelColor(picture + QPoint(405, 150)), Qt::white));
    QVERIFY(near(shown.pixelColor(picture + QPoint(200, 305)), Qt::white));
    QVERIFY2(near(shown.pixelColor(corner), desktop), qPrintable(shown.pixelColor(corner).name()));
    QVERIFY2(near(shown.pixelColor(besideColumn), desktop), qPrintable(shown.pixelColor(besideColumn).name()));
}

void TestScreenshotE2e::copyPutsPictureAndFrameOnTheClipboard_data()
{
    sceneGraphRows();
}

void TestScreenshotE2e::copyPutsPictureAndFrameOnTheClipboard()
{
    QFETCH(QString, sceneGraph);
    App app;
    const QRect editor = editorWithFrame(app, sceneGraph);
    QVERIFY(editor.isValid());
    QVERIFY(click(editor.topLeft() + kCopyButton));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: copyToClipboardClicked"), 10000));
    QVERIFY(waitFor([&] { return !app.hasWindow(editor); }, 10000));

    const QImage copied = copiedPicture();
    QVERIFY2(!copied.isNull(), "no picture on the clipboard");
    QCOMPARE(copied.size(), kArea.size());
    QCOMPARE(patternMismatches(copied, QPoint(0, 0)), 0);
    QVERIFY2(frameLinePixels(copied, QPoint(0, 0)) > 10, "the frame is not in the copied picture");
    // Inside the frame the picture shows through.
    QVERIFY(near(copied.pixelColor(300, 150), kTeal));
    const QString difference = differenceFromPicture(copied);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestScreenshotE2e::saveWritesTheChosenFileAndCatalogues_data()
{
    sceneGraphRows();
}

void TestScreenshotE2e::saveWritesTheChosenFileAndCatalogues()
{
    QFETCH(QString, sceneGraph);
    App app;
    const QRect editor = editorWithFrame(app, sceneGraph);
    QVERIFY(editor.isValid());
    QTemporaryDir chosen;
    const QString target = chosen.filePath(QStringLiteral("annotated.png"));
    // The save question: the name field has the focus; a whole path goes in.
    QVERIFY(saveEditorAs(app, editor, target));
    QCOMPARE(QImageReader::imageFormat(target), QByteArray("png"));
    QImageReader reader(target);
    const QImage saved = reader.read();
    QVERIFY2(!saved.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(saved.size(), kArea.size());
    QCOMPARE(saved.text(QStringLiteral("devicePixelRatio")).toDouble(), 1.0);
    QCOMPARE(patternMismatches(saved, QPoint(0, 0)), 0);
    QVERIFY(frameLinePixels(saved, QPoint(0, 0)) > 10);
    QString difference = differenceFromPicture(saved);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(waitFor([&] { return catalogueRows(app.catalogueDir()) == 1; }, 10000));
    const QStringList kept = filesIn(app.filesDir());
    QCOMPARE(kept.size(), 1);
    // The catalogued copy is the same picture.
    difference = differenceFromPicture(QImage(app.filesDir() + QLatin1Char('/') + kept.first()));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestScreenshotE2e::shareKeepsThePictureInTheCatalogue_data()
{
    sceneGraphRows();
}

// Share while signed out: the annotated picture is catalogued, unshared,
// and the sign-up page is offered.
void TestScreenshotE2e::shareKeepsThePictureInTheCatalogue()
{
    QFETCH(QString, sceneGraph);
    App app;
    const QRect editor = editorWithFrame(app, sceneGraph);
    QVERIFY(editor.isValid());
    QVERIFY(click(editor.topLeft() + kShareButton));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: shareClicked"), 10000));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: signUp"), 10000));
    QVERIFY(waitFor([&] { return !app.hasWindow(editor); }, 10000));
    QVERIFY(waitFor([&] { return catalogueRows(app.catalogueDir()) == 1; }, 10000));
    const QStringList kept = filesIn(app.filesDir());
    QCOMPARE(kept.size(), 1);
    const QImage stored(app.filesDir() + QLatin1Char('/') + kept.first());
    const QString difference = differenceFromPicture(stored);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(frameLinePixels(stored, QPoint(0, 0)) > 10);
}

// A frame from the picture's teal half out beyond its right and bottom
// edges, into the white room around it: the saved picture grows to hold the
// frame, is fully transparent around the frame's line beyond the picture,
// and is the same, but for rounding, whichever scene graph drew it.
void TestScreenshotE2e::frameBeyondThePictureIsSavedAlikeOnBothSceneGraphs()
{
    const QRect frame(QPoint(330, 220), QPoint(412, 330));
    const QRegion line = QRegion(frame.adjusted(-6, -6, 6, 6)) - QRegion(frame.adjusted(6, 6, -6, -6));
    const QRegion picture(QRect(QPoint(0, 0), kArea.size()));
    QMap<QString, QImage> saved;
    for (const QString &sceneGraph : {QStringLiteral("opengl"), QStringLiteral("software")}) {
        App app;
        QVERIFY(startOn(app, sceneGraph));
        const QRect editor = openEditor(app);
        QVERIFY(editor.isValid());
        const QPoint origin = editor.topLeft() + kPictureInEditor;
        QVERIFY(click(editor.topLeft() + kRectTool));
        QVERIFY(drag(origin + frame.topLeft(), origin + frame.bottomRight()));
        // Drawn beyond the picture: its right side on the white below it.
        QVERIFY(waitFor([&] {
            const QImage shown = screen();
            for (int x = frame.right() - 8; x <= frame.right() + 8; ++x)
                if (isTextRed(shown.pixel(origin + QPoint(x, 320))))
                    return true;
            return false;
        }, 5000));
        QTemporaryDir chosen;
        const QString target = chosen.filePath(QStringLiteral("beyond.png"));
        QVERIFY(saveEditorAs(app, editor, target));
        const QImage image = QImage(target).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!image.isNull());
        const QString on = QStringLiteral(" (%1)").arg(sceneGraph);
        // Cropped to the picture and the frame's line: its last column and
        // row hold the line, which lies within 6 pixels of where it was drawn.
        QVERIFY2(qAbs(image.width() - 1 - frame.right()) <= 6 && qAbs(image.height() - 1 - frame.bottom()) <= 6,
                 qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height()) + on));
        bool lastColumn = false;
        bool lastRow = false;
        for (int y = 0; y < image.height(); ++y)
            lastColumn = lastColumn || qAlpha(image.pixel(image.width() - 1, y)) > 0;
        for (int x = 0; x < image.width(); ++x)
            lastRow = lastRow || qAlpha(image.pixel(x, image.height() - 1)) > 0;
        QVERIFY2(lastColumn && lastRow, qPrintable(QStringLiteral("a transparent margin is left") + on));
        int lineBeyond = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QPoint p(x, y);
                const QRgb pixel = image.pixel(p);
                const bool ownPixel = picture.contains(p) ? pixel == patternAt(x, y).rgba() : qAlpha(pixel) == 0;
                if (line.contains(p)) {
                    if (!picture.contains(p) && qAlpha(pixel) == 255 && isTextRed(pixel))
                        ++lineBeyond;
                    continue;
                }
                QVERIFY2(ownPixel, qPrintable(QStringLiteral("(%1, %2) is %3")
                                                  .arg(x)
                                                  .arg(y)
                                                  .arg(QColor::fromRgba(pixel).name(QColor::HexArgb))
                                              + on));
            }
        }
        QVERIFY2(lineBeyond > 2 * (frame.right() - 400 + frame.bottom() - 300),
                 qPrintable(QStringLiteral("%1 pixels of the frame's line beyond the picture").arg(lineBeyond) + on));
        saved.insert(sceneGraph, image);
    }
    // Compared premultiplied: a faint pixel's colour means little.
    const QImage opengl = saved.value(QStringLiteral("opengl")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage software =
        saved.value(QStringLiteral("software")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(software.size(), opengl.size());
    int most = 0;
    QPoint where;
    for (int y = 0; y < opengl.height(); ++y)
        for (int x = 0; x < opengl.width(); ++x) {
            const QRgb a = opengl.pixel(x, y);
            const QRgb b = software.pixel(x, y);
            const int d = std::max({qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b)),
                                    qAbs(qAlpha(a) - qAlpha(b))});
            if (d > most) {
                most = d;
                where = QPoint(x, y);
            }
        }
    qInfo() << "largest difference between the scene graphs:" << most << "at" << where;
    QVERIFY2(most <= 2, qPrintable(QStringLiteral("(%1, %2) is %3 with OpenGL, %4 with the software scene graph")
                                       .arg(where.x())
                                       .arg(where.y())
                                       .arg(QColor::fromRgba(opengl.pixel(where)).name(QColor::HexArgb),
                                            QColor::fromRgba(software.pixel(where)).name(QColor::HexArgb))));
}

void TestScreenshotE2e::deleteAfterYesLeavesNothing()
{
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    const QSize questionSize(units(1170), units(550));
    QVERIFY(click(editor.topLeft() + kDeleteButton));
    QRect question;
    QVERIFY(waitFor([&] {
        for (const QRect &r : app.visibleWindows())
            if (r.size() == questionSize)
                question = r;
        return question.isValid();
    }, 10000));
    QTest::qWait(300);
    // YES: the right half of the band along the question's bottom.
    QVERIFY(click(question.topLeft() + QPoint(question.width() * 3 / 4, question.height() - units(55))));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: deleteFile"), 10000));
    QVERIFY(waitFor([&] { return !app.hasWindow(editor) && !app.hasWindow(question); }, 10000));
    QCOMPARE(filesIn(app.filesDir()), QStringList());
    const int rows = catalogueRows(app.catalogueDir());
    QVERIFY2(rows <= 0, qPrintable(QString::number(rows)));
    QVERIFY(app.running());
}


void TestScreenshotE2e::typedTextIsSavedAsShown_data()
{
    QTest::addColumn<bool>("composition");
    QTest::addColumn<QString>("sceneGraph");
    for (const bool composition : {false, true})
        for (const char *sceneGraph : {"opengl", "software"})
            QTest::addRow("%s composition, %s", composition ? "with" : "without", sceneGraph)
                << composition << QString::fromLatin1(sceneGraph);
}

// In the editor's default font, the text of a text box and of a comment
// bubble is drawn, once deselected, and saved as the editor showed it while
// it was typed: the same lines, each as wide.
void TestScreenshotE2e::typedTextIsSavedAsShown()
{
    QFETCH(bool, composition);
    QFETCH(QString, sceneGraph);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(startOn(app, sceneGraph));
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());

    // While the box is selected its dashed outline surrounds the text, 40
    // units away on every side: only what lies well inside it is text.
    const auto insideOutline = [](const QImage &shown) {
        const QPoint end = outlineEnd(shown, kTextBoxAt);
        return QRect(kTextBoxAt + QPoint(6, 6), end - QPoint(6, 6));
    };
    const QList<QRect> boxShown =
        typeIntoNewItem(editor, kTextTool, kTextBoxAt, QStringLiteral("Some text"), insideOutline);
    QVERIFY2(boxShown.size() == 1, qPrintable(QStringLiteral("the text box shows ") + describe(boxShown)));
    const QList<QRect> bubbleShown = typeIntoNewItem(editor, kNoteTool, kBubbleAt, QStringLiteral("Hello bubble"),
                                                     [](const QImage &) { return kBubbleText; });
    QVERIFY2(bubbleShown.size() == 1, qPrintable(QStringLiteral("the bubble shows ") + describe(bubbleShown)));

    // Deselected by a right click on the picture: the canvas draws both texts.
    QVERIFY(xdotool({"mousemove", QString::number(editor.left() + kPictureInEditor.x() + 100),
                     QString::number(editor.top() + kPictureInEditor.y() + 250), "click", "3"}));
    QVERIFY2(waitFor([&] {
        const QImage shown = shownPicture(editor);
        return outlineEnd(shown, kTextBoxAt).x() < kTextBoxAt.x() + 5;
    }, 5000), "the text box stays selected");
    QList<QRect> boxDrawn;
    QList<QRect> bubbleDrawn;
    // The style panel goes 700 ms after the deselection.
    waitFor([&] {
        const QImage shown = shownPicture(editor);
        boxDrawn = textLines(shown, kTextBoxText);
        bubbleDrawn = textLines(shown, kBubbleText);
        return sameLines(boxShown, boxDrawn) && sameLines(bubbleShown, bubbleDrawn);
    }, 3000);
    QVERIFY2(sameLines(boxShown, boxDrawn), qPrintable(QStringLiteral("text box: typed %1, drawn %2")
                                                           .arg(describe(boxShown), describe(boxDrawn))));
    QVERIFY2(sameLines(bubbleShown, bubbleDrawn), qPrintable(QStringLiteral("bubble: typed %1, drawn %2")
                                                                 .arg(describe(bubbleShown), describe(bubbleDrawn))));

    QTemporaryDir chosen;
    const QString target = chosen.filePath(QStringLiteral("typed.png"));
    QVERIFY(saveEditorAs(app, editor, target));
    QImageReader reader(target);
    const QImage saved = reader.read();
    QVERIFY2(!saved.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(saved.size(), kArea.size());
    const QList<QRect> boxSaved = textLines(saved, kTextBoxText);
    const QList<QRect> bubbleSaved = textLines(saved, kBubbleText);
    QVERIFY2(sameLines(boxShown, boxSaved), qPrintable(QStringLiteral("text box: typed %1, saved %2")
                                                           .arg(describe(boxShown), describe(boxSaved))));
    QVERIFY2(sameLines(bubbleShown, bubbleSaved), qPrintable(QStringLiteral("bubble: typed %1, saved %2")
                                                                 .arg(describe(bubbleShown), describe(bubbleSaved))));
}


// A fresh home has no pictures folder, the default save folder: the first
// save question opens in the home folder, so a bare name is saved there,
// and no folder is made for it.
void TestScreenshotE2e::firstSaveOpensInNearestExistingFolder()
{
    App app;
    QVERIFY(app.start());
    const QString home = app.homeDir();
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/Pictures")));
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(saveEditorAs(app, editor, QStringLiteral("first.png")));
    QVERIFY2(waitFor([&] { return QFileInfo::exists(home + QStringLiteral("/first.png")); }, 5000),
             qPrintable(QStringLiteral("not saved in the home folder; the working folder holds: ")
                        + filesIn(app.workingDir()).join(QStringLiteral(", "))));
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/Pictures")));
}

QTEST_MAIN(TestScreenshotE2e)
#include "tst_screenshot_e2e.moc"
