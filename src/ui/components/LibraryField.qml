import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled text field of the library's dialogs.
ColumnLayout {
    property alias label: caption.text
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property alias field: field
    signal accepted()
    Layout.fillWidth: true
    spacing: 4
    Label { id: caption; color: "#ecf0f1"; font.pixelSize: 12 }
    TextField {
        id: field
        Layout.fillWidth: true
        color: "#ecf0f1"
        placeholderTextColor: "#7f8c8d"
        background: Rectangle { color: "#1a1d21"; radius: 4; border.color: field.activeFocus ? "#3498db" : "#3c4146" }
        onAccepted: parent.accepted()
    }
}
