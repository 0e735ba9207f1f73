/*
 * Offers QML a set of notifying properties, a few extra signals and many invokable methods, in
 * which every property write and every invokable call passes through FakeObject's record. Each
 * property lives in a field below. Its setter logs the write, then changes the field and emits the
 * notify signal only when the value really differs. Each invokable takes up to seven QVariant
 * arguments, hands the name and all seven to record, and returns what record returns, leaving
 * fields and signals untouched. A test therefore moves the QML along by calling setters or
 * emitting signals itself, and reads the calls QML made from record.
 */
#pragma once
#include "core/common.h"
#include "tests/qml/harness/fakeobject.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// Stands in for the context object "appController": its QML-visible properties
// (the read-only ones writable here so tests can drive
// them), its signals, and its slots as recorded invokables. Later tests add the
// operations they need.
class FakeAppController : public FakeObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList micsModel READ micsModel WRITE setMicsModel NOTIFY micsModelChanged)
    Q_PROPERTY(int currentMic READ currentMic WRITE setCurrentMic NOTIFY currentMicChanged)
    Q_PROPERTY(QString keySequence READ keySequence WRITE setKeySequence NOTIFY keySequenceChanged)
    Q_PROPERTY(Common::VideoRecordingState videoState READ videoState WRITE setVideoState NOTIFY videoStateChanged)
    Q_PROPERTY(bool hasBlackHole READ hasBlackHole WRITE setHasBlackHole NOTIFY blackHoleStatusChanged)
    Q_PROPERTY(bool hasBlackHole2ch READ hasBlackHole2ch WRITE setHasBlackHole2ch NOTIFY blackHoleStatusChanged)
    Q_PROPERTY(bool hasBlackHole16ch READ hasBlackHole16ch WRITE setHasBlackHole16ch NOTIFY blackHoleStatusChanged)
    Q_PROPERTY(int micLevel READ micLevel WRITE setMicLevel NOTIFY micLevelChanged)
    Q_PROPERTY(int sysLevel READ sysLevel WRITE setSysLevel NOTIFY sysLevelChanged)
    Q_PROPERTY(bool hasPlaybackAudioDevices READ hasPlaybackAudioDevices WRITE setHasPlaybackAudioDevices NOTIFY hasPlaybackAudioDevicesChanged)

public:
    // Holds no state beyond the defaulted fields below; the parent goes straight to FakeObject, so
    // a test can let a parent QObject own an instance.
    explicit FakeAppController(QObject *parent = nullptr) : FakeObject(parent) {}

    // The getters return the fields directly and call record nowhere, so a QML binding that only
    // reads a property leaves no trace in record; only writes through the setters do.
    QStringList micsModel() const { return m_micsModel; }
    int currentMic() const { return m_currentMic; }
    QString keySequence() const { return m_keySequence; }
    // Starts at Common::VideoRecordingState::Idle, and no invokable here moves it,
    // handleRecordingStarted and handleRecordDone included, so QML sees a recording state only
    // after a test calls setVideoState.
    Common::VideoRecordingState videoState() const { return m_videoState; }
    // The three BlackHole flags are independent fields sharing one notify signal that carries no
    // value; only their setters write them, and the isContainsBlackHole invokables never read
    // them.
    bool hasBlackHole() const { return m_hasBlackHole; }
    bool hasBlackHole2ch() const { return m_hasBlackHole2ch; }
    bool hasBlackHole16ch() const { return m_hasBlackHole16ch; }
    // micLevel and sysLevel stay at 0 until a test writes them; getMikeLevel, setMikeLevel,
    // alevelUpdater and levelsPollTick neither read nor change these fields.
    int micLevel() const { return m_micLevel; }
    int sysLevel() const { return m_sysLevel; }
    // The only flag that starts true, so QML first sees playback devices as present;
    // refreshPlaybackDevices and handlePlaybackDeviceChange leave it alone.
    bool hasPlaybackAudioDevices() const { return m_hasPlaybackAudioDevices; }

    // Every invokable in this class has this shape: seven optional QVariant parameters, so QML may
    // call it with anything from none to seven arguments. The missing ones arrive as invalid
    // QVariants, and all seven, trailing invalid ones included, go to record with the name. For
    // example, tick(5) hands record the list {5, invalid, invalid, invalid, invalid, invalid,
    // invalid}. The name string is written separately from the method name, so renaming one
    // without the other makes record log a name that no longer matches the method.
    Q_INVOKABLE QVariant tick(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        // Returns record's result unchanged, so what QML gets back from tick depends only on
        // FakeObject, not on any field of this class.
        return record(QStringLiteral("tick"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // The capitalised spelling is used both as the method name and as the logged name, so a test
    // looks the call up exactly as GotMsgFromAnotherInstance.
    Q_INVOKABLE QVariant GotMsgFromAnotherInstance(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("GotMsgFromAnotherInstance"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Logged only when QML calls it; nothing in this class connects it to the application's own
    // shutdown.
    Q_INVOKABLE QVariant slotAboutToQuit(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("slotAboutToQuit"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Only records the call; nothing here quits the application or stops the event loop, so a test
    // can check that QML asked to quit and still keep running.
    Q_INVOKABLE QVariant quit(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("quit"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant serviceProxyAuthRequired(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("serviceProxyAuthRequired"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // The capture and dialog invokables from here down to showCountdownAndRecord only record. None
    // opens a window or changes videoState, so a QML flow that waits for videoStateChanged after
    // one of them needs the test to call setVideoState.
    Q_INVOKABLE QVariant captureScreenSkins(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("captureScreenSkins"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant showScreenCaptureImageDialog(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("showScreenCaptureImageDialog"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant showScreenCaptureVideoDialog(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("showScreenCaptureVideoDialog"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant showScreenDialogs(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("showScreenDialogs"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant showVideoRecordingDialog(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("showVideoRecordingDialog"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // toggleRecordingSkin keeps no on/off flag, so two calls in a row are logged as two calls and
    // leave every field as it was.
    Q_INVOKABLE QVariant toggleRecordingSkin(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("toggleRecordingSkin"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant rectangleSelectSkin(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("rectangleSelectSkin"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // No countdown runs and handleRecordingStarted is not called in turn; a test acting out a
    // started recording must set the state and make any follow-up calls itself.
    Q_INVOKABLE QVariant showCountdownAndRecord(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("showCountdownAndRecord"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // startStreamingSkin and stopStreaming share no streaming flag, so stopStreaming without a
    // prior start is logged just the same as after one.
    Q_INVOKABLE QVariant startStreamingSkin(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("startStreamingSkin"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant stopStreaming(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("stopStreaming"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Like the other handle* invokables, this only records and emits nothing; a test that needs
    // QML to react to a finished recording changes a property or emits a signal instead.
    Q_INVOKABLE QVariant handleRecordDone(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("handleRecordDone"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant handleRecordFail(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("handleRecordFail"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant handleRecordingAudioFails(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("handleRecordingAudioFails"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Leaves videoState as it was; that property changes only through setVideoState.
    Q_INVOKABLE QVariant handleRecordingStarted(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("handleRecordingStarted"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Does not update micLevel or sysLevel, whatever arguments it gets.
    Q_INVOKABLE QVariant handleUpdateLevelDuration(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("handleUpdateLevelDuration"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant handleAudioPopup(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("handleAudioPopup"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // The three resolution buttons each log their own name and share no state, so a test tells
    // which one QML pressed from the logged name alone.
    Q_INVOKABLE QVariant buttonClickedSD(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("buttonClickedSD"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant buttonClickedHD(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("buttonClickedHD"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant buttonClicked4K(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("buttonClicked4K"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Only records; it has no effect on any property of this class.
    Q_INVOKABLE QVariant playVideo(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("playVideo"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant saveVideoPlayerFileClicked(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("saveVideoPlayerFileClicked"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant saveFileWithReformatting(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("saveFileWithReformatting"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // NewImageSaved and NewImageEditorUpdate keep their capitalised names in both the method and
    // the logged string, so a test must match that spelling.
    Q_INVOKABLE QVariant NewImageSaved(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("NewImageSaved"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant NewImageEditorUpdate(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("NewImageEditorUpdate"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant copyToClipboardClicked(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("copyToClipboardClicked"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant saveFileClicked(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("saveFileClicked"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant shareClicked(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("shareClicked"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Records the request only; nothing in this class removes a file or touches the disk.
    Q_INVOKABLE QVariant deleteFile(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("deleteFile"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // setMute and setSys are plain invokables, not property setters: they record the call but
    // change no field and emit no notify signal.
    Q_INVOKABLE QVariant setMute(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("setMute"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant setSys(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("setSys"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Unlike most invokables it hands record a third argument, 239; what QML gets back is whatever
    // record returns for it. It never reads m_micLevel, so setMicLevel does not change what this
    // call passes to record.
    Q_INVOKABLE QVariant getMikeLevel(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("getMikeLevel"), {a1, a2, a3, a4, a5, a6, a7}, 239);
    }
    // Records only; it neither writes m_micLevel nor emits micLevelChanged, which only setMicLevel
    // does, so a test expecting the level to follow a QML write has to copy it over itself.
    Q_INVOKABLE QVariant setMikeLevel(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("setMikeLevel"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Passes false as record's third argument whatever hasBlackHole holds, so setting that
    // property does not change what this call passes to record; the 2ch and 16ch variants below do
    // the same, each ignoring its own flag.
    Q_INVOKABLE QVariant isContainsBlackHole(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("isContainsBlackHole"), {a1, a2, a3, a4, a5, a6, a7}, false);
    }
    Q_INVOKABLE QVariant isContainsBlackHole2ch(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("isContainsBlackHole2ch"), {a1, a2, a3, a4, a5, a6, a7}, false);
    }
    Q_INVOKABLE QVariant isContainsBlackHole16ch(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("isContainsBlackHole16ch"), {a1, a2, a3, a4, a5, a6, a7}, false);
    }
    Q_INVOKABLE QVariant updateAsysList(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("updateAsysList"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Leaves micsModel as it is; a new list reaches QML only through setMicsModel, which also
    // emits micsModelChanged.
    Q_INVOKABLE QVariant updateMikeList(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("updateMikeList"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // No camera list or index property exists in this class, so this call has nothing to update
    // and only records.
    Q_INVOKABLE QVariant updateCameraListAndCurrentCameraIndex(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("updateCameraListAndCurrentCameraIndex"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant soundSourceChanged(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("soundSourceChanged"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant alevelUpdater(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("alevelUpdater"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant levelsPollTick(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("levelsPollTick"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant showGalleryWeb(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("showGalleryWeb"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // The toggles keep no on/off state, so two calls in a row are logged as two separate calls and
    // every field stays as it was.
    Q_INVOKABLE QVariant toggleMike(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("toggleMike"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant toggleSys(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("toggleSys"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant toggleCamera(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("toggleCamera"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // startMicMonitor and stopMicMonitor drive nothing: micLevel keeps whatever value a test last
    // set through setMicLevel.
    Q_INVOKABLE QVariant startMicMonitor(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("startMicMonitor"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant stopMicMonitor(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("stopMicMonitor"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant handleMicDeviceChange(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("handleMicDeviceChange"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant handleCamDeviceChange(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("handleCamDeviceChange"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant handlePlaybackDeviceChange(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("handlePlaybackDeviceChange"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Does not touch hasPlaybackAudioDevices; a test flips it through setHasPlaybackAudioDevices
    // to make devices appear or go away.
    Q_INVOKABLE QVariant refreshPlaybackDevices(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("refreshPlaybackDevices"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Passes true to record as its third argument, as does checkAudioPermission below, and nothing
    // in this class changes that value.
    Q_INVOKABLE QVariant checkScreenPermission(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("checkScreenPermission"), {a1, a2, a3, a4, a5, a6, a7}, true);
    }
    Q_INVOKABLE QVariant checkAudioPermission(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("checkAudioPermission"), {a1, a2, a3, a4, a5, a6, a7}, true);
    }
    // The request* and open* permission calls only record, and no state changes follow from them.
    Q_INVOKABLE QVariant requestScreenPermission(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("requestScreenPermission"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant requestVideoPermission(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("requestVideoPermission"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant requestAudioPermission(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("requestAudioPermission"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant openScreenPermission(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("openScreenPermission"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant openVideoPermission(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("openVideoPermission"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant openAudioPermission(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("openAudioPermission"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant uploadVideo(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("uploadVideo"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // uploadVideo, uploadFinished and uploadFileDone only record; none of them emits
    // playerFileUploaded, so a test that needs QML to see an uploaded file emits that signal
    // itself.
    Q_INVOKABLE QVariant uploadFinished(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("uploadFinished"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant uploadFileDone(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("uploadFileDone"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant reloadUploader(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("reloadUploader"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant activateUploader(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("activateUploader"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant gotRemoveFileCall(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("gotRemoveFileCall"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant toggleAutoUpload(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("toggleAutoUpload"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant showAuthMessage(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("showAuthMessage"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant saltUpdated(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("saltUpdated"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Leaves keySequence unchanged; only setKeySequence writes it and emits keySequenceChanged.
    Q_INVOKABLE QVariant resetShortcutToDefault(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("resetShortcutToDefault"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // The editing pair keeps no editing flag, so a finish without a start is logged all the same.
    Q_INVOKABLE QVariant keySequenceEditingStarted(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("keySequenceEditingStarted"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant keySequenceEditingFinished(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("keySequenceEditingFinished"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // The account calls from logIn through setUserInfo2 only record; no account property exists in
    // this class for them to change.
    Q_INVOKABLE QVariant logIn(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("logIn"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant logOut(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("logOut"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant deActualizeUser(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("deActualizeUser"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant signUp(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("signUp"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant showUnauthWarn(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("showUnauthWarn"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant refreshOffline(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("refreshOffline"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant refreshAccount(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("refreshAccount"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant setUserInfo2(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("setUserInfo2"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant setTabIndex(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("setTabIndex"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant shareVideoPlayerClicked(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("shareVideoPlayerClicked"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant reachabilityChanged(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("reachabilityChanged"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Does not emit showPopupSignal, so QML that calls it and expects that signal back gets
    // nothing unless the test emits it.
    Q_INVOKABLE QVariant showPopup(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("showPopup"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant bottomPopupLeftClicked(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("bottomPopupLeftClicked"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant bottomPopupRightClicked(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("bottomPopupRightClicked"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant testProxyConnection(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("testProxyConnection"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant forceInstallUpdate(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("forceInstallUpdate"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant sendLogsFvUpdater(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("sendLogsFvUpdater"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Reaches record under this name on each QML call, so a test can tell activity resets apart
    // from every other call.
    Q_INVOKABLE QVariant activityTrackerReset(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("activityTrackerReset"), {a1, a2, a3, a4, a5, a6, a7});
    }

public slots:
    // Each setter below records the write first and compares only after that, so writing the value
    // already held is still logged but emits nothing. For example, a fresh instance given
    // setCurrentMic(0) logs the call yet sends no currentMicChanged, because m_currentMic starts
    // at 0.
    void setMicsModel(const QStringList &value)
    {
        // Logged as a one-element list holding the whole QStringList, not one entry per name.
        record(QStringLiteral("setMicsModel"), {QVariant::fromValue(value)});
        // QStringList equality compares element by element in order, so the same names in another
        // order count as a change and emit.
        if (m_micsModel == value)
            return;
        m_micsModel = value;
        // The field is written before the emit, so a handler that reads micsModel back gets the
        // new list, the same one the signal carries.
        emit micsModelChanged(value);
    }
    void setCurrentMic(int value)
    {
        record(QStringLiteral("setCurrentMic"), {QVariant::fromValue(value)});
        // The index is not checked against micsModel: setCurrentMic(5) with a two-entry list is
        // stored and emitted as is.
        if (m_currentMic == value)
            return;
        m_currentMic = value;
        emit currentMicChanged(value);
    }
    void setKeySequence(const QString &value)
    {
        record(QStringLiteral("setKeySequence"), {QVariant::fromValue(value)});
        // Comparison is exact and case-sensitive, so sequences that differ only in letter case
        // count as a change.
        if (m_keySequence == value)
            return;
        m_keySequence = value;
        emit keySequenceChanged(value);
    }
    void setVideoState(Common::VideoRecordingState value)
    {
        record(QStringLiteral("setVideoState"), {QVariant::fromValue(value)});
        // Setting Idle on a fresh instance emits nothing, because m_videoState already starts at
        // Idle.
        if (m_videoState == value)
            return;
        m_videoState = value;
        emit videoStateChanged(value);
    }
    void setHasBlackHole(bool value)
    {
        record(QStringLiteral("setHasBlackHole"), {QVariant::fromValue(value)});
        if (m_hasBlackHole == value)
            return;
        m_hasBlackHole = value;
        // The signal carries no value, so QML re-reads all three flags on it. Setting all three
        // from false to true emits it three times, once per changed flag.
        emit blackHoleStatusChanged();
    }
    void setHasBlackHole2ch(bool value)
    {
        record(QStringLiteral("setHasBlackHole2ch"), {QVariant::fromValue(value)});
        if (m_hasBlackHole2ch == value)
            return;
        m_hasBlackHole2ch = value;
        emit blackHoleStatusChanged();
    }
    void setHasBlackHole16ch(bool value)
    {
        record(QStringLiteral("setHasBlackHole16ch"), {QVariant::fromValue(value)});
        if (m_hasBlackHole16ch == value)
            return;
        m_hasBlackHole16ch = value;
        emit blackHoleStatusChanged();
    }
    void setMicLevel(int value)
    {
        record(QStringLiteral("setMicLevel"), {QVariant::fromValue(value)});
        // Levels are stored as given, with no clamping to any range: setMicLevel(-5) is kept and
        // emitted as -5.
        if (m_micLevel == value)
            return;
        m_micLevel = value;
        emit micLevelChanged(value);
    }
    void setSysLevel(int value)
    {
        record(QStringLiteral("setSysLevel"), {QVariant::fromValue(value)});
        // Same rule as micLevel: no range check, and an equal value is logged without emitting.
        if (m_sysLevel == value)
            return;
        m_sysLevel = value;
        emit sysLevelChanged(value);
    }
    void setHasPlaybackAudioDevices(bool value)
    {
        record(QStringLiteral("setHasPlaybackAudioDevices"), {QVariant::fromValue(value)});
        // Because the field starts true, setHasPlaybackAudioDevices(true) on a fresh instance logs
        // but emits nothing; the first emit comes from writing false.
        if (m_hasPlaybackAudioDevices == value)
            return;
        m_hasPlaybackAudioDevices = value;
        emit hasPlaybackAudioDevicesChanged(value);
    }

signals:
    // Each notify signal carries the new value, except blackHoleStatusChanged, which is shared by
    // three properties and carries none.
    void micsModelChanged(QStringList mics);
    void currentMicChanged(int index);
    void keySequenceChanged(QString keySequence);
    void videoStateChanged(Common::VideoRecordingState state);
    void blackHoleStatusChanged();
    void micLevelChanged(int level);
    void sysLevelChanged(int level);
    void hasPlaybackAudioDevicesChanged(bool available);
    // The last three signals have no property or setter behind them and nothing in this class
    // emits them, so a test emits them directly to reach the QML that listens for them.
    void playerFileUploaded(uint file_id);
    void hideImageEditorDialogSignal(int id);
    // Carries a Common::MsgType and a description; showPopup never fires it.
    void showPopupSignal(Common::MsgType msg, QString description);

private:
    // Starts empty, so QML sees no microphones until a test writes a list.
    QStringList m_micsModel;
    // Index 0 from the start, even while micsModel is still empty.
    int m_currentMic = 0;
    QString m_keySequence;
    Common::VideoRecordingState m_videoState = Common::VideoRecordingState::Idle;
    bool m_hasBlackHole = false;
    bool m_hasBlackHole2ch = false;
    bool m_hasBlackHole16ch = false;
    // Both levels start at 0.
    int m_micLevel = 0;
    int m_sysLevel = 0;
    bool m_hasPlaybackAudioDevices = true;
};
