pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Generic effect panel built from a table of knobs and switches.
Item {
    id: panel
    FxControl { id: fxCtl }
    property var fx: null
    property string fxName: ""
    property var knobs: []
    property color accentColor: "#2ecc71"
    property bool showHeader: true
    signal applyRequested()

    // The effect never announces a new gain reduction (it moves on the audio
    // thread), so the bar reads it on each repaint tick.
    property real _gr: 0
    function _readGr() { _gr = (fx && fx.gainReduction !== undefined) ? fx.gainReduction : 0 }
    Timer {
        interval: 50
        repeat: true
        running: panel.visible && panel.fx !== null && panel.fx.gainReduction !== undefined
        onTriggered: panel._readGr()
    }
    onFxChanged: _readGr()

    readonly property bool _fxOn: fx ? fx.enabled : false

    implicitWidth: col.implicitWidth
    implicitHeight: col.implicitHeight

    function _entries(isBool) {
        const out = []
        for (let i = 0; i < knobs.length; ++i)
            if (!!knobs[i].isBool === isBool)
                out.push(knobs[i])
        return out
    }

    ColumnLayout {
        id: col
        anchors.fill: parent
        spacing: 10

        RowLayout {
            visible: panel.showHeader
            spacing: 10
            Rectangle {
                objectName: "onBadge"
                implicitWidth: 48; implicitHeight: 22
                radius: 4
                color: panel._fxOn ? Qt.rgba(panel.accentColor.r, panel.accentColor.g, panel.accentColor.b, 0.22)
                                   : Qt.rgba(1, 1, 1, 0.06)
                border.color: panel._fxOn ? panel.accentColor : "#484e56"
                Text {
                    anchors.centerIn: parent
                    text: panel._fxOn ? "ON" : "OFF"
                    color: panel._fxOn ? panel.accentColor : "#666"
                    font.pixelSize: 10; font.bold: true; font.letterSpacing: 1
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: if (panel.fx) panel.fx.setEnabled(!panel.fx.enabled)
                }
            }
            Text {
                text: panel.fxName
                color: "#e8eaed"
                font.pixelSize: 13; font.bold: true
            }
        }

        Rectangle { visible: panel.showHeader; Layout.fillWidth: true; implicitHeight: 1; color: "#2a2d32" }

        Flow {
            Layout.fillWidth: true
            spacing: 14
            Repeater {
                model: panel._entries(false)
                delegate: Column {
                    id: cell
                    required property var modelData
                    readonly property var entry: modelData
                    readonly property real lo: entry.from !== undefined ? entry.from : 0
                    readonly property real hi: entry.to !== undefined ? entry.to : 1
                    readonly property int decimals: entry.decimals !== undefined ? entry.decimals : 1
                    readonly property var current: panel.fx ? panel.fx[entry.prop] : undefined
                    spacing: 4
                    width: 70
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: fxCtl.formatValue(knob.dragging ? knob._internalValue : cell.current,
                                                    cell.decimals, cell.entry.unit)
                        color: cell.entry.color || "#3498db"
                        font.family: FixedFontFamily
                        font.pixelSize: 9
                    }
                    MetalKnob {
                        id: knob
                        objectName: "knob_" + cell.entry.prop
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 56
                        from: cell.lo
                        to: cell.hi
                        value: typeof cell.current === "number" ? cell.current : cell.lo
                        defaultValue: cell.entry.defaultValue !== undefined ? cell.entry.defaultValue : (cell.lo + cell.hi) / 2
                        dotColor: cell.entry.color || "#3498db"
                        label: cell.entry.label || ""
                        onMoved: (v) => fxCtl.enableThenSet(panel.fx, cell.entry.prop, v)
                    }
                }
            }
        }

        Repeater {
            model: panel._entries(true)
            delegate: Switch {
                required property var modelData
                objectName: "switch_" + modelData.prop
                text: modelData.label || ""
                checked: panel.fx ? !!panel.fx[modelData.prop] : false
                palette.windowText: "#cccccc"
                onToggled: {
                    fxCtl.callSetter(panel.fx, modelData.prop, checked)
                    checked = Qt.binding(() => panel.fx ? !!panel.fx[modelData.prop] : false)
                }
            }
        }

        Item {
            objectName: "grBar"
            visible: panel._gr < -0.1
            Layout.fillWidth: true
            implicitHeight: 16
            Rectangle { anchors.fill: parent; color: "#111"; radius: 3 }
            Rectangle {
                height: parent.height
                width: parent.width * Math.min(1, Math.abs(panel._gr) / 20)
                color: "#e74c3c"
                radius: 3
            }
            Text {
                anchors.centerIn: parent
                text: "GR  " + panel._gr.toFixed(1) + " dB"
                color: "white"
                font.pixelSize: 10
            }
        }

        Item { Layout.fillHeight: true }
    }
}
