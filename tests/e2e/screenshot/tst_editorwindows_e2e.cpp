// The editor among the application's other windows, with the real
// application and no window manager: the keyboard when an editor opens and
// when a window over it closes, and an open editor across a switch of the
// compositing manager.
#include "tests/e2e/screenshot/screenshotworld.h"

using namespace road;

namespace {

// The settings window: fixed width, its close button in the header.
constexpr int kSettingsWidth = units(1170);
constexpr int kSettingsHeightWithoutBox = units(1320);
const QPoint kSettingsClose(kSettingsWidth - units(15) - units(70) / 2, units(90) / 2);

bool isSettings(const QRect &r)
{
    return r.width() == kSettingsWidth && r.height() > kSettingsHeightWithoutBox;
}

// The banner of the first start, with its close button in its top-right corner.
bool isFirstStartBanner(const QRect &r)
{
    return r.size() == QSize(units(1050), units(350));
}
const QPoint kBannerClose(units(1050) - units(25) - units(70) / 2, units(25) + units(70) / 2);

// The notice, in the bottom-right corner of the screen.
bool isNotice(const QRect &r)
{
    return r.size() == QSize(units(920), units(450));
}

// A place in the editor's header away from its close button: the title,
// where a click moves nothing.
const QPoint kEditorTitle(kEditorWidth / 2, units(90) / 2);

// Places in the editor that belong to none of its panels: above and below
// the tool column, left of the content panel. The desktop shows there.
const QList<QPoint> kOutsidePanels = {QPoint(units(60), units(60)), QPoint(units(20), units(1000)),
                                      QPoint(units(100), units(140))};
const QColor kDesktopGrey(128, 128, 128);

QString outsidePanelsShown(const QRect &editor)
{
    const QImage shown = screen();
    QStringList wrong;
    for (const QPoint &p : kOutsidePanels) {
        const QColor c = shown.pixelColor(editor.topLeft() + p);
        if (!near(c, kDesktopGrey))
            wrong << QStringLiteral("(%1, %2) is %3").arg(p.x()).arg(p.y()).arg(c.name());
    }
    return wrong.join(QStringLiteral("; "));
}

} // namespace

class TestEditorWindowsE2e : public ScreenshotWorld
{
    Q_OBJECT

private slots:
    void newEditorTakesTheKeyboard();
    void closedWindowGivesTheKeyboardBack_data();
    void closedWindowGivesTheKeyboardBack();
    void keyboardComesBackAfterTheSelection_data();
    void keyboardComesBackAfterTheSelection();
    void editorOutlivesACompositionChange();
    void compositionChangeLosesNothingOpen_data();
    void compositionChangeLosesNothingOpen();
};

// The keyboard is with the editor as soon as it shows, and stays there:
// typing or Ctrl+Z needs no click first. (The selection's end gives the
// floating panel the keyboard on the way.)
void TestEditorWindowsE2e::newEditorTakesTheKeyboard()
{
    App app;
    QVERIFY(app.start());
    for (int i = 1; i <= 2; ++i) {
        const QRect editor = openEditor(app);
        QVERIFY2(editor.isValid(), qPrintable(QStringLiteral("editor %1").arg(i)));
        QVERIFY2(waitFor([&] { return focusedWindow() == editor; }, 5000),
                 qPrintable(QStringLiteral("editor %1 opened: the keyboard is with %2, not the editor (%3)")
                                .arg(i)
                                .arg(describeRect(focusedWindow()), describeRect(editor))));
        QTest::qWait(1000);
        QVERIFY2(focusedWindow() == editor, qPrintable(describeRect(focusedWindow())));
    }
    QVERIFY(app.running());
}

void TestEditorWindowsE2e::closedWindowGivesTheKeyboardBack_data()
{
    QTest::addColumn<bool>("settingsOnTop");
    QTest::newRow("editor closed over an editor") << false;
    QTest::newRow("settings window closed over an editor") << true;
}

// A window over an editor, given the keyboard by a click, is closed with a
// quick click on its close button: the keyboard goes back to the editor
// beneath, and keys typed then reach it (Ctrl+Z takes its frame away). It
// used to fall to the root window.
void TestEditorWindowsE2e::closedWindowGivesTheKeyboardBack()
{
    QFETCH(bool, settingsOnTop);
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    QVERIFY(slowClick(editor.topLeft() + kEditorTitle));
    const QString beneath = xWindowUnderPointer();
    QVERIFY(!beneath.isEmpty());
    QVERIFY2(waitFor([&] { return xKeyboardWindow() == beneath; }, 5000), qPrintable(xKeyboardWindow()));

    QRect top;
    QPoint close;
    if (settingsOnTop) {
        // The settings window, as a second start opens it.
        QVERIFY(app.startSecond());
        top = windowWhere(app, isSettings);
        QVERIFY2(top.isValid(), "no settings window");
        close = top.topLeft() + kSettingsClose;
        QVERIFY(slowClick(top.topLeft() + QPoint(kSettingsWidth / 2, units(45))));
    } else {
        // A second screenshot's editor, over the first one.
        top = road::openEditor(app);
        QVERIFY(top == editor);
        close = top.topLeft() + kCloseButton;
        QVERIFY(slowClick(top.topLeft() + kEditorTitle));
    }
    const QString onTop = xWindowUnderPointer();
    QVERIFY(!onTop.isEmpty() && onTop != beneath);
    QVERIFY2(waitFor([&] { return xKeyboardWindow() == onTop; }, 5000), qPrintable(xKeyboardWindow()));

    const int windows = int(app.visibleWindows().size());
    QVERIFY(quickClick(close));
    QVERIFY2(waitFor([&] { return app.visibleWindows().size() < windows; }, 10000), "the window did not close");
    QVERIFY2(waitFor([&] { return xKeyboardWindow() == beneath; }, 3000),
             qPrintable(QStringLiteral("the keyboard is with %1, not back with the editor (%2) beneath")
                            .arg(xKeyboardWindow(), beneath)));
    // The keys reach the editor with the pointer away from it.
    xdotool({"mousemove", "5", "1070"});
    QVERIFY(frameLinePixels(screen(), picture) > 10);
    QVERIFY(xdotool({"key", "ctrl+z"}));
    QVERIFY2(waitFor([&] { return frameLinePixels(screen(), picture) == 0; }, 5000), "Ctrl+Z did not reach the editor");
    QVERIFY(app.running());
}

void TestEditorWindowsE2e::keyboardComesBackAfterTheSelection_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("Escape") << QStringLiteral("Escape");
    QTest::newRow("Cancel") << QStringLiteral("Cancel");
    QTest::newRow("recording started") << QStringLiteral("recording");
}

// The user works in an editor (a frame drawn, the keyboard given by a click)
// and opens a selection with the hotkey, which leaves the keyboard where it
// is; the selection is left by Escape, by its menu's Cancel or by starting a
// recording of the dragged area. The keyboard comes back to the editor, and
// Ctrl+Z typed then takes the frame away. It used to stay with the floating
// panel, which the selection's end activates.
void TestEditorWindowsE2e::keyboardComesBackAfterTheSelection()
{
    QFETCH(QString, ending);
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    QVERIFY(slowClick(editor.topLeft() + kEditorTitle));
    const QString editorWindow = xWindowUnderPointer();
    QVERIFY(!editorWindow.isEmpty());
    QVERIFY2(waitFor([&] { return xKeyboardWindow() == editorWindow; }, 5000), qPrintable(xKeyboardWindow()));

    QVERIFY(selectArea(app));
    if (ending == QLatin1String("Escape")) {
        QVERIFY(xdotool({"key", "Escape"}));
    } else if (ending == QLatin1String("Cancel")) {
        QVERIFY(click(kCancelButton));
    } else {
        QVERIFY(click(kVideoButton));
        QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordingStarted"), 30000));
    }
    QVERIFY2(waitFor([&] { return !app.hasWindow(kFullScreen); }, 10000), "the selection did not close");
    QVERIFY2(waitFor([&] { return xKeyboardWindow() == editorWindow; }, 5000),
             qPrintable(QStringLiteral("the keyboard is with %1 (%2), not back with the editor")
                            .arg(xKeyboardWindow(), describeRect(focusedWindow()))));
    // The keys reach the editor with the pointer away from it.
    xdotool({"mousemove", "5", "1070"});
    QVERIFY(frameLinePixels(screen(), picture) > 10);
    QVERIFY(xdotool({"key", "ctrl+z"}));
    QVERIFY2(waitFor([&] { return frameLinePixels(screen(), picture) == 0; }, 5000),
             qPrintable(QStringLiteral("Ctrl+Z did not reach the editor: %1 pixels of the frame's line")
                            .arg(frameLinePixels(screen(), picture))));
    QVERIFY(app.running());
}

// Starting, stopping and starting again the compositing manager with an
// editor open leaves the editor with its drawing, each time reshaped for the
// new state: outside its panels the desktop shows, never black. The
// interface is built anew for the new state once the editor is closed. It
// used to be built anew at once, closing the editor and losing the drawing.
void TestEditorWindowsE2e::editorOutlivesACompositionChange()
{
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    const QString load = QStringLiteral("[UIC]: loadMainUI");
    const int loads = app.count(load);
    QCOMPARE(outsidePanelsShown(editor), QString());

    for (const bool composition : {true, false, true}) {
        const QString state = composition ? QStringLiteral("on") : QStringLiteral("off");
        const QString told = QStringLiteral("[UIC]: setDwmIsCompositionEnabled %1")
                                 .arg(composition ? QStringLiteral("true") : QStringLiteral("false"));
        const int tells = app.count(told);
        if (composition)
            QVERIFY(m_compositor.start());
        else
            m_compositor.stop();
        // The change is taken up five seconds after the compositor changed.
        QVERIFY2(app.waitForLine(told, 30000, tells), qPrintable("composition " + state + " was not taken up"));
        QTest::qWait(500);
        QVERIFY2(app.count(load) == loads, qPrintable("composition " + state + ": the interface was built anew"));
        QVERIFY2(app.hasWindow(editor), qPrintable("composition " + state + ": the editor closed"));
        QVERIFY2(waitFor([&] { return frameLinePixels(screen(), picture) > 10; }, 5000),
                 qPrintable("composition " + state + ": the frame is gone"));
        QVERIFY2(waitFor([&] { return outsidePanelsShown(editor).isEmpty(); }, 5000),
                 qPrintable("composition " + state + ": " + outsidePanelsShown(editor)));
    }

    QVERIFY(click(editor.topLeft() + kCloseButton));
    QVERIFY2(app.waitForLine(load, 10000, loads), "the interface was not built anew once the editor closed");
    QVERIFY(waitFor([&] { return !app.hasWindow(editor); }, 10000));
    QVERIFY(app.running());
}

void TestEditorWindowsE2e::compositionChangeLosesNothingOpen_data()
{
    QTest::addColumn<QString>("open");
    QTest::newRow("selection") << QStringLiteral("selection");
    QTest::newRow("settings window") << QStringLiteral("settings");
    QTest::newRow("notice shown as the editor closes") << QStringLiteral("notice");
}

// The compositing manager starts while something is open that a new
// interface would take away: the change is taken up, but the interface is
// not built anew while it lasts, and it goes on as before. The selection,
// finished afterwards, opens its editor on the picture; the settings window
// stays until it is closed; the notice an editor's copy shows as the editor
// closes stays until it hides. Once the last of them has gone, the interface
// is built anew. It used to be built anew at once, or as soon as the editor
// closed: the selection's screenshot opened no editor, the settings window
// and the notice went.
void TestEditorWindowsE2e::compositionChangeLosesNothingOpen()
{
    QFETCH(QString, open);
    App app;
    QVERIFY(app.start());
    const QString load = QStringLiteral("[UIC]: loadMainUI");
    const QString told = QStringLiteral("[UIC]: setDwmIsCompositionEnabled true");
    const int loads = app.count(load);
    QRect shown;
    QRect editor;
    if (open == QLatin1String("selection")) {
        QVERIFY(selectArea(app));
    } else if (open == QLatin1String("settings")) {
        // The first start's banner, which would keep the interface as well,
        // closed first; then the settings window, as a second start opens it.
        const QRect banner = windowWhere(app, isFirstStartBanner);
        QVERIFY2(banner.isValid(), "no first-start banner");
        QVERIFY(click(banner.topLeft() + kBannerClose));
        QVERIFY(waitFor([&] { return !app.hasWindow(banner); }, 10000));
        QVERIFY(app.startSecond());
        shown = windowWhere(app, isSettings);
        QVERIFY2(shown.isValid(), "no settings window");
    } else {
        editor = openEditor(app);
        QVERIFY(editor.isValid());
    }

    const int tells = app.count(told);
    QVERIFY(m_compositor.start());
    // Taken up five seconds after the compositor started.
    QVERIFY2(app.waitForLine(told, 30000, tells), "the change was not taken up");
    if (open == QLatin1String("notice")) {
        QVERIFY(click(editor.topLeft() + kCopyButton));
        QVERIFY(app.waitForLine(QStringLiteral("[AC]: copyToClipboardClicked"), 10000));
        QVERIFY2(waitFor([&] { return !app.hasWindow(editor); }, 10000), "the editor did not close");
        shown = windowWhere(app, isNotice);
        QVERIFY2(shown.isValid(), "no notice shown");
    }
    QVERIFY2(app.settledCount(load, 500) == loads, "the interface was built anew");
    if (open == QLatin1String("selection")) {
        QVERIFY2(menuShown(), "the selection's menu is gone");
        const int opened = app.count(QStringLiteral("[UIC]: showImageEditorDialog"));
        QVERIFY(click(kScreenshotButton));
        QVERIFY(app.waitForLine(QStringLiteral("[UIC]: showImageEditorDialog"), 10000, opened));
        editor = windowWhere(app, [](const QRect &r) { return r.size() == QSize(kEditorWidth, kEditorHeight); });
        QVERIFY2(editor.isValid(), "the screenshot opened no editor");
        QVERIFY2(waitFor([&] { return patternMismatches(screen(), editor.topLeft() + kPictureInEditor) == 0; },
                         5000),
                 "the editor does not show the picture");
        QVERIFY2(app.settledCount(load, 500) == loads, "the interface was built anew under the editor");
        QVERIFY(click(editor.topLeft() + kCloseButton));
    } else if (open == QLatin1String("settings")) {
        QVERIFY2(app.hasWindow(shown), "the settings window went");
        QVERIFY(slowClick(shown.topLeft() + kSettingsClose));
    } else {
        // It hides by itself a few seconds after it showed.
        QVERIFY2(app.hasWindow(shown), "the notice went");
    }
    QVERIFY2(app.waitForLine(load, 30000, loads), "the interface was not built anew once nothing was open");
    QVERIFY(app.running());
}

QTEST_MAIN(TestEditorWindowsE2e)
#include "tst_editorwindows_e2e.moc"
