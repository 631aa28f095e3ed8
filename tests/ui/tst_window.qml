import QtQuick
import QtQuick.Controls
import QtTest
import Qt.labs.platform as Platform
import MorvServices

// The main window as a person meets it, in Spanish and in English, on a
// display without a window manager: menus that show their whole items,
// disabled items dimmer than enabled ones, Qt's own dialog texts in the
// chosen language, dialogs in the dark palette over a dimmed window, separate
// windows placed by the main window with a close button of their own, lists
// with visible scroll bars, and knobs that tell their value. Each case leaves
// pictures of what it checked in the screenshots folder, one per language.
TestCase {
    id: tc
    name: "Window"
    when: windowShown

    property var win: null
    property string lang: "es"

    // Made like the clip menu: a native popup menu, drawn by Widgets.
    Platform.Menu {
        id: nativeMenu
        Platform.MenuItem { text: qsTranslate("ClipContextMenu", "Seleccionar pista") }
        Platform.MenuItem { text: qsTranslate("ClipContextMenu", "Eliminar selección  (Supr)"); enabled: false }
        Platform.MenuItem { text: qsTranslate("ClipContextMenu", "Dividir clip en el cursor  (S)") }
        Platform.MenuSeparator {}
        Platform.MenuItem { text: qsTranslate("ClipContextMenu", "Unir clips (mantener selección)"); enabled: false }
        Platform.MenuItem { text: qsTranslate("ClipContextMenu", "Mover pista arriba") }
        Platform.MenuItem { text: qsTranslate("ClipContextMenu", "Mover pista abajo"); enabled: false }
    }

    function languages() {
        return [{ tag: "es", lang: "es" }, { tag: "en", lang: "en" }]
    }

    function flowsOf(w) { return w.flows || findChild(w.contentItem, "mainFlows") }

    function makeWindow(language, showLibrary) {
        lang = language || "es"
        LanguageManager.setLanguage(lang)
        TestSupport.setSettingsValue("app/showLibraryOnStart", !!showLibrary)
        // A backup left by an earlier case would be offered over the window.
        ProjectIO.discardRecovery()
        const comp = Qt.createComponent("qrc:/src/ui/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        win = comp.createObject(null)
        verify(win)
        tryCompare(win, "visible", true)
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 5000)
        waitForRendering(win.contentItem)
        return win
    }

    function init() {
        AudioEngine.stop()
        ProjectIO.newProject()
        while (TrackModel.count > 0)
            TrackModel.removeTrack(TrackModel.count - 1)
        ChapterModel.clear()
        UndoManager.clear()
    }

    // Waits until the window is really gone: its settings write what they
    // hold when it is destroyed, which must not land in the next case.
    property int windowsGone: 0
    function cleanup() {
        TestSupport.closePopupMenu()
        if (win) {
            const before = windowsGone
            const sentinel = Qt.createQmlObject("import QtQuick; QtObject { property var watcher; "
                                                + "Component.onDestruction: ++watcher.windowsGone }", win)
            sentinel.watcher = tc
            win._forceQuit = true
            win.destroy()
            tryVerify(() => windowsGone > before, 5000, "window destroyed")
            win = null
        }
        LanguageManager.setLanguage("es")
        wait(50)
    }

    function shot(w, name) {
        wait(80)
        verify(TestSupport.saveScreenshot(w, "window_" + name + "_" + lang) !== "", name)
    }

    // The rectangle of an item in its window's coordinates.
    function rectIn(item) {
        const p = item.mapToItem(null, 0, 0)
        return { x: Math.round(p.x), y: Math.round(p.y), width: Math.round(item.width), height: Math.round(item.height) }
    }
    function lightness(hex) {
        const c = Qt.color(hex)
        return (Math.max(c.r, c.g, c.b) + Math.min(c.r, c.g, c.b)) / 2
    }

    // ---- menus ------------------------------------------------------------

    function allMenus(bar) {
        const out = []
        function walk(menu) {
            if (menu.make)
                menu.make()
            out.push(menu)
            for (let i = 0; i < menu.count; ++i) {
                const it = menu.itemAt(i)
                if (it && it.subMenu)
                    walk(it.subMenu)
            }
        }
        for (let i = 0; i < bar.count; ++i)
            walk(bar.menuAt(i))
        return out
    }

    function test_menusAsWideAsTheirItems_data() { return languages() }
    function test_menusAsWideAsTheirItems(data) {
        makeWindow(data.lang)
        TrackModel.addTrack("")
        ChapterModel.addChapterAtSec(1, "")
        const menus = allMenus(win.menuBar)
        verify(menus.length >= 10)
        for (const m of menus) {
            for (let i = 0; i < m.count; ++i) {
                const it = m.itemAt(i)
                if (!it || it.text === undefined || it.text === "")
                    continue
                verify(it.implicitWidth <= m.availableWidth + 0.5,
                       "\"" + it.text + "\" needs " + it.implicitWidth + " px, its menu gives " + m.availableWidth)
            }
        }

        // As a person opens them: the Edit menu, then Tools → Chapters.
        const edit = win.menuBar.editMenu
        edit.open()
        tryCompare(edit, "opened", true)
        shot(win, "menu_edit")
        edit.close()
        const tools = win.menuBar.toolsMenu
        tools.open()
        tryCompare(tools, "opened", true)
        const chapters = tools.itemAt(0).subMenu
        chapters.open()
        tryCompare(chapters, "opened", true)
        shot(win, "menu_chapters")
        chapters.close()
        tools.close()
        const file = win.menuBar.fileMenu
        file.open()
        tryCompare(file, "opened", true)
        shot(win, "menu_file")
        file.close()
    }

    // The output selector shows the whole name of the device in its tooltip,
    // and its list opens as wide as the longest name.
    function test_outputComboShowsWholeNames() {
        makeWindow("es")
        const combo = findChild(win.header, "outputDeviceCombo")
        verify(combo)
        if (combo.count === 0)
            skip("no output devices listed")
        tryVerify(() => combo.displayText !== "")
        compare(combo.ToolTip.text, "Dispositivo de salida\n" + combo.displayText)
        tryVerify(() => combo.widestEntry > 0)
        verify(combo.popup.width >= combo.widestEntry)
        mouseClick(combo)
        tryCompare(combo.popup, "opened", true)
        const list = combo.popup.contentItem
        for (let i = 0; i < combo.count; ++i) {
            const row = list.itemAtIndex(i)
            if (row)
                verify(row.contentItem.implicitWidth <= row.contentItem.width + 0.5, combo.textAt(i))
        }
        // The list stays inside the window.
        const r = rectIn(combo.popup.background)
        verify(r.x >= 0 && r.x + r.width <= win.width, JSON.stringify(r))
        shot(win, "output_list")
        combo.popup.close()
    }

    // Disabled is dimmer than enabled, in the native menus and the menu bar.
    function test_disabledItemsAreDimmer_data() { return languages() }
    function test_disabledItemsAreDimmer(data) {
        makeWindow(data.lang)
        nativeMenu.open()
        let rows = []
        tryVerify(() => { rows = TestSupport.openPopupMenuRows("window_native_menu_" + lang); return rows.length === 6 })
        let dimmest = 1, brightestDisabled = 0
        for (const r of rows) {
            if (r.enabled)
                dimmest = Math.min(dimmest, r.level)
            else
                brightestDisabled = Math.max(brightestDisabled, r.level)
        }
        verify(brightestDisabled < dimmest - 0.2, JSON.stringify(rows))
        TestSupport.closePopupMenu()

        // The File menu: no backup and no track, so two items are disabled.
        const file = win.menuBar.fileMenu
        file.open()
        tryCompare(file, "opened", true)
        waitForRendering(win.contentItem)
        let enabledLevel = 1, disabledLevel = 0, disabledSeen = 0
        for (let i = 0; i < file.count; ++i) {
            const it = file.itemAt(i)
            if (!it || !it.text)
                continue
            const r = rectIn(it)
            const level = TestSupport.textLevel(win, r.x + 4, r.y, r.width - 8, r.height)
            if (it.enabled) {
                enabledLevel = Math.min(enabledLevel, level)
            } else {
                disabledLevel = Math.max(disabledLevel, level)
                ++disabledSeen
            }
        }
        compare(disabledSeen, 2)
        verify(disabledLevel < enabledLevel - 0.2, disabledLevel + " vs " + enabledLevel)
        file.close()
    }

    // ---- Qt's own texts -----------------------------------------------------

    function test_qtDialogTexts_data() { return languages() }
    function test_qtDialogTexts(data) {
        makeWindow(data.lang)
        const flows = flowsOf(win)
        TestSupport.screenshotNextFileDialog("window_file_dialog_" + lang)
        TestSupport.cancelFileDialog()
        flows.handleSaveAsProject()
        tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
        const buttons = TestSupport.fileDialogButtons()
        const last = buttons[buttons.length - 1].split("|")
        if (lang === "es") {
            verify(last.indexOf("Guardar") >= 0 && last.indexOf("Cancelar") >= 0, last.join(", "))
        } else {
            verify(last.indexOf("Save") >= 0 && last.indexOf("Cancel") >= 0, last.join(", "))
        }
    }

    // The preset dialogs' standard buttons follow a live switch.
    function test_presetDialogButtonsFollowTheLanguage() {
        makeWindow("es")
        TrackModel.addTrack("Voz")
        win.openTrackFx(0, "Voz")
        const trackFx = trackFxWindow()
        tryCompare(trackFx, "visible", true)
        const save = trackFx.saveDialog
        save.open()
        tryCompare(save, "opened", true)
        compare(save.standardButton(Dialog.Save).text, "Guardar")
        compare(save.standardButton(Dialog.Cancel).text, "Cancelar")
        lang = "es"
        shot(trackFx, "preset_save")
        LanguageManager.setLanguage("en")
        tryCompare(save.standardButton(Dialog.Save), "text", "Save")
        compare(save.standardButton(Dialog.Cancel).text, "Cancel")
        compare(save.title, "Save preset")
        lang = "en"
        shot(trackFx, "preset_save")
        save.close()
        LanguageManager.setLanguage("es")
        tryCompare(save.standardButton(Dialog.Save), "text", "Guardar")
    }

    function fxWindows() { return findChild(win.contentItem, "fxWindows") }
    function trackFxWindow() { return fxWindows().trackFxWindow() }

    // ---- dialogs: one dark palette and a dimmed window behind them ----------

    function test_dialogsDarkOverDimmedWindow_data() { return languages() }
    function test_dialogsDarkOverDimmedWindow(data) {
        makeWindow(data.lang)
        UndoManager.addTrack("Voz")
        verify(ProjectIO.isDirty)
        // A point of the header bar, away from where the dialog lies.
        const px = 20, py = win.menuBar.height + 20
        const before = lightness(TestSupport.pixelColor(win, px, py))
        const discard = flowsOf(win).confirmDiscardDialog
        flowsOf(win).handleNewProject()
        tryCompare(discard, "opened", true)
        waitForRendering(win.contentItem)
        const after = lightness(TestSupport.pixelColor(win, px, py))
        verify(after < before * 0.7, "dimmed behind: " + before + " → " + after)
        const box = rectIn(discard.background)
        verify(lightness(TestSupport.pixelColor(win, box.x + 6, box.y + box.height / 2)) < 0.25)
        shot(win, "discard_dialog")
        discard.reject()
        tryCompare(discard, "visible", false)

        // The preset list in the effects window, dark too.
        win.openTrackFx(0, "Voz")
        const trackFx = trackFxWindow()
        tryCompare(trackFx, "visible", true)
        for (const n of trackFx.presetStore.names())
            trackFx.presetStore.remove(n)
        for (let i = 0; i < 12; ++i)
            verify(trackFx.presetStore.save("Preset " + (i + 1), "{}"))
        mouseClick(findChild(trackFx.contentItem, "presetLoad"))
        const load = trackFx.loadDialog
        tryCompare(load, "opened", true)
        waitForRendering(trackFx.contentItem)
        const lb = rectIn(load.background)
        verify(lightness(TestSupport.pixelColor(trackFx, lb.x + 6, lb.y + lb.height / 2)) < 0.25, "dark load dialog")
        // Its list holds more than it shows, and says so.
        const list = findChild(load.contentItem, "presetList")
        verify(list.contentHeight > list.height)
        verify(list.ScrollBar.vertical.visible)
        shot(trackFx, "preset_load")
        load.close()
        for (const n of trackFx.presetStore.names())
            trackFx.presetStore.remove(n)
        trackFx.close()
    }

    function test_libraryDialogOverDimmedScreen_data() { return languages() }
    function test_libraryDialogOverDimmedScreen(data) {
        makeWindow(data.lang, true)
        const lib = win.libraryView
        tryCompare(lib, "visible", true)
        const skipButton = findChild(lib, "skipLibraryButton")
        verify(skipButton)
        waitForRendering(win.contentItem)
        const r = rectIn(skipButton)
        const before = TestSupport.textLevel(win, r.x, r.y, r.width, r.height)
        const dlg = lib.dialogs.newPodcast
        dlg.open()
        tryCompare(dlg, "opened", true)
        waitForRendering(win.contentItem)
        const after = TestSupport.textLevel(win, r.x, r.y, r.width, r.height)
        verify(after < before * 0.7, "\"Ir al editor\" dimmed: " + before + " → " + after)
        shot(win, "library_new_podcast")
        dlg.close()
    }

    // Switching the language re-evaluates every text; the discard dialog's
    // size used to feed itself then ("Binding loop … implicitWidth").
    function test_noBindingLoopOnLanguageSwitch() {
        failOnWarning(/Binding loop/)
        makeWindow("es")
        UndoManager.addTrack("Voz")
        const flows = flowsOf(win)
        flows.handleNewProject()
        tryCompare(flows.confirmDiscardDialog, "opened", true)
        for (let i = 0; i < 4; ++i) {
            LanguageManager.setLanguage(i % 2 ? "es" : "en")
            wait(30)
        }
        flows.confirmDiscardDialog.reject()
        tryCompare(flows.confirmDiscardDialog, "visible", false)
        flows.confirmDeleteDialog.askDelete(0)
        tryCompare(flows.confirmDeleteDialog, "opened", true)
        for (let i = 0; i < 4; ++i) {
            LanguageManager.setLanguage(i % 2 ? "es" : "en")
            wait(30)
        }
        flows.confirmDeleteDialog.reject()
        for (let i = 0; i < 4; ++i) {
            LanguageManager.setLanguage(i % 2 ? "es" : "en")
            wait(30)
        }
    }

    // ---- separate windows ---------------------------------------------------

    // Beside the main window (touching it but for a small gap) or centred on
    // it, and wholly on the screen.
    function checkPlaced(w, what) {
        const m = win
        const cx = w.x + w.width / 2, cy = w.y + w.height / 2
        const centred = Math.abs(cx - (m.x + m.width / 2)) <= 1 && Math.abs(cy - (m.y + m.height / 2)) <= 1
        const right = w.x === m.x + m.width + 8 && w.y === m.y
        const left = w.x + w.width === m.x - 8 && w.y === m.y
        verify(centred || right || left, what + " at " + w.x + "," + w.y + " " + w.width + "x" + w.height
               + ", main window at " + m.x + "," + m.y + " " + m.width + "x" + m.height)
        verify(w.x >= 0 && w.y >= 0, what + " on screen")
        verify(w.x + w.width <= w.screen.width && w.y + w.height <= w.screen.height, what + " on screen")
    }

    function windowsToCheck() {
        const flows = flowsOf(win)
        const fxw = fxWindows()
        return [
            { name: "preferences", w: flows.dialog("preferences"), close: "windowCloseButton" },
            { name: "shortcuts", w: flows.dialog("shortcuts"), close: "windowCloseButton" },
            { name: "about", w: flows.dialog("about"), close: "windowCloseButton" },
            { name: "error", w: flows.dialog("error"), close: "okButton", message: true },
            { name: "recovery", w: flows.dialog("recovery"), close: "laterButton" },
            { name: "trackfx", w: fxw.trackFxWindow(), close: "windowCloseButton", track: true },
            { name: "master_trim", w: fxw.masterWindows.trimGain, close: "windowCloseButton" },
            { name: "master_compressor", w: fxw.masterWindows.compressor, close: "windowCloseButton" },
            { name: "master_equalizer", w: fxw.masterWindows.equalizer, close: "windowCloseButton" },
            { name: "master_limiter", w: fxw.masterWindows.limiter, close: "windowCloseButton" },
            { name: "master_phase", w: fxw.masterWindows.phaseInvert, close: "windowCloseButton" },
            { name: "master_deep", w: fxw.masterWindows.deepFilter, close: "windowCloseButton" },
            { name: "master_truncate", w: fxw.masterWindows.truncateSilence, close: "windowCloseButton" },
            { name: "master_gate", w: fxw.masterWindows.noiseGate, close: "gateClose" },
            { name: "master_noise", w: fxw.masterWindows.deNoiser, close: "nrClose" },
        ]
    }

    // Hidden at start, every secondary window held its whole tree of items:
    // each is made when first wanted (from its menu item or its flow), once.
    function test_windowsMadeOnFirstUse_data() {
        return [
            { tag: "preferences", menu: "fileMenu", item: "Preferencias…" },
            { tag: "shortcuts", menu: "fileMenu", item: "Atajos de teclado…" },
            { tag: "about", menu: "helpMenu", item: "Acerca de Morv Editor…" },
            { tag: "error", flow: "showError" },
            { tag: "info", flow: "showInfo" },
            { tag: "trackfx" },
        ]
    }
    function test_windowsMadeOnFirstUse(data) {
        makeWindow("es")
        TrackModel.addTrack("Voz")
        const flows = flowsOf(win)
        const fxw = fxWindows()
        for (const name of ["recovery", "error", "info", "about", "shortcuts", "preferences"])
            compare(flows[name + "Dialog"], null, name + " made at start")
        compare(fxw.trackFxDialog, null, "track effects made at start")
        compare(findChild(win, "transcriptionPanel").settingsWindow, null, "transcription settings made at start")
        compare(flows.dialog("nonexistent"), null)

        if (data.menu) {
            const menu = win.menuBar[data.menu]
            menu.make()
            let item = null
            for (let i = 0; i < menu.count; ++i)
                if (menu.itemAt(i) && menu.itemAt(i).text === data.item)
                    item = menu.itemAt(i)
            verify(item, data.item)
            item.triggered()
        } else if (data.flow) {
            flows[data.flow]("Mensaje de prueba")
        } else {
            win.openTrackFx(0, "Voz")
        }
        const w = data.tag === "trackfx" ? fxw.trackFxDialog : flows[data.tag + "Dialog"]
        verify(w)
        tryCompare(w, "visible", true)
        w.close()
        tryCompare(w, "visible", false)
        compare(data.tag === "trackfx" ? fxw.trackFxWindow() : win.dialog(data.tag), w)
    }

    // The menus' items too: each menu makes them the first time it opens.
    function test_menuItemsMadeWhenFirstOpened() {
        makeWindow("es")
        for (let i = 0; i < win.menuBar.count; ++i)
            compare(win.menuBar.menuAt(i).count, 0, win.menuBar.menuAt(i).title + " made at start")
        const tools = win.menuBar.toolsMenu
        tools.open()
        tryCompare(tools, "opened", true)
        // Only what this build has: no transcription rows without it.
        compare(tools.count, FeatureWhisper ? 6 : 1)
        compare(tools.itemAt(tools.count - 1).text, "Capítulos")
        verify(tools.width >= tools.widestItem)
        tools.close()
        tryCompare(tools, "opened", false)
        tools.make()
        compare(tools.count, FeatureWhisper ? 6 : 1)
        // A menu opened the first time shows all its rows, at its width.
        const file = win.menuBar.fileMenu
        compare(file.count, 0)
        file.open()
        tryCompare(file, "opened", true)
        compare(file.count, 16)
        tryVerify(() => file.width >= file.widestItem + file.leftPadding + file.rightPadding - 0.5)
        shot(win, "menu_file_first_open")
        file.close()
    }

    function test_windowsPlacedWithCloseButtons_data() { return languages() }
    function test_windowsPlacedWithCloseButtons(data) {
        makeWindow(data.lang)
        TrackModel.addTrack("Voz")
        for (const entry of windowsToCheck()) {
            const w = entry.w
            verify(w, entry.name)
            if (entry.track)
                win.openTrackFx(0, "Voz")
            else if (entry.message)
                flowsOf(win).showError("Mensaje de prueba")
            else
                w.open()
            tryCompare(w, "visible", true)
            tryVerify(() => w.width > 0 && w.height > 0)
            checkPlaced(w, entry.name)
            shot(w, entry.name)
            const close = findChild(w.contentItem, entry.close) || findChild(w, entry.close)
            verify(close, entry.name + ": " + entry.close)
            verify(close.visible, entry.name + ": close button shown")
            const r = close.mapToItem(null, close.width / 2, close.height / 2)
            verify(r.x > 0 && r.x < w.width && r.y > 0 && r.y < w.height, entry.name + ": close button inside")
            mouseClick(close)
            tryCompare(w, "visible", false)
        }
    }

    // The effect list of a track holds seventeen rows, more than it shows: a
    // scroll bar says so, and the last row can be reached.
    function test_trackEffectListScrolls() {
        makeWindow("es")
        TrackModel.addTrack("Voz")
        win.openTrackFx(0, "Voz")
        const dlg = trackFxWindow()
        tryCompare(dlg, "visible", true)
        const list = findChild(dlg.contentItem, "fxList")
        verify(list)
        compare(list.count, 17)
        verify(list.contentHeight > list.height)
        const bar = list.ScrollBar.vertical
        verify(bar.visible)
        compare(bar.policy, ScrollBar.AlwaysOn)
        // The rows keep clear of it.
        const row = findChild(list.contentItem, "fxRow_0")
        verify(row.width + bar.width <= list.width + 0.5)
        // Every name shows whole beside it.
        function checkNames() {
            for (let i = 0; i < 17; ++i) {
                const name = findChild(list.contentItem, "fxName_" + i)
                if (name)
                    verify(!name.truncated, name.text)
            }
        }
        checkNames()
        list.positionViewAtEnd()
        tryVerify(() => bar.position + bar.size > 0.99)
        checkNames()
        shot(dlg, "trackfx_list_end")

        // The long windows show theirs too.
        const sc = flowsOf(win).dialog("shortcuts")
        // Its rows are made when it is first opened, before it shows.
        compare(findChild(sc.contentItem, "shortcutKey"), null)
        sc.open()
        verify(findChild(sc.contentItem, "shortcutKey"))
        tryCompare(sc, "visible", true)
        tryVerify(() => findChild(sc.contentItem, "windowScrollBar").visible)
        sc.close()
    }

    // ---- effect controls ----------------------------------------------------

    function selectEffect(dlg, name) {
        const chain = dlg.fxChain
        for (let i = 0; i < chain.effectCount(); ++i)
            if (chain.effectName(i) === name)
                dlg.selectedFx = i
        tryVerify(() => dlg.currentView !== null)
        waitForItemPolished(dlg.currentView)
        // Its drawings (the compression meter) paint on a later frame.
        wait(150)
        return dlg.currentView
    }

    function test_noiseReductionCaptions_data() { return languages() }
    function test_noiseReductionCaptions(data) {
        makeWindow(data.lang)
        TrackModel.addTrack("Voz")
        win.openTrackFx(0, "Voz")
        const dlg = trackFxWindow()
        tryCompare(dlg, "visible", true)
        const view = selectEffect(dlg, "Reductor de ruido")
        const caption = findChild(view, "denoiseReductionCaption")
        compare(caption.text, lang === "es" ? "Reducción" : "Reduction")
        shot(dlg, "trackfx_denoise")
        // A live switch reaches it as well.
        LanguageManager.setLanguage(lang === "es" ? "en" : "es")
        compare(caption.text, lang === "es" ? "Reduction" : "Reducción")
        LanguageManager.setLanguage(lang)

        const nr = fxWindows().masterWindows.deNoiser
        nr.open()
        tryCompare(nr, "visible", true)
        compare(findChild(nr.contentItem, "nrReductionCaption").text, lang === "es" ? "Reducción" : "Reduction")
        nr.close()
    }

    // The compressor's amount knob tells its value while the pointer is over
    // it and while it is dragged, and not otherwise.
    function checkKnobReadout(knob, w, shotName) {
        const readout = findChild(knob, "knobValueReadout")
        verify(readout)
        verify(!readout.visible)
        const c = knob.width / 2
        mouseMove(knob, c, c)
        tryCompare(readout, "visible", true)
        const text = findChild(knob, "knobValueText").text
        verify(/^\d+ %\n-?\d+\.\d dB · \d+\.\d:1$/.test(text), text)
        mousePress(knob, c, c)
        for (let i = 1; i <= 5; ++i)
            mouseMove(knob, c, c - 6 * i, -1, Qt.LeftButton)
        verify(readout.visible)
        verify(findChild(knob, "knobValueText").text !== text, "follows the drag")
        shot(w, shotName)
        mouseRelease(knob, c, c - 30)
        mouseMove(knob, -40, -40)
        tryCompare(readout, "visible", false)
    }

    function test_compressorKnobShowsItsValue_data() { return languages() }
    function test_compressorKnobShowsItsValue(data) {
        makeWindow(data.lang)
        TrackModel.addTrack("Voz")
        win.openTrackFx(0, "Voz")
        const dlg = trackFxWindow()
        tryCompare(dlg, "visible", true)
        const view = selectEffect(dlg, "Compresor")
        checkKnobReadout(findChild(view, "compAmount"), dlg, "trackfx_compressor")
        dlg.close()

        const cw = fxWindows().masterWindows.compressor
        cw.open()
        tryCompare(cw, "visible", true)
        waitForRendering(cw.contentItem)
        checkKnobReadout(findChild(cw.contentItem, "compKnob"), cw, "master_compressor_knob")
        cw.close()
    }

    // ---- preferences --------------------------------------------------------

    function test_preferencesShowTheLibraryFolder_data() { return languages() }
    function test_preferencesShowTheLibraryFolder(data) {
        TestSupport.setSettingsValue("app/prefProjectsDir", "")
        makeWindow(data.lang)
        const pref = flowsOf(win).dialog("preferences")
        pref.open()
        tryCompare(pref, "visible", true)
        compare(win.libraryView.getBaseDir(), FileHelper.homeDir() + "/MorvProjects")
        compare(pref.projectsDirField.placeholderText,
                lang === "es" ? "(usa ~/MorvProjects)" : "(uses ~/MorvProjects)")
        shot(pref, "preferences")
        pref.close()
    }

    // The transport bar's master effects button, with nothing on, looks like
    // the working button it is.
    function test_transportBar_data() { return languages() }
    function test_transportBar(data) {
        makeWindow(data.lang)
        TrackModel.addTrack("Voz")
        const fx = win.transportBar.fxIndicator
        verify(fx)
        compare(AudioEngine.activeMasterFxCount, 0)
        waitForRendering(win.contentItem)
        const r = rectIn(fx)
        verify(TestSupport.textLevel(win, r.x, r.y, r.width, r.height) > 0.8, "light text")
        shot(win, "editor")
    }
}
