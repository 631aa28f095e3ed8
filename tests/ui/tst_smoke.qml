import QtQuick
import QtTest
import MorvServices

// The main scene loads against the real services and shows its window.
TestCase {
    name: "Smoke"
    when: windowShown

    function test_mainSceneLoads() {
        const comp = Qt.createComponent("qrc:/src/ui/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        const win = comp.createObject(null)
        verify(win)
        tryCompare(win, "visible", true)
        verify(TrackModel !== undefined && ProjectIO !== undefined && TestSupport !== undefined)
        win.destroy()
    }

    // The runner's dialog answers reach the program's modal file dialogs.
    function test_fileDialogAnswers() {
        const target = TestSupport.tempDir() + "/answered.morvproj"
        TestSupport.answerFileDialog(target)
        compare(FileHelper.getSaveFileName("Guardar proyecto como", TestSupport.tempDir() + "/untitled.morvproj",
                                           "Proyectos Morv (*.morvproj)", "morvproj"), target)
        TestSupport.cancelFileDialog()
        compare(FileHelper.getOpenFileName("Abrir proyecto", TestSupport.tempDir(), "Proyectos Morv (*.morvproj)"), "")
        compare(TestSupport.fileDialogTitles(), ["Guardar proyecto como", "Abrir proyecto"])
    }
}
