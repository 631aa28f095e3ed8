import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "chapters" tab of the side panel: the episode's chapters in order.
Item {
    id: editor
    property var appRoot: null
    property int artworkRow: -1

    function open() { if (appRoot) appRoot.openRightTab("chapters") }
    function close() { if (appRoot) appRoot.closeRightTab("chapters") }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6
        Label {
            text: qsTr("Capítulos")
            font.pixelSize: 13
            font.bold: true
            color: editor.appRoot ? editor.appRoot.accent : "#e74c3c"
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: ChapterModel
            delegate: Label {
                required property int index
                required property var model
                width: ListView.view.width
                text: {
                    const s = Math.max(0, model.startSec || 0)
                    const m = Math.floor(s / 60), sec = Math.floor(s % 60)
                    return m + ":" + (sec < 10 ? "0" : "") + sec + "  " + (model.title || "")
                }
                color: "#ecf0f1"
                font.pixelSize: 12
            }
        }
        Button {
            text: qsTr("Añadir capítulo en cursor")
            enabled: TrackModel.count > 0
            onClicked: UndoManager.addChapterAtSec(AudioEngine.currentTime)
        }
    }
}
