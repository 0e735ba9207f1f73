#pragma once
#include <QList>
#include <QObject>
#include <QPointer>

class QWindow;

// Moves the keyboard between our windows as they open and close, as a window
// manager would. With none, nobody does: a window that opens leaves the
// keyboard where it was, and when the window that has it goes the keyboard
// falls to the root window, where the keys typed reach no window. A quick
// click on a close button makes it worse: the press asks X for the keyboard
// for the closing window, which goes at the release before Qt has seen it
// arrive; Qt still counts the window beneath as active, counts the whole
// application as left once its wait for the keyboard's return runs out
// (100 ms later), and Qt Quick drops the press then in progress on that window.
//
// The windows the user works in (see isWorkWindow) take the keyboard when
// they show, and keep it until the user moves it: a panel of ours activated
// on the way (the floating panel as the selection that made an editor
// closes) gives it back at once. They are kept in the order they had the
// keyboard, most recent first. A window of ours that no press gives the
// keyboard (the floating panel, the selection, the recording frame) never
// keeps it from them: activated by the program (the floating panel as any
// selection ends), it hands the keyboard on to the most recent of them still
// open. When any window of ours that can hold the keyboard goes and, after
// it, no window has the keyboard, the keyboard goes to the most recent of
// them still open. Where a window manager moves the keyboard itself, it has
// done so by then, or it takes the request as one more activation of a
// window of ours.
//
// One object serves the whole application: it watches every window.
class KeyboardHandBack : public QObject
{
public:
    explicit KeyboardHandBack(QObject *parent = nullptr);
    ~KeyboardHandBack() override;

    // A window the user works in: a top-level window of the kinds Qt::Window
    // and Qt::Dialog (editors, the settings window, the gallery and players,
    // questions, file dialogs, the account window). Tool windows, panels kept
    // on top, notices, tips and menus neither take the keyboard when they
    // show nor are given it back.
    static bool isWorkWindow(const QWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the window can have the keyboard at all (tips, menus and
    // windows that refuse it cannot), so that its going may leave it with
    // no window.
    static bool mayHoldKeyboard(const QWindow *window);
    // Whether a press on the window gives it the keyboard: tips, menus, the
    // floating panel and other windows that bypass the window manager are
    // never given it by the user.
    static bool pressGivesKeyboard(const QWindow *window);
    QWindow *latestOpenWorkWindow() const;
    void putFirst(QWindow *window);
    void takeKeyboardLater(QWindow *window);
    void handBackLater();
    void handBack();

    QList<QPointer<QWindow>> recent;
    // The work window shown last, until the user presses a key or a button.
    QPointer<QWindow> opening;
    bool handBackQueued = false;
};
