import QtQuick
import QtQuick.Controls
import MorvServices

// Writes the episode's chapters file (Podcasting 2.0 JSON chapters) to a
// path the user picks. `forExport` leaves out artwork that is not a web
// address, for files meant to be published. A write that fails says so: a
// user who sees nothing believes the file is there.
Item {
    id: dlg
    objectName: "chapterJsonDlg"
    property bool forExport: true
    property string lastPath: ""
    property string lastError: ""
    readonly property alias errorPopup: errorPopup

    width: 0
    height: 0

    // Returns true when the file was written; false when cancelled or failed.
    function open() {
        const path = FileHelper.getSaveFileName(qsTr("Exportar capítulos JSON"),
                                                FileHelper.homeDir() + "/untitled.json",
                                                qsTr("JSON (*.json)"), "json")
        if (path === "")
            return false
        lastPath = path
        if (FileHelper.writeChosenTextFile(path, ChapterModel.chaptersFileText(forExport))) {
            lastError = ""
            return true
        }
        console.warn("[ChapterJsonDialog] could not write " + path)
        lastError = qsTr("No se pudo escribir el archivo de capítulos:\n%1").arg(path)
        errorPopup.open()
        return false
    }

    ModalDialog {
        id: errorPopup
        parent: Overlay.overlay
        title: qsTr("Error")
        width: 420
        standardButtons: Dialog.Ok
        contentItem: Label {
            objectName: "chapterJsonErrorText"
            text: dlg.lastError
            color: "#ecf0f1"
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }
}
