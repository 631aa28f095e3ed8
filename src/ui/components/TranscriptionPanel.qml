import QtQuick
import QtQuick.Controls

// The transcript pane under the timeline, shown only in builds with
// transcription.
Rectangle {
    id: panel
    property var appRoot
    property int trackIndex: appRoot ? appRoot.selectedTrack : -1
    property bool hasData: false
    property bool transcribing: false
    property real progress: 0
    property var segments: []
    property string searchQuery: ""

    color: appRoot ? appRoot.panelBg : "#2a2d31"
    Label {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 8
        text: qsTr("Manuscrito")
        color: "#ecf0f1"
        font.pixelSize: 12
        font.bold: true
    }
}
