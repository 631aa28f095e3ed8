import QtQuick

// Spectrum curves over a logarithmic axis from 20 Hz to 22050 Hz. Element i
// of a list is bin 4·i of a 2048-point spectrum at 48 kHz.
Item {
    id: disp
    property var inputMags: []
    property var noiseMags: []
    property var outputMags: []
    property bool active: true
    // An effect publishing inputMagnitudes, outputMagnitudes and
    // noiseMagnitudes. They are read on each repaint tick here, on the
    // interface's thread, and never through their change signal: the signal
    // would come from the output thread, and a binding evaluated there would
    // make it wait on the interface.
    property var source: null

    implicitHeight: 160

    function poll() {
        if (!source)
            return
        inputMags = source.inputMagnitudes || []
        outputMags = source.outputMagnitudes || []
        noiseMags = source.noiseMagnitudes || []
    }
    onSourceChanged: poll()

    Timer {
        interval: 50
        repeat: true
        running: disp.visible && disp.active
        onTriggered: { disp.poll(); canvas.requestPaint() }
    }
    onActiveChanged: canvas.requestPaint()

    Rectangle { anchors.fill: parent; color: "#15171a"; radius: 4; border.color: "#333" }

    Canvas {
        id: canvas
        objectName: "spectrumCanvas"
        anchors.fill: parent
        anchors.margins: 2
        readonly property real logSpan: Math.log(22050 / 20)
        function xFor(f) { return width * Math.log(f / 20) / logSpan }
        onWidthChanged: requestPaint()
        // A canvas made in a hidden window paints nothing until asked again
        // once it can draw and its window shows.
        readonly property bool shown: Window.window ? Window.window.visible : false
        onShownChanged: requestPaint()
        onAvailableChanged: if (available) requestPaint()
        onHeightChanged: requestPaint()

        function drawCurve(ctx, mags, stroke, fill) {
            if (!mags || mags.length < 2)
                return
            ctx.beginPath()
            let started = false, lastX = 0
            for (let i = 0; i < mags.length; ++i) {
                const f = 4 * i * 48000 / 2048
                if (f < 20)
                    continue
                if (f > 22050)
                    break
                const db = 20 * Math.log10(Math.max(Number(mags[i]) || 0, 1e-6))
                const y = Math.max(0, Math.min(height, height * (db / -80)))
                const x = xFor(f)
                if (!started) {
                    if (fill) { ctx.moveTo(x, height); ctx.lineTo(x, y) } else ctx.moveTo(x, y)
                    started = true
                } else {
                    ctx.lineTo(x, y)
                }
                lastX = x
            }
            if (!started)
                return
            if (fill) {
                ctx.lineTo(lastX, height)
                ctx.closePath()
                ctx.fillStyle = fill
                ctx.fill()
            }
            ctx.strokeStyle = stroke
            ctx.lineWidth = 1.5
            ctx.stroke()
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = "#2a2d32"
            ctx.lineWidth = 1
            for (let k = 1; k < 5; ++k) {
                const y = height * k / 5
                ctx.beginPath(); ctx.moveTo(0, y); ctx.lineTo(width, y); ctx.stroke()
            }
            const marks = [[50, ""], [100, "100"], [200, ""], [500, "500"], [1000, "1k"], [2000, ""],
                           [5000, "5k"], [10000, "10k"], [20000, "20k"]]
            ctx.font = "9px sans-serif"
            ctx.fillStyle = "#666"
            for (const m of marks) {
                const x = xFor(m[0])
                ctx.setLineDash([2, 3])
                ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, height); ctx.stroke()
                ctx.setLineDash([])
                if (m[1] !== "")
                    ctx.fillText(m[1], Math.min(x + 2, width - 18), height - 3)
            }
            if (!disp.active)
                return
            drawCurve(ctx, disp.noiseMags, "#555555", null)
            drawCurve(ctx, disp.inputMags, "#2ecc71", Qt.rgba(0.18, 0.8, 0.44, 0x22 / 255))
            drawCurve(ctx, disp.outputMags, "#e67e22", null)
        }
    }
}
