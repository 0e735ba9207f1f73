#pragma once
// QHotkey: a system-wide hotkey. The key is given as a QKeySequence (its first
// combination counts) or directly in the native form; `activated()` is
// emitted whenever the user presses it, whichever window has the focus.
//
// X11 backend: the native key is the X keycode and the native modifier the X
// modifier mask (ShiftMask, ControlMask, Mod1Mask for Alt, Mod4Mask for
// Meta). Registering grabs the key on every root window, once as given and
// once with each combination of NumLock and CapsLock, so the hotkey works
// whatever the lock state. When another client already holds one of those
// grabs the X server answers BadAccess and the registration fails as a whole.
// Several QHotkey objects with the same native key share one grab. Without an
// X connection (another platform plugin, or no GUI application) translation
// and registration fail. Use from the GUI thread only.
#include <QKeySequence>
#include <QObject>

class QHotkey : public QObject
{
    Q_OBJECT
public:
    struct NativeShortcut {
        quint32 key = 0;
        quint32 modifier = 0;
        bool valid = false;

        NativeShortcut() = default;
        NativeShortcut(quint32 key, quint32 modifier = 0) : key(key), modifier(modifier), valid(true) {}
        bool isValid() const { return valid; }
        bool operator==(const NativeShortcut &other) const
        {
            return valid == other.valid && (!valid || (key == other.key && modifier == other.modifier));
        }
        bool operator!=(const NativeShortcut &other) const { return !(*this == other); }
    };

    explicit QHotkey(QObject *parent = nullptr);
    QHotkey(const QKeySequence &shortcut, bool autoRegister = false, QObject *parent = nullptr);
    ~QHotkey() override;

    // Sets the key; an empty sequence clears it. With autoRegister the
    // hotkey is registered at once and the result is that registration's;
    // otherwise true when the key could be translated. A registered hotkey is
    // unregistered before its key changes.
    bool setShortcut(const QKeySequence &shortcut, bool autoRegister = false);
    // Same from the native form; shortcut() is empty afterwards.
    bool setNativeShortcut(NativeShortcut nativeShortcut, bool autoRegister = false);
    // Unregisters and forgets the key.
    bool resetShortcut();

    bool setRegistered(bool registered);
    bool isRegistered() const { return m_registered; }

    QKeySequence shortcut() const { return m_shortcut; }
    NativeShortcut currentNativeShortcut() const { return m_native; }

signals:
    void activated();

private:
    friend class QHotkeyRegistry;
    QKeySequence m_shortcut;
    NativeShortcut m_native;
    bool m_registered = false;
};
