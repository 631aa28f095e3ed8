import QtQuick

// The clip's level drawn over its waveform: the gain line with its fade
// ramps, or, once the clip has envelope points, the envelope line.
Canvas {
    id: canvas
    property var clipItem
    readonly property var c: clipItem
    readonly property int pointCount: c ? c.envelopePoints.length : 0
    readonly property real fadeInPx: c ? c.fadeInPx : 0
    readonly property real fadeOutPx: c ? c.fadeOutPx : 0
    readonly property real gainY: c ? c.gainY : 0
    readonly property var points: c ? c.liveEnvelope : []
    antialiasing: true
    renderStrategy: Canvas.Cooperative

    onPointCountChanged: requestPaint()
    onFadeInPxChanged: requestPaint()
    onFadeOutPxChanged: requestPaint()
    onGainYChanged: requestPaint()
    onPointsChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onVisibleChanged: if (visible) requestPaint()

    // Indexed loops: this repaints with every zoom step of a shaped clip, and
    // the script engine of this Qt release can crash collecting garbage
    // inside for-of loops.
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (!c || width <= 0 || height <= 0)
            return
        const w = width, h = height
        const top = c.clipHeaderHeight, H = c.waveHeight, L = c.mapLengthSec
        const line = []
        if (points.length === 0) {
            line.push([fadeInPx, gainY], [w - fadeOutPx, gainY])
            ctx.beginPath()
            ctx.moveTo(0, h)
            for (let i = 0; i < line.length; ++i) ctx.lineTo(line[i][0], line[i][1])
            ctx.lineTo(w, h)
        } else {
            const py = (g) => top + H * (1 - g / 2)
            const px = (t) => L > 0 ? t / L * w : 0
            line.push([0, py(points[0].y)])
            for (let i = 0; i < points.length; ++i) line.push([px(points[i].x), py(points[i].y)])
            line.push([w, py(points[points.length - 1].y)])
            ctx.beginPath()
            ctx.moveTo(0, h)
            for (let i = 0; i < line.length; ++i) ctx.lineTo(line[i][0], line[i][1])
            ctx.lineTo(w, h)
        }
        ctx.closePath()
        ctx.fillStyle = Qt.rgba(0, 0, 0, 0.4)
        ctx.fill()
        ctx.beginPath()
        if (points.length === 0) {
            ctx.moveTo(0, h)
            for (let i = 0; i < line.length; ++i) ctx.lineTo(line[i][0], line[i][1])
            ctx.lineTo(w, h)
        } else {
            ctx.moveTo(line[0][0], line[0][1])
            for (let i = 1; i < line.length; ++i) ctx.lineTo(line[i][0], line[i][1])
        }
        ctx.lineWidth = 1.5
        ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.9)
        ctx.stroke()
    }
}
