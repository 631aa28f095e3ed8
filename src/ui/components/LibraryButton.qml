import QtQuick
import QtQuick.Controls

// A button in the library's colours; `danger` marks the confirming button of
// a destructive choice.
Button {
    id: control
    property bool danger: false
    font.pixelSize: 13
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.danger ? "#ffffff" : "#ecf0f1"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 90
        implicitHeight: 32
        radius: 4
        visible: !control.flat || control.hovered || control.down
        color: control.danger ? (control.down ? "#a93226" : "#c0392b")
                              : (control.down ? "#2b2f33" : control.hovered ? "#3d4248" : "#34383d")
    }
}
