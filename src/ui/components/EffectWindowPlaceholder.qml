import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Stands in for the effect windows: shows which effect of which chain was
// asked for.
Window {
    id: win
    property string heading: ""
    property string effectName: ""
    property int trackIndex: -1

    function showRequest(title, name, track) {
        heading = title
        effectName = name
        trackIndex = track
        show()
        raise()
    }

    width: 360
    height: 160
    color: "#22252a"
    title: heading + (effectName !== "" ? " — " + effectName : "")

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 8
        Label { text: win.effectName; font.pixelSize: 16; font.bold: true; color: "#ecf0f1" }
        Label {
            text: win.trackIndex >= 0 ? qsTr("Pista %1").arg(win.trackIndex + 1) : qsTr("Cadena master")
            color: "#95a5a6"
            font.pixelSize: 12
        }
        Item { Layout.fillHeight: true }
        Button { Layout.alignment: Qt.AlignRight; text: qsTr("Cerrar"); onClicked: win.close() }
    }
}
