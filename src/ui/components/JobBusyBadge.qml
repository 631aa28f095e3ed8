import QtQuick
import MorvServices

// While a long operation works on the document the window goes on drawing;
// this says which one and how far it got, and why an edit was refused
// meanwhile.
Rectangle {
    id: badge
    objectName: "jobBusyBadge"
    property string refusal: ""
    readonly property bool showing: JobRunner.busy || refusal !== ""
    visible: showing
    width: label.implicitWidth + 32
    height: label.implicitHeight + 16
    radius: height / 2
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

    Text {
        id: label
        objectName: "jobBusyText"
        anchors.centerIn: parent
        text: badge.refusal !== "" ? badge.refusal
            : JobRunner.progress >= 0 ? qsTr("%1: %2 %").arg(JobRunner.label).arg(Math.round(JobRunner.progress * 100))
            : JobRunner.label
        color: "#ecf0f1"
        font.pixelSize: 13
    }
}
