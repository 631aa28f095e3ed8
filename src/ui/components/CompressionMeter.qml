import QtQuick

// Needle meter of 0 to 20 dB of gain reduction over a 120° arc.
Rectangle {
    id: meter
    // Gain reduction in dB (sign ignored); the needle stops at 20.
    property real reduction: 0
    color: "#1a1c20"
    radius: 6
    border.color: "#444"
    onReductionChanged: canvas.requestPaint()
    function repaint() { canvas.requestPaint() }

    Canvas {
        id: canvas
        objectName: "compressionCanvas"
        anchors.fill: parent
        anchors.margins: 8
        onWidthChanged: requestPaint()
        // A canvas made in a hidden window paints nothing until asked again
        // once it can draw and its window shows.
        readonly property bool shown: Window.window ? Window.window.visible : false
        onShownChanged: requestPaint()
        onAvailableChanged: if (available) requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            const w = width, h = height
            ctx.reset()
            const bg = ctx.createLinearGradient(0, 0, 0, h)
            bg.addColorStop(0, "#2a2520"); bg.addColorStop(0.6, "#1a1815"); bg.addColorStop(1, "#0f0d0b")
            ctx.fillStyle = bg
            ctx.fillRect(0, 0, w, h)
            const px = w / 2, py = 0.88 * h, r = 0.72 * Math.min(w, h)
            function pt(d, rad) {
                const a = (150 - d / 20 * 120) * Math.PI / 180
                return [px + Math.cos(a) * rad, py - Math.sin(a) * rad]
            }
            ctx.textAlign = "center"
            ctx.textBaseline = "middle"
            for (const d of [0, 4, 8, 12, 16, 20]) {
                const a = pt(d, 0.88 * r), b = pt(d, 0.97 * r)
                ctx.strokeStyle = "#ccc"; ctx.lineWidth = d === 0 ? 2 : 1.5
                ctx.beginPath(); ctx.moveTo(a[0], a[1]); ctx.lineTo(b[0], b[1]); ctx.stroke()
                const t = pt(d, 0.78 * r)
                ctx.fillStyle = "#bbb"
                ctx.font = (d === 0 ? "bold " : "") + "12px " + FixedFontFamily
                ctx.fillText(String(d), t[0], t[1])
            }
            for (const d of [2, 6, 10, 14, 18]) {
                const a = pt(d, 0.91 * r), b = pt(d, 0.97 * r)
                ctx.strokeStyle = "#777"; ctx.lineWidth = 1
                ctx.beginPath(); ctx.moveTo(a[0], a[1]); ctx.lineTo(b[0], b[1]); ctx.stroke()
            }
            ctx.fillStyle = "#888"
            ctx.font = "10px sans-serif"
            ctx.fillText("dB", px, py - 0.38 * r)
            ctx.fillText("COMPRESSION", px, py - 0.38 * r + 14)
            const g = Math.min(Math.max(Math.abs(meter.reduction), 0), 20)
            const n = pt(g, 0.87 * r)
            ctx.save()
            ctx.shadowColor = Qt.rgba(0, 0, 0, 0.5); ctx.shadowBlur = 6; ctx.shadowOffsetY = 2
            ctx.strokeStyle = "#f0f0f0"; ctx.lineWidth = 2
            ctx.beginPath(); ctx.moveTo(px, py); ctx.lineTo(n[0], n[1]); ctx.stroke()
            ctx.restore()
            ctx.beginPath(); ctx.arc(px, py, 5, 0, 2 * Math.PI)
            ctx.fillStyle = "#666"; ctx.fill()
            ctx.strokeStyle = "#888"; ctx.lineWidth = 1; ctx.stroke()
        }
    }
}
