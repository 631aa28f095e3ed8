import QtQuick
import QtQuick.Controls
import QtTest

TestCase {
    id: tc
    name: "Window"
    when: windowShown
    property var win: null

    function makeWindow() {
        TestSupport.setSettingsValue("app/showLibraryOnStart", false)
        ProjectIO.discardRecovery()
        const w = Qt.createComponent("qrc:/src/ui/main.qml").createObject(null)
        verify(w)
        tryCompare(w, "visible", true)
        return w
    }

    function test_a_en() {
        win = makeWindow()
        UndoManager.addTrack("x")
        ProjectIO.markDirty()
        for (let i = 0; i < 3; ++i) {
            LanguageManager.setLanguage(i % 2 ? "es" : "en")
            wait(50)
        }
        win.flows.handleNewProject()
        tryCompare(win.flows.confirmDiscardDialog, "opened", true)
        for (let i = 0; i < 4; ++i) {
            LanguageManager.setLanguage(i % 2 ? "es" : "en")
            wait(50)
        }
        win.flows.confirmDiscardDialog.close()
        for (let i = 0; i < 4; ++i) {
            LanguageManager.setLanguage(i % 2 ? "es" : "en")
            wait(50)
        }
        win.flows.preferencesDialog.open()
        wait(100)
        for (let i = 0; i < 4; ++i) {
            LanguageManager.setLanguage(i % 2 ? "es" : "en")
            wait(50)
        }
    }
}
