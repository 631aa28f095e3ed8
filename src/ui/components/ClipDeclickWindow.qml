import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "WindowPlacement.js" as Placement
import MorvServices

// Repairing clicks in a range of one track.
Window {
    id: win
    objectName: "clipDeclickWindow"
    property bool _placed: false
    property var area
    property int track: -1
    property real rangeStart: 0
    property real rangeEnd: 0
    property alias sensitivityBox: sensitivity
    property alias thresholdBox: threshold

    function openFor(t, s, e) {
        track = t
        rangeStart = s
        rangeEnd = e
        Placement.placeOnce(win, false)
        show()
        raise()
    }
    // The track whose repair runs as a job, until its count arrives.
    property int pendingTrack: -1
    function report(n) {
        const r = area ? area.appRoot : null
        if (r && r.flows && r.flows.showInfo)
            r.flows.showInfo(qsTr("De-Clicker completado: se repararon %1 clics en el rango seleccionado.").arg(n))
    }
    function apply() {
        const sens = [0.2, 0.5, 0.8][sensitivity.currentIndex]
        const n = TrackModel.deClickSelection(track, rangeStart, rangeEnd, threshold.value, sens)
        close()
        if (n < 0)
            pendingTrack = track
        else
            report(n)
        return n
    }
    Connections {
        target: TrackModel
        function onDeClickDone(index, count) {
            if (index !== win.pendingTrack)
                return
            win.pendingTrack = -1
            win.report(count)
        }
    }

    title: qsTr("Eliminar clics (De-Clicker)")
    width: 380
    height: 290
    minimumWidth: 380
    maximumWidth: 380
    minimumHeight: 290
    maximumHeight: 290
    color: "#1e222b"
    palette.window: "#1e222b"
    palette.windowText: "#ecf0f1"
    palette.text: "#ecf0f1"
    palette.base: "#2a2d32"
    palette.button: "#34383d"
    palette.buttonText: "#ecf0f1"
    palette.highlight: "#e74c3c"
    palette.highlightedText: "#ffffff"
    palette.toolTipBase: "#1a1d21"
    palette.toolTipText: "#ecf0f1"
    palette.disabled.windowText: "#6c7479"
    palette.disabled.text: "#6c7479"
    palette.disabled.buttonText: "#6c7479"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        Label { text: qsTr("De-Clicker Heurístico"); font.bold: true; font.pixelSize: 15; color: "#ecf0f1" }
        Label {
            text: qsTr("Reconstruye picos y chasquidos usando interpolación spline cúbica de Hermite.")
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            color: "#95a5a6"
        }
        RowLayout {
            Label { text: qsTr("Sensibilidad:"); color: "#ecf0f1" }
            ComboBox { id: sensitivity; model: [qsTr("Baja"), qsTr("Media"), qsTr("Alta")]; currentIndex: 1 }
        }
        RowLayout {
            Label { text: qsTr("Umbral (dB):"); color: "#ecf0f1" }
            SpinBox { id: threshold; from: -60; to: -10; value: -30; editable: true }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                id: applyButton
                text: qsTr("Aplicar De-Clicker")
                contentItem: Text { text: applyButton.text; color: "white"; font.bold: true; horizontalAlignment: Text.AlignHCenter }
                background: Rectangle {
                    radius: 4
                    color: applyButton.pressed ? "#1e7e34" : applyButton.hovered ? "#218838" : "#28a745"
                }
                onClicked: win.apply()
            }
            Button { text: qsTr("Cerrar"); onClicked: win.close() }
        }
    }
}
