import QtQuick
import QtQuick.Controls
import MorvIcons 1.0
import "TransportMath.js" as TransportMath
import MorvServices

// Steps through the playback speeds on each click; a double click goes back
// to normal speed. The text follows the engine's rate, not the index, so a
// rate set elsewhere shows as it is.
Rectangle {
    id: selector

    property int speedIndex: TransportMath.normalSpeedIndex
    readonly property real rate: typeof AudioEngine !== "undefined" && AudioEngine ? AudioEngine.playbackRate : 1.0
    readonly property string rateText: TransportMath.rateText(rate)
    readonly property bool hovered: mouseArea.containsMouse

    implicitWidth: 64
    implicitHeight: 28
    radius: 4
    color: hovered ? Qt.rgba(1, 1, 1, 0.06) : "#111418"
    border.width: 1
    border.color: Theme.divider

    function step() {
        speedIndex = TransportMath.nextSpeedIndex(speedIndex)
        AudioEngine.setPlaybackRate(TransportMath.speeds[speedIndex])
    }

    function reset() {
        speedIndex = TransportMath.normalSpeedIndex
        AudioEngine.setPlaybackRate(1.0)
    }

    Text {
        anchors.centerIn: parent
        text: selector.rateText
        font.family: Theme.monoFont
        font.pixelSize: 12
        font.bold: true
        color: Math.abs(selector.rate - 1.0) > 1e-4 ? Theme.accent
                                                    : Theme.textPri
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: selector.step()
        onDoubleClicked: selector.reset()
    }

    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: qsTr("Velocidad: click para cambiar, doble-click para 1x")
}
