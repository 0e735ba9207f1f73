// The files and folders of earlier deployments. Lists given by name are
// written out; the long ones are composed from the plugin and module tables
// of those deployments. Each list's first entry is its marker.
#include "installcleanup.h"

#include <initializer_list>

namespace {

// Builds a list with the marker first and every entry of rest after it, in its given order,
// skipping any name already present. A repeated name, or a rest that also holds the marker,
// therefore adds nothing. For example, qt5QmlPluginFiles("d.dll") yields
// "qml/QtQml/qmlplugind.dll" from its first plugin; that is also obsoleteQt5DebugDlls' marker, so
// it stays only at the front. The contains check scans the whole list for each entry, so the cost
// grows with the square of the length.
QStringList withMarker(const QString &marker, const QStringList &rest)
{
    // Seeding with the marker before the loop keeps it at index 0 even when rest also holds it.
    QStringList list {marker};
    // Walks rest in order, so the earliest occurrence of a repeated name is the one that keeps its
    // place.
    for (const QString &entry : rest)
        if (!list.contains(entry))
            list << entry;
    return list;
}

// QML plugins of the Qt 5 deployments: folder and plugin base name, as they
// sat under "qml/" (and, in the oldest layout, at the top level).
const QStringList &qt5QmlPlugins()
{
    // A function-local static is built once, on first call, and lives until the program ends. The
    // namespace-scope lists at the bottom of this file call through here while they are being
    // initialized, and this works whatever the definition order. Entries carry no extension:
    // callers append ".dll" or "d.dll", or derive the plugin's folder from the path.
    static const QStringList plugins {
        "QtQml/qmlplugin",
        "QtQml/Models.2/modelsplugin",
        "QtQml/WorkerScript.2/workerscriptplugin",
        "QtQml/RemoteObjects/qtqmlremoteobjects",
        "QtQuick.2/qtquick2plugin",
        "QtQuick/Controls/qtquickcontrolsplugin",
        "QtQuick/Controls/Styles/Flat/qtquickextrasflatplugin",
        "QtQuick/Controls.2/qtquickcontrols2plugin",
        "QtQuick/Controls.2/Fusion/qtquickcontrols2fusionstyleplugin",
        "QtQuick/Controls.2/Imagine/qtquickcontrols2imaginestyleplugin",
        "QtQuick/Controls.2/Material/qtquickcontrols2materialstyleplugin",
        "QtQuick/Controls.2/Universal/qtquickcontrols2universalstyleplugin",
        "QtQuick/Dialogs/dialogplugin",
        "QtQuick/Dialogs/Private/dialogsprivateplugin",
        "QtQuick/Extras/qtquickextrasplugin",
        "QtQuick/Layouts/qquicklayoutsplugin",
        "QtQuick/LocalStorage/qmllocalstorageplugin",
        "QtQuick/Particles.2/particlesplugin",
        "QtQuick/PrivateWidgets/widgetsplugin",
        "QtQuick/Scene3D/qtquickscene3dplugin",
        "QtQuick/Shapes/qmlshapesplugin",
        "QtQuick/Templates.2/qtquicktemplates2plugin",
        "QtQuick/Timeline/qtquicktimelineplugin",
        "QtQuick/VirtualKeyboard/qtquickvirtualkeyboardplugin",
        "QtQuick/VirtualKeyboard/Styles/qtvirtualkeyboardstylesplugin",
        "QtQuick/Window.2/windowplugin",
        "QtQuick/XmlListModel/qmlxmllistmodelplugin",
        "QtGraphicalEffects/qtgraphicaleffectsplugin",
        "QtGraphicalEffects/private/qtgraphicaleffectsprivate",
        "QtMultimedia/declarative_multimedia",
        "QtWebChannel/declarative_webchannel",
        "QtWebEngine/qtwebengineplugin",
        "QtWebSockets/declarative_qmlwebsockets",
        "QtWebView/declarative_webview",
        "QtPositioning/declarative_positioning",
        "QtLocation/declarative_location",
        "QtSensors/declarative_sensors",
        "QtBluetooth/declarative_bluetooth",
        "QtNfc/declarative_nfc",
        "QtGamepad/declarative_gamepad",
        "QtScxml/declarative_scxml",
        "QtRemoteObjects/qtremoteobjects",
        "QtTest/qmltestplugin",
        "QtWinExtras/qml_winextras",
        "Qt/labs/calendar/qtlabscalendarplugin",
        "Qt/labs/folderlistmodel/qmlfolderlistmodelplugin",
        "Qt/labs/location/locationlabsplugin",
        "Qt/labs/platform/qtlabsplatformplugin",
        "Qt/labs/qmlmodels/labsmodelsplugin",
        "Qt/labs/settings/qmlsettingsplugin",
        "Qt/labs/sharedimage/sharedimageplugin",
        "Qt/labs/wavefrontmesh/qmlwavefrontmeshplugin",
        "Qt/WebSockets/declarative_qmlwebsockets",
        "Qt3D/Core/quick3dcoreplugin",
        "Qt3D/Input/quick3dinputplugin",
        "Qt3D/Logic/quick3dlogicplugin",
        "Qt3D/Render/quick3drenderplugin",
        "Qt3D/Animation/quick3danimationplugin",
        "Qt3D/Extras/quick3dextrasplugin",
        "QtQml/StateMachine/qtqmlstatemachine",
        "QtAudioEngine/declarative_audioengine",
        "QtQuick/Scene2D/qtquickscene2dplugin",
        "QtCharts/qtchartsqml2",
        "QtDataVisualization/datavisualizationqml2",
    };
    // Returned by reference to the static, so callers iterate it without building a copy.
    return plugins;
}

// Prefixes "qml/" and appends suffix to every plugin in table order, add-ons included. For
// example, suffix "d.dll" turns "QtQuick.2/qtquick2plugin" into
// "qml/QtQuick.2/qtquick2plugind.dll".
QStringList qt5QmlPluginFiles(const QString &suffix)
{
    QStringList files;
    for (const QString &plugin : qt5QmlPlugins())
        files << QStringLiteral("qml/") + plugin + suffix;
    return files;
}

// Release builds of the Qt 5 QML plugins: all but the add-on modules (3D,
// charts, data visualisation, audio engine, scene bridges, gamepad, state
// machines), which only the debug deployments carried.
QStringList qt5QmlReleasePluginFiles()
{
    // Each prefix ends in "/" so it matches whole path segments only: "QtQuick/Scene3D/" excludes
    // "QtQuick/Scene3D/qtquickscene3dplugin" without touching other QtQuick folders.
    static const QStringList debugOnly {
        "Qt3D/",           "QtCharts/",          "QtDataVisualization/", "QtAudioEngine/",
        "QtQuick/Scene2D/", "QtQuick/Scene3D/",  "QtGamepad/",           "QtScxml/",
        "QtQml/StateMachine/",
    };
    QStringList files;
    for (const QString &plugin : qt5QmlPlugins()) {
        // Set when any debugOnly prefix starts the plugin path. "Qt3D/Core/quick3dcoreplugin"
        // matches "Qt3D/" and is left out, while "QtQuick/Controls.2/qtquickcontrols2plugin"
        // matches none and becomes "qml/QtQuick/Controls.2/qtquickcontrols2plugin.dll".
        bool skip = false;
        for (const QString &prefix : debugOnly)
            if (plugin.startsWith(prefix))
                skip = true;
        if (!skip)
            files << QStringLiteral("qml/") + plugin + QStringLiteral(".dll");
    }
    return files;
}

// The controls of Qt Quick Controls in Qt 6, whose sources came loose with
// every style.
const QStringList &qt6Controls()
{
    // Base names without folder or extension; qt6QmlFiles pairs each one with a style folder and
    // ".qml".
    static const QStringList controls {
        "AbstractButton", "Action", "ActionGroup", "ApplicationWindow", "BusyIndicator", "Button",
        "ButtonGroup", "CheckBox", "CheckDelegate", "ComboBox", "Container", "Control", "DelayButton",
        "Dial", "Dialog", "DialogButtonBox", "Drawer", "Frame", "GroupBox", "ItemDelegate", "Label",
        "Menu", "MenuBar", "MenuBarItem", "MenuItem", "MenuSeparator", "Page", "PageIndicator", "Pane",
        "Popup", "ProgressBar", "RadioButton", "RadioDelegate", "RangeSlider", "RoundButton",
        "ScrollBar", "ScrollIndicator", "ScrollView", "SelectionRectangle", "Slider", "SpinBox",
        "SplitView", "StackView", "SwipeDelegate", "SwipeView", "Switch", "SwitchDelegate", "TabBar",
        "TabButton", "TextArea", "TextField", "ToolBar", "ToolButton", "ToolSeparator", "ToolTip",
        "Tumbler",
    };
    return controls;
}

// Every name here also appears in qt6Controls. The Windows style files are the controls of
// qt6Controls minus these, so "Button" gets a Windows file and "Dial" does not.
const QStringList &qt6ControlsWithoutNativeLook()
{
    static const QStringList controls {
        "AbstractButton", "Action", "ActionGroup", "ButtonGroup", "Container", "Control", "Dial",
        "Dialog", "DialogButtonBox", "Drawer", "Page", "PageIndicator", "Pane", "Popup", "RoundButton",
        "SelectionRectangle", "StackView", "SwipeDelegate", "SwipeView", "Tumbler",
    };
    return controls;
}

// Composes paths relative to the install root, all under "qml/", from fixed name tables. These
// cover the Qt5Compat graphical effects, the per-style Controls sources and their impl parts, the
// dialog sources with their per-style variants, the native-style defaults and a handful of single
// files. Nothing is checked on disk, and the order follows the loops.
QStringList qt6QmlFiles()
{
    QStringList files;
    // Each effect gives one file, so "Blend" gives "qml/Qt5Compat/GraphicalEffects/Blend.qml". The
    // ThresholdMask file made here is also the marker of obsoleteQt6QmlFiles, so withMarker drops
    // this later copy.
    for (const char *effect :
         {"Blend", "BrightnessContrast", "ColorOverlay", "Colorize", "ConicalGradient", "Desaturate",
          "DirectionalBlur", "Displace", "DropShadow", "FastBlur", "GammaAdjust", "GaussianBlur", "Glow",
          "HueSaturation", "InnerShadow", "LevelAdjust", "LinearGradient", "MaskedBlur", "OpacityMask",
          "RadialBlur", "RadialGradient", "RectangularGlow", "RecursiveBlur", "ThresholdMask", "ZoomBlur"})
        files << QStringLiteral("qml/Qt5Compat/GraphicalEffects/%1.qml").arg(QLatin1String(effect));
    for (const char *part :
         {"DropShadowBase", "FastGlow", "FastInnerShadow", "FastMaskedBlur", "GaussianDirectionalBlur",
          "GaussianGlow", "GaussianInnerShadow", "GaussianMaskedBlur"})
        files << QStringLiteral("qml/Qt5Compat/GraphicalEffects/private/%1.qml").arg(QLatin1String(part));
    // Every control is written once for each of the three styles: "Material" with "Slider" gives
    // "qml/QtQuick/Controls/Material/Slider.qml". The two-argument arg fills %1 and %2 in one
    // pass, so text put in for %1 is never scanned again for %2.
    for (const char *style : {"Basic", "Fusion", "Material"})
        for (const QString &control : qt6Controls())
            files << QStringLiteral("qml/QtQuick/Controls/%1/%2.qml").arg(QLatin1String(style), control);
    // The Windows style restyles only the controls with a native look.
    for (const QString &control : qt6Controls())
        if (!qt6ControlsWithoutNativeLook().contains(control))
            files << QStringLiteral("qml/QtQuick/Controls/Windows/%1.qml").arg(control);
    // Each part carries its path below Controls, so one pattern covers every style's impl folder
    // and the style-less "impl/CheckIndicator" alike.
    for (const char *part : {"Basic/impl/ButtonPanel", "Fusion/impl/ButtonPanel", "Fusion/impl/CheckIndicator",
                             "Fusion/impl/RadioIndicator", "Fusion/impl/SliderGroove", "Fusion/impl/SliderHandle",
                             "Fusion/impl/SwitchIndicator", "Material/impl/BoxShadow",
                             "Material/impl/CheckIndicator", "Material/impl/CursorDelegate",
                             "Material/impl/ElevationEffect", "Material/impl/RadioIndicator",
                             "Material/impl/RectangularGlow", "Material/impl/SliderHandle",
                             "Material/impl/SwitchIndicator", "impl/CheckIndicator"})
        files << QStringLiteral("qml/QtQuick/Controls/%1.qml").arg(QLatin1String(part));
    // The empty variant gives the unstyled dialog,
    // "qml/QtQuick/Dialogs/quickimpl/qml/FileDialog.qml", and "+Fusion/" gives
    // "qml/QtQuick/Dialogs/quickimpl/qml/+Fusion/FileDialog.qml". Each variant brings its own
    // trailing slash, so the pattern needs none between %1 and %2.
    for (const char *variant : {"", "+Fusion/", "+Imagine/", "+Material/", "+Universal/"})
        for (const char *dialog : {"ColorDialog", "FileDialog", "FileDialogDelegate", "FolderDialog",
                                   "FontDialog", "MessageDialog"})
            files << QStringLiteral("qml/QtQuick/Dialogs/quickimpl/qml/%1%2.qml")
                         .arg(QLatin1String(variant), QLatin1String(dialog));
    // The pattern puts "Default" before each name: "Slider" becomes
    // "qml/QtQuick/NativeStyle/controls/DefaultSlider.qml".
    for (const char *control : {"Button", "CheckBox", "ComboBox", "DefaultButton", "Frame", "GroupBox",
                                "ProgressBar", "RadioButton", "ScrollBar", "Slider", "SpinBox", "TextArea",
                                "TextField"})
        files << QStringLiteral("qml/QtQuick/NativeStyle/controls/Default%1.qml").arg(QLatin1String(control));
    // Files that fit no shared pattern are written out whole.
    files << QStringLiteral("qml/QtQuick/Pdf/PdfMultiPageView.qml")
          << QStringLiteral("qml/QtQuick/Pdf/PdfScrollablePageView.qml")
          << QStringLiteral("qml/QtQuick/Pdf/PdfStyle.qml")
          << QStringLiteral("qml/QtQuick/tooling/Component.qml")
          << QStringLiteral("qml/QtQuick/tooling/Enum.qml")
          << QStringLiteral("qml/QtQuick/tooling/Member.qml")
          << QStringLiteral("qml/QtQuick/tooling/Method.qml")
          << QStringLiteral("qml/QtQuick/tooling/Module.qml")
          << QStringLiteral("qml/QtQuick/tooling/Parameter.qml")
          << QStringLiteral("qml/QtQuick/tooling/Property.qml")
          << QStringLiteral("qml/QtQuick/tooling/Signal.qml");
    // One file per delegate: "Menu" gives "qml/QtWebEngine/ControlsDelegates/Menu.qml".
    for (const char *delegate : {"AuthenticationDialog", "ColorDialog", "ConfirmDialog", "DirectoryPicker",
                                 "FilePicker", "Menu", "MenuItem", "MenuSeparator", "PromptDialog",
                                 "ToolTip", "TouchHandle", "TouchSelectionMenu"})
        files << QStringLiteral("qml/QtWebEngine/ControlsDelegates/%1.qml").arg(QLatin1String(delegate));
    files << QStringLiteral("qml/QtMultimedia/Video.qml");
    return files;
}

// Composes names for the oldest layout, relative to the install root and without a "qml/" prefix.
// It covers the top-level Qt 5 and runtime DLLs, the plugin DLLs and metadata of the import
// folders that sat at the top level, loose plugins in their category folders, and the QML sources
// and images of those import folders.
QStringList qt5Files()
{
    QStringList files;
    // Written exactly as they sat beside the executable; each literal goes into the list through
    // QLatin1String.
    for (const char *module :
         {"Qt5Core.dll", "Qt5Gui.dll", "Qt5Multimedia.dll", "Qt5MultimediaQuick.dll", "Qt5Network.dll",
          "Qt5Positioning.dll", "Qt5Qml.dll", "Qt5QmlModels.dll", "Qt5QmlWorkerScript.dll",
          "Qt5QuickControls2.dll", "Qt5Quick.dll", "Qt5QuickShapes.dll", "Qt5QuickTemplates2.dll",
          "Qt5RemoteObjects.dll", "Qt5SerialPort.dll", "Qt5Sql.dll", "Qt5Svg.dll", "Qt5WebChannel.dll",
          "Qt5WebEngineCore.dll", "Qt5WebEngine.dll", "Qt5Widgets.dll", "Qt5Xml.dll", "audio_sniffer.dll",
          "libcrypto-1_1-x64.dll", "libssl-1_1-x64.dll", "libEGL.dll", "libGLESv2.dll", "msvcr100.dll",
          "msvcp140_1.dll", "msvcp140.dll"})
        files << QLatin1String(module);
    // The import folders at the top level, as the oldest deployments had them.
    static const QStringList topLevel {"QtQuick", "QtQuick.2", "QtQml", "QtGraphicalEffects", "QtWebEngine",
                                       "QtWebChannel", "QtMultimedia", "Qt/labs"};
    // For each plugin, the first topLevel folder that starts its path decides whether it is added.
    // Plugins outside these folders, such as "QtPositioning/declarative_positioning", add nothing
    // here.
    for (const QString &plugin : qt5QmlPlugins()) {
        for (const QString &folder : topLevel) {
            // Appending "/" stops "QtQuick" from matching "QtQuick.2/qtquick2plugin", which the
            // "QtQuick.2" entry matches instead.
            if (!plugin.startsWith(folder + QLatin1Char('/')))
                continue;
            // Section 0 to -2 keeps every segment but the last, so
            // "QtQuick/Controls/Styles/Flat/qtquickextrasflatplugin" gives
            // "QtQuick/Controls/Styles/Flat".
            const QString dir = plugin.section(QLatin1Char('/'), 0, -2);
            // Adds four names per plugin: the release and debug DLL, then its folder's qmldir and
            // plugins.qmltypes. "QtQuick/Controls/Styles/Flat/qmldir" comes again from the Styles
            // qmldir pattern below; withMarker keeps only the first copy.
            files << plugin + QStringLiteral(".dll") << plugin + QStringLiteral("d.dll")
                  << dir + QStringLiteral("/qmldir") << dir + QStringLiteral("/plugins.qmltypes");
            // Stops at the first matching folder, so each plugin adds its four names at most once.
            break;
        }
    }
    // Loose plugins in their category folders at the top level, written with their extension.
    for (const char *plugin :
         {"qmltooling/qmldbg_debugger.dll", "qmltooling/qmldbg_inspector.dll", "qmltooling/qmldbg_local.dll",
          "qmltooling/qmldbg_messages.dll", "qmltooling/qmldbg_native.dll", "qmltooling/qmldbg_nativedebugger.dll",
          "qmltooling/qmldbg_preview.dll", "qmltooling/qmldbg_profiler.dll", "qmltooling/qmldbg_quickprofiler.dll",
          "qmltooling/qmldbg_server.dll", "qmltooling/qmldbg_tcp.dll",
          "virtualkeyboard/qtvirtualkeyboard_hangul.dll", "virtualkeyboard/qtvirtualkeyboard_openwnn.dll",
          "virtualkeyboard/qtvirtualkeyboard_pinyin.dll", "virtualkeyboard/qtvirtualkeyboard_tcime.dll",
          "virtualkeyboard/qtvirtualkeyboard_thai.dll", "position/qtposition_geoclue.dll",
          "position/qtposition_geoclue2.dll", "position/qtposition_positionpoll.dll",
          "position/qtposition_serialnmea.dll", "position/qtposition_winrt.dll", "mediaservice/dsengine.dll",
          "mediaservice/qtmedia_audioengine.dll", "mediaservice/wmfengine.dll", "audio/qtaudio_wasapi.dll",
          "audio/qtaudio_windows.dll", "styles/qwindowsvistastyle.dll", "scenegraph/qsgd3d12backend.dll",
          "playlistformats/qtmultimedia_m3u.dll", "platforminputcontexts/qtvirtualkeyboardplugin.dll",
          "bearer/qgenericbearer.dll"})
        files << QLatin1String(plugin);

    // The QML sources and images of the top-level import folders.
    auto add = [&files](const QString &pattern, std::initializer_list<const char *> names) {
        // Appends pattern.arg(name) for each name; every pattern passed in holds one %1. For
        // example, "QtQuick/Dialogs/images/%1.png" with "folder" gives
        // "QtQuick/Dialogs/images/folder.png".
        for (const char *name : names)
            files << pattern.arg(QLatin1String(name));
    };
    // The style folder is spliced into the pattern before arg runs. The empty style gives the base
    // files such as "QtQuick/Controls.2/Button.qml", and "Fusion/" gives
    // "QtQuick/Controls.2/Fusion/Button.qml".
    for (const char *style : {"", "Fusion/", "Imagine/", "Material/", "Universal/"})
        add(QStringLiteral("QtQuick/Controls.2/") + QLatin1String(style) + QStringLiteral("%1.qml"),
            {"ApplicationWindow", "BusyIndicator", "Button", "CheckBox", "CheckDelegate", "ComboBox", "DelayButton",
             "Dial", "Dialog", "DialogButtonBox", "Drawer", "Frame", "GroupBox", "HorizontalHeaderView",
             "ItemDelegate", "Label", "Menu", "MenuBar", "MenuBarItem", "MenuItem", "MenuSeparator", "Page",
             "PageIndicator", "Pane", "Popup", "ProgressBar", "RadioButton", "RadioDelegate", "RangeSlider",
             "RoundButton", "ScrollBar", "ScrollIndicator", "ScrollView", "Slider", "SpinBox", "SplitView",
             "StackView", "SwipeDelegate", "SwipeView", "Switch", "SwitchDelegate", "TabBar", "TabButton",
             "TextArea", "TextField", "ToolBar", "ToolButton", "ToolSeparator", "ToolTip", "Tumbler",
             "VerticalHeaderView", "SelectionRectangle"});
    // The same effect names as the Qt 6 Qt5Compat list, placed here under the top-level
    // QtGraphicalEffects folder.
    add(QStringLiteral("QtGraphicalEffects/%1.qml"),
        {"Blend", "BrightnessContrast", "ColorOverlay", "Colorize", "ConicalGradient", "Desaturate",
         "DirectionalBlur", "Displace", "DropShadow", "FastBlur", "GammaAdjust", "GaussianBlur", "Glow",
         "HueSaturation", "InnerShadow", "LevelAdjust", "LinearGradient", "MaskedBlur", "OpacityMask",
         "RadialBlur", "RadialGradient", "RectangularGlow", "RecursiveBlur", "ThresholdMask", "ZoomBlur"});
    add(QStringLiteral("QtGraphicalEffects/private/%1.qml"),
        {"DropShadowBase", "FastGlow", "FastInnerShadow", "FastMaskedBlur", "GaussianDirectionalBlur",
         "GaussianGlow", "GaussianInnerShadow", "GaussianMaskedBlur"});
    // Qt Quick Controls 1, each source with its compiled form.
    for (const char *suffix : {".qml", ".qmlc"})
        add(QStringLiteral("QtQuick/Controls/%1") + QLatin1String(suffix),
            {"ApplicationWindow", "BusyIndicator", "Button", "Calendar", "CheckBox", "ComboBox", "GroupBox",
             "Label", "Menu", "MenuBar", "ProgressBar", "RadioButton", "ScrollView", "Slider", "SpinBox",
             "SplitView", "StackView", "StackViewDelegate", "StackViewTransition", "StatusBar", "Switch", "Tab",
             "TabView", "TableView", "TableViewColumn", "TextArea", "TextField", "ToolBar", "ToolButton",
             "TreeView"});
    // Every style gets every style file: "Desktop" with "ButtonStyle" gives
    // "QtQuick/Controls/Styles/Desktop/ButtonStyle.qml".
    for (const char *style : {"Base", "Desktop", "Flat"})
        add(QStringLiteral("QtQuick/Controls/Styles/") + QLatin1String(style) + QStringLiteral("/%1.qml"),
            {"ApplicationWindowStyle", "BusyIndicatorStyle", "ButtonStyle", "CalendarStyle", "CheckBoxStyle",
             "CircularButtonStyle", "CircularGaugeStyle", "CircularTickmarkLabelStyle", "ComboBoxStyle",
             "DelayButtonStyle", "DialStyle", "GaugeStyle", "GroupBoxStyle", "HandleStyle", "MenuBarStyle",
             "MenuStyle", "PieMenuStyle", "ProgressBarStyle", "RadioButtonStyle", "ScrollViewStyle", "SliderStyle",
             "SpinBoxStyle", "StatusBarStyle", "StatusIndicatorStyle", "SwitchStyle", "TabViewStyle",
             "TableViewStyle", "TextAreaStyle", "TextFieldStyle", "ToggleButtonStyle", "ToolBarStyle",
             "ToolButtonStyle", "TreeViewStyle"});
    add(QStringLiteral("QtQuick/Controls/Styles/Base/images/%1.png"),
        {"arrow-down", "arrow-down@2x", "arrow-left", "arrow-left@2x", "arrow-right", "arrow-right@2x", "arrow-up",
         "arrow-up@2x", "button", "button_down", "check", "check@2x", "editbox", "focusframe", "groupbox", "header",
         "knob", "leftanglearrow", "needle", "progress-indeterminate", "rightanglearrow",
         "scrollbar-handle-horizontal", "scrollbar-handle-transient", "scrollbar-handle-vertical", "slider-groove",
         "slider-handle", "spinner_large", "spinner_medium", "spinner_small", "tab", "tab_selected"});
    // Names here carry their own extension because this folder mixes .qml, .js and a qmldir.
    add(QStringLiteral("QtQuick/Controls/Private/%1"),
        {"AbstractCheckable.qml", "BasicButton.qml", "BasicTableView.qml", "CalendarHeaderModel.qml",
         "CalendarUtils.js", "ContentItem.qml", "Control.qml", "FastGlow.qml", "FocusFrame.qml", "HoverButton.qml",
         "MenuContentItem.qml", "MenuContentScroller.qml", "MenuItemSubControls.qml", "ModalPopupBehavior.qml",
         "ScrollBar.qml", "ScrollViewHelper.qml", "SourceProxy.qml", "StackView.js", "StackViewSlideDelegate.qml",
         "Style.qml", "SystemPaletteSingleton.qml", "TableViewItemDelegateLoader.qml", "TableViewSelection.qml",
         "TabBar.qml", "TextHandle.qml", "TextInputWithHandles.qml", "TextSingleton.qml", "ToolMenuButton.qml",
         "TreeViewItemDelegateLoader.qml", "qmldir"});
    // One qmldir per style folder, for the same three styles as the style sources above.
    add(QStringLiteral("QtQuick/Controls/Styles/%1/qmldir"), {"Base", "Desktop", "Flat"});
    // As with Controls 1, each dialog source is written with its compiled ".qmlc" beside it.
    for (const char *suffix : {".qml", ".qmlc"})
        add(QStringLiteral("QtQuick/Dialogs/%1") + QLatin1String(suffix),
            {"DefaultColorDialog", "DefaultDialogWrapper", "DefaultFileDialog", "DefaultFontDialog",
             "DefaultMessageDialog", "WidgetColorDialog", "WidgetFileDialog", "WidgetFontDialog",
             "WidgetMessageDialog"});
    // Mixed extensions again, including a font file, so the pattern adds none.
    add(QStringLiteral("QtQuick/Dialogs/qml/%1"),
        {"ColorSlider.qml", "DefaultWindowDecoration.qml", "IconButtonStyle.qml", "IconGlyph.qml",
         "IconButton.qml", "ToolTipRectangle.qml", "qmldir", "icons.ttf"});
    add(QStringLiteral("QtQuick/Dialogs/images/%1.png"),
        {"checkers", "copy", "critical", "crosshairs", "favorite", "folder", "information", "question",
         "slider_handle", "sunken_frame", "up", "warning", "window_border", "arrow-down", "arrow-up"});
    // Extras sources, each written with its compiled form.
    for (const char *suffix : {".qml", ".qmlc"})
        add(QStringLiteral("QtQuick/Extras/%1") + QLatin1String(suffix),
            {"CircularGauge", "DelayButton", "Dial", "Gauge", "PieMenu", "StatusIndicator", "ToggleButton", "Tumbler",
             "TumblerColumn"});
    add(QStringLiteral("QtQuick/Extras/Private/%1.qml"),
        {"CircularButton", "CircularButtonStyleHelper", "CircularTickmarkLabel", "Handle", "PieMenuIcon",
         "TextSingleton"});
    // Both delegate folders get the same twelve names.
    for (const char *delegates : {"Controls1Delegates", "Controls2Delegates"})
        add(QStringLiteral("QtWebEngine/") + QLatin1String(delegates) + QStringLiteral("/%1.qml"),
            {"AlertDialog", "AuthenticationDialog", "ColorDialog", "ConfirmDialog", "FilePicker", "Menu",
             "MenuItem", "MenuSeparator", "PromptDialog", "ToolTip", "TouchHandle", "TouchSelectionMenu"});
    return files;
}

// Derives symbol-file names from debug DLL paths. It strips the trailing "d.dll" from each path to
// get a base, adds five bases given whole, then writes base.pdb and based.pdb for every base. Each
// input must end in "d.dll", because chopped removes five characters whatever they are. For
// example, "qml/QtQuick/Shapes/qmlshapesplugind.dll" gives
// "qml/QtQuick/Shapes/qmlshapesplugin.pdb" and "qml/QtQuick/Shapes/qmlshapesplugind.pdb".
QStringList qt6PdbFiles(const QStringList &debugDlls)
{
    QStringList bases;
    for (const QString &dll : debugDlls)
        bases << dll.chopped(int(qstrlen("d.dll")));
    // Plugins that shipped their symbols without a debug build beside them.
    bases << QStringLiteral("qml/QtQuick/qtquick2plugin")
          << QStringLiteral("qml/QtQuick/Controls/Universal/qtquickcontrols2universalstyleplugin")
          << QStringLiteral("qml/QtQuick/Controls/Universal/impl/qtquickcontrols2universalstyleimplplugin")
          << QStringLiteral("qml/QtQuick/Controls/Imagine/qtquickcontrols2imaginestyleplugin")
          << QStringLiteral("qml/QtQuick/Controls/Imagine/impl/qtquickcontrols2imaginestyleimplplugin");
    QStringList files;
    // Writes release then debug for each base, so the pair from the first DLL leads the result.
    for (const QString &base : bases)
        files << base + QStringLiteral(".pdb") << base + QStringLiteral("d.pdb");
    return files;
}

// The Controls 1 and Dialogs sources under "qml/", each followed by its ".qmlc", after the QtQml
// type description.
QStringList qt5QmlFiles()
{
    // The list starts with this one file, and the loops append after it.
    QStringList files {QStringLiteral("qml/QtQml/plugins.qmltypes")};
    for (const char *control :
         {"ApplicationWindow", "BusyIndicator", "Button", "Calendar", "CheckBox", "ComboBox", "GroupBox", "Label",
          "Menu", "MenuBar", "ProgressBar", "RadioButton", "ScrollView", "Slider", "SpinBox", "SplitView",
          "StackView", "StackViewDelegate", "StackViewTransition", "StatusBar", "Switch", "Tab", "TabView",
          "TableView", "TableViewColumn", "TextArea", "TextField", "ToolBar", "ToolButton", "TreeView"})
        files << QStringLiteral("qml/QtQuick/Controls/%1.qml").arg(QLatin1String(control))
              << QStringLiteral("qml/QtQuick/Controls/%1.qmlc").arg(QLatin1String(control));
    for (const char *dialog : {"DefaultColorDialog", "DefaultDialogWrapper", "DefaultFileDialog", "DefaultFontDialog",
                               "DefaultMessageDialog", "WidgetColorDialog", "WidgetFileDialog", "WidgetFontDialog",
                               "WidgetMessageDialog"})
        files << QStringLiteral("qml/QtQuick/Dialogs/%1.qml").arg(QLatin1String(dialog))
              << QStringLiteral("qml/QtQuick/Dialogs/%1.qmlc").arg(QLatin1String(dialog));
    return files;
}

} // namespace

// Written out whole. Every entry ends in "d.dll", which qt6PdbFiles relies on when it cuts that
// suffix.
const QStringList obsoleteQt6DebugDlls {
    "qml/QtCore/qtqmlcoreplugind.dll",
    "qml/Qt5Compat/GraphicalEffects/private/qtgraphicaleffectsprivateplugind.dll",
    "qml/QtQuick/Shapes/qmlshapesplugind.dll",
    "qml/QtQuick/Controls/qtquickcontrols2plugind.dll",
    "qml/QtQuick/Controls/Fusion/impl/qtquickcontrols2fusionstyleimplplugind.dll",
    "qml/QtQuick/Controls/Fusion/qtquickcontrols2fusionstyleplugind.dll",
    "qml/QtQuick/Controls/impl/qtquickcontrols2implplugind.dll",
    "qml/QtQuick/Controls/Material/impl/qtquickcontrols2materialstyleimplplugind.dll",
    "qml/QtQuick/Controls/Material/qtquickcontrols2materialstyleplugind.dll",
    "qml/QtQuick/Controls/Basic/impl/qtquickcontrols2basicstyleimplplugind.dll",
    "qml/QtQuick/Controls/Basic/qtquickcontrols2basicstyleplugind.dll",
    "qml/QtQuick/Controls/Windows/qtquickcontrols2windowsstyleplugind.dll",
    "qml/QtQuick/Particles/particlesplugind.dll",
    "qml/QtQuick/Timeline/qtquicktimelineplugind.dll",
    "qml/QtQuick/Layouts/qquicklayoutsplugind.dll",
    "qml/QtQuick/LocalStorage/qmllocalstorageplugind.dll",
    "qml/QtQuick/Dialogs/qtquickdialogsplugind.dll",
    "qml/QtQuick/Dialogs/quickimpl/qtquickdialogs2quickimplplugind.dll",
    "qml/QtQuick/tooling/quicktoolingplugind.dll",
    "qml/QtQuick/Pdf/pdfquickplugind.dll",
    "qml/QtQuick/Window/quickwindowplugind.dll",
    "qml/QtQuick/Templates/qtquicktemplates2plugind.dll",
    "qml/QtQuick/Effects/effectsplugind.dll",
    "qml/QtQml/WorkerScript/workerscriptplugind.dll",
    "qml/QtQml/qmlmetaplugind.dll",
    "qml/QtQml/Models/modelsplugind.dll",
    "qml/QtQml/Base/qmlplugind.dll",
    "qml/QtQml/XmlListModel/qmlxmllistmodelplugind.dll",
    "qml/QtWebEngine/ControlsDelegates/qtwebenginequickdelegatesplugind.dll",
    "qml/QtMultimedia/quickmultimediaplugind.dll",
};

// Must stay below obsoleteQt6DebugDlls, because namespace-scope objects in one file are
// initialized in order of definition; placed above, this line would read that list before it is
// built. The marker is the first name qt6PdbFiles produces, from
// "qml/QtCore/qtqmlcoreplugind.dll", so it appears only once, at the front.
const QStringList obsoleteQt6PdbFiles =
    withMarker(QStringLiteral("qml/QtCore/qtqmlcoreplugin.pdb"), qt6PdbFiles(obsoleteQt6DebugDlls));

// Written out by name; no table composes these.
const QStringList obsoleteFfmpegDlls {
    "avcodec-57.dll", "avdevice-57.dll",  "avfilter-6.dll",    "avformat-57.dll", "avutil-55.dll",
    "libx264-148.dll", "postproc-54.dll", "swresample-2.dll", "swscale-4.dll",
};

// Each plugin's release and debug symbol files, written out by name.
const QStringList obsoleteWebPdbFiles {
    "qml/QtWebChannel/webchannelplugind.pdb",
    "qml/QtWebEngine/ControlsDelegates/qtwebenginequickdelegatesplugind.pdb",
    "qml/QtWebEngine/qtwebenginequickplugin.pdb",
    "qml/QtWebEngine/qtwebenginequickplugind.pdb",
    "qml/QtWebSockets/qmlwebsocketsplugin.pdb",
    "qml/QtWebSockets/qmlwebsocketsplugind.pdb",
    "qml/QtWebView/qtwebviewquickplugin.pdb",
    "qml/QtWebView/qtwebviewquickplugind.pdb",
};

// The debug DLL of every Qt 5 QML plugin, add-ons included. The marker is the name the first table
// entry "QtQml/qmlplugin" produces, so it is not repeated.
const QStringList obsoleteQt5DebugDlls =
    withMarker(QStringLiteral("qml/QtQml/qmlplugind.dll"), qt5QmlPluginFiles(QStringLiteral("d.dll")));

// The marker is one of the effect files qt6QmlFiles composes; it is moved to the front and its
// later copy is dropped.
const QStringList obsoleteQt6QmlFiles =
    withMarker(QStringLiteral("qml/Qt5Compat/GraphicalEffects/ThresholdMask.qml"), qt6QmlFiles());

// "Qt5Core.dll" is also the first module qt5Files writes, so the order is kept and only repeats
// such as the Flat qmldir collapse.
const QStringList obsoleteQt5Files = withMarker(QStringLiteral("Qt5Core.dll"), qt5Files());

// Folder names relative to the install root, as in the oldest layout.
const QStringList obsoleteQt5Dirs {
    "QtQuick", "scenegraph", "QtWebChannel", "audio",       "bearer",    "mediaservice",    "platforminputcontexts",
    "playlistformats", "position", "qmltooling", "Qt",      "QtGraphicalEffects", "QtMultimedia", "QtQml",
    "QtQuick", "QtQuick.2", "QtWebEngine", "styles",        "virtualkeyboard", "translations",
};

// The marker comes first, then the named DLLs and plugins, then the release plugin DLLs under
// "qml/". The operator+ joins the two lists before withMarker removes repeats.
const QStringList obsoleteQt5Dlls = withMarker(
    QStringLiteral("Qt5NetworkAuth.dll"),
    QStringList {"Qt5PrintSupport.dll", "Qt5QuickTest.dll", "Qt5QuickWidgets.dll", "Qt5Test.dll",
                 "Qt5WebEngineWidgets.dll", "Qt5WebView.dll", "Qt5WinExtras.dll",
                 "printsupport/windowsprintersupport.dll", "Qt/labs/calendar/qtlabscalendarplugin.dll",
                 "QtTest/qmltestplugin.dll", "QtWinExtras/qml_winextras.dll"}
        + qt5QmlReleasePluginFiles());

// The marker is not among the names qt5QmlFiles composes, so it is an extra entry placed in front
// of them.
const QStringList obsoleteQt5QmlFiles = withMarker(QStringLiteral("qml/QtMultimedia/Video.qml"), qt5QmlFiles());

// Folders from both layouts: bare names sit at the install root and "qml/"-prefixed ones lie below
// the import folder. They are written out, not composed.
const QStringList obsoleteDirs {
    "Qt",
    "QtGraphicalEffects",
    "QtMultimedia",
    "QtQml",
    "QtQuick.2",
    "QtTest",
    "QtWinExtras",
    "audio",
    "bearer",
    "mediaservice",
    "playlistformats",
    "position",
    "printsupport",
    "qml/Qt/WebSockets",
    "qml/Qt/labs/calendar",
    "qml/Qt/labs/location",
    "qml/Qt/labs/platform",
    "qml/Qt/labs/settings",
    "qml/Qt/labs/sharedimage",
    "qml/Qt/labs/wavefrontmesh",
    "qml/Qt/test",
    "qml/Qt3D",
    "qml/QtBluetooth",
    "qml/QtGamepad",
    "qml/QtGraphicalEffects",
    "qml/QtNfc",
    "qml/QtQml/Models.2",
    "qml/QtQml/RemoteObjects",
    "qml/QtQml/WorkerScript.2",
    "qml/QtQuick.2",
    "qml/QtQuick/Controls.2",
    "qml/QtQuick/Controls/Private",
    "qml/QtQuick/Controls/Styles",
    "qml/QtQuick/Dialogs/Private",
    "qml/QtQuick/Dialogs/images",
    "qml/QtQuick/Dialogs/qml",
    "qml/QtQuick/Extras",
    "qml/QtQuick/Particles.2",
    "qml/QtQuick/PrivateWidgets",
    "qml/QtQuick/Scene3D",
    "qml/QtQuick/Templates.2",
    "qml/QtQuick/Window.2",
    "qml/QtQuick/XmlListModel",
    "qml/QtRemoteObjects",
    "qml/QtScxml",
    "qml/QtSensors",
    "qml/QtTest",
    "qml/QtWebEngine/Controls1Delegates",
    "qml/QtWebEngine/Controls2Delegates",
    "qml/QtWinExtras",
    "qmltooling",
    "scenegraph",
    "styles",
};
