#pragma once
// The editor window of a screenshot of road::kArea, as a user reaches it:
// where its tools, its picture and its buttons lie, opening it from the
// hotkey and saving the annotated picture through the save question.
#include "tests/e2e/road/appdriver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

namespace road {

// Design units to pixels, as the application computes them.
constexpr int units(int v) { return (v * 4 + 9) / 10; }

// The editor of the 400 x 300 area: 400 + 160 + 100 units across, the
// minimum height down.
constexpr int kEditorWidth = 400 + units(160) + units(100);
constexpr int kEditorHeight = units(1200);
// Where the picture lies in the editor: the content panel begins 140 units
// in, the picture area 20 units above the header's bottom and ends at the
// action bar; the picture is centred in it.
constexpr int kPanelLeft = units(140);
constexpr int kAreaTop = units(110) - units(20);
constexpr int kAreaWidth = kEditorWidth - kPanelLeft;
constexpr int kAreaHeight = kEditorHeight - kAreaTop - units(123);
const QPoint kPictureInEditor(kPanelLeft + (kAreaWidth - 400) / 2, kAreaTop + (kAreaHeight - 300) / 2);
// The tools, one below the other in the column that starts 40 units into
// its frame 160 units from the top, 120 units apart: comment bubble,
// rectangle, arrow, text box.
constexpr int kToolColumnTop = units(160);
constexpr int toolY(int index) { return kToolColumnTop + units(40) + index * units(120) + units(60); }
const QPoint kNoteTool(units(70), toolY(0));
const QPoint kRectTool(units(70), toolY(1));
const QPoint kTextTool(units(70), toolY(3));
// Undo and redo, side by side below the tools, 70 units square each.
const QPoint kUndoButton(units(35), toolY(4) - units(25));
const QPoint kRedoButton(units(105), toolY(4) - units(25));
// The action buttons along the bar.
constexpr int kBarMiddle = kEditorHeight - units(123) / 2;
constexpr int kShareWidth = units(136);
constexpr int kButtonWidth = units(144);
constexpr int kSeparator = units(3);
const QPoint kCopyButton(kPanelLeft + units(20) + kShareWidth + kSeparator + kButtonWidth / 2, kBarMiddle);
const QPoint kSaveButton(kCopyButton.x() + kButtonWidth + kSeparator, kBarMiddle);
const QPoint kDeleteButton(kSaveButton.x() + kButtonWidth + kSeparator, kBarMiddle);
// The close button: 70 units square, 15 units from the right edge, in the
// middle of the header's 90-unit strip.
const QPoint kCloseButton(kEditorWidth - units(15) - units(70) / 2, units(90) / 2);

// The hotkey, the dragged area and the screenshot button: the editor's
// place once its window shows, or an invalid rectangle.
inline QRect openEditor(App &app)
{
    const int opened = app.count(QStringLiteral("[UIC]: showImageEditorDialog"));
    if (!selectArea(app)) {
        qWarning("no area selected with its menu shown");
        return {};
    }
    if (!click(kScreenshotButton))
        return {};
    if (!app.waitForLine(QStringLiteral("[UIC]: showImageEditorDialog"), 10000, opened)) {
        qWarning("the screenshot button opened no editor");
        return {};
    }
    QRect editor;
    waitFor([&] {
        for (const QRect &r : app.visibleWindows())
            if (r.size() == QSize(kEditorWidth, kEditorHeight))
                editor = r;
        return editor.isValid();
    }, 10000);
    if (!editor.isValid())
        qWarning("the editor's window did not show");
    return editor;
}

// The pointer rests on an action button until its tooltip, black, shows
// above it over the white around the picture.
inline bool restOnButton(const QRect &editor, QPoint button)
{
    const QPoint at = editor.topLeft() + button;
    if (!xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}))
        return false;
    const QRect above(editor.left() + button.x() - 10, editor.top() + kEditorHeight - units(123) - 20, 20, 14);
    return waitFor([&] {
        const QImage shown = screen(above);
        int black = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qGray(shown.pixel(x, y)) < 30)
                    ++black;
        return black > above.width() * above.height() / 2;
    }, 5000);
}

// Save, then the whole path typed into the save question's name field: true
// once the editor window has gone.
inline bool saveEditorAs(App &app, const QRect &editor, const QString &target)
{
    const int saves = app.count(QStringLiteral("[AC]: saveFileClicked"));
    if (!click(editor.topLeft() + kSaveButton)
        || !app.waitForLine(QStringLiteral("[AC]: saveFileClicked"), 10000, saves))
        return false;
    QStringList question;
    if (!waitFor([&] {
            question = xdotoolOutput({"search", "--onlyvisible", "--name", "Save file"}).split(
                QLatin1Char('\n'), Qt::SkipEmptyParts);
            return !question.isEmpty();
        }, 10000))
        return false;
    // Typed into once it has the keyboard.
    if (!waitFor([&] { return question.contains(xdotoolOutput({"getwindowfocus"}).trimmed()); }, 10000)) {
        qWarning("the save question does not get the keyboard");
        return false;
    }
    const int answered = app.count(QStringLiteral("[AC]: saveFileClicked  filename_out="));
    if (!(xdotool({"key", "--clearmodifiers", "ctrl+a"}) && xdotool({"type", "--delay", "5", target})
          && xdotool({"key", "Return"}) && waitFor([&] { return !app.hasWindow(editor); }, 10000)))
        return false;
    // The name the question gave the application, as typed.
    if (!app.waitForLine(QStringLiteral("[AC]: saveFileClicked  filename_out="), 10000, answered))
        return false;
    const QString line = app.lines().filter(QStringLiteral("[AC]: saveFileClicked  filename_out=")).last();
    const QString out = line.section(QLatin1Char('"'), 1, 1);
    if (QFileInfo(target).isAbsolute() ? out != target : !out.endsWith(QLatin1Char('/') + target)) {
        qWarning("typed %s, the save question answered %s", qPrintable(target), qPrintable(out));
        return false;
    }
    return true;
}

// Where the window that has the keyboard lies, as X places it; an invalid
// rectangle while no window has it (X's focus on the root window or none).
inline QRect focusedWindow()
{
    const QString id = xdotoolOutput({"getwindowfocus"}).trimmed();
    if (id.isEmpty())
        return {};
    const QRect r = windowGeometry(id);
    return r == kFullScreen ? QRect() : r;
}

inline QString describeRect(const QRect &r)
{
    return r.isValid() ? QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y())
                       : QStringLiteral("none");
}

// The PNG picture on the clipboard once it is there (up to ten seconds),
// or a null image.
inline QImage copiedPicture()
{
    QImage copied;
    waitFor([&] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(QStringLiteral("image/png"))
               && copied.loadFromData(data->data(QStringLiteral("image/png")), "PNG");
    }, 10000);
    return copied;
}

} // namespace road
