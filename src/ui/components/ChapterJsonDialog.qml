import QtQuick

// The chapters file of the episode: asks for a file name and writes the
// chapters there.
QtObject {
    property string lastPath: ""

    function open() {
        const proposal = (ProjectIO.currentPath !== "" ? ProjectIO.currentPath.replace(/\.morvproj$/, "")
                                                       : FileHelper.homeDir() + "/chapters") + ".json"
        const path = FileHelper.getSaveFileName(qsTr("Exportar capítulos JSON"), proposal,
                                                qsTr("JSON (*.json)"), "json")
        if (path === "")
            return false
        lastPath = path
        return FileHelper.writeTextFile(path, ChapterModel.chaptersFileText(true))
    }
}
