import QtQuick
import MorvServices

// While a long operation works on the document the window goes on drawing;
// this says which one and how far it got, what waits for it (a save asked for
// meanwhile), and why an edit was refused meanwhile. A job nobody asked for
// (the backup) is not shown, and the open has its own display in the middle
// of the window.
Rectangle {
    id: badge
    objectName: "jobBusyBadge"
    property string refusal: ""
    readonly property bool running: JobRunner.busy && JobRunner.shown && !ProjectIO.opening
    readonly property string next: JobRunner.waiting
    readonly property bool showing: running || next !== "" || refusal !== ""
    visible: showing
    width: lines.implicitWidth + 32
    height: lines.implicitHeight + 16
    radius: Math.min(height / 2, 16)
    color: "#34383d"
    border.color: refusal !== "" ? "#f39c12" : "#3498db"
    border.width: 1

    Connections {
        target: JobRunner
        function onRefused(message) { badge.refuse(message) }
    }
    Connections {
        target: UndoManager
        function onEditRefused(message) { badge.refuse(message) }
    }
    function refuse(message) {
        refusal = message
        refusalTimer.restart()
    }
    Timer {
        id: refusalTimer
        interval: 4000
        onTriggered: badge.refusal = ""
    }

    Column {
        id: lines
        anchors.centerIn: parent
        spacing: 2

        Text {
            objectName: "jobBusyText"
            visible: badge.running
            text: JobRunner.progress >= 0
                  ? qsTr("%1 %2 %").arg(JobRunner.label).arg(Math.round(JobRunner.progress * 100))
                  : JobRunner.label
            color: "#ecf0f1"
            font.pixelSize: 13
        }
        Text {
            objectName: "jobWaitingText"
            visible: badge.next !== ""
            text: qsTr("Después: «%1»").arg(badge.next)
            color: "#bdc3c7"
            font.pixelSize: 12
        }
        Text {
            objectName: "jobRefusalText"
            visible: badge.refusal !== ""
            text: badge.refusal
            color: "#f39c12"
            font.pixelSize: 12
        }
    }
}
