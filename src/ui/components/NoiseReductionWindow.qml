import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvServices

// Noise reduction in two modes: the master real-time denoiser, and the
// spectral reduction of one clip from a captured noise profile. The mode
// survives closing.
MasterFxWindow {
    id: win
    property int mode: 0
    property string status: ""
    property color statusColor: "#888"
    readonly property var fx: AudioEngine.deNoiser
    readonly property bool fxOn: fx ? fx.enabled : false
    readonly property bool hasProfile: TrackModel.hasNoiseProfile

    title: qsTr("Noise Reduction")
    width: 480
    minimumWidth: 460
    height: mode === 0 ? 590 : 680
    margins: 18
    closeBar: false

    function capture() {
        const ok = TrackModel.noiseProfileCapture(trackBox.currentIndex, clipBox.value - 1, fromBox.value, toBox.value)
        status = ok ? qsTr("Perfil capturado.") : qsTr("Error al capturar.")
        statusColor = ok ? "#2ecc71" : "#e74c3c"
        return ok
    }
    function applyReduction() {
        const ok = UndoManager.noiseReduce(trackBox.currentIndex, clipBox.value - 1, redKnob.value, sensKnob.value)
        status = ok ? qsTr("Efecto aplicado correctamente.") : qsTr("Error al aplicar.")
        return ok
    }

    component ModeTab: Rectangle {
        property string text
        property bool selected
        property color selFill
        property color selBorder
        signal clicked()
        implicitWidth: t.implicitWidth + 24
        implicitHeight: 26
        radius: 4
        color: selected ? selFill : "#333"
        border.color: selected ? selBorder : "#444"
        Text { id: t; anchors.centerIn: parent; text: parent.text; font.pixelSize: 11; font.bold: parent.selected; color: parent.selected ? "white" : "#aaa" }
        MouseArea { anchors.fill: parent; onClicked: parent.clicked() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        RowLayout {
            spacing: 8
            Text { text: "Noise Reduction"; color: "white"; font.pixelSize: 15; font.bold: true }
            ModeTab { objectName: "nrTabRealtime"; text: qsTr("Tiempo Real"); selected: win.mode === 0; selFill: "#2980b9"; selBorder: "#3498db"; onClicked: win.mode = 0 }
            ModeTab { objectName: "nrTabAdvanced"; text: qsTr("Avanzado"); selected: win.mode === 1; selFill: "#16a085"; selBorder: "#1abc9c"; onClicked: win.mode = 1 }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "nrSwitch"
                visible: win.mode === 0
                implicitWidth: 44; implicitHeight: 24; radius: 4
                color: win.fxOn ? "#2980b9" : "#333"
                border.color: win.fxOn ? "#3498db" : "#444"
                Text { anchors.centerIn: parent; text: win.fxOn ? "on" : "off"; color: win.fxOn ? "white" : "#888"; font.pixelSize: 10; font.bold: true }
                MouseArea { anchors.fill: parent; onClicked: if (win.fx) win.fx.setEnabled(!win.fx.enabled) }
            }
            Button { text: "✕"; flat: true; implicitWidth: 26; implicitHeight: 26; onClicked: win.close() }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: "#3c4146" }

        ColumnLayout {
            visible: win.mode === 0
            Layout.fillWidth: true
            spacing: 16
            SpectralDisplay {
                Layout.fillWidth: true
                implicitHeight: 180
                active: win.fxOn && win.visible && win.mode === 0
                source: win.fx
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: win.fx ? Math.round(win.fx.reduction * 100) + " %" : "—"
                color: "#666"; font.pixelSize: 9
            }
            BigMetalKnob {
                objectName: "nrReduction"
                Layout.alignment: Qt.AlignHCenter
                size: 120
                activeColor: "#3498db"
                value: win.fx ? win.fx.reduction : 1
                onMoved: (v) => {
                    if (win.fx) win.fx.setReduction(v)
                    value = Qt.binding(() => win.fx ? win.fx.reduction : 1)
                }
            }
            Text { objectName: "nrReductionCaption"; Layout.alignment: Qt.AlignHCenter; text: qsTr("Reducción"); color: "#aaa"; font.pixelSize: 12 }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Smoothing: valores altos = más suave. Bajos = más agresivo.")
                color: "#777"; font.pixelSize: 11
            }
        }

        ColumnLayout {
            visible: win.mode === 1
            Layout.fillWidth: true
            spacing: 10
            Item {
                Layout.fillWidth: true
                implicitHeight: 130
                SpectralDisplay {
                    anchors.fill: parent
                    active: win.hasProfile && win.mode === 1
                    noiseMags: TrackModel.noiseProfileMagnitudes
                }
                Text {
                    anchors.centerIn: parent
                    visible: !win.hasProfile
                    text: qsTr("Sin perfil capturado"); color: "#555"; font.pixelSize: 12
                }
            }
            Text { text: qsTr("Paso 1: Capturar perfil de ruido"); color: "#1abc9c"; font.pixelSize: 12; font.bold: true }
            RowLayout {
                Label { text: qsTr("Pista:") }
                ComboBox {
                    id: trackBox
                    objectName: "nrTrack"
                    model: { const out = []; for (let i = 0; i < TrackModel.count; ++i) out.push(qsTr("Pista %1").arg(i + 1)); return out }
                }
                Label { text: qsTr("Clip:") }
                SpinBox { id: clipBox; objectName: "nrClip"; from: 1; to: 99; value: 1; editable: false; implicitWidth: 110 }
            }
            RowLayout {
                Label { text: qsTr("Rango (s):") }
                SpinBox { id: fromBox; objectName: "nrFrom"; from: 0; to: 999; value: 0; editable: true; implicitWidth: 88 }
                Label { text: "-" }
                SpinBox { id: toBox; objectName: "nrTo"; from: 0; to: 999; value: 0; editable: true; implicitWidth: 88 }
                Button { objectName: "nrCapture"; text: qsTr("Capturar"); onClicked: win.capture() }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: "#3c4146" }
            Text { text: qsTr("Paso 2: Parámetros y Aplicación"); color: win.hasProfile ? "#1abc9c" : "#444"; font.pixelSize: 12; font.bold: true }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 30
                enabled: win.hasProfile
                opacity: win.hasProfile ? 1 : 0.3
                Column {
                    BigMetalKnob { id: redKnob; objectName: "nrAdvReduction"; size: 90; from: 0; to: 40; value: 12; activeColor: "#1abc9c" }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("Reducción"); color: "#aaa"; font.pixelSize: 11 }
                }
                Column {
                    BigMetalKnob { id: sensKnob; objectName: "nrAdvSensitivity"; size: 90; from: 0; to: 24; value: 6; activeColor: "#f39c12" }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("Sensibilidad"); color: "#aaa"; font.pixelSize: 11 }
                }
            }
            Button {
                objectName: "nrApply"
                Layout.fillWidth: true
                enabled: win.hasProfile
                text: qsTr("Aplicar Noise Reduction")
                onClicked: win.applyReduction()
            }
        }

        Text {
            objectName: "nrStatus"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: win.status; color: win.statusColor; font.pixelSize: 11
        }
        Item { Layout.fillHeight: true }
        Button { objectName: "nrClose"; Layout.alignment: Qt.AlignHCenter; implicitWidth: 120; text: qsTr("Cerrar"); onClicked: win.close() }
    }
}
