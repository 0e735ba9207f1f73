/*
 * Turns a key and its held modifiers into portable text for the hotkey editor.
 */
#include "ui/keysequence.h"

#include <QKeySequence>

bool KeySequence::isKeyUnknown(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

QString KeySequence::keyToString(int key, int modifiers)
{
    if (isKeyUnknown(key)) {
        // '_' stands in for the missing key so Qt names the modifiers in order, then gives way to
        // "...".
        QString text = QKeySequence(modifiers | '_').toString(QKeySequence::PortableText);
        return text.replace(QLatin1Char('_'), QLatin1String("..."));
    }
    return QKeySequence(key | modifiers).toString(QKeySequence::PortableText);
}
