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
    // The room its place leaves it: the lines share one row, and a refusal
    // too long for what the others leave is cut short rather than pushed
    // over whatever lies beside the badge.
    property real maxWidth: 1e9
    visible: showing
    width: Math.min(lines.implicitWidth + 32, maxWidth)
    height: lines.implicitHeight + 8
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

    Row {
        id: lines
        anchors.centerIn: parent
        spacing: 12

        Text {
            id: runningText
            objectName: "jobBusyText"
            visible: badge.running
            text: JobRunner.progress >= 0
                  ? qsTr("%1 %2 %").arg(JobRunner.label).arg(Math.round(JobRunner.progress * 100))
                  : JobRunner.label
            color: "#ecf0f1"
            font.pixelSize: 13
        }
        Text {
            id: waitingText
            objectName: "jobWaitingText"
            visible: badge.next !== ""
            text: qsTr("Después: «%1»").arg(badge.next)
            color: "#bdc3c7"
            font.pixelSize: 12
        }
        Text {
            objectName: "jobRefusalText"
            visible: badge.refusal !== ""
            width: Math.max(0, Math.min(implicitWidth, badge.maxWidth - 32
                                        - (runningText.visible ? runningText.implicitWidth + lines.spacing : 0)
                                        - (waitingText.visible ? waitingText.implicitWidth + lines.spacing : 0)))
            elide: Text.ElideRight
            text: badge.refusal
            color: "#f39c12"
            font.pixelSize: 12
        }
    }
}
