import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The export panel while an export runs and after it ended: the output file,
// the stage, the bar, the time taken and the error, if any.
Item {
    id: progress
    property var panel

    readonly property color stageColor: panel.exportError ? "#e74c3c"
                                       : panel.exportDone ? "#2ecc71" : panel.textPri
    readonly property color barColor: panel.exportError ? "#e74c3c"
                                     : panel.exportDone ? "#27ae60" : panel.accent
    readonly property string timeText: qsTr("Tiempo: %1:%2")
                                       .arg(Math.floor(panel.elapsedSeconds / 60))
                                       .arg(String(panel.elapsedSeconds % 60).padStart(2, "0"))

    readonly property alias pathLabel: pathLabel
    readonly property alias stageLabel: stageLabel
    readonly property alias percentLabel: percentLabel
    readonly property alias barFill: barFill
    readonly property alias timeLabel: timeLabel
    readonly property alias errorLabel: errorLabel
    readonly property alias closeButton: closeButton

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Label {
            text: qsTr("Exportar episodio")
            color: progress.panel.textPri
            font.pixelSize: 16
            font.bold: true
        }
        Label {
            text: qsTr("Archivo de salida:")
            color: progress.panel.textSec
            font.pixelSize: 12
        }
        Label {
            id: pathLabel
            objectName: "exportPathLabel"
            Layout.fillWidth: true
            text: progress.panel.exportFilePath
            font.family: "monospace"
            font.pixelSize: 12
            color: progress.panel.textPri
            elide: Text.ElideMiddle
        }
        Label {
            objectName: "exportSummaryLabel"
            text: progress.panel.formats[progress.panel.formatIndex].label + " • "
                  + progress.panel.selectedSampleRate + " Hz"
            color: progress.panel.textSec
            font.pixelSize: 12
        }
        Label {
            id: stageLabel
            objectName: "exportStageLabel"
            Layout.topMargin: 8
            text: progress.panel.exportStage
            color: progress.stageColor
            font.pixelSize: 13
            font.bold: true
        }
        Rectangle {
            objectName: "exportBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 24
            radius: 4
            color: progress.panel.panelBg2
            clip: true
            Rectangle {
                id: barFill
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: parent.width * Math.max(0, Math.min(100, progress.panel.exportProgressValue)) / 100
                radius: 4
                color: progress.barColor
                Behavior on width { NumberAnimation { duration: 150 } }
            }
            Label {
                id: percentLabel
                anchors.centerIn: parent
                text: progress.panel.exportProgressValue + " %"
                color: "#ffffff"
                font.pixelSize: 12
                font.bold: true
            }
        }
        Label {
            id: timeLabel
            objectName: "exportTimeLabel"
            text: progress.timeText
            color: progress.panel.textSec
            font.pixelSize: 12
        }
        Label {
            id: errorLabel
            objectName: "exportErrorLabel"
            Layout.fillWidth: true
            visible: progress.panel.exportErrorMsg !== ""
            text: progress.panel.exportErrorMsg
            color: "#e74c3c"
            font.pixelSize: 12
            wrapMode: Text.Wrap
            // ffmpeg's whole output can be long; the first lines tell.
            maximumLineCount: 12
            elide: Text.ElideRight
        }
        Item { Layout.fillHeight: true }
        Button {
            id: closeButton
            objectName: "exportCloseButton"
            Layout.alignment: Qt.AlignRight
            visible: progress.panel.exportDone
            text: qsTr("Cerrar")
            font.pixelSize: 12
            onClicked: progress.panel.close()
        }
    }
}
