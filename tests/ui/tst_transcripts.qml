import QtQuick
import QtQuick.Controls
import QtTest
import RvTranscriptsTest 1.0
import "qrc:/src/ui/components"
import MorvServices

// The transcript panel and the model settings window with the transcript
// flag switched on in a stand-in main window; the real main window keeps
// them out of sight while the flag is off.
TestCase {
    id: tc
    name: "Transcripts"
    when: windowShown

    property var root: null
    property var panel: null
    property var settings: null

    SignalSpy { id: errorSpy; target: Transcription; signalName: "transcriptionError" }

    Component {
        id: fakeRoot
        ApplicationWindow {
            id: w
            width: 900
            height: 320
            visible: true
            property bool featureWhisper: true // the build flag, switched on here
            EditorState { id: editor }
            property alias selectedTrack: editor.selectedTrack
            property alias isManuscriptVisible: editor.isManuscriptVisible
            property alias autoTranscribeOnShow: editor.autoTranscribeOnShow
            property alias panel: p
            TranscriptionPanel {
                id: p
                appRoot: editor
                anchors.fill: parent
                visible: w.featureWhisper && w.isManuscriptVisible
            }
        }
    }

    function segmentsJson() {
        return [{ trackIndex: 0, segments: [
                    { startSec: 0, endSec: 1, text: "Hola mundo" },
                    { startSec: 1, endSec: 2, text: "Segundo trozo" },
                    { startSec: 2, endSec: 3, text: "otra cosa" },
                    { startSec: 3, endSec: 4, text: "Adiós al MUNDO" } ] }]
    }
    function chip(i) { return findChild(panel, "chip" + i) }
    function clearModels() {
        for (const m of Transcription.modelsList) {
            TestSupport.removeFile(Transcription.modelFilePath(m.name))
            TestSupport.removeFile(Transcription.modelFilePath(m.name) + ".part")
        }
        Transcription.activeModel = "base"
    }

    function openSettings() {
        settings.open()
        tryCompare(settings, "visible", true)
        tryVerify(() => { if (!settings.active) settings.requestActivate(); return settings.active }, 5000)
        waitForRendering(settings.contentItem)
    }
    function init() {
        AudioEngine.stop()
        AudioEngine.seekTime(0)
        Transcription.transcriptionsFromJson([])
        clearModels()
        TranscriptsTest.restoreSearchPath()
        root = fakeRoot.createObject(null)
        verify(root)
        panel = root.panel
        settings = panel.makeSettingsWindow()
        tryVerify(() => { if (!root.active) root.requestActivate(); return root.active }, 5000)
        errorSpy.clear()
    }
    function cleanup() {
        TranscriptsTest.restoreSearchPath()
        if (settings)
            settings.close()
        if (root)
            root.destroy()
        root = null
        wait(0)
    }

    function test_chipsFollowPlayheadAndSearch() {
        root.selectedTrack = 0
        verify(!panel.visible)
        Transcription.transcriptionsFromJson(segmentsJson())
        // A transcript arriving for the selected track brings the panel up.
        tryCompare(root, "isManuscriptVisible", true)
        verify(panel.visible)
        tryVerify(() => chip(3) !== null)
        waitForRendering(panel)

        AudioEngine.seekTime(1.0)
        tryCompare(chip(0), "active", true)
        compare(chip(1).active, true)    // both ends count
        compare(chip(2).active, false)
        compare(String(chip(0).color), "#e74c3c")

        const field = findChild(panel, "manuscriptSearchField")
        mouseClick(field)
        keyClick(Qt.Key_M, Qt.ShiftModifier); keyClick(Qt.Key_U, Qt.ShiftModifier); keyClick(Qt.Key_N, Qt.ShiftModifier)
        keyClick(Qt.Key_D, Qt.ShiftModifier); keyClick(Qt.Key_O, Qt.ShiftModifier)
        compare(panel.searchQuery, "mundo")
        verify(chip(0).matching && chip(3).matching)
        verify(!chip(1).matching && !chip(2).matching)
        compare(String(chip(3).color), "#f1c40f")
        compare(chip(0).border.color, "#f39c12")   // active and matching keeps its border
        waitForRendering(panel)
        TestSupport.saveScreenshot(root, "transcripts_panel")

        mouseClick(findChild(panel, "manuscriptSearchClear"))
        compare(panel.searchQuery, "")
        compare(field.text, "")

        mouseClick(chip(2))
        compare(AudioEngine.currentTime, 2)

        mouseClick(findChild(panel, "manuscriptClose"))
        compare(root.isManuscriptVisible, false)
    }

    function test_overwriteQuestionAndRequests() {
        Transcription.transcriptionsFromJson(segmentsJson())
        const dlg = panel.confirmDialog
        panel.triggerTranscription(0)
        tryCompare(dlg, "opened", true)
        compare(dlg.pendingIndex, 0)
        dlg.reject()
        tryCompare(dlg, "visible", false)
        compare(errorSpy.count, 0)
        compare(dlg.pendingIndex, -1)
        verify(Transcription.hasTranscription(0))

        panel.triggerTranscription(0)
        tryCompare(dlg, "opened", true)
        dlg.accept()
        tryCompare(dlg, "visible", false)
        compare(errorSpy.count, 1)
        compare(errorSpy.signalArguments[0][0], 0)
        verify(Transcription.hasTranscription(0))

        // No transcript: straight to the request, which this build refuses.
        panel.triggerTranscription(1)
        compare(dlg.visible, false)
        compare(errorSpy.count, 2)
        panel.triggerTranscription(-1)
        compare(errorSpy.count, 2)

        // Showing the panel on a track without a transcript asks for one.
        root.autoTranscribeOnShow = true
        root.selectedTrack = 1
        compare(errorSpy.count, 2)
        root.isManuscriptVisible = true
        compare(errorSpy.count, 3)
        compare(errorSpy.signalArguments[2][0], 1)
        compare(findChild(panel, "manuscriptEmptyLine").text, "No hay transcripción para la pista seleccionada.")
        compare(findChild(panel, "manuscriptTranscribe").visible, false)
        root.selectedTrack = 0   // has one: nothing asked
        compare(errorSpy.count, 3)
    }

    function test_languageBox() {
        Transcription.language = "xx"
        const comp = Qt.createComponent("qrc:/src/ui/components/TranscriptionSettings.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        const w = comp.createObject(null)
        w.open()
        tryCompare(w, "visible", true)
        const box = findChild(w.contentItem, "languageBox")
        compare(box.currentIndex, 0)
        compare(Transcription.language, "xx")
        box.currentIndex = 2
        box.activated(2)
        compare(Transcription.language, "en")
        w.close()
        w.destroy()
        Transcription.language = "auto"
    }

    function test_downloadBecomesActive() {
        const bin = TestSupport.tempDir() + "/fakebin"
        verify(TranscriptsTest.writeScript(bin + "/curl",
            "#!/bin/sh\nout=\"\"\nwhile [ $# -gt 0 ]; do [ \"$1\" = \"-o\" ] && { out=\"$2\"; shift; }; shift; done\n"
            + "printf '##### 40.0%%' >&2\nsleep 0.3\nprintf 'model bytes' > \"$out\"\n"))
        TranscriptsTest.setSearchPath(bin + ":/usr/bin:/bin")
        openSettings()
        const action = findChild(settings.contentItem, "modelAction_tiny")
        verify(action)
        compare(action.text, "Descargar")
        mouseClick(action)
        tryCompare(settings, "downloading", true)
        verify(!findChild(settings.contentItem, "modelAction_small").enabled)
        tryCompare(findChild(settings.contentItem, "downloadBar"), "value", 0.4, 3000)
        tryCompare(settings, "downloading", false, 5000)
        compare(settings.statusText, "Modelo 'tiny' descargado correctamente.")
        compare(Transcription.activeModel, "tiny")
        tryCompare(findChild(settings.contentItem, "modelAction_tiny"), "text", "Activo ✓")
        verify(!findChild(settings.contentItem, "modelAction_tiny").enabled)
        waitForRendering(settings.contentItem)
        TestSupport.saveScreenshot(settings, "transcripts_settings")

        // Another downloaded model can be chosen or removed.
        verify(TestSupport.writeTextFile(Transcription.modelFilePath("base"), "x"))
        settings.refreshModels()
        const use = findChild(settings.contentItem, "modelAction_base")
        compare(use.text, "Usar")
        const del = findChild(settings.contentItem, "modelDelete_base")
        verify(del.visible)
        waitForRendering(settings.contentItem)
        mouseClick(del)
        verify(!TestSupport.fileExists(Transcription.modelFilePath("base")))
        tryCompare(findChild(settings.contentItem, "modelAction_base"), "text", "Descargar")
    }

    function test_missingCurlAndChecks() {
        TranscriptsTest.setSearchPath(TestSupport.tempDir() + "/nothing-here")
        openSettings()
        mouseClick(findChild(settings.contentItem, "modelAction_small"))
        compare(settings.statusText, "No se pudo iniciar curl. Instálalo con:\n  sudo apt install curl")
        compare(String(settings.statusColor), "#e74c3c")
        verify(findChild(settings.contentItem, "modelAction_small").enabled)

        const check = findChild(settings.contentItem, "checkUpdatesButton")
        const flick = findChild(settings.contentItem, "settingsScroll").contentItem
        flick.contentY = Math.max(0, flick.contentHeight - flick.height)
        waitForRendering(settings.contentItem)
        mouseClick(check)
        compare(settings.checking, false)
        compare(settings.statusText, "No hay modelos descargados para verificar.")
        compare(check.text, "Buscar actualizaciones")
        compare(findChild(settings.contentItem, "engineLine").text.indexOf("sudo apt install") >= 0, true)
    }

    function test_flagOffKeepsItOutOfSight() {
        TestSupport.setSettingsValue("app/showLibraryOnStart", false)
        const comp = Qt.createComponent("qrc:/src/ui/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        ProjectIO.discardRecovery()
        const win = comp.createObject(null)
        tryCompare(win, "visible", true)
        win.isManuscriptVisible = true
        const p = findChild(win, "transcriptionPanel")
        verify(p)
        compare(p.visible, false)
        // Nothing asked for the settings window, so it was not even made.
        compare(p.settingsWindow, null)
        win.close()
        win.destroy()
    }
}
