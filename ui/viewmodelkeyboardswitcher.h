#pragma once
#include <QObject>

// Published as "keyboardswitcher": the hotkey field calls it when it gains and
// loses focus. The keyboard layout is left as the user set it on this
// platform, so the calls do nothing.
class KeyboardSwitcher : public QObject
{
    Q_OBJECT
public:
    explicit KeyboardSwitcher(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void savePreviousKeyboard() {}
    Q_INVOKABLE void switchToEnglishKeyboard() {}
    Q_INVOKABLE void restorePreviousKeyboard() {}
};
