import QtQuick
import MorvServices
import MorvIcons 1.0

// The one playhead over the ruler and every lane, with the handle that drags it.
// Its x is set by the view so that its centre stands at the playhead's time.
Item {
    id: playhead
    required property EditorState appRoot
    // The item the pointer positions are measured in (the timeline view).
    required property Item frame
    property color lineColor: Theme.accent
    readonly property real snapPx: 15
    readonly property alias handleArea: handleArea
    readonly property real viewX: appRoot ? appRoot.secToViewX(AudioEngine.currentTime) : 0

    width: 16

    // Seconds for a pointer x in the frame's coordinates, kept on the
    // timeline and snapped to a clip edge nearby.
    function secondsAtFrameX(frameX) {
        const app = appRoot
        let s = app.viewXToSec(frameX - app.clipAreaLeftPx)
        s = Math.max(0, Math.min(app.timelineDisplayDuration, s))
        return TrackModel.findNearestClipEdge(s, snapPx * app.secPerPixel)
    }

    // Line and handle in one smoothed layer, so they move together between pixels.
    Item {
        anchors.fill: parent
        layer.enabled: true
        layer.smooth: true

        Rectangle {
            x: (playhead.width - width) / 2
            width: 2
            height: parent.height
            color: playhead.lineColor
            opacity: 0.9
        }

        Canvas {
            id: handle
            x: 0
            y: 11
            width: 16
            height: 16
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                // A pentagon: a rounded square body with a downward tip.
                const r = 3, w = 14, body = 9, tip = 5, ox = 1, oy = 1
                ctx.beginPath()
                ctx.moveTo(ox + r, oy)
                ctx.lineTo(ox + w - r, oy)
                ctx.arcTo(ox + w, oy, ox + w, oy + r, r)
                ctx.lineTo(ox + w, oy + body)
                ctx.lineTo(ox + w / 2, oy + body + tip)
                ctx.lineTo(ox, oy + body)
                ctx.lineTo(ox, oy + r)
                ctx.arcTo(ox, oy, ox + r, oy, r)
                ctx.closePath()
                ctx.fillStyle = "#ffffff"
                ctx.fill()
                ctx.lineWidth = 1.2
                ctx.strokeStyle = "#25282c"
                ctx.stroke()
            }
        }
    }

    MouseArea {
        id: handleArea
        x: handle.x - 5
        y: handle.y - 5
        width: handle.width + 10
        height: handle.height + 10
        cursorShape: Qt.SizeHorCursor
        preventStealing: true
        onPressed: playhead.appRoot.isUserInteracting = true
        onPositionChanged: (mouse) => {
            if (!pressed)
                return
            const p = mapToItem(playhead.frame, mouse.x, mouse.y)
            AudioEngine.seekTime(playhead.secondsAtFrameX(p.x))
        }
        onReleased: playhead.appRoot.isUserInteracting = false
        onCanceled: playhead.appRoot.isUserInteracting = false
    }
}
