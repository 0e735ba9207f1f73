#pragma once
#include <QObject>
#include <QString>

// Published as "keysequence": the hotkey editor shows the chord being held
// while the user presses it.
class KeySequence : public QObject
{
    Q_OBJECT
public:
    explicit KeySequence(QObject *parent = nullptr) : QObject(parent) {}

    // A modifier on its own (or a key Qt cannot name) is not a hotkey yet.
    Q_INVOKABLE bool isKeyUnknown(int key);
    // The chord as portable text; a modifier alone ends in "..." to show that
    // a key is still expected ("Ctrl+...").
    Q_INVOKABLE QString keyToString(int key, int modifiers);
};
