import QtQuick
import QtQuick.Controls
import MorvIcons

// A flat 32 x 32 button showing one glyph of the icon font, with a tool tip.
Button {
    id: control
    property string glyph: ""
    property string tip: ""
    flat: true
    implicitWidth: 32
    implicitHeight: 32
    contentItem: Text {
        text: control.glyph
        font.family: Icons.fontFamily
        font.pixelSize: 20
        color: "#ecf0f1"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 4
        color: control.down ? "#2b2f33" : "#3d4248"
        visible: control.hovered || control.down
    }
    ToolTip.visible: hovered && tip !== ""
    ToolTip.delay: 600
    ToolTip.text: tip
}
