import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "export" tab of the side panel: where the episode goes and in what
// format.
Item {
    id: view
    property var appRoot: null
    property color panelBg: "#2a2d31"
    property color panelBg2: "#34383d"
    property color textPri: "#ecf0f1"
    property color textSec: "#95a5a6"
    property color divider: "#3c4146"
    property color accent: "#e74c3c"
    property int defaultSampleRate: 48000
    property int defaultBitDepth: 24
    property string lastExportPath: ""
    property var activeLocalPodcast: null

    function open() { if (appRoot) appRoot.openRightTab("export") }
    function close() { if (appRoot) appRoot.closeRightTab("export") }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6
        Label { text: qsTr("Exportar episodio"); font.pixelSize: 13; font.bold: true; color: view.accent }
        Label { text: qsTr("Frecuencia de muestreo: %1 Hz").arg(view.defaultSampleRate); color: view.textPri; font.pixelSize: 12 }
        Label { text: qsTr("Profundidad WAV: %1 bits").arg(view.defaultBitDepth); color: view.textPri; font.pixelSize: 12 }
        Label {
            Layout.fillWidth: true
            text: view.lastExportPath
            visible: text !== ""
            elide: Text.ElideMiddle
            color: view.textSec
            font.pixelSize: 11
        }
        Item { Layout.fillHeight: true }
    }
}
