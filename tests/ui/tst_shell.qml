import QtQuick
import QtTest
import MorvServices

// The window frame: title, menus, header buttons, side tabs, settings and
// the library host, against the real services.
TestCase {
    id: tc
    name: "Shell"
    when: windowShown

    property var win: null

    SignalSpy { id: clipsSpy; target: TrackModel; signalName: "clipsChanged" }

    function makeWindow(showLibraryOnStart) {
        TestSupport.setSettingsValue("app/showLibraryOnStart", showLibraryOnStart)
        const comp = Qt.createComponent("qrc:/src/ui/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        // A backup left by an earlier case would be offered over the window.
        ProjectIO.discardRecovery()
        win = comp.createObject(null)
        verify(win)
        tryCompare(win, "visible", true)
        return win
    }

    function init() {
        AudioEngine.stop()
        ProjectIO.newProject()
        UndoManager.clear()
        TrackModel.clearClipboard()
        while (TrackModel.count > 0)
            TrackModel.removeTrack(TrackModel.count - 1)
        UndoManager.clear()
    }

    function cleanup() {
        if (win) {
            win.destroy()
            win = null
        }
        // The old window and its settings are gone before the next case.
        wait(100)
    }

    function button(name) {
        const b = findChild(win.header, name)
        verify(b, name)
        return b
    }

    function test_title() {
        makeWindow(true)
        compare(win.title, "Morv Editor — Biblioteca")
        win.showLibrary = false
        compare(win.title, ProjectIO.currentDisplayName + " — Morv Editor")
        ProjectIO.markDirty()
        tryVerify(() => ProjectIO.isDirty)
        compare(win.title, "● " + ProjectIO.currentDisplayName + " — Morv Editor")
        LanguageManager.setLanguage("en")
        win.showLibrary = true
        compare(win.title, "Morv Editor — Library")
        compare(button("newTrackButton").tip, "Insert Track (Ctrl+Enter)")
        compare(button("gapButton").tip, "Remove gaps in all tracks")
        compare(win.menuBar.fileMenu.title, "&File")
        LanguageManager.setLanguage("es")
    }

    function test_toolsMenuWithoutTranscription() {
        verify(!FeatureWhisper)
        makeWindow(false)
        const tools = win.menuBar.toolsMenu
        tools.make()
        compare(tools.count, 1)
        compare(tools.itemAt(0).text, "Capítulos")
        verify(tools.itemAt(0).subMenu)
        compare(tools.itemAt(0).subMenu.count, 6)
        // The hosted views are reachable from the other views through the window.
        verify(win.flows && win.timelineView && win.transportBar && win.libraryView)
    }

    function test_menuTitlesAndEnabling() {
        makeWindow(false)
        const titles = []
        for (let i = 0; i < win.menuBar.count; ++i)
            titles.push(win.menuBar.menuAt(i).title)
        compare(titles, ["&Archivo", "&Editar", "E&fectos", "He&rramientas", "Ay&uda"])
        const file = win.menuBar.fileMenu
        function item(menu, text) {
            menu.make()
            for (let i = 0; i < menu.count; ++i)
                if (menu.itemAt(i).text === text)
                    return menu.itemAt(i)
            return null
        }
        verify(!item(file, "Exportar episodio…").enabled)
        TrackModel.addTrack("")
        verify(item(file, "Exportar episodio…").enabled)
        const edit = win.menuBar.editMenu
        verify(!item(edit, "Pegar pistas / clips").enabled)
        verify(!item(edit, "Duplicar clips seleccionados").enabled)
        win.selectTrack(0, false)
        verify(item(edit, "Copiar pistas / clips seleccionados").enabled)
        const effects = win.menuBar.effectsMenu
        effects.make()
        compare(effects.count, 5)
        item(effects.menuAt(1), "Filtro notch…").triggered()
        compare(win.lastFxRequest.name, "notchFilter")
        compare(win.lastFxRequest.track, -1)
    }

    // Keys go to the active window.
    function activate() {
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 5000)
        waitForRendering(win.contentItem)
    }

    // The title a menu hangs from in the bar.
    function titleOf(menu) {
        function find(under) {
            for (let i = 0; i < under.children.length; ++i) {
                const c = under.children[i]
                if (c.menu === menu && c.clicked !== undefined)
                    return c
                const inner = find(c)
                if (inner)
                    return inner
            }
            return null
        }
        const t = find(win.menuBar)
        verify(t, menu.title)
        return t
    }

    // A click on a title opens its menu at once, however the menu before it
    // closed: Escape with the pointer still on its title, a second click.
    function test_titleOpensOnTheFirstClick() {
        makeWindow(false)
        activate()
        const bar = win.menuBar
        const steps = [
            [bar.fileMenu, "click", true], [bar.fileMenu, "escape", false],
            [bar.fileMenu, "click", true], [bar.fileMenu, "escape", false],
            [bar.editMenu, "click", true], [bar.editMenu, "escape", false],
            [bar.toolsMenu, "click", true], [bar.toolsMenu, "click", false],
            [bar.toolsMenu, "click", true], [bar.toolsMenu, "escape", false],
        ]
        for (let i = 0; i < steps.length; ++i) {
            const [menu, action, open] = steps[i]
            const title = titleOf(menu)
            if (action === "click") {
                mouseMove(title)
                mouseClick(title)
            } else {
                keyClick(Qt.Key_Escape)
            }
            tryVerify(() => menu.opened === open, 2000, "step " + i + ": " + action + " on " + menu.title)
            wait(20)
        }
    }

    // A chosen item's menu, and the menu that holds it, are closed and drawn
    // closed by the time its action runs.
    function test_chosenItemClosesItsMenuFirst() {
        makeWindow(false)
        activate()
        const effects = win.menuBar.effectsMenu
        mouseClick(titleOf(effects))
        tryCompare(effects, "opened", true)
        const filters = effects.itemAt(1)
        // The rows made as the menu opened are laid out on its first frame.
        tryVerify(() => filters.y > 0)
        mouseClick(filters)
        tryCompare(filters.subMenu, "opened", true)
        let notch = null
        for (let i = 0; i < filters.subMenu.count; ++i)
            if (filters.subMenu.itemAt(i).text === "Filtro notch…")
                notch = filters.subMenu.itemAt(i)
        verify(notch)
        tryVerify(() => notch.y > 0)
        let seen = null
        const record = () => { seen = { effects: effects.visible, filters: filters.subMenu.visible } }
        win.lastFxRequestChanged.connect(record)
        mouseClick(notch)
        tryVerify(() => seen !== null)
        win.lastFxRequestChanged.disconnect(record)
        compare(win.lastFxRequest.name, "notchFilter")
        verify(!seen.effects && !seen.filters, JSON.stringify(seen))
    }

    function test_headerEnabledRules() {
        makeWindow(false)
        compare(button("exportButton").enabled, false)
        compare(button("publishButton").enabled, false)
        compare(button("cutButton").enabled, false)
        compare(button("copyButton").enabled, false)
        compare(button("pasteButton").enabled, false)
        compare(button("cleanButton").enabled, false)
        compare(button("undoButton").enabled, false)
        compare(button("splitButton").enabled, true)

        TrackModel.addTrack("")
        const tone = TestSupport.tempDir() + "/shell_tone.wav"
        verify(TestSupport.writeToneWav(tone, 4, 440, 48000, 1, 0.4))
        clipsSpy.clear()
        verify(TrackModel.importAudioFile(0, tone, 0))
        tryVerify(() => clipsSpy.count > 0, 10000)
        compare(button("exportButton").enabled, true)
        compare(button("publishButton").enabled, true)

        // A time selection alone enables cut and copy; paste waits for a copy.
        win.setSelection(1, 2)
        compare(button("cutButton").enabled, true)
        compare(button("copyButton").enabled, true)
        compare(button("pasteButton").enabled, false)
        win.copySelectedClips()
        tryCompare(button("pasteButton"), "enabled", true)

        // The import is a step of its own, below the one added here.
        compare(UndoManager.undoText, "Importar audio")
        UndoManager.addTrack("")
        compare(button("undoButton").enabled, true)
        compare(button("undoButton").tip, "Deshacer: " + UndoManager.undoText + " (Ctrl+Z)")
        compare(button("redoButton").tip, "Nada que rehacer")
        UndoManager.undo()
        compare(button("undoButton").tip, "Deshacer: Importar audio (Ctrl+Z)")
        UndoManager.undo()
        compare(button("undoButton").tip, "Nada que deshacer")
        compare(button("redoButton").tip, "Rehacer: " + UndoManager.redoText + " (Ctrl+Shift+Z)")

        compare(button("newTrackButton").tip, "Insertar Pista (Ctrl+Enter)")
        compare(button("zoomInButton").tip, "Zoom In (Ctrl++)")
        compare(button("zoomFitButton").tip, "Ver todo el proyecto (Ctrl+0)")
    }

    function test_gapButtonTip_data() {
        return [
            { tag: "none", tracks: [], tip: "Eliminar espacios en todas las pistas", enabled: false },
            { tag: "third", tracks: [2], tip: "Eliminar espacios en pista 3", enabled: true },
            { tag: "several", tracks: [0, 2], tip: "Eliminar espacios en pistas seleccionadas", enabled: true },
        ]
    }
    function test_gapButtonTip(data) {
        makeWindow(false)
        for (let i = 0; i < 3; ++i)
            TrackModel.addTrack("")
        win.clearTrackSelection()
        for (const t of data.tracks)
            win.selectTrack(t, true)
        compare(button("gapButton").tip, data.tip)
        compare(button("gapButton").enabled, data.enabled)
        compare(button("cleanButton").tip, data.tracks.length > 1 ? "Limpiar pistas seleccionadas" : "Limpiar Pista")
    }

    function test_newTrackButtonAndRipple() {
        makeWindow(false)
        AudioEngine.seekTime(3)
        win.timelineScrollX = 50
        mouseClick(button("newTrackButton"))
        compare(TrackModel.count, 1)
        verify(UndoManager.canUndo)
        compare(AudioEngine.currentTime, 0)
        compare(win.timelineScrollX, 0)

        const ripple = button("rippleButton")
        compare(ripple.tip, "Ripple OFF")
        mouseClick(ripple)
        compare(win.rippleEdit, true)
        compare(ripple.tip, "Ripple ON")
        tryVerify(() => String(TestSupport.settingsValue("app/rippleEdit")) === "true")
        win.rippleEdit = false
    }

    function test_rightTabs() {
        makeWindow(false)
        const panel = findChild(win.contentItem, "closeTabButton")
        verify(panel)
        compare(win.activeRightPanel, "")
        // Each view is made when its tab first opens, and kept once closed.
        compare(win.chapterEditorDialog, null)
        compare(findChild(win.contentItem, "exportPanel"), null)
        win.openRightTab("chapters")
        const editor = win.chapterEditorDialog
        verify(editor)
        compare(findChild(win.contentItem, "exportPanel"), null)
        win.openRightTab("publish")
        win.openRightTab("export")
        compare(win.activeRightPanel, "export")
        compare([win.chaptersTabOpen, win.exportTabOpen, win.publishTabOpen], [true, true, true])
        win.closeRightTab("export")
        compare(win.activeRightPanel, "chapters")
        win.closeRightTab("publish")
        compare(win.activeRightPanel, "chapters")
        mouseClick(panel)
        compare(win.activeRightPanel, "")
        compare(win.chaptersTabOpen, false)
        compare(win.chapterEditorDialog, editor)
        const exporter = findChild(win.contentItem, "exportPanel")
        verify(exporter)

        // The header's export button and the chapter editor open their tabs.
        TrackModel.addTrack("")
        mouseClick(button("exportButton"))
        compare(win.activeRightPanel, "export")
        compare(findChild(win.contentItem, "exportPanel"), exporter)
        win.openChapterEditor()
        compare(win.activeRightPanel, "chapters")
        compare(win.chapterEditorDialog, editor)
        win.openPublish(true)
        compare(findChild(win.contentItem, "publishTabButton").text, "Editar Episodio")
    }

    function test_settingsStored_data() {
        return [
            { tag: "rippleEdit", key: "rippleEdit", value: true },
            { tag: "dynamicNormEnabled", key: "dynamicNormEnabled", value: true },
            { tag: "dynamicNormTargetLufs", key: "dynamicNormTargetLufs", value: -20 },
            { tag: "prefSampleRate", key: "prefSampleRate", value: 44100 },
            { tag: "prefBitDepth", key: "prefBitDepth", value: 16 },
            { tag: "prefProjectsDir", key: "prefProjectsDir", value: "/tmp/rv-projects" },
            { tag: "lastExportPath", key: "lastExportPath", value: "/tmp/rv-episode.mp3" },
            { tag: "returnPlayheadOnStop", key: "returnPlayheadOnStop", value: true },
            { tag: "autoTranscribeOnShow", key: "autoTranscribeOnShow", value: true },
        ]
    }
    function test_settingsStored(data) {
        makeWindow(false)
        const before = win[data.key]
        win[data.key] = data.value
        tryVerify(() => String(TestSupport.settingsValue("app/" + data.key)) === String(data.value))
        if (data.key === "returnPlayheadOnStop")
            compare(AudioEngine.returnPlayheadOnStop, true)
        win[data.key] = before
        tryVerify(() => String(TestSupport.settingsValue("app/" + data.key)) === String(before))
    }

    function test_libraryHost() {
        makeWindow(false)
        compare(win.showLibrary, false)
        verify(win.header.visible)
        win.destroy()
        win = null
        wait(100)

        makeWindow(true)
        compare(win.showLibrary, true)
        verify(!win.header.visible)
        verify(!win.footer.visible)
        compare(win.libraryView.visible, true)
        const skip = findChild(win.libraryView, "skipLibraryButton")
        verify(skip)
        mouseClick(skip)
        compare(win.showLibrary, false)
        compare(win.showLibraryOnStart, false)
        tryVerify(() => String(TestSupport.settingsValue("app/showLibraryOnStart")) === "false")
        verify(win.header.visible)

        win.libraryView.podcastCreated()
        compare(win.showLibraryOnStart, true)
        tryVerify(() => String(TestSupport.settingsValue("app/showLibraryOnStart")) === "true")
        // The flag no longer drives the screen once it was left.
        compare(win.showLibrary, false)
    }

    function test_libraryOpensEpisode() {
        const path = TestSupport.tempDir() + "/episode.morvproj"
        TrackModel.addTrack("")
        verify(ProjectIO.save(path))
        ProjectIO.newProject()
        makeWindow(true)
        UndoManager.addTrack("")
        verify(UndoManager.canUndo)
        win.libraryView.openEpisode(path)
        compare(ProjectIO.currentPath, path)
        verify(!UndoManager.canUndo)
        compare(win.showLibrary, false)
        const label = findChild(win.header, "projectLabel")
        verify(label.visible)
        compare(label.text, ProjectIO.currentDisplayName)
    }

    function test_outputComboUnknownId() {
        makeWindow(false)
        const combo = findChild(win.header, "outputDeviceCombo")
        verify(combo)
        if (combo.count === 0)
            skip("no output devices listed")
        const previous = PipeWireManager.outputDeviceId
        PipeWireManager.outputDeviceId = "rv-no-such-output"
        compare(combo.currentIndex, 0)
        compare(PipeWireManager.outputDeviceId, "rv-no-such-output")
        const known = combo.valueAt(combo.count - 1)
        PipeWireManager.outputDeviceId = known
        compare(combo.currentIndex, combo.count - 1)
        PipeWireManager.outputDeviceId = previous
    }

    function test_screenshot() {
        makeWindow(false)
        TrackModel.addTrack("")
        win.openRightTab("chapters")
        wait(100)
        verify(TestSupport.saveScreenshot(win, "shell_editor") !== "")
    }
}
