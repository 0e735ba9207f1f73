// The editor's own windows with the real application, driven as a user
// would: the style panel and its popups over one editor or several, the
// tool column's tooltip, undo and redo of typed text, the keyboard after a
// style change and an item's menu near the editor's edges. Runs in a world
// of its own (see CMakeLists.txt), without and with a compositing manager.
#include "tests/e2e/screenshot/screenshotworld.h"

using namespace road;

class TestEditorE2e : public ScreenshotWorld
{
    Q_OBJECT

private slots:
    void styleWindowsAndToolTipShowWhatTheyDraw_data();
    void styleWindowsAndToolTipShowWhatTheyDraw();
    void undoKeepsTypedText_data();
    void undoKeepsTypedText();
    void stylePanelShowsAboveEveryEditor_data();
    void stylePanelShowsAboveEveryEditor();
    // The keyboard after a style change, and an item's menu near the edges.
    void keysReachTheTextAfterAStyleChange_data();
    void keysReachTheTextAfterAStyleChange();
    void itemMenuLiesInsideTheEditor_data();
    void itemMenuLiesInsideTheEditor();
    // A click on the dots only unfolds the panel; bubbles at the picture
    // area's edges stay whole, in the copied picture as well.
    void clicksMadeAtTheEdgesOfThings();
};

void TestEditorE2e::styleWindowsAndToolTipShowWhatTheyDraw_data()
{
    compositionRows();
}

// A comment bubble's style panel, collapsed and expanded, its font and colour
// popups and the tool column's tooltip show what they draw and the screen
// around it, never black; the panel's buttons are tinted only under the
// pointer.
void TestEditorE2e::styleWindowsAndToolTipShowWhatTheyDraw()
{
    QFETCH(bool, composition);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    const QPoint picture = editor.topLeft() + kPictureInEditor;

    // The application's windows other than these: the help tooltips above the
    // panel are black by design.
    const auto othersThan = [&](const QList<QRect> &mine) {
        QRegion others;
        for (const QRect &r : app.visibleWindows())
            if (!mine.contains(r) && r != kFullScreen)
                others |= r;
        return others;
    };

    // The new bubble shows the collapsed panel: the dots button and, around
    // it, the picture. Made by a click: the panel follows a bubble that is
    // dragged, and a drag's last move can come after the panel was found.
    QVERIFY(click(picture + kBubbleTip));
    const QRect panel = windowWhere(app, [](const QRect &r) { return r.size() == kCollapsedPanel; });
    QVERIFY2(panel.isValid(), "no collapsed style panel");
    const QRect dots = kDotsInPanel.translated(panel.topLeft());
    int black = -1;
    QVERIFY2(waitFor([&] {
        const QImage shown = screen();
        black = countPixels(shown, QRegion(panel) - dots, isBlack);
        return black == 0 && nearColour(shown.pixel(dots.topLeft() + QPoint(6, 10)), kPanelPurple);
    }, 5000), qPrintable(QStringLiteral("%1 black pixels around the dots button").arg(black)));

    // Expanded under the pointer, which comes down onto the button's top edge.
    const QPoint onDots = dots.topLeft() + QPoint(6, 1);
    QVERIFY(xdotool({"mousemove", QString::number(onDots.x() + 8), QString::number(onDots.y() - 4)}));
    QVERIFY(xdotool({"mousemove", QString::number(onDots.x()), QString::number(onDots.y())}));
    const QRect bar = expandedBar(app, panel);
    QVERIFY2(bar.isValid(), "the panel did not expand");
    const QRect inner = bar.adjusted(kRootSpacing, kRootSpacing, -kRootSpacing, -kRootSpacing);
    const auto isTint = [](QRgb p) { return nearColour(p, kHoverTint); };
    // At rest over the font button, the first control: the buttons right of
    // it (Bold, Italic, Underline among them) are white. Along a row through
    // the buttons' tops, the tint under the pointer ends where that button does.
    int tinted = -1;
    QVERIFY2(waitFor([&] {
        const QImage shown = screen();
        int end = onDots.x();
        while (end < inner.right() && isTint(shown.pixel(end, inner.top() + 10)))
            ++end;
        tinted = countPixels(shown, QRect(QPoint(end, inner.top()), inner.bottomRight()), isTint);
        return tinted == 0 && nearColour(shown.pixel(inner.left() + 8, inner.center().y()), Qt::white);
    }, 5000), qPrintable(QStringLiteral("%1 hover-tinted pixels away from the pointer").arg(tinted)));
    // Then on the percentage label, off every button: nothing is tinted, and
    // the margin shows the screen. The label is the row's last control; the
    // row ends (75 - 40) units before the bar's right edge.
    const QPoint label(bar.left() + bar.width() - kRootSpacing - (units(75) - units(40)) - units(80) / 2,
                       bar.center().y());
    QVERIFY(xdotool({"mousemove", QString::number(label.x()), QString::number(label.y())}));
    QVERIFY2(waitFor([&] {
        const QImage shown = screen();
        const QRegion others = othersThan({bar, editor});
        black = countPixels(shown, edgeBand(bar, kRootSpacing) - others, isBlack);
        tinted = countPixels(shown, QRegion(inner) - others, isTint);
        return black == 0 && tinted == 0 && nearColour(shown.pixel(inner.left() + 8, inner.center().y()), Qt::white);
    }, 5000), qPrintable(QStringLiteral("expanded: %1 black pixels in the margin, %2 hover-tinted pixels away "
                                        "from the pointer").arg(black).arg(tinted)));

    // The font popup under the font button, the first control.
    const QPoint fontButton(inner.left() + units(40) + 10, inner.center().y());
    const auto popupShowsItsBody = [&](const QRect &popup) {
        return waitFor([&] {
            const QImage shown = screen();
            black = countPixels(shown, edgeBand(popup, kRootSpacing) - othersThan({popup, bar, editor}), isBlack);
            return black == 0 && nearColour(shown.pixel(popup.topLeft() + QPoint(kRootSpacing + 3, kRootSpacing + 3)),
                                            Qt::white);
        }, 5000);
    };
    QVERIFY(click(fontButton));
    QRect popup = windowWhere(app, [](const QRect &r) { return r.size() == kFontPopup; });
    QVERIFY2(popup.isValid(), "no font popup");
    QVERIFY2(popupShowsItsBody(popup), qPrintable(QStringLiteral("font popup: %1 black pixels").arg(black)));
    QVERIFY(click(fontButton));
    QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));

    // The text-colour button: the first one with the text's red bar along
    // its bottom.
    QPoint colourButton;
    const QImage shown = screen();
    for (int x = inner.left(); x < inner.right() && colourButton.isNull(); ++x)
        for (int y = inner.center().y(); y < inner.bottom() && colourButton.isNull(); ++y)
            if (nearColour(shown.pixel(x, y), Qt::red, 40))
                colourButton = QPoint(x + units(70) / 2, inner.center().y() - units(10));
    QVERIFY2(!colourButton.isNull(), "no text-colour button");
    QVERIFY(click(colourButton));
    popup = windowWhere(app, [](const QRect &r) { return r.size() == kColourPopup; });
    QVERIFY2(popup.isValid(), "no colour popup");
    QVERIFY2(popupShowsItsBody(popup), qPrintable(QStringLiteral("colour popup: %1 black pixels").arg(black)));
    QVERIFY(click(colourButton));
    QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));

    // The comment-bubble tool's tooltip reaches left over the corner above
    // the tool column: its black body and white text show there as well.
    QVERIFY(xdotool({"mousemove", QString::number(editor.left() + kNoteTool.x()),
                     QString::number(editor.top() + kNoteTool.y())}));
    const QRect corner(editor.left(), editor.top() + kAreaTop / 2, kPanelLeft, kToolColumnTop - kAreaTop / 2);
    int white = -1;
    QVERIFY2(waitFor([&] {
        const QImage shown = screen();
        black = countPixels(shown, corner, isBlack);
        white = countPixels(shown, corner, [](QRgb p) { return nearColour(p, Qt::white, 60); });
        return black > 100 && white > 10;
    }, 5000), qPrintable(QStringLiteral("tooltip left of the content: %1 black, %2 white pixels").arg(black).arg(white)));
}


void TestEditorE2e::undoKeepsTypedText_data()
{
    compositionRows();
}

// Typed text survives undo and redo as a user makes them: a text box typed
// in, a bubble made elsewhere and Ctrl+Z takes back the bubble only; a second
// box typed in, the tool column's undo takes back the typing, its redo
// brings it back.
void TestEditorE2e::undoKeepsTypedText()
{
    QFETCH(bool, composition);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    const QPoint picture = editor.topLeft() + kPictureInEditor;

    const auto insideOutline = [](QPoint corner) {
        return [corner](const QImage &shown) {
            const QPoint end = outlineEnd(shown, corner);
            return QRect(corner + QPoint(6, 6), end - QPoint(6, 6));
        };
    };
    const auto drawnAt = [&](QPoint corner) {
        return textLines(shownPicture(editor), QRect(corner + QPoint(6, 6), QSize(170, 94)));
    };

    const QList<QRect> typed =
        typeIntoNewItem(editor, kTextTool, kTextBoxAt, QStringLiteral("abc typed"), insideOutline(kTextBoxAt));
    QVERIFY2(typed.size() == 1, qPrintable(QStringLiteral("the text box shows ") + describe(typed)));

    // A bubble elsewhere: its white body covers the teal there.
    const QPoint bodyPoint = kBubbleAt + QPoint(units(240), units(120));
    QVERIFY(click(editor.topLeft() + kNoteTool) && click(picture + kBubbleAt));
    QVERIFY2(waitFor([&] { return near(shownPicture(editor).pixelColor(bodyPoint), Qt::white); }, 5000),
             "no bubble");
    QVERIFY(xdotool({"key", "--clearmodifiers", "ctrl+z"}));
    QList<QRect> drawn;
    QVERIFY2(waitFor([&] {
        drawn = drawnAt(kTextBoxAt);
        return near(shownPicture(editor).pixelColor(bodyPoint), kTeal) && sameLines(typed, drawn);
    }, 5000), qPrintable(QStringLiteral("after Ctrl+Z: the box typed %1, drawn %2; the bubble %3")
                             .arg(describe(typed), describe(drawn),
                                  near(shownPicture(editor).pixelColor(bodyPoint), kTeal) ? "gone" : "still there")));

    // The second box, and the tool column's undo and redo while it is typed in.
    const QPoint second(215, 180);
    const QList<QRect> typedSecond =
        typeIntoNewItem(editor, kTextTool, second, QStringLiteral("second"), insideOutline(second));
    QVERIFY2(typedSecond.size() == 1, qPrintable(QStringLiteral("the second box shows ") + describe(typedSecond)));
    QVERIFY(click(editor.topLeft() + kUndoButton));
    QVERIFY2(waitFor([&] { return drawnAt(second).isEmpty() && sameLines(typed, drawnAt(kTextBoxAt)); }, 5000),
             qPrintable(QStringLiteral("after undo: the second box draws %1, the first %2")
                            .arg(describe(drawnAt(second)), describe(drawnAt(kTextBoxAt)))));
    QVERIFY(click(editor.topLeft() + kRedoButton));
    QVERIFY2(waitFor([&] { return sameLines(typedSecond, drawnAt(second)); }, 5000),
             qPrintable(QStringLiteral("after redo: the second box typed %1, drawn %2")
                            .arg(describe(typedSecond), describe(drawnAt(second)))));
    QVERIFY(sameLines(typed, drawnAt(kTextBoxAt)));
}


void TestEditorE2e::stylePanelShowsAboveEveryEditor_data()
{
    compositionRows();
}

// The style panel and its popups are made once for the run, each editor
// window anew for its screenshot: over the second and the third editor the
// panel shows, folds out under the pointer and opens its font popup on top,
// as it does over the first.
void TestEditorE2e::stylePanelShowsAboveEveryEditor()
{
    QFETCH(bool, composition);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const auto isPicture = [](QRgb p) { return nearColour(p, kOrange, 6) || nearColour(p, kTeal, 6); };
    for (int n = 1; n <= 3; ++n) {
        const QString which = QStringLiteral("editor %1: ").arg(n);
        const QRect editor = openEditor(app);
        QVERIFY2(editor.isValid(), qPrintable(which + QStringLiteral("no editor window")));
        const QPoint picture = editor.topLeft() + kPictureInEditor;

        QVERIFY(click(picture + kBubbleTip));
        const QRect panel = windowWhere(app, [](const QRect &r) { return r.size() == kCollapsedPanel; });
        QVERIFY2(panel.isValid(), qPrintable(which + QStringLiteral("no collapsed style panel")));
        const QRect dots = kDotsInPanel.translated(panel.topLeft());
        const QPoint dotsColour = dots.topLeft() + QPoint(6, 10);
        QVERIFY2(waitFor([&] { return nearColour(screen().pixel(dotsColour), kPanelPurple); }, 5000),
                 qPrintable(which + QStringLiteral("the dots button does not show")));

        // The pointer comes down onto the button: the bar folds out.
        const QPoint onDots = dots.topLeft() + QPoint(6, 1);
        QVERIFY(xdotool({"mousemove", QString::number(onDots.x() + 8), QString::number(onDots.y() - 4)}));
        QVERIFY(xdotool({"mousemove", QString::number(onDots.x()), QString::number(onDots.y())}));
        const QRect bar = expandedBar(app, panel);
        if (!bar.isValid()) {
            QStringList windows;
            for (const QRect &r : app.visibleWindows())
                windows << describeRect(r);
            qWarning("the application's last lines:\n%s", qPrintable(app.lastLines()));
            QFAIL(qPrintable(which + QStringLiteral("the panel did not fold out; the collapsed panel was %1, "
                                                    "the pointer at %2,%3; windows now: %4")
                                         .arg(describeRect(panel)).arg(onDots.x()).arg(onDots.y())
                                         .arg(windows.join(QStringLiteral(", ")))));
        }
        const QRect inner = bar.adjusted(kRootSpacing, kRootSpacing, -kRootSpacing, -kRootSpacing);
        // Clear of the rounded corners.
        const QRect white = inner.adjusted(units(20), units(20), -units(20), -units(20));
        int shown = -1;
        QVERIFY2(waitFor([&] {
            shown = countPixels(screen(), white, isPicture);
            return shown == 0;
        }, 5000), qPrintable(which + QStringLiteral("%1 pixels of the picture show through the bar").arg(shown)));

        // The font popup, opened under the font button, lies over the picture.
        const QPoint fontButton(inner.left() + units(40) + 10, inner.center().y());
        QVERIFY(click(fontButton));
        const QRect popup = windowWhere(app, [](const QRect &r) { return r.size() == kFontPopup; });
        QVERIFY2(popup.isValid(), qPrintable(which + QStringLiteral("no font popup")));
        const QRect body = popup.adjusted(kRootSpacing + 4, kRootSpacing + 4, -kRootSpacing - 4, -kRootSpacing - 4);
        QVERIFY2(waitFor([&] {
            shown = countPixels(screen(), body, isPicture);
            return shown == 0;
        }, 5000), qPrintable(which + QStringLiteral("%1 pixels of the picture show through the font popup")
                                         .arg(shown)));
        QVERIFY(click(fontButton));
        QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));

        QVERIFY(click(editor.topLeft() + kCloseButton));
        QVERIFY(waitFor([&] { return !app.hasWindow(editor) && !app.hasWindow(bar); }, 10000));
    }
}

// ---- the keyboard after a style change, and an item's menu near the edges ----

namespace {

// The expanded bar of a text box holds, left to right: font, text colour,
// the size column, Bold, Italic, Underline; the row ends (75 - 40) units
// before the visible bar's right edge and lays its controls 5 pixels apart.
QPoint boldButtonOf(const QRect &bar)
{
    const int rowEnd = bar.left() + bar.width() - kRootSpacing - (units(75) - units(40));
    return QPoint(rowEnd - 2 * (units(60) + 5) - units(60) / 2, bar.center().y());
}

// A swatch of a colour popup: 10 columns of 30-unit squares 10 units apart,
// 30 units in from the palette's left and 15 down from its top.
QPoint swatchOf(const QRect &popup, int column, int row)
{
    const int step = units(30) + units(10);
    return popup.topLeft() + QPoint(kRootSpacing + 1 + units(30) + column * step + units(30) / 2,
                                    kRootSpacing + 1 + units(15) + row * step + units(30) / 2);
}

// How much red text an area shows: bold strokes show clearly more.
int inkIn(const QImage &picture, const QRect &area)
{
    return countPixels(picture, area, isTextRed);
}

bool isPureRed(QRgb pixel)
{
    return nearColour(pixel, Qt::red, 20);
}

// The body of an item's menu is a white rectangle 450 by 350 units less 15
// on every side, outlined in purple with a corner radius of 20 units.
const QSize kMenuBody(units(450) - 2 * units(15), units(350) - 2 * units(15));
constexpr int kMenuRadius = units(20);

// The menu's outline in an area of the screen: the rows where a purple line
// runs at least as long as the outline's straight top and bottom edges very
// nearly do, from the first such row to the last and as wide as they reach.
QRect menuOutline(const QImage &shown, const QRect &area)
{
    const int longRun = kMenuBody.width() - 2 * kMenuRadius - 10;
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        for (int x = area.left(); x <= area.right() + 1; ++x) {
            if (x <= area.right() && nearColour(shown.pixel(x, y), kPanelPurple, 40)) {
                ++run;
                continue;
            }
            if (run >= longRun) {
                const QRect line(x - run, y, run, 1);
                found = found.isValid() ? found.united(line) : line;
            }
            run = 0;
        }
    }
    return found;
}

} // namespace

void TestEditorE2e::keysReachTheTextAfterAStyleChange_data()
{
    QTest::addColumn<bool>("composition");
    QTest::addColumn<QString>("change");
    for (const char *change : {"bold", "text colour", "font list closed by Escape", "colour popup closed by Escape"})
        QTest::addRow("%s, without composition", change) << false << QString::fromLatin1(change);
    // With a compositing manager the windows are not cut to their shapes; what
    // takes the keyboard is the same: a click on the panel, the font list.
    for (const char *change : {"bold", "font list closed by Escape"})
        QTest::addRow("%s, with composition", change) << true << QString::fromLatin1(change);
}

// Typing, a change on the style panel, typing on: the keyboard stays with
// the editor (X gives it to the editor window), both parts of the text are
// in the box in the new style, as a new box typed in one go shows them, and
// Ctrl+Z takes back the typing that followed the change.
void TestEditorE2e::keysReachTheTextAfterAStyleChange()
{
    QFETCH(bool, composition);
    QFETCH(QString, change);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());

    // While the box is selected its dashed outline surrounds the text, 40
    // units away on every side: only what lies well inside it is text.
    const auto insideOutline = [](QPoint corner) {
        return [corner](const QImage &shown) {
            const QPoint end = outlineEnd(shown, corner);
            return QRect(corner + QPoint(6, 6), end - QPoint(6, 6));
        };
    };
    // The lines of the selected box once they stay as they are, and its ink.
    const auto settled = [&](QPoint corner, int *ink) {
        QList<QRect> lines;
        QList<QRect> before;
        waitFor([&] {
            before = lines;
            const QImage shown = shownTextWithoutCursor(editor);
            const QRect area = insideOutline(corner)(shown);
            lines = textLines(shown, area);
            *ink = inkIn(shown, area);
            return !lines.isEmpty() && lines == before;
        }, 10000);
        return lines;
    };

    const QList<QRect> typed =
        typeIntoNewItem(editor, kTextTool, kTextBoxAt, QStringLiteral("ab"), insideOutline(kTextBoxAt));
    QVERIFY2(typed.size() == 1, qPrintable(QStringLiteral("the text box shows ") + describe(typed)));
    QCOMPARE(focusedWindow(), editor);
    const int plainInk = inkIn(shownTextWithoutCursor(editor), insideOutline(kTextBoxAt)(shownPicture(editor)));

    // The new box's panel, expanded under the pointer.
    const QRect panel = windowWhere(app, [](const QRect &r) { return r.size() == kCollapsedPanel; });
    QVERIFY2(panel.isValid(), "no collapsed style panel");
    const QPoint onDots = kDotsInPanel.translated(panel.topLeft()).topLeft() + QPoint(6, 1);
    QVERIFY(xdotool({"mousemove", QString::number(onDots.x() + 8), QString::number(onDots.y() - 4)}));
    QVERIFY(xdotool({"mousemove", QString::number(onDots.x()), QString::number(onDots.y())}));
    const QRect bar = expandedBar(app, panel);
    QVERIFY2(bar.isValid(), "the panel did not expand");
    const QRect inner = bar.adjusted(kRootSpacing, kRootSpacing, -kRootSpacing, -kRootSpacing);
    QVERIFY2(waitFor([&] { return nearColour(screen().pixel(inner.left() + 8, inner.center().y()), Qt::white); },
                     5000), "the expanded panel does not show");

    int styledInk = -1;
    if (change == QLatin1String("bold")) {
        QVERIFY(click(boldButtonOf(bar)));
        QVERIFY2(waitFor([&] {
            const QImage shown = shownTextWithoutCursor(editor);
            styledInk = inkIn(shown, insideOutline(kTextBoxAt)(shown));
            return styledInk > plainInk * 5 / 4;
        }, 5000), qPrintable(QStringLiteral("Bold: %1 red pixels, %2 before").arg(styledInk).arg(plainInk)));
    } else if (change.contains(QLatin1String("colour"))) {
        // The text-colour button: the first one with the text's red bar
        // along its bottom. Its popup's darker red is still red text here;
        // Escape closes the popup and nothing else.
        QPoint colourButton;
        QVERIFY2(waitFor([&] {
            const QImage shown = screen();
            for (int x = inner.left(); x < inner.right() && colourButton.isNull(); ++x)
                for (int y = inner.center().y(); y < inner.bottom() && colourButton.isNull(); ++y)
                    if (nearColour(shown.pixel(x, y), Qt::red, 40))
                        colourButton = QPoint(x + units(70) / 2, inner.center().y() - units(10));
            return !colourButton.isNull();
        }, 5000), "no text-colour button");
        QVERIFY(click(colourButton));
        const QRect popup = windowWhere(app, [](const QRect &r) { return r.size() == kColourPopup; });
        QVERIFY2(popup.isValid(), "no colour popup");
        QTest::qWait(300);
        if (change.contains(QLatin1String("Escape"))) {
            QVERIFY(xdotool({"key", "Escape"}));
            QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));
        } else {
            // "#CC0000": the second colour of the sixth row.
            QVERIFY(click(swatchOf(popup, 1, 5)));
            QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));
            QVERIFY2(waitFor([&] {
                const QImage shown = shownTextWithoutCursor(editor);
                const QRect area = insideOutline(kTextBoxAt)(shown);
                return inkIn(shown, area) > 0 && countPixels(shown, area, isPureRed) == 0;
            }, 5000), "the text keeps its colour");
        }
    } else {
        // The font list takes the keyboard for its letter search; Escape
        // closes it and gives the keyboard back.
        QVERIFY(click(QPoint(inner.left() + units(40) + 10, inner.center().y())));
        const QRect popup = windowWhere(app, [](const QRect &r) { return r.size() == kFontPopup; });
        QVERIFY2(popup.isValid(), "no font popup");
        QVERIFY2(waitFor([&] { return focusedWindow() == popup; }, 5000),
                 qPrintable(QStringLiteral("the font list has no keyboard; it is with ")
                            + describeRect(focusedWindow())));
        QVERIFY(xdotool({"key", "t", "Escape"}));
        QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));
    }
    // The pointer goes back over the picture, clear of the box, as a user's
    // hand does while typing.
    QVERIFY(xdotool({"mousemove", QString::number(editor.left() + kPictureInEditor.x() + 100),
                     QString::number(editor.top() + kPictureInEditor.y() + 250)}));
    QTest::qWait(300);
    QVERIFY2(focusedWindow() == editor,
             qPrintable(QStringLiteral("after the change the keyboard is with ") + describeRect(focusedWindow())));
    int ink = -1;
    const QList<QRect> styled = settled(kTextBoxAt, &ink);
    QVERIFY(xdotool({"type", "--delay", "30", "cd"}));
    int bothInk = -1;
    QList<QRect> both;
    QVERIFY2(waitFor([&] {
        both = settled(kTextBoxAt, &bothInk);
        return both.size() == 1 && styled.size() == 1 && both.first().width() > styled.first().width();
    }, 5000), qPrintable(QStringLiteral("typed on after the change: before %1, after %2")
                             .arg(describe(styled), describe(both))));

    // Ctrl+Z takes back what was typed after the change, the change stays.
    // A popup closed by Escape changes nothing: all the typing is one step.
    const QList<QRect> beforeTyping = change.contains(QLatin1String("Escape")) ? QList<QRect>() : styled;
    const QRect area = insideOutline(kTextBoxAt)(shownPicture(editor));
    QVERIFY(area.isValid());
    QVERIFY(xdotool({"key", "--clearmodifiers", "ctrl+z"}));
    QList<QRect> undone;
    QVERIFY2(waitFor([&] {
        const QImage shown = shownPicture(editor);
        undone = textLines(shown, area);
        return outlineEnd(shown, kTextBoxAt).x() < kTextBoxAt.x() + 5 && sameLines(beforeTyping, undone);
    }, 5000), qPrintable(QStringLiteral("after Ctrl+Z: expected %1, shown %2")
                             .arg(describe(beforeTyping), describe(undone))));

    // The change is the next box's style: typed in one go, the same text.
    const QPoint second(215, 180);
    int wholeInk = -1;
    const QList<QRect> whole = typeIntoNewItem(editor, kTextTool, second, QStringLiteral("abcd"), insideOutline(second));
    QVERIFY2(whole.size() == 1, qPrintable(QStringLiteral("the second box shows ") + describe(whole)));
    settled(second, &wholeInk);
    QVERIFY2(both.size() == 1 && qAbs(both.first().width() - whole.first().width()) <= 2
                 && qAbs(both.first().height() - whole.first().height()) <= 2
                 && qAbs(bothInk - wholeInk) <= wholeInk / 10,
             qPrintable(QStringLiteral("typed around the change: %1 (%2 red pixels); typed in one go: %3 (%4)")
                            .arg(describe(both)).arg(bothInk).arg(describe(whole)).arg(wholeInk)));
}

void TestEditorE2e::itemMenuLiesInsideTheEditor_data()
{
    compositionRows();
}

// A frame's right-click menu opens wholly inside the editor window, moved
// left near its right edge, up near its bottom edge, both in the corner;
// away from the edges it lies right of and below the pointer. Escape closes
// it, a comment bubble's as well, and the bubble stays selected with the
// keyboard in its text.
void TestEditorE2e::itemMenuLiesInsideTheEditor()
{
    QFETCH(bool, composition);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    // The picture area of the content panel, clear of the window's outline,
    // its header and its tool column, all in the same purple.
    const QRect inside(editor.left() + kPanelLeft + 3, editor.top() + kAreaTop + 2, kAreaWidth - 6,
                       editor.height() - kAreaTop - 5);

    struct Case {
        const char *where;
        QPoint from;
        QPoint to;
        QPoint pointer;
    };
    const Case cases[] = {
        {"in the middle", {20, 70}, {150, 160}, {60, 100}},
        {"near the right edge", {290, 40}, {395, 130}, {385, 80}},
        {"near the bottom edge", {30, 190}, {150, 295}, {60, 285}},
        {"in the bottom right corner", {280, 190}, {395, 295}, {385, 285}},
    };
    for (const Case &c : cases) {
        const QString where = QString::fromLatin1(c.where) + QStringLiteral(": ");
        QVERIFY(click(editor.topLeft() + kRectTool) && drag(picture + c.from, picture + c.to));
        const QPoint at = picture + c.pointer;
        QVERIFY(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
        QRect outline;
        QVERIFY2(waitFor([&] {
            outline = menuOutline(screen(), inside);
            return outline.height() >= kMenuBody.height() - 3;
        }, 5000), qPrintable(where + QStringLiteral("the menu's outline shows %1 of %2 rows, in %3")
                                      .arg(outline.height()).arg(kMenuBody.height())
                                      .arg(describeRect(outline))));
        // The straight top and bottom edges, the corners' arcs on either side.
        const QRect body = outline.adjusted(-kMenuRadius, 0, kMenuRadius, 0);
        QVERIFY2(qAbs(body.width() - kMenuBody.width()) <= 4 && qAbs(body.height() - kMenuBody.height()) <= 2,
                 qPrintable(where + QStringLiteral("the menu's body is %1, not %2x%3")
                                        .arg(describeRect(body)).arg(kMenuBody.width()).arg(kMenuBody.height())));
        QVERIFY2(editor.contains(body),
                 qPrintable(where + QStringLiteral("the menu %1 reaches out of the editor %2")
                                        .arg(describeRect(body), describeRect(editor))));
        // Where it fits, 50 units right of and below the pointer (and its
        // 15-unit margin); moved, no further than the window's edge.
        const QPoint placed = at + QPoint(units(50) + units(15), units(50) + units(15));
        const int right = editor.left() + editor.width() - units(15);
        const int bottom = editor.top() + editor.height() - units(15);
        const int expectedLeft = std::min(placed.x(), right - kMenuBody.width());
        const int expectedTop = std::min(placed.y(), bottom - kMenuBody.height());
        QVERIFY2(qAbs(body.left() - expectedLeft) <= 2 && qAbs(body.top() - expectedTop) <= 2,
                 qPrintable(where + QStringLiteral("the menu's body is at %1,%2, not %3,%4")
                                        .arg(body.left()).arg(body.top()).arg(expectedLeft).arg(expectedTop)));
        QVERIFY(xdotool({"key", "Escape"}));
        QVERIFY(waitFor([&] { return !menuOutline(screen(), inside).isValid(); }, 5000));
    }

    // A bubble above the frames, its handles' centres from (170, 30) to (362, 90):
    // typed in, its menu opened on the body beside the text.
    const QPoint tip(170, 10);
    const QImage beforeBubble = shownPicture(editor);
    QVERIFY(click(editor.topLeft() + kNoteTool) && click(picture + tip));
    QVERIFY(waitForNewItem(editor, beforeBubble, tip));
    QVERIFY(xdotool({"type", "--delay", "30", "ab"}));
    // Inside the body's red border, which runs through (170, 30) and (362, 90).
    const QRect text(picture + tip + QPoint(units(40) - 8, units(50) + 6), QSize(120, 44));
    const auto typedWidth = [&] {
        const QList<QRect> lines = textLines(screen(), text);
        return lines.size() == 1 ? lines.first().width() : -1;
    };
    int typed = -1;
    QVERIFY2(waitFor([&] { return (typed = typedWidth()) > 0; }, 5000), "nothing typed into the bubble");
    const QPoint body = picture + tip + QPoint(4, units(50) + 36);
    QVERIFY(xdotool({"mousemove", QString::number(body.x()), QString::number(body.y()), "click", "3"}));
    QVERIFY2(waitFor([&] { return menuOutline(screen(), inside).height() >= kMenuBody.height() - 3; }, 5000),
             "the bubble's menu does not show");
    QVERIFY(xdotool({"key", "Escape"}));
    QVERIFY2(waitFor([&] { return !menuOutline(screen(), inside).isValid(); }, 5000),
             "Escape leaves the bubble's menu open");
    // Still selected: its handle at the body's corner, and typing goes on in it.
    QVERIFY2(nearColour(screen().pixel(picture + tip + QPoint(0, units(50))), kPanelPurple, 40),
             "the bubble is no longer selected");
    QVERIFY(xdotool({"type", "--delay", "30", "cd"}));
    int more = -1;
    QVERIFY2(waitFor([&] { return (more = typedWidth()) > typed * 3 / 2; }, 5000),
             qPrintable(QStringLiteral("typed on after Escape: %1 px wide, %2 before").arg(more).arg(typed)));
}

// "•••" unfolds the panel as the pointer reaches it, so a click aimed at it
// lands where the bar now shows its first control. However the user clicks
// it (pointer first and a moment to read, or moved and clicked at once), it
// only unfolds the panel: no popup opens, the text keeps its style.
// Then comment bubbles made at the picture area's right edge, at its bottom
// edge and in its corner lie wholly inside it, turned towards the inside,
// and the copied picture holds them whole: the bubbles' white bodies (the
// picture has no white) reach none of its edges.
void TestEditorE2e::clicksMadeAtTheEdgesOfThings()
{
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    const QPoint picture = editor.topLeft() + kPictureInEditor;

    const auto insideOutline = [](const QImage &shown) {
        const QPoint end = outlineEnd(shown, kTextBoxAt);
        return QRect(kTextBoxAt + QPoint(6, 6), end - QPoint(6, 6));
    };
    const QList<QRect> typed = typeIntoNewItem(editor, kTextTool, kTextBoxAt, QStringLiteral("ab"), insideOutline);
    QVERIFY2(typed.size() == 1, qPrintable(QStringLiteral("the text box shows ") + describe(typed)));
    const QImage before = shownTextWithoutCursor(editor);
    const int ink = countPixels(before, insideOutline(before), isTextRed);

    const QRect panel = windowWhere(app, [](const QRect &r) { return r.size() == kCollapsedPanel; });
    QVERIFY2(panel.isValid(), "no collapsed style panel");
    const QPoint dots = kDotsInPanel.translated(panel.topLeft()).center();
    const auto popupShown = [&] {
        return app.hasWindow([](const QRect &r) { return r.size() == kFontPopup || r.size() == kColourPopup; });
    };
    for (int i = 1; i <= 4; ++i) {
        const QString which = QStringLiteral("click %1: ").arg(i);
        const QString x = QString::number(dots.x() + 2 * i - 4);
        const QString y = QString::number(dots.y());
        if (i % 2) {
            QVERIFY(xdotool({"mousemove", x, y}));
            QVERIFY2(expandedBar(app, panel).isValid(),
                     qPrintable(which + QStringLiteral("the panel did not unfold under the pointer")));
            QTest::qWait(400);
            QVERIFY(xdotool({"click", "1"}));
        } else {
            QVERIFY(xdotool({"mousemove", x, y, "click", "1"}));
        }
        QVERIFY2(expandedBar(app, panel).isValid(),
                 qPrintable(which + QStringLiteral("the panel is not unfolded")));
        QTest::qWait(700);
        QVERIFY2(!popupShown(), qPrintable(which + QStringLiteral("a popup opened")));
        // A click into the text folds the panel back to its dots.
        QVERIFY(click(picture + kTextBoxAt + QPoint(units(40) + 2, units(40) + 6)));
        QVERIFY2(windowWhere(app, [&](const QRect &r) { return r == panel; }).isValid(),
                 qPrintable(which + QStringLiteral("the panel did not fold back")));
    }
    const QImage after = shownTextWithoutCursor(editor);
    const QList<QRect> lines = textLines(after, insideOutline(after));
    const int inkAfter = countPixels(after, insideOutline(after), isTextRed);
    QVERIFY2(sameLines(typed, lines) && qAbs(inkAfter - ink) <= ink / 10,
             qPrintable(QStringLiteral("the text was %1 (%2 red pixels), is %3 (%4)")
                            .arg(describe(typed)).arg(ink).arg(describe(lines)).arg(inkAfter)));

    // The picture area between the tool column and the window's right edge,
    // below the header and above the action bar.
    const QRect area(editor.left() + kPanelLeft, editor.top() + kAreaTop, kAreaWidth, kAreaHeight);

    for (const QPoint at : {QPoint(396, 110), QPoint(20, 296), QPoint(398, 298)}) {
        const QImage before = shownPicture(editor);
        QVERIFY(click(editor.topLeft() + kNoteTool) && click(picture + at));
        QVERIFY(waitForNewItem(editor, before, at));
        QVERIFY(xdotool({"key", "Escape"}));
    }
    QVERIFY(xdotool({"mousemove", QString::number(editor.left() + 10), QString::number(editor.bottom() - 10)}));
    // Drawn, the three of them, before the copy.
    int red = -1;
    QVERIFY2(waitFor([&] {
        red = countPixels(screen(), area, isTextRed);
        return red > 3 * 2 * (units(480) + units(150));
    }, 5000), qPrintable(QStringLiteral("%1 red pixels in the picture area").arg(red)));

    QVERIFY(click(editor.topLeft() + kCopyButton));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: copyToClipboardClicked"), 10000));
    const QImage copied = copiedPicture();
    QVERIFY2(!copied.isNull(), "no picture on the clipboard");
    QVERIFY2(copied.width() <= kAreaWidth && copied.height() <= kAreaHeight,
             qPrintable(QStringLiteral("the copy is %1 x %2").arg(copied.width()).arg(copied.height())));
    const auto isWhite = [](QRgb p) { return qAlpha(p) == 255 && nearColour(p, Qt::white, 10); };
    const QRect all = copied.rect();
    const int atEdges = countPixels(copied, QRegion(all) - all.adjusted(1, 1, -1, -1), isWhite);
    const int white = countPixels(copied, all, isWhite);
    // Three bodies of 480 by 150 units, less their border and rounded corners.
    QVERIFY2(atEdges == 0 && white > 3 * units(470) * units(140),
             qPrintable(QStringLiteral("copied %1 x %2: %3 white pixels, %4 of them at its edges")
                            .arg(copied.width()).arg(copied.height()).arg(white).arg(atEdges)));
}

QTEST_MAIN(TestEditorE2e)
#include "tst_editor_e2e.moc"
