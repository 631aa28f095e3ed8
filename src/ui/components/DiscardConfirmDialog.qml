import QtQuick
import QtQuick.Controls

// Asked before a new project, an open or the library replaces a document with
// unsaved changes; pendingAction says which of them waits ("new", "open",
// "library").
Dialog {
    id: dialog
    property string pendingAction: ""

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: qsTr("Cambios sin guardar")
    standardButtons: Dialog.Save | Dialog.Discard | Dialog.Cancel
    palette.window: "#2a2d31"
    palette.windowText: "#ecf0f1"
    palette.text: "#ecf0f1"
    palette.base: "#1a1d21"
    palette.button: "#34383d"
    palette.buttonText: "#ecf0f1"
    palette.toolTipBase: "#1a1d21"
    palette.toolTipText: "#ecf0f1"

    Label {
        text: qsTr("El proyecto tiene cambios sin guardar. ¿Qué hacemos?")
    }
}
