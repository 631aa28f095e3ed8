pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Settings of silence truncation; the host turns the request into edits.
Item {
    id: panel
    FxControl { id: fxCtl }
    property real thresholdDb: -30
    property real minSilenceMs: 500
    property real maxSilenceMs: 500
    signal applyRequested(real threshold, real minSil, real maxSil)

    implicitWidth: 428
    implicitHeight: col.implicitHeight

    ColumnLayout {
        id: col
        anchors.fill: parent
        spacing: 10

        Text { text: qsTr("Truncar silencio"); color: "#ecf0f1"; font.pixelSize: 14; font.bold: true }
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: qsTr("⚠  Elimina silencios del clip. Configura y pulsa Procesar.")
                color: "#d4a017"; font.pixelSize: 10; wrapMode: Text.WordWrap
            }
            Button {
                objectName: "truncateApply"
                text: qsTr("Procesar")
                onClicked: panel.applyRequested(panel.thresholdDb, panel.minSilenceMs, panel.maxSilenceMs)
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 26
            Repeater {
                model: [
                    { prop: "thresholdDb", label: "UMBRAL", from: -80, to: 0, unit: " dB", color: "#e67e22" },
                    { prop: "minSilenceMs", label: "MÍN. SIL.", from: 100, to: 5000, unit: " ms", color: "#3498db" },
                    { prop: "maxSilenceMs", label: "MÁX. SIL.", from: 0, to: 2000, unit: " ms", color: "#2ecc71" }
                ]
                delegate: Column {
                    id: cell
                    required property var modelData
                    spacing: 4
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: fxCtl.formatValue(k.dragging ? k._internalValue : panel[cell.modelData.prop], 0, cell.modelData.unit)
                        color: "#aaa"; font.family: FixedFontFamily; font.pixelSize: 9
                    }
                    MetalKnob {
                        id: k
                        objectName: "truncKnob_" + cell.modelData.prop
                        size: 52
                        from: cell.modelData.from; to: cell.modelData.to
                        value: panel[cell.modelData.prop]
                        label: cell.modelData.label
                        dotColor: cell.modelData.color
                        onMoved: (v) => panel[cell.modelData.prop] = v
                    }
                }
            }
        }
    }
}
