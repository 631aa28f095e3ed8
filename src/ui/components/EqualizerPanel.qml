pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts

// Four-band equaliser: its response curve and the four gain/cut-off knobs.
// The curve comes from the effect's own section design, so it shows exactly
// what the sound goes through.
Item {
    id: panel
    FxControl { id: fxCtl }
    property var fx: null
    property bool showHeader: true

    readonly property bool _fxOn: fx ? fx.enabled : false
    readonly property var frequencies: {
        const out = []
        for (let i = 0; i < 150; ++i)
            out.push(20 * Math.pow(1000, i / 149))
        return out
    }
    // dB at each of `frequencies`, clipped to ±15.
    property var curveDb: []
    function refreshCurve() {
        if (!fx || typeof fx.responseDb !== "function") {
            curveDb = frequencies.map(() => 0)
        } else {
            const r = fx.responseDb(frequencies, 48000)
            curveDb = r.map((d) => Math.max(-15, Math.min(15, d)))
        }
        curve.requestPaint()
    }
    onFxChanged: refreshCurve()
    Component.onCompleted: refreshCurve()
    Connections {
        target: panel.fx
        function onChanged() { panel.refreshCurve() }
    }

    implicitWidth: 460
    implicitHeight: col.implicitHeight

    ColumnLayout {
        id: col
        anchors.fill: parent
        spacing: 10

        RowLayout {
            visible: panel.showHeader
            spacing: 10
            Text {
                text: qsTr("Ecualizador")
                color: "#ecf0f1"
                font.pixelSize: 14; font.bold: true
            }
            Item { Layout.fillWidth: true }
            OnOffButton {
                objectName: "eqOnOff"
                on: panel._fxOn
                onClicked: if (panel.fx) panel.fx.setEnabled(!panel.fx.enabled)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 180
            color: "#15171a"
            radius: 4
            border.color: "#333"

            Canvas {
                id: curve
                objectName: "eqCurve"
                anchors.fill: parent
                anchors.margins: 4
                onWidthChanged: requestPaint()
                // A canvas made in a hidden window paints nothing until asked again
                // once it can draw and its window shows.
                readonly property bool shown: Window.window ? Window.window.visible : false
                onShownChanged: requestPaint()
                onAvailableChanged: if (available) requestPaint()
                onHeightChanged: requestPaint()
                function xFor(f) { return width * Math.log(f / 20) / Math.log(1000) }
                function yFor(db) { return height / 2 - db / 15 * (height / 2) }
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 1
                    for (let db = -12; db <= 12; db += 3) {
                        ctx.strokeStyle = db === 0 ? "#555" : "#2a2d32"
                        ctx.beginPath(); ctx.moveTo(0, yFor(db)); ctx.lineTo(width, yFor(db)); ctx.stroke()
                    }
                    const marks = [[100, "100"], [200, "200"], [500, "500"], [1000, "1k"], [2000, "2k"],
                                   [5000, "5k"], [10000, "10k"], [20000, "20k"]]
                    ctx.font = "9px sans-serif"
                    ctx.fillStyle = "#666"
                    for (const m of marks) {
                        const x = xFor(m[0])
                        ctx.strokeStyle = "#2a2d32"
                        ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, height); ctx.stroke()
                        ctx.fillText(m[1], Math.min(x + 2, width - 18), height - 3)
                    }
                    const pts = panel.curveDb
                    if (pts.length < 2)
                        return
                    const on = panel._fxOn
                    ctx.beginPath()
                    ctx.moveTo(xFor(panel.frequencies[0]), height)
                    for (let i = 0; i < pts.length; ++i)
                        ctx.lineTo(xFor(panel.frequencies[i]), yFor(pts[i]))
                    ctx.lineTo(xFor(panel.frequencies[pts.length - 1]), height)
                    ctx.closePath()
                    if (on) {
                        const g = ctx.createLinearGradient(0, 0, 0, height)
                        g.addColorStop(0, Qt.rgba(0.204, 0.596, 0.859, 0.40))
                        g.addColorStop(1, Qt.rgba(0.204, 0.596, 0.859, 0.05))
                        ctx.fillStyle = g
                        ctx.fill()
                    }
                    ctx.beginPath()
                    for (let i = 0; i < pts.length; ++i) {
                        const x = xFor(panel.frequencies[i]), y = yFor(pts[i])
                        if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y)
                    }
                    ctx.strokeStyle = on ? "#3498db" : "#777"
                    ctx.lineWidth = 2
                    ctx.stroke()
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 22
            Repeater {
                model: [
                    { prop: "hpfFreq", label: "HPF", from: 0, to: 500, unit: " Hz", decimals: 0, color: "#e67e22" },
                    { prop: "lowGainDb", label: "LOW", from: -12, to: 12, unit: " dB", decimals: 1, color: "#3498db" },
                    { prop: "midGainDb", label: "MID", from: -12, to: 12, unit: " dB", decimals: 1, color: "#2ecc71" },
                    { prop: "highGainDb", label: "HIGH", from: -12, to: 12, unit: " dB", decimals: 1, color: "#f1c40f" }
                ]
                delegate: Column {
                    id: cell
                    required property var modelData
                    readonly property var current: panel.fx ? panel.fx[modelData.prop] : undefined
                    spacing: 4
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: fxCtl.formatValue(k.dragging ? k._internalValue : cell.current,
                                                    cell.modelData.decimals, cell.modelData.unit)
                        color: "#aaa"
                        font.family: FixedFontFamily
                        font.pixelSize: 9
                    }
                    MetalKnob {
                        id: k
                        objectName: "eqKnob_" + cell.modelData.prop
                        size: 60
                        from: cell.modelData.from
                        to: cell.modelData.to
                        defaultValue: 0
                        value: typeof cell.current === "number" ? cell.current : 0
                        label: cell.modelData.label
                        dotColor: cell.modelData.color
                        onMoved: (v) => fxCtl.enableThenSet(panel.fx, cell.modelData.prop, v)
                    }
                }
            }
        }
    }
}
