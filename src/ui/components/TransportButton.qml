import QtQuick
import QtQuick.Controls
import MorvIcons 1.0

// A flat 32 × 32 glyph button of the transport bar. `available` stands in for
// `enabled`: a disabled Item gets no hover, and the record button has to
// explain on hover why it cannot be used.
Item {
    id: button

    property string glyph
    property string toolTipText
    property bool available: true
    property color glyphColor: Theme.textPri
    property color disabledColor: Theme.textSec
    // The state fill (playing, recording) lies under the hover tint.
    property alias base: base
    readonly property bool hovered: mouseArea.containsMouse

    signal clicked()

    implicitWidth: 32
    implicitHeight: 32

    Rectangle {
        id: base
        anchors.fill: parent
        radius: 4
        color: "transparent"
        border.width: 0
    }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Qt.rgba(1, 1, 1, 0.08)
        visible: button.hovered
    }

    Text {
        anchors.centerIn: parent
        text: button.glyph
        font.family: Icons.fontFamily
        font.pixelSize: 24
        font.weight: Font.Thin
        opacity: 0.85
        color: button.available ? button.glyphColor : button.disabledColor
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.available ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (button.available) button.clicked()
    }

    ToolTip.visible: hovered && toolTipText.length > 0
    ToolTip.text: toolTipText
}
