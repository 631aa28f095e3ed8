import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The AI denoiser: its switch, the state of its model, and (once the model
// is ready) its reduction knob.
ColumnLayout {
    id: panel
    property var fx: null
    readonly property bool fxOn: fx ? fx.enabled : false
    readonly property bool ready: fx ? fx.isReady : false
    readonly property real progress: fx ? fx.downloadProgress : 0
    spacing: 12

    RowLayout {
        Text { text: "Deep Denoise"; color: "white"; font.pixelSize: 14; font.bold: true }
        Item { Layout.fillWidth: true }
        OnOffButton {
            objectName: "deepOnOff"
            on: panel.fxOn
            fillOn: Qt.rgba(0.5, 0.1, 0.8, 0.3); borderOn: "#8e44ad"; textOn: "#8e44ad"
            onClicked: if (panel.fx) panel.fx.setEnabled(!panel.fx.enabled)
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: Math.max(48, status.implicitHeight + 16)
        radius: 4
        color: panel.ready ? "#1a2030" : "#241e10"
        border.color: panel.ready ? "#2a3850" : "#5a3e10"
        RowLayout {
            anchors.fill: parent
            anchors.margins: 8
            Text {
                id: status
                objectName: "deepStatus"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                font.pixelSize: 10
                color: panel.ready ? "#5dade2" : "#d4a017"
                text: panel.ready ? qsTr("✓ Modelo IA cargado y listo.")
                    : (panel.progress > 0 && panel.progress < 1)
                      ? qsTr("Descargando modelo: %1%").arg(Math.round(panel.progress * 100))
                      : qsTr("⚠ Faltan los pesos del modelo (~20MB).")
            }
            Rectangle {
                objectName: "deepDownload"
                visible: !panel.ready && panel.progress === 0
                implicitWidth: dl.implicitWidth + 16; implicitHeight: 24
                radius: 3
                color: dlMouse.pressed ? "#7a5a00" : "#5a4200"
                border.color: "#d4a017"
                Text { id: dl; anchors.centerIn: parent; text: qsTr("Descargar"); color: "#f0c040"; font.bold: true; font.pixelSize: 10 }
                MouseArea { id: dlMouse; anchors.fill: parent; onClicked: if (panel.fx) panel.fx.retryDownload() }
            }
        }
    }
    Text {
        visible: panel.ready
        Layout.alignment: Qt.AlignHCenter
        text: (panel.fx ? panel.fx.reductionDb : 40).toFixed(1) + " dB"
        color: "#8e44ad"; font.pixelSize: 12; font.bold: true
    }
    BigMetalKnob {
        visible: panel.ready
        Layout.alignment: Qt.AlignHCenter
        size: 110
        from: 0; to: 100
        activeColor: "#8e44ad"
        value: panel.fx ? panel.fx.reductionDb : 40
        onMoved: (v) => { if (panel.fx) panel.fx.setReductionDb(v) }
    }
    Text {
        visible: panel.ready
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Reducción (dB)"); color: "#aaa"; font.pixelSize: 12
    }
}
