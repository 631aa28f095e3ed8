import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "publish" tab of the side panel: the episode open in the editor, to be
// published on the hosting service.
Item {
    id: view
    property var appRoot: null
    property bool editMode: false
    property int prefSampleRate: 48000
    property var activeLocalPodcast: null

    function open() { if (appRoot) appRoot.openRightTab("publish") }
    function close() { if (appRoot) appRoot.closeRightTab("publish") }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6
        Label {
            text: view.editMode ? qsTr("Editar Episodio") : qsTr("Publicar en MorvPod")
            font.pixelSize: 13
            font.bold: true
            color: "#e74c3c"
        }
        Label {
            text: ProjectIO.currentDisplayName
            color: "#ecf0f1"
            font.pixelSize: 12
        }
        Item { Layout.fillHeight: true }
    }
}
