pragma ComponentBehavior: Bound
import QtQuick
import MorvComponents 1.0
import MorvServices

// The parts of a clip rectangle that show only at some widths, while its
// level is shaped or hovered, or while it is dragged. A clip makes each the
// first time it needs it (ClipItem._makeParts), so the hundreds of narrow
// clips of a zoomed-out lane carry none of them. Each part reads its clip
// through `clipItem`.
QtObject {
    // Title and "···" menu button, in the header.
    readonly property Component title: Component {
        Item {
            id: titleBar
            property var clipItem
            readonly property var ci: clipItem
            readonly property alias menuButton: menuButton
            // The header's band at the top of the rectangle.
            width: ci.width
            height: ci.clipHeaderHeight

            Text {
                id: title
                visible: titleBar.ci.width > 35
                readonly property real menuX: menuButton.visible ? menuButton.x : titleBar.ci.width
                x: Math.min(titleBar.ci.visibleLeft + 6, Math.max(6, menuX - implicitWidth - 6))
                width: Math.max(0, Math.min(implicitWidth, menuX - 4 - x))
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                font.pixelSize: 10
                font.bold: true
                color: "white"
                style: Text.Outline
                styleColor: Qt.rgba(0, 0, 0, 0.6)
                text: (titleBar.ci.trackLane && titleBar.ci.trackLane.trackName ? titleBar.ci.trackLane.trackName : qsTranslate("ClipItem", "Audio"))
                      + " #" + (titleBar.ci.index + 1)
            }

            Text {
                id: menuButton
                visible: titleBar.ci.width > 40
                x: titleBar.ci.math.clamp(titleBar.ci.visibleRight - width - 6, 6, titleBar.ci.width - width - 6)
                anchors.verticalCenter: parent.verticalCenter
                text: "···"
                font.pixelSize: 12
                font.bold: true
                color: menuMouse.containsMouse ? "white" : Qt.rgba(1, 1, 1, 0.7)
                MouseArea {
                    id: menuMouse
                    anchors.fill: parent
                    anchors.margins: -4
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onPressed: {
                        const ci = titleBar.ci
                        ci.appRoot.selectClip(ci.trackIndex, ci.index, false)
                        ci.area.openClipMenu(ci.index)
                    }
                }
            }
        }
    }

    // The gain line with its fades, or the envelope line, over the waveform.
    readonly property Component levels: Component {
        ClipLevelsItem {
            readonly property var ci: clipItem
            anchors.fill: parent
            z: 1
            visible: ci.width > 0 && ci.height > 0 && (ci.isGainModified || ci.waveHovered || ci.gainHandleActive)
        }
    }

    // Envelope points: drag to move, Alt+click (or Ctrl+Shift+click) to remove.
    readonly property Component envelopeNodes: Component {
        Item {
            id: nodes
            property var clipItem
            readonly property var ci: clipItem
            anchors.fill: parent
            z: 5
            Repeater {
                model: nodes.ci.envelopePoints.length
                delegate: MouseArea {
                    id: node
                    required property int index
                    readonly property var ci: nodes.ci
                    readonly property var point: ci.liveEnvelope[index] || { x: 0, y: 1 }
                    width: 14
                    height: 14
                    x: (ci.mapLengthSec > 0 ? point.x / ci.mapLengthSec * ci.width : 0) - width / 2
                    y: ci.clipHeaderHeight + ci.waveHeight * (1 - point.y / 2) - height / 2
                    hoverEnabled: true
                    property real startX: 0
                    property real startY: 0
                    property real startT: 0
                    property real startG: 0
                    property bool moving: false
                    onPressed: (mouse) => {
                        const m = mouse.modifiers
                        moving = false
                        if ((m & Qt.AltModifier) || ((m & Qt.ControlModifier) && (m & Qt.ShiftModifier))) {
                            UndoManager.removeEnvelopeNode(ci.trackIndex, ci.index, index)
                            return
                        }
                        const p = mapToItem(ci, mouse.x, mouse.y)
                        startX = p.x
                        startY = p.y
                        startT = ci.envelopePoints[index].x
                        startG = ci.envelopePoints[index].y
                        moving = true
                    }
                    onPositionChanged: (mouse) => {
                        if (!moving || !pressed)
                            return
                        const p = mapToItem(ci, mouse.x, mouse.y)
                        const L = ci.mapLengthSec
                        ci.dragNodeSec = ci.math.clamp(startT + (p.x - startX) * L / Math.max(1, ci.width), 0, L)
                        ci.dragNodeGain = ci.math.clamp(startG - (p.y - startY) / Math.max(0.5, ci.waveHeight / 2), 0, 2)
                        ci.dragNodeIndex = index
                    }
                    onReleased: {
                        if (!moving)
                            return
                        moving = false
                        const wasDragged = ci.dragNodeIndex === index
                        const t = ci.dragNodeSec
                        const g = ci.dragNodeGain
                        ci.dragNodeIndex = -1
                        if (wasDragged && (Math.abs(t - startT) > 1e-4 || Math.abs(g - startG) > 1e-4))
                            UndoManager.setEnvelopeNode(ci.trackIndex, ci.index, index, t, g)
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        radius: 5
                        color: node.containsMouse || node.pressed ? "white" : Qt.rgba(0.2, 0.6, 1.0, 0.9)
                        border.color: "black"
                        border.width: 1
                    }
                }
            }
        }
    }

    // Length, gain badge and mute badge at the top of the wave zone.
    readonly property Component infoBar: Component {
        ClipGainBadge {
            z: 6
            y: clipItem.clipHeaderHeight + 3
            x: Math.min(clipItem.visibleLeft + 3, Math.max(3, clipItem.width - width - 3))
            visible: clipItem.width > 60 && !clipItem.isRecordingClip
        }
    }

    // The cover of a muted clip.
    readonly property Component muteCover: Component {
        Rectangle {
            id: cover
            property var clipItem
            anchors.fill: parent
            visible: clipItem.liveMuted
            color: Qt.rgba(0, 0, 0, 0.4)
            radius: 3
            z: 3
            Text {
                anchors.centerIn: parent
                visible: cover.clipItem.width > 80
                text: "MUTED"
                font.bold: true
                font.pixelSize: 11
                color: "white"
            }
        }
    }

    // The copy that follows the pointer in the drag layer.
    readonly property Component ghost: Component {
        ClipDragGhost {}
    }
}
