import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The error and information windows: one message at a time, a newer one
// replaces what is shown.
Window {
    id: win
    property string message: ""

    function open() {
        show()
        raise()
        requestActivate()
    }

    width: 420
    height: 140
    minimumWidth: 320
    minimumHeight: 120
    visible: false
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    color: "#2a2d31"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Label {
            objectName: "messageLabel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: win.message
            color: "#ecf0f1"
            wrapMode: Text.WordWrap
        }
        Button {
            objectName: "okButton"
            Layout.alignment: Qt.AlignRight
            text: qsTr("Aceptar")
            onClicked: win.close()
        }
    }
}
