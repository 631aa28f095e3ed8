import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The podcast library screen over the whole window. This first form lists
// no podcasts yet; it leads to the editor and to a saved crash backup.
Rectangle {
    id: library
    property string projectsDir: ""
    property var currentPodcast: null
    property var podcasts: []

    signal openEpisode(string path)
    signal skipLibrary()
    signal podcastCreated()
    signal recoverSessionRequested()

    function refreshPodcasts() { podcasts = [] }

    color: "#1a1d21"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 520)
        spacing: 14
        Label {
            text: qsTr("Biblioteca de podcasts")
            font.pixelSize: 22
            font.bold: true
            color: "#ecf0f1"
        }
        Label {
            Layout.fillWidth: true
            text: library.projectsDir
            visible: text !== ""
            elide: Text.ElideMiddle
            color: "#95a5a6"
            font.pixelSize: 12
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#3c4146"
        }
        RowLayout {
            spacing: 10
            Button {
                objectName: "skipLibraryButton"
                text: qsTr("Ir al editor")
                onClicked: library.skipLibrary()
            }
            Button {
                objectName: "recoverSessionButton"
                visible: ProjectIO.hasRecoveryProject
                text: qsTr("Recuperar sesión no guardada")
                onClicked: library.recoverSessionRequested()
            }
        }
    }
}
