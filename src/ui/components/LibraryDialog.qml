import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The library's modal dialogs: centred over a dimmed screen, no standard
// buttons. The content goes into a column; `message` shows why the last
// confirmation was refused.
ModalDialog {
    id: dlg
    property string message: ""
    default property alias content: column.data
    padding: 20
    parent: Overlay.overlay
    topPadding: 20
    standardButtons: Dialog.NoButton
    onAboutToShow: message = ""
    background: Rectangle { color: "#2a2d31"; radius: 8; border.color: "#3c4146" }
    header: Label {
        text: dlg.title
        color: "#ecf0f1"
        font.pixelSize: 16
        font.bold: true
        padding: 20
        bottomPadding: 0
    }
    // Built with the dialog rather than deferred: the content alias above
    // needs the column while the dialog's own children are placed.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 10
        ColumnLayout {
            id: column
            Layout.fillWidth: true
            spacing: 10
        }
        Label {
            objectName: "dialogMessage"
            Layout.fillWidth: true
            Layout.maximumWidth: dlg.availableWidth
            visible: dlg.message !== ""
            text: dlg.message
            color: "#e74c3c"
            wrapMode: Text.Wrap
        }
    }
}
