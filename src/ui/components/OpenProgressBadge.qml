import QtQuick
import MorvServices

// While a project opens the window goes on drawing; this says how far the
// opening got.
Rectangle {
    id: badge
    objectName: "openProgressBadge"
    visible: ProjectIO.opening
    width: label.implicitWidth + 32
    height: label.implicitHeight + 16
    radius: height / 2
    color: "#34383d"
    border.color: "#e74c3c"
    border.width: 1

    Text {
        id: label
        anchors.centerIn: parent
        text: ProjectIO.openProgressText
        color: "#ecf0f1"
        font.pixelSize: 13
    }
}
