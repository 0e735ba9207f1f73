/*
 * Global hotkeys on X11. Each QHotkey translates its shortcut into a native key and modifier pair,
 * and registration goes through a process-wide registry. The registry grabs each distinct pair
 * once, shares the grab among every hotkey registered with it, and keeps a native event filter
 * installed while any hotkey is registered. A key press the filter sees is matched back to every
 * hotkey with that pair, each emitting activated. Each shortcut change first unregisters the
 * hotkey, so the registry's key always matches the registered hotkey's m_native.
 */
#include "qhotkey.h"
#include "qhotkeyx11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDebug>
#include <QList>
#include <QMultiHash>

// The process-wide table of registered hotkeys: one X grab per native key,
// shared by every QHotkey registered with it.
class QHotkeyRegistry : public QAbstractNativeEventFilter
{
public:
    static QHotkeyRegistry &instance()
    {
        static QHotkeyRegistry registry;
        return registry;
    }

    bool add(QHotkey *hotkey)
    {
        const Key key = keyOf(hotkey->m_native);
        // The grab happens only for the first hotkey with a pair; if it fails, nothing is
        // recorded.
        if (!m_hotkeys.contains(key) && !QHotkeyX11::grab(hotkey->m_native))
            return false;
        // Installed when the table goes from empty to one entry, which needs the application
        // object.
        if (m_hotkeys.isEmpty() && QCoreApplication::instance())
            QCoreApplication::instance()->installNativeEventFilter(this);
        m_hotkeys.insert(key, hotkey);
        return true;
    }

    void remove(QHotkey *hotkey)
    {
        const Key key = keyOf(hotkey->m_native);
        // Removes only this hotkey's entry; others sharing the pair keep the grab.
        m_hotkeys.remove(key, hotkey);
        // The grab is released once the last hotkey with the pair is gone.
        if (!m_hotkeys.contains(key))
            QHotkeyX11::ungrab(hotkey->m_native);
        if (m_hotkeys.isEmpty() && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        QHotkey::NativeShortcut pressed;
        if (!QHotkeyX11::keyPress(message, &pressed))
            return false;
        // Emitted from the event loop: a receiver may delete or re-register
        // hotkeys, which must not happen while this table is walked.
        for (QHotkey *hotkey : m_hotkeys.values(keyOf(pressed)))
            QMetaObject::invokeMethod(hotkey, &QHotkey::activated, Qt::QueuedConnection);
        // Never consumes the event, so Qt and other filters still receive it.
        return false;
    }

private:
    using Key = QPair<quint32, quint32>;
    static Key keyOf(const QHotkey::NativeShortcut &s) { return {s.key, s.modifier}; }

    QMultiHash<Key, QHotkey *> m_hotkeys;
};

QHotkey::QHotkey(QObject *parent) : QObject(parent) {}

QHotkey::QHotkey(const QKeySequence &shortcut, bool autoRegister, QObject *parent) : QObject(parent)
{
    setShortcut(shortcut, autoRegister);
}

QHotkey::~QHotkey()
{
    // A registered hotkey removes itself, so the registry never holds a deleted pointer.
    if (m_registered)
        QHotkeyRegistry::instance().remove(this);
}

bool QHotkey::setShortcut(const QKeySequence &shortcut, bool autoRegister)
{
    if (shortcut.isEmpty())
        return resetShortcut();
    // Unregistering before m_native changes is needed because the registry removes entries by the
    // current native pair.
    if (m_registered)
        setRegistered(false);
    // Only the first chord is used: "Ctrl+K, Ctrl+S" registers Ctrl+K, and m_shortcut keeps just
    // that chord.
    const QKeyCombination combination = shortcut[0];
    const NativeShortcut native = QHotkeyX11::translate(combination.key(), combination.keyboardModifiers());
    if (!native.isValid()) {
        qWarning().noquote() << "QHotkey: cannot map" << shortcut.toString() << "to a native key";
        m_shortcut = QKeySequence();
        m_native = NativeShortcut();
        return false;
    }
    m_shortcut = QKeySequence(combination);
    m_native = native;
    return autoRegister ? setRegistered(true) : true;
}

bool QHotkey::setNativeShortcut(NativeShortcut nativeShortcut, bool autoRegister)
{
    if (!nativeShortcut.isValid())
        return resetShortcut();
    if (m_registered)
        setRegistered(false);
    m_shortcut = QKeySequence();
    m_native = nativeShortcut;
    return autoRegister ? setRegistered(true) : true;
}

bool QHotkey::resetShortcut()
{
    if (m_registered)
        setRegistered(false);
    m_shortcut = QKeySequence();
    m_native = NativeShortcut();
    return true;
}

bool QHotkey::setRegistered(bool registered)
{
    // Repeating the current state is a success with no effect.
    if (registered == m_registered)
        return true;
    if (registered) {
        // Fails without a native shortcut or when the grab fails; m_registered then stays false.
        if (!m_native.isValid() || !QHotkeyRegistry::instance().add(this))
            return false;
        m_registered = true;
    } else {
        QHotkeyRegistry::instance().remove(this);
        m_registered = false;
    }
    return true;
}
