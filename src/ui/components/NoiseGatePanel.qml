import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Noise gate: its state bar and the threshold dial.
Item {
    id: panel
    FxControl { id: fxCtl }
    property var fx: null
    signal closeRequested()

    readonly property bool _fxOn: fx ? fx.enabled : false
    // Polled: the gate's reduction moves on the audio thread without a signal.
    property real _gr: 0
    function _readGr() { _gr = fx ? fx.gainReduction : 0 }
    Timer {
        interval: 50; repeat: true
        running: panel.visible && panel.fx !== null
        onTriggered: panel._readGr()
    }
    onFxChanged: _readGr()

    implicitWidth: 268
    implicitHeight: col.implicitHeight

    ColumnLayout {
        id: col
        anchors.fill: parent
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text { text: qsTr("Puerta de Ruido"); color: "#ecf0f1"; font.pixelSize: 14; font.bold: true }
            Item { Layout.fillWidth: true }
            OnOffButton {
                objectName: "gateOnOff"
                on: panel._fxOn
                borderOn: "#e67e22"; textOn: "#f39c12"; fillOn: Qt.rgba(0.9, 0.49, 0.13, 0.3)
                onClicked: if (panel.fx) panel.fx.setEnabled(!panel.fx.enabled)
            }
            Button {
                objectName: "gateCloseX"
                text: "✕"
                flat: true
                implicitWidth: 26; implicitHeight: 26
                onClicked: panel.closeRequested()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 18
            radius: 3
            color: "#111"
            border.color: "#333"
            Rectangle {
                height: parent.height
                width: parent.width * Math.min(1, Math.abs(panel._gr) / 40)
                radius: 3
                color: "#e67e22"
            }
            Text {
                anchors.centerIn: parent
                objectName: "gateState"
                text: panel._gr < -0.1 ? qsTr("CERRADO") : qsTr("ABIERTO")
                color: "white"
                font.pixelSize: 10; font.bold: true
            }
        }

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: panel.fx ? panel.fx.thresholdDb.toFixed(1) + " dB" : "—"
            color: "#e67e22"
            font.pixelSize: 13; font.bold: true
        }
        BigMetalKnob {
            id: dial
            objectName: "gateDial"
            Layout.alignment: Qt.AlignHCenter
            size: 110
            from: -80; to: 0
            activeColor: "#e67e22"
            value: panel.fx ? panel.fx.thresholdDb : -40
            onMoved: (v) => {
                fxCtl.enableThenSet(panel.fx, "thresholdDb", v)
                value = Qt.binding(() => panel.fx ? panel.fx.thresholdDb : -40)
            }
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "THRESHOLD"
            color: "#888"; font.pixelSize: 10; font.bold: true
        }

        Item { Layout.fillHeight: true }

        Button {
            objectName: "gateClose"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Cerrar")
            onClicked: panel.closeRequested()
        }
    }
}
