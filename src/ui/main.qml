import QtQuick
import QtQuick.Controls
import Qt.labs.settings 1.0

ApplicationWindow {
    id: root
    width: 1368
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    visible: true
    color: "#1a1d21"

    // Theme colours shared by every view.
    readonly property color accent: "#e74c3c"
    readonly property color panelBg: "#2a2d31"
    readonly property color panelBg2: "#34383d"
    readonly property color textPri: "#ecf0f1"
    readonly property color textSec: "#95a5a6"
    readonly property color divider: "#3c4146"
    readonly property color btnBorder: "#1f2226"
    readonly property string cmdModifier: Qt.platform.os === "osx" ? "Cmd" : "Ctrl"

    // Persistent interface settings ("app/<name>" in the default store).
    property bool rippleEdit: false
    property bool dynamicNormEnabled: false
    property real dynamicNormTargetLufs: -16.0
    property int prefSampleRate: 48000
    property int prefBitDepth: 24
    property string prefProjectsDir: ""
    property string lastExportPath: ""
    property bool showLibraryOnStart: true
    property bool returnPlayheadOnStop: false
    property bool autoTranscribeOnShow: false

    Settings {
        id: appSettings
        category: "app"
        property alias rippleEdit: root.rippleEdit
        property alias dynamicNormEnabled: root.dynamicNormEnabled
        property alias dynamicNormTargetLufs: root.dynamicNormTargetLufs
        property alias prefSampleRate: root.prefSampleRate
        property alias prefBitDepth: root.prefBitDepth
        property alias prefProjectsDir: root.prefProjectsDir
        property alias lastExportPath: root.lastExportPath
        property alias showLibraryOnStart: root.showLibraryOnStart
        property alias returnPlayheadOnStop: root.returnPlayheadOnStop
        property alias autoTranscribeOnShow: root.autoTranscribeOnShow
    }

    // Shell state.
    property bool showLibrary: showLibraryOnStart
    property bool isManuscriptVisible: false

    readonly property bool projectDirty: typeof ProjectIO !== "undefined" && ProjectIO ? ProjectIO.isDirty : false
    readonly property string projectDisplayName: typeof ProjectIO !== "undefined" && ProjectIO
                                                 ? ProjectIO.currentDisplayName : qsTr("(sin guardar)")

    title: showLibrary ? qsTr("Morv Editor — Biblioteca")
                       : (projectDirty ? "● " : "") + projectDisplayName + " — Morv Editor"

    palette.window: "#1a1d21"
    palette.windowText: "#ecf0f1"
    palette.base: "#2a2d31"
    palette.text: "#ecf0f1"
    palette.button: "#34383d"
    palette.buttonText: "#ecf0f1"
    palette.highlight: "#e74c3c"
    palette.highlightedText: "#ffffff"
    palette.midlight: "#3c4146"
    palette.mid: "#1f2226"
    palette.dark: "#111418"
    palette.toolTipBase: "#1a1d21"
    palette.toolTipText: "#ecf0f1"
}
