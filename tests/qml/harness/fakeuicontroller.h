/*
 * Fakes the QML-facing user interface controller, so panels can load without the real application.
 * Its state lives in plain member fields with fixed starting values. Every setter records its call
 * through record() before comparing, and it emits the matching change signal only when the value
 * actually changes. The invokable methods hold no state: each takes up to seven optional
 * arguments, hands its name and all seven values to record() and returns what record() gives back.
 * The remaining signals have no setter or property, and no method here emits them.
 */
#pragma once
#include "tests/qml/harness/fakeobject.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// Stands in for the context object "uiController": its QML-visible properties
// (enumerations as int), signals and invokables, all writable and recorded.
class FakeUIController : public FakeObject
{
    Q_OBJECT
    Q_PROPERTY(QString xmlMessage READ xmlMessage WRITE setXmlMessage NOTIFY xmlMessageChanged)
    Q_PROPERTY(QStringList webcamsModel READ webcamsModel WRITE setWebcamsModel NOTIFY webcamsModelChanged)
    Q_PROPERTY(int currentWebcam READ currentWebcam WRITE setCurrentWebcam NOTIFY currentWebcamChanged)
    Q_PROPERTY(QStringList proxysModel READ proxysModel WRITE setProxysModel NOTIFY proxysModelChanged)
    Q_PROPERTY(int loginState READ loginState WRITE setLoginState NOTIFY loginStateChanged)
    Q_PROPERTY(bool quality4KVisible READ quality4KVisible WRITE setQuality4KVisible NOTIFY quality4KVisibleChanged)
    Q_PROPERTY(bool enableUpdateApp READ enableUpdateApp WRITE setEnableUpdateApp NOTIFY enableUpdateAppChanged)
    Q_PROPERTY(bool dwmIsCompositionEnabled READ dwmIsCompositionEnabled WRITE setDwmIsCompositionEnabled NOTIFY dwmIsCompositionEnabledChanged)
    Q_PROPERTY(int updateAppStatus READ updateAppStatus WRITE setUpdateAppStatus NOTIFY updateAppStatusChanged)
    Q_PROPERTY(QString version READ version WRITE setVersion NOTIFY versionChanged)
    Q_PROPERTY(QString recTime READ recTime WRITE setRecTime NOTIFY recTimeChanged)
    Q_PROPERTY(QString shortRecTime READ shortRecTime WRITE setShortRecTime NOTIFY shortRecTimeChanged)

public:
    // The loginState property carries these values as a plain int, so m_loginState = 1 at start is
    // NOLOGIN. Q_ENUM registers the names with the meta-object system so they can be looked up by
    // name.
    enum LoginState { LOGIN = 0, NOLOGIN = 1, OFFLINE = 2 };
    Q_ENUM(LoginState)
    enum UpdateAppStatus {
        NoNewVersion = 0, UpdateAborted3 = 1, UpdateAborted2 = 2, UpdateFailed = 3, UpdateApp = 4,
        Checking = 5, Downloading = 6, Installing = 7, NewVersionAvaliable = 8
    };
    Q_ENUM(UpdateAppStatus)

    explicit FakeUIController(QObject *parent = nullptr) : FakeObject(parent) {}

    // Getters return the private fields directly, so a value changes only through the matching
    // setter.
    QString xmlMessage() const { return m_xmlMessage; }
    QStringList webcamsModel() const { return m_webcamsModel; }
    int currentWebcam() const { return m_currentWebcam; }
    QStringList proxysModel() const { return m_proxysModel; }
    int loginState() const { return m_loginState; }
    bool quality4KVisible() const { return m_quality4KVisible; }
    bool enableUpdateApp() const { return m_enableUpdateApp; }
    bool dwmIsCompositionEnabled() const { return m_dwmIsCompositionEnabled; }
    int updateAppStatus() const { return m_updateAppStatus; }
    QString version() const { return m_version; }
    QString recTime() const { return m_recTime; }
    QString shortRecTime() const { return m_shortRecTime; }

    // Seven defaulted QVariant parameters let QML call this with anywhere from zero to seven
    // arguments of any type. Arguments left out arrive as invalid QVariants, so the list handed to
    // record() always has seven entries, with the trailing ones invalid. Whatever record() returns
    // is passed straight back to QML.
    Q_INVOKABLE QVariant captureImage(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("captureImage"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant getImagePath(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        // Unlike captureImage, this passes a third value, an empty QString, to record(). Methods
        // that pass a third value differ only in that value (QString, true, QRect, QPoint or 20)
        // and in the recorded name.
        return record(QStringLiteral("getImagePath"), {a1, a2, a3, a4, a5, a6, a7}, QString());
    }
    Q_INVOKABLE QVariant getAppPath(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("getAppPath"), {a1, a2, a3, a4, a5, a6, a7}, QString());
    }
    Q_INVOKABLE QVariant showCredentials(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("showCredentials"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant contactPageUrl(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("contactPageUrl"), {a1, a2, a3, a4, a5, a6, a7}, QString());
    }
    Q_INVOKABLE QVariant credentialsApiScript(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("credentialsApiScript"), {a1, a2, a3, a4, a5, a6, a7}, QString());
    }
    Q_INVOKABLE QVariant clearMaskRecordingRectangle(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("clearMaskRecordingRectangle"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // The mask methods from setDialogMask to setImgEditorDialogMask only record. A test confirms
    // that the QML asked for a mask by finding these names and their arguments in the record,
    // because no state here changes.
    Q_INVOKABLE QVariant setDialogMask(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("setDialogMask"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant setRecordingFrameMask(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("setRecordingFrameMask"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant setToolTipMask(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("setToolTipMask"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant addToolTipToMask(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("addToolTipToMask"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant clearDialogMask(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("clearDialogMask"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant setImgEditorDialogMask(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("setImgEditorDialogMask"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant galleryWebClosed(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("galleryWebClosed"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant checkSelectedVideoRectangle(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        // Passes true as the third value, the only boolean among these methods.
        return record(QStringLiteral("checkSelectedVideoRectangle"), {a1, a2, a3, a4, a5, a6, a7}, true);
    }
    Q_INVOKABLE QVariant setSelectedRectangle(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("setSelectedRectangle"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant selectedRectangle(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        // Passes a default QRect(), whose width and height are 0.
        return record(QStringLiteral("selectedRectangle"), {a1, a2, a3, a4, a5, a6, a7}, QRect());
    }
    Q_INVOKABLE QVariant updateVolumeTiming(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("updateVolumeTiming"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant camera_size_percentage(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        // Passes the int 20 as the third value, the only numeric one here.
        return record(QStringLiteral("camera_size_percentage"), {a1, a2, a3, a4, a5, a6, a7}, 20);
    }
    Q_INVOKABLE QVariant showScreenDialog(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("showScreenDialog"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant hideScreenDialogs(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("hideScreenDialogs"), {a1, a2, a3, a4, a5, a6, a7});
    }
    // Only records the index; it does not emit currentScreenIndexChangedSignal, so a test that
    // needs the QML to see the change emits that signal itself.
    Q_INVOKABLE QVariant setCurrentScreenIndex(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("setCurrentScreenIndex"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant cursorPos(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        // Passes QPoint(), the point (0, 0), as the third value.
        return record(QStringLiteral("cursorPos"), {a1, a2, a3, a4, a5, a6, a7}, QPoint());
    }
    Q_INVOKABLE QVariant showGallery(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        // showGallery and triggerGalleryRefresh only record; they do not raise the refreshGallery
        // or updateGallery signals.
        return record(QStringLiteral("showGallery"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant triggerGalleryRefresh(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("triggerGalleryRefresh"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant setOverrideCursor(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        // Pairs with restoreOverrideCursor. Each call is recorded separately and no nesting count
        // is kept, so balance shows only by counting the two names in the record.
        return record(QStringLiteral("setOverrideCursor"), {a1, a2, a3, a4, a5, a6, a7});
    }
    Q_INVOKABLE QVariant restoreOverrideCursor(const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(), const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(), const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(), const QVariant &a7 = QVariant())
    {
        return record(QStringLiteral("restoreOverrideCursor"), {a1, a2, a3, a4, a5, a6, a7});
    }

public slots:
    void setXmlMessage(const QString &value)
    {
        // Recorded before the equality check, so writing the value already held still shows up in
        // the record but emits no xmlMessageChanged. On a fresh object, setXmlMessage("") is
        // recorded and silent, because m_xmlMessage starts empty.
        record(QStringLiteral("setXmlMessage"), {QVariant::fromValue(value)});
        if (m_xmlMessage == value)
            return;
        m_xmlMessage = value;
        emit xmlMessageChanged(value);
    }
    void setWebcamsModel(const QStringList &value)
    {
        record(QStringLiteral("setWebcamsModel"), {QVariant::fromValue(value)});
        // QStringList equality compares element by element in order, so the same names in a new
        // order count as a change and emit.
        if (m_webcamsModel == value)
            return;
        m_webcamsModel = value;
        emit webcamsModelChanged(value);
    }
    void setCurrentWebcam(int value)
    {
        record(QStringLiteral("setCurrentWebcam"), {QVariant::fromValue(value)});
        // m_currentWebcam starts at 0, so setCurrentWebcam(0) before any other call is recorded
        // yet emits nothing, while setCurrentWebcam(1) emits currentWebcamChanged(1).
        if (m_currentWebcam == value)
            return;
        m_currentWebcam = value;
        emit currentWebcamChanged(value);
    }
    void setProxysModel(const QStringList &value)
    {
        record(QStringLiteral("setProxysModel"), {QVariant::fromValue(value)});
        if (m_proxysModel == value)
            return;
        m_proxysModel = value;
        // This property's signal has no argument, unlike the others, so a QML handler must read
        // proxysModel again to see the new list.
        emit proxysModelChanged();
    }
    void setLoginState(int value)
    {
        record(QStringLiteral("setLoginState"), {QVariant::fromValue(value)});
        // Any int is stored, including values outside LoginState; only equality with the held
        // value decides whether loginStateChanged is emitted.
        if (m_loginState == value)
            return;
        m_loginState = value;
        emit loginStateChanged(value);
    }
    void setQuality4KVisible(bool value)
    {
        record(QStringLiteral("setQuality4KVisible"), {QVariant::fromValue(value)});
        // m_quality4KVisible starts true, so only a write of false produces the first
        // quality4KVisibleChanged.
        if (m_quality4KVisible == value)
            return;
        m_quality4KVisible = value;
        emit quality4KVisibleChanged(value);
    }
    void setEnableUpdateApp(bool value)
    {
        record(QStringLiteral("setEnableUpdateApp"), {QVariant::fromValue(value)});
        if (m_enableUpdateApp == value)
            return;
        m_enableUpdateApp = value;
        emit enableUpdateAppChanged(value);
    }
    void setDwmIsCompositionEnabled(bool value)
    {
        record(QStringLiteral("setDwmIsCompositionEnabled"), {QVariant::fromValue(value)});
        // Starts false, the opposite default of the two other boolean flags.
        if (m_dwmIsCompositionEnabled == value)
            return;
        m_dwmIsCompositionEnabled = value;
        emit dwmIsCompositionEnabledChanged(value);
    }
    void setUpdateAppStatus(int value)
    {
        record(QStringLiteral("setUpdateAppStatus"), {QVariant::fromValue(value)});
        // Starts at 0 (NoNewVersion), so writing 0 at start is recorded but silent.
        if (m_updateAppStatus == value)
            return;
        m_updateAppStatus = value;
        emit updateAppStatusChanged(value);
    }
    void setVersion(const QString &value)
    {
        record(QStringLiteral("setVersion"), {QVariant::fromValue(value)});
        // Plain string equality with no format check, so any string is accepted and announced.
        if (m_version == value)
            return;
        m_version = value;
        emit versionChanged(value);
    }
    void setRecTime(const QString &value)
    {
        record(QStringLiteral("setRecTime"), {QVariant::fromValue(value)});
        // recTime and shortRecTime are independent fields that both start at "00:00"; setting one
        // never updates the other.
        if (m_recTime == value)
            return;
        m_recTime = value;
        emit recTimeChanged(value);
    }
    void setShortRecTime(const QString &value)
    {
        record(QStringLiteral("setShortRecTime"), {QVariant::fromValue(value)});
        // Same record-then-compare order as setRecTime, so both must be written for both labels to
        // change.
        if (m_shortRecTime == value)
            return;
        m_shortRecTime = value;
        emit shortRecTimeChanged(value);
    }

signals:
    void xmlMessageChanged(QString xmlMessage);
    void webcamsModelChanged(QStringList webcamsModel);
    void currentWebcamChanged(int currentWebcam);
    void proxysModelChanged();
    void loginStateChanged(int loginState);
    void quality4KVisibleChanged(bool quality4KVisible);
    void enableUpdateAppChanged(bool enableUpdateApp);
    void dwmIsCompositionEnabledChanged(bool dwmIsCompositionEnabled);
    void updateAppStatusChanged(int updateAppStatus);
    void versionChanged(QString version);
    void recTimeChanged(QString recTime);
    void shortRecTimeChanged(QString shortRecTime);
    // The signals below have no backing field or setter, and no method here emits them. Because Qt
    // signals are public member functions, a test can emit them directly on the context object to
    // drive QML handlers.
    void showImageEditorDialogSignal(QString ImgName, int width, int height, uint fid, float devicePixelRatio);
    void currentScreenIndexChangedSignal(int screenIndex);
    void hideScreenDialogSignal();
    // Carries the rectangle as four ints plus the screen index rather than as a QRect, so emitting
    // it takes five numeric arguments.
    void showVideoRecordingDialogSignal(int x, int y, int width, int height, int screenIndex);
    void showSettingsSignal();
    void showFirstDialogSignal();
    void hideFirstDialog();
    void hideForSelectionSignal();
    void showWebBrowser(QString apiScript, QString url);
    void showCredentialsDialog(QString url, QString title);
    void activateCredentialsDialog();
    void closeCredentialsDialog();
    void updateGallery(uint file_id);
    void removeFromGallery(uint file_id);
    void refreshGallery();
    void updateUserState(ulong user_state);
    void uploadedFileId(uint file_id);
    void updateGalleryGotShareURL(QString link, uint file_id);
    void showScreenPermissionDialog();
    void showVideoPermissionDialog();
    void showAudioPermissionDialog();

private:
    // Empty at start, like m_webcamsModel, so anything bound to them begins blank until a test
    // sets them.
    QString m_xmlMessage;
    QStringList m_webcamsModel;
    int m_currentWebcam = 0;
    // Four entries by default, so a proxy index from 0 to 3 has a name without any set-up.
    QStringList m_proxysModel = {"Default", "Socks5", "HTTP", "Cache HTTP"};
    // 1 is NOLOGIN in LoginState.
    int m_loginState = 1;
    bool m_quality4KVisible = true;
    bool m_enableUpdateApp = true;
    bool m_dwmIsCompositionEnabled = false;
    int m_updateAppStatus = 0;
    // Returned as-is by version(), so a comparison must use this exact string unless a test sets
    // another.
    QString m_version = QStringLiteral("1.0.75");
    QString m_recTime = QStringLiteral("00:00");
    QString m_shortRecTime = QStringLiteral("00:00");
};
