import QtQuick

// The information bar of a clip: its length, the gain badge (gain once
// touched, else the peak; wheel and double-click edit it) and the mute badge.
Item {
    id: bar
    property var clipItem
    readonly property var c: clipItem
    readonly property var math: c.math
    readonly property string badgeText: math.badgeText(c._liveGain, c.peakDb)
    property alias gainBadge: gainBadge
    property alias muteBadge: muteBadge
    property alias gainLabel: gainLabel
    property alias commitTimer: commitTimer
    width: row.width
    height: 14

    function commit() {
        commitTimer.stop()
        UndoManager.setClipGain(c.trackIndex, c.index, c._liveGain)
    }

    Row {
        id: row
        spacing: 3
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: bar.c.clipLenSec.toFixed(2) + "s"
            font.pixelSize: 9
            font.bold: true
            color: "white"
            style: Text.Outline
            styleColor: Qt.rgba(0, 0, 0, 0.6)
        }
        Text {
            visible: gainBadge.visible
            anchors.verticalCenter: parent.verticalCenter
            text: "·"
            font.pixelSize: 9
            color: "white"
        }
        Rectangle {
            id: gainBadge
            visible: bar.c.width > 100
            height: 14
            width: badgeLabel.implicitWidth + 8
            radius: 3
            color: badgeMouse.containsMouse ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0, 0, 0, 0.35)
            Text {
                id: badgeLabel
                anchors.centerIn: parent
                text: bar.badgeText
                font.pixelSize: 9
                font.bold: true
                color: bar.math.badgeColor(bar.c._liveGain, bar.c.peakDb)
            }
            MouseArea {
                id: badgeMouse
                anchors.fill: parent
                hoverEnabled: true
                onWheel: (wheel) => {
                    bar.c._liveGain = bar.math.wheelGain(bar.c._liveGain, wheel.angleDelta.y > 0,
                                                         (wheel.modifiers & Qt.ShiftModifier) !== 0)
                    commitTimer.restart()
                    gainLabel.visible = true
                    labelTimer.restart()
                    wheel.accepted = true
                }
                onDoubleClicked: {
                    bar.c._liveGain = 1.0
                    bar.commit()
                }
            }
        }
        Rectangle {
            id: muteBadge
            visible: bar.c.width > 130
            width: 14
            height: 14
            radius: 3
            color: bar.c._liveMuted ? Qt.rgba(0.9, 0.2, 0.2, 0.85) : Qt.rgba(0, 0, 0, 0.35)
            Text {
                anchors.centerIn: parent
                text: "M"
                font.pixelSize: 9
                font.bold: true
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    bar.c._liveMuted = !bar.c._liveMuted
                    TrackModel.setClipMuted(bar.c.trackIndex, bar.c.index, bar.c._liveMuted)
                }
            }
        }
    }

    Rectangle {
        id: gainLabel
        visible: false
        y: bar.height + 3
        width: gainText.implicitWidth + 10
        height: 16
        radius: 3
        color: Qt.rgba(0, 0, 0, 0.7)
        Text {
            id: gainText
            anchors.centerIn: parent
            text: bar.math.gainLabel(bar.c._liveGain)
            font.pixelSize: 10
            color: "white"
        }
    }

    Timer { id: commitTimer; interval: 500; onTriggered: bar.commit() }
    Timer { id: labelTimer; interval: 1200; onTriggered: gainLabel.visible = false }
}
