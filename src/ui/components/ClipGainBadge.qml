import QtQuick
import MorvServices

// The information bar of a clip: its length, the gain badge (gain once
// touched, else the peak; wheel and double-click edit it) and the mute badge.
Item {
    id: bar
    property var clipItem
    readonly property var c: clipItem
    readonly property var math: c.math
    readonly property string badgeText: math.badgeText(c.liveGain, c.peakDb)
    // Null while the clip is too narrow for them, or the wheel is still.
    // Read untyped: the loaded row names its badge.
    readonly property var _gainRow: gainBadgeLoader.item
    readonly property var gainBadge: _gainRow ? _gainRow.badge : null
    readonly property var muteBadge: muteBadgeLoader.item
    readonly property var gainLabel: gainLabelLoader.item
    property bool labelShown: false
    property alias commitTimer: commitTimer
    width: row.width
    height: 14

    function showLabel() {
        labelShown = true
        labelTimer.restart()
    }
    function commit() {
        commitTimer.stop()
        UndoManager.setClipGain(c.trackIndex, c.index, c.liveGain)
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
        // The gain and mute badges only on clips wide enough to show them,
        // the label only while the wheel turns: a zoomed-out lane's
        // hundreds of bars are one line of text each.
        Loader {
            id: gainBadgeLoader
            onLoaded: item.owner = bar
            anchors.verticalCenter: parent.verticalCenter
            active: bar.c.width > 100
            visible: active
            sourceComponent: gainBadgeComponent
        }
        Loader {
            id: muteBadgeLoader
            onLoaded: item.owner = bar
            anchors.verticalCenter: parent.verticalCenter
            active: bar.c.width > 130
            visible: active
            sourceComponent: muteBadgeComponent
        }
    }

    Component {
        id: gainBadgeComponent
        Row {
            id: gainRow
            // The bar, given by the loader once made.
            property var owner: null
            readonly property var b: owner
            spacing: 3
            readonly property alias badge: gainBadge
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "·"
                font.pixelSize: 9
                color: "white"
            }
            Rectangle {
                id: gainBadge
                height: 14
                width: badgeLabel.implicitWidth + 8
                radius: 3
                color: badgeMouse.containsMouse ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0, 0, 0, 0.35)
                Text {
                    id: badgeLabel
                    anchors.centerIn: parent
                    text: gainRow.b ? gainRow.b.badgeText : ""
                    font.pixelSize: 9
                    font.bold: true
                    color: gainRow.b ? gainRow.b.math.badgeColor(gainRow.b.c.liveGain, gainRow.b.c.peakDb) : "white"
                }
                MouseArea {
                    id: badgeMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onWheel: (wheel) => {
                        const b = gainRow.b
                        b.c.liveGain = b.math.wheelGain(b.c.liveGain, wheel.angleDelta.y > 0,
                                                         (wheel.modifiers & Qt.ShiftModifier) !== 0)
                        b.commitTimer.restart()
                        b.showLabel()
                        wheel.accepted = true
                    }
                    onDoubleClicked: {
                        gainRow.b.c.liveGain = 1.0
                        gainRow.b.commit()
                    }
                }
            }
        }
    }
    Component {
        id: muteBadgeComponent
        Rectangle {
            id: muteBadge
            property var owner: null
            readonly property var c: owner ? owner.c : null
            width: 14
            height: 14
            radius: 3
            color: muteBadge.c && muteBadge.c.liveMuted ? Qt.rgba(0.9, 0.2, 0.2, 0.85) : Qt.rgba(0, 0, 0, 0.35)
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
                    const c = muteBadge.c
                    c.liveMuted = !c.liveMuted
                    TrackModel.setClipMuted(c.trackIndex, c.index, c.liveMuted)
                }
            }
        }
    }

    Loader {
        id: gainLabelLoader
        onLoaded: item.owner = bar
        y: bar.height + 3
        active: bar.labelShown
        sourceComponent: Rectangle {
            id: label
            property var owner: null
            width: gainText.implicitWidth + 10
            height: 16
            radius: 3
            color: Qt.rgba(0, 0, 0, 0.7)
            Text {
                id: gainText
                anchors.centerIn: parent
                text: label.owner ? label.owner.math.gainLabel(label.owner.c.liveGain) : ""
                font.pixelSize: 10
                color: "white"
            }
        }
    }

    Timer { id: commitTimer; interval: 500; onTriggered: bar.commit() }
    Timer { id: labelTimer; interval: 1200; onTriggered: bar.labelShown = false }
}
