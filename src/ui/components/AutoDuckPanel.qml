pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Auto-duck: which track keys the ducking, which one is ducked, and the four
// envelope knobs. None of these controls switches the effect on.
Item {
    id: panel
    FxControl { id: fxCtl }
    property var fx: null
    property string tip: qsTr("💡 Asigna pistas manualmente o usa Auto-detectar.")
    signal autoRequested()

    readonly property bool _fxOn: fx ? fx.enabled : false

    implicitWidth: 408
    implicitHeight: col.implicitHeight

    ColumnLayout {
        id: col
        anchors.fill: parent
        spacing: 12

        RowLayout {
            spacing: 10
            Rectangle {
                objectName: "duckBadge"
                implicitWidth: 48; implicitHeight: 22; radius: 4
                color: panel._fxOn ? Qt.rgba(0.9, 0.49, 0.13, 0.25) : Qt.rgba(1, 1, 1, 0.06)
                border.color: panel._fxOn ? "#e67e22" : "#484e56"
                Text {
                    anchors.centerIn: parent
                    text: panel._fxOn ? "ON" : "OFF"
                    color: panel._fxOn ? "#e67e22" : "#666"
                    font.pixelSize: 10; font.bold: true; font.letterSpacing: 1
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: if (panel.fx) panel.fx.setEnabled(!panel.fx.enabled)
                }
            }
            Text { text: "Auto Duck"; color: "#e8eaed"; font.pixelSize: 13; font.bold: true }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: panel.tip
                color: "#95a5a6"
                font.pixelSize: 10
                wrapMode: Text.WordWrap
            }
            Button {
                objectName: "duckAuto"
                text: "Auto"
                onClicked: panel.autoRequested()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                Text { text: qsTr("VOZ (Control)"); color: "#ccc"; font.pixelSize: 10; font.bold: true }
                TrackSelector {
                    objectName: "controlSelector"
                    Layout.fillWidth: true
                    trackIndex: panel.fx ? panel.fx.controlTrack : -1
                    onPicked: (i) => fxCtl.callSetter(panel.fx, "controlTrack", i)
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Text { text: qsTr("MÚSICA (Objetivo)"); color: "#ccc"; font.pixelSize: 10; font.bold: true }
                TrackSelector {
                    objectName: "targetSelector"
                    Layout.fillWidth: true
                    trackIndex: panel.fx ? panel.fx.targetTrack : -1
                    onPicked: (i) => fxCtl.callSetter(panel.fx, "targetTrack", i)
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 18
            Repeater {
                model: [
                    { prop: "thresholdDb", label: "UMBRAL", from: -60, to: 0, unit: " dB", color: "#e67e22" },
                    { prop: "duckAmountDb", label: "AMOUNT", from: -40, to: 0, unit: " dB", color: "#f39c12" },
                    { prop: "innerFadeDownMs", label: "FADE ↓", from: 1, to: 500, unit: " ms", color: "#3498db" },
                    { prop: "innerFadeUpMs", label: "FADE ↑", from: 10, to: 3000, unit: " ms", color: "#2ecc71" }
                ]
                delegate: Column {
                    id: cell
                    required property var modelData
                    readonly property var current: panel.fx ? panel.fx[modelData.prop] : undefined
                    spacing: 4
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: fxCtl.formatValue(k.dragging ? k._internalValue : cell.current, 0, cell.modelData.unit)
                        color: "#aaa"; font.family: FixedFontFamily; font.pixelSize: 9
                    }
                    MetalKnob {
                        id: k
                        objectName: "duckKnob_" + cell.modelData.prop
                        size: 52
                        from: cell.modelData.from; to: cell.modelData.to
                        value: typeof cell.current === "number" ? cell.current : cell.modelData.from
                        label: cell.modelData.label
                        dotColor: cell.modelData.color
                        onMoved: (v) => fxCtl.callSetter(panel.fx, cell.modelData.prop, v)
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
