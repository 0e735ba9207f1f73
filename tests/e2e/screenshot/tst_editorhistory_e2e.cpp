// The editor's history with the real application, driven as a user would:
// a frame moved by its body and then resized by a corner handle, slowly, so
// that the pointer passes beside the frame while the button is held. Each of
// the two gestures is one step of the history, whatever the pointer passed
// over meanwhile. Runs in a world of its own (see CMakeLists.txt).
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

} // namespace

class TestEditorHistoryE2e : public ScreenshotWorld
{
    Q_OBJECT

private slots:
    void moveAndHandleResizeAreOneStepEach();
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

QTEST_MAIN(TestEditorHistoryE2e)
#include "tst_editorhistory_e2e.moc"
