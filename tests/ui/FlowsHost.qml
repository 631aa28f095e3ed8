import QtQuick
import QtQuick.Controls
import Qt.labs.settings 1.0
import "qrc:/src/ui/components"

// Stands in for the main window where it does not host the flows yet: the
// root properties and settings the flows and the preferences read and write.
ApplicationWindow {
    id: host
    width: 1000
    height: 700
    visible: true
    readonly property color accent: "#e74c3c"
    readonly property color textPri: "#ecf0f1"
    readonly property color textSec: "#95a5a6"
    readonly property color divider: "#3c4146"
    readonly property string cmdModifier: "Ctrl"
    property bool _quitAfterSave: false
    property bool _forceQuit: false
    property bool showLibrary: false
    property int selectedTrack: -1
    property real timelineScrollX: 0

    property bool rippleEdit: false
    property bool dynamicNormEnabled: false
    property real dynamicNormTargetLufs: -16.0
    property int prefSampleRate: 48000
    property int prefBitDepth: 24
    property string prefProjectsDir: ""
    property bool returnPlayheadOnStop: false
    Settings {
        category: "app"
        property alias rippleEdit: host.rippleEdit
        property alias dynamicNormEnabled: host.dynamicNormEnabled
        property alias dynamicNormTargetLufs: host.dynamicNormTargetLufs
        property alias prefSampleRate: host.prefSampleRate
        property alias prefBitDepth: host.prefBitDepth
        property alias prefProjectsDir: host.prefProjectsDir
        property alias returnPlayheadOnStop: host.returnPlayheadOnStop
    }

    property var libraryView: QtObject {
        property int refreshes: 0
        function refreshPodcasts() { ++refreshes }
    }
    property alias flows: hostFlows
    MainFlows { id: hostFlows; appRoot: host }
    onClosing: (close) => hostFlows.handleClosing(close)
    Component.onCompleted: hostFlows.offerRecoveryAtStart()
}
