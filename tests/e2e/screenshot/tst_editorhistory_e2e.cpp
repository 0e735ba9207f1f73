// The editor's history with the real application, driven as a user would:
// a frame moved by its body and then resized by a corner handle, slowly, so
// that the pointer passes beside the frame while the button is held. Each of
// the two gestures is one step of the history, whatever the pointer passed
// over meanwhile. Undo pressed while a new frame is still being drawn, and
// Escape once a text box has had the keyboard. Runs in a world of its own
// (see CMakeLists.txt).
#include "tests/e2e/screenshot/screenshotworld.h"

using namespace road;

namespace {

// The frame's corners on the picture, in picture pixels: as drawn, moved by
// its body, then with its far corner dragged out.
const QRect kDrawn(kFrameFrom, kFrameTo);
const QPoint kMove(-40, -30);
const QRect kMoved = kDrawn.translated(kMove);
const QPoint kStretch(72, 54);
const QRect kResized(kMoved.topLeft(), kMoved.bottomRight() + kStretch);

// Whether the frame's four sides lie where `frame` has them on the shown
// picture: red within two pixels of each side's middle.
bool frameIs(const QImage &picture, const QRect &frame)
{
    const auto redNear = [&](QPoint at, bool across) {
        for (int d = -2; d <= 2; ++d) {
            const QPoint p = at + (across ? QPoint(d, 0) : QPoint(0, d));
            if (picture.rect().contains(p) && isTextRed(picture.pixel(p)))
                return true;
        }
        return false;
    };
    const QPoint middle = frame.center();
    return redNear(QPoint(frame.left(), middle.y()), true) && redNear(QPoint(frame.right(), middle.y()), true)
           && redNear(QPoint(middle.x(), frame.top()), false) && redNear(QPoint(middle.x(), frame.bottom()), false);
}

// A left-button drag as a hand makes it: the pointer brought to `from` and
// pressed there, then moved in `steps` small steps `pause` milliseconds
// apart, then released.
bool slowDrag(QPoint from, QPoint to, int steps, int pause)
{
    if (!xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())}))
        return false;
    QTest::qWait(150);
    if (!xdotool({"mousedown", "1"}))
        return false;
    for (int i = 1; i <= steps; ++i) {
        QTest::qWait(pause);
        const QPoint at = from + (to - from) * i / steps;
        if (!xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}))
            return false;
    }
    QTest::qWait(pause);
    return xdotool({"mouseup", "1"});
}

// The pointer brought onto the undo button: true once the button shows it
// with its tint, which it had not before. Looked at over the button's upper
// part, its icon included, not at one pixel of it.
bool hoverUndo(const QRect &editor)
{
    const QPoint button = editor.topLeft() + kUndoButton;
    const QRect upper(button - QPoint(units(30), 0), QSize(units(60), units(40)));
    const auto tinted = [&] {
        return countPixels(screen(), upper, [](QRgb p) { return nearColour(p, kHoverTint); });
    };
    const int enough = upper.width() * upper.height() / 4;
    if (tinted() >= enough || !xdotool({"mousemove", QString::number(button.x()), QString::number(button.y())}))
        return false;
    return waitFor([&] { return tinted() >= enough; }, 10000);
}

QString describeFrame(const QRect &r)
{
    return QStringLiteral("%1,%2 to %3,%4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

// The frame shows its handles: purple on its corner at `corner` of the
// shown picture.
bool handleShownAt(const QImage &picture, QPoint corner)
{
    return nearColour(picture.pixel(corner), kPanelPurple, 40);
}

bool panelShown(App &app)
{
    return app.hasWindow([](const QRect &r) { return r.width() == kCollapsedPanel.width(); });
}

} // namespace

class TestEditorHistoryE2e : public ScreenshotWorld
{
    Q_OBJECT

private slots:
    void moveAndHandleResizeAreOneStepEach();
    void undoWhileDrawingTakesBackTheNewFrame();
    void escapeDeselectsAfterATextBox();
};

// Undo takes back the handle's resize whole and then the move whole; redo
// brings back the move, then the final size, never a size the frame had on
// the way.
void TestEditorHistoryE2e::moveAndHandleResizeAreOneStepEach()
{
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    const auto shown = [&](const QRect &frame) {
        return waitFor([&] { return frameIs(shownPicture(editor), frame); }, 5000);
    };
    QVERIFY2(shown(kDrawn), "the frame is not where it was drawn");

    QVERIFY(slowDrag(picture + kDrawn.center(), picture + kDrawn.center() + kMove, 5, 40));
    QVERIFY2(shown(kMoved), "the frame did not move with its body");

    // The corner's handle, reached from inside the frame, dragged out in
    // small steps over nearly two seconds.
    const QPoint corner = picture + kMoved.bottomRight();
    QVERIFY(xdotool({"mousemove", QString::number(corner.x() - 6), QString::number(corner.y() - 6)}));
    QTest::qWait(300);
    QVERIFY(slowDrag(corner, corner + kStretch, 18, 100));
    QVERIFY2(shown(kResized), "the frame did not follow its corner");

    struct Step {
        const char *keys;
        QRect frame;
        const char *what;
    };
    const Step steps_[] = {
        {"ctrl+z", kMoved, "the first undo"},   {"ctrl+z", kDrawn, "the second undo"},
        {"ctrl+y", kMoved, "the first redo"},   {"ctrl+y", kResized, "the second redo"},
        {"ctrl+y", kResized, "a third redo"},
    };
    QRect previous = kResized;
    for (const Step &step : steps_) {
        QVERIFY(xdotool({"key", "--clearmodifiers", step.keys}));
        // A step that leaves the frame where it is shows nothing of its own:
        // it has been taken once the pointer's later arrival on the undo
        // button shows (the application takes its input in order).
        if (step.frame == previous)
            QVERIFY2(hoverUndo(editor), "the undo button does not show the pointer over it");
        previous = step.frame;
        QVERIFY2(shown(step.frame), qPrintable(QStringLiteral("after %1 the frame is not at %2")
                                                   .arg(QLatin1String(step.what), describeFrame(step.frame))));
    }
}

// Ctrl+Z pressed while a second frame is still being drawn takes that frame
// back as it was at that moment: the pointer's later moves, over the first
// frame, and its release change nothing, and Ctrl+Y brings it back.
void TestEditorHistoryE2e::undoWhileDrawingTakesBackTheNewFrame()
{
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    const auto shown = [&](const std::function<bool(const QImage &)> &looks) {
        return waitFor([&] { return looks(shownPicture(editor)); }, 5000);
    };
    QVERIFY2(shown([](const QImage &p) { return frameIs(p, kDrawn); }), "the frame is not where it was drawn");

    // On the teal below the first frame, whose red sides show there.
    const QRect second(QPoint(210, 234), QPoint(390, 290));
    const auto to = [&](QPoint at) {
        return xdotool({"mousemove", QString::number(picture.x() + at.x()), QString::number(picture.y() + at.y())});
    };
    QVERIFY(to(second.topLeft()));
    QTest::qWait(150);
    QVERIFY(xdotool({"mousedown", "1"}));
    QVERIFY(to((second.topLeft() + second.bottomRight()) / 2) && to(second.bottomRight()));
    QVERIFY2(shown([&](const QImage &p) { return frameIs(p, second); }), "the second frame is not being drawn");
    // Without --clearmodifiers, which would let the button go first.
    QVERIFY(xdotool({"key", "ctrl+z"}));
    QVERIFY(to(kDrawn.center()) && to(kDrawn.bottomRight() + QPoint(20, 30)));
    QTest::qWait(100);
    QVERIFY(xdotool({"mouseup", "1"}));
    // Taken once the pointer's arrival on the undo button shows.
    QVERIFY2(hoverUndo(editor), "the undo button does not show the pointer over it");
    if (!shown([&](const QImage &p) { return frameIs(p, kDrawn) && !frameIs(p, second); })) {
        const QImage now = shownPicture(editor);
        QFAIL(qPrintable(QStringLiteral("after the undo the first frame is %1 and the second %2")
                             .arg(frameIs(now, kDrawn) ? "as drawn" : "not as drawn",
                                  frameIs(now, second) ? "still shows" : "is gone")));
    }
    QVERIFY(xdotool({"key", "--clearmodifiers", "ctrl+y"}));
    QVERIFY2(shown([&](const QImage &p) { return frameIs(p, kDrawn) && frameIs(p, second); }),
             "the redo does not bring the second frame back beside the first");
}

// A frame drawn and left with Escape, the text tool, a text box placed,
// typed in and left with Escape, then the frame moved by its body: Escape
// deselects it, its handles and the style panel go.
void TestEditorHistoryE2e::escapeDeselectsAfterATextBox()
{
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    const auto selected = [&](const QRect &frame) {
        return handleShownAt(shownPicture(editor), frame.topLeft()) && panelShown(app);
    };
    QVERIFY2(waitFor([&] { return handleShownAt(shownPicture(editor), kDrawn.topLeft()); }, 5000),
             "the frame drawn is not selected");
    QVERIFY(xdotool({"key", "Escape"}));
    QVERIFY2(waitFor([&] { return !handleShownAt(shownPicture(editor), kDrawn.topLeft()); }, 5000),
             "the first Escape leaves the frame selected");

    // On the teal below the frame; the text inside the box's outline.
    const QPoint box(215, 228);
    const QImage beforeBox = shownPicture(editor);
    QVERIFY(click(editor.topLeft() + kTextTool) && click(picture + box));
    QVERIFY(waitForNewItem(editor, beforeBox, box));
    QVERIFY(xdotool({"type", "--delay", "30", "abc"}));
    const QRect text(box + QPoint(6, 6), QSize(45, 40));
    QVERIFY2(waitFor([&] { return !textLines(shownPicture(editor), text).isEmpty(); }, 5000),
             "nothing typed into the text box");
    QVERIFY(xdotool({"key", "Escape"}));

    QVERIFY(slowDrag(picture + kDrawn.center(), picture + kDrawn.center() + kMove, 5, 40));
    QVERIFY2(waitFor([&] { return frameIs(shownPicture(editor), kMoved) && selected(kMoved); }, 5000),
             "the frame moved by its body is not where it was brought, or not selected");
    QVERIFY(xdotool({"key", "Escape"}));
    QVERIFY2(waitFor([&] { return !handleShownAt(shownPicture(editor), kMoved.topLeft()) && !panelShown(app); },
                     5000),
             qPrintable(QStringLiteral("Escape leaves the frame selected (handles %1, style panel %2)")
                            .arg(handleShownAt(shownPicture(editor), kMoved.topLeft()) ? "shown" : "gone",
                                 panelShown(app) ? "shown" : "gone")));
}

QTEST_MAIN(TestEditorHistoryE2e)
#include "tst_editorhistory_e2e.moc"
