import QtQuick
import QtQuick.Controls
import QtTest
import MorvServices

// The window as an English-speaking user meets it: every text it shows is
// read off the screen's items and none may be Spanish, bar the few the
// window keeps in Spanish on purpose (below). The same views in Spanish
// show the Spanish texts. The editor, the track effects window with each
// effect in turn, the silence-truncation window, the busy badge while the
// project saves and the episode exports, and the export form refusing a
// file as the cover; each leaves a picture per language in the screenshots
// folder.
TestCase {
    id: tc
    name: "EnglishWindow"
    when: windowShown

    property var win: null
    property string lang: "es"

    // The Spanish texts of the catalogue whose English differs: the ones an
    // English window must never show.
    property var spanishTexts: []
    property var spanishSet: ({})

    // What the English window shows in Spanish on purpose: the effects'
    // names, which are also their keys in projects and presets (read from
    // the chain itself, below), and the headings and captions that are
    // fixed texts of the effect panels.
    readonly property var fixedTexts: ["Inversión de fase", "Invertir canal L", "Invertir canal R",
                                       "UMBRAL", "MÍN. SIL.", "MÁX. SIL."]

    function decode(s) {
        return s.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, "\"").replace(/&apos;/g, "'")
                .replace(/&#(x?)([0-9a-fA-F]+);/g, (m, hex, n) => String.fromCharCode(parseInt(n, hex ? 16 : 10)))
                .replace(/&amp;/g, "&")
    }

    function initTestCase() {
        const ts = FileHelper.readTextFile(Qt.resolvedUrl("../../i18n/rezivarivo_en.ts"))
        verify(ts.length > 10000, "the catalogue is read")
        const message = /<source>([\s\S]*?)<\/source>[\s\S]*?<translation[^>]*>([\s\S]*?)<\/translation>/g
        const set = {}
        for (let m = message.exec(ts); m; m = message.exec(ts)) {
            const source = decode(m[1]), english = decode(m[2])
            if (english !== "" && english !== source)
                set[source] = true
        }
        spanishSet = set
        spanishTexts = Object.keys(set).filter(t => t.length >= 12)
        verify(spanishTexts.length > 300, String(spanishTexts.length))
    }

    function makeWindow(language) {
        lang = language
        LanguageManager.setLanguage(lang)
        TestSupport.setSettingsValue("app/showLibraryOnStart", false)
        ProjectIO.discardRecovery()
        ProjectIO.newProject()
        while (TrackModel.count > 0)
            TrackModel.removeTrack(TrackModel.count - 1)
        UndoManager.clear()
        const comp = Qt.createComponent("qrc:/src/ui/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        win = comp.createObject(null)
        verify(win)
        tryCompare(win, "visible", true)
        UndoManager.addTrack("")
        UndoManager.addTrack("")
        tryCompare(win.timelineView.laneList, "count", 2)
        waitForRendering(win.contentItem)
        return win
    }

    property int windowsGone: 0
    function cleanup() {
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
        ProjectIO.discardRecovery()
    }

    function shot(w, name) {
        waitForRendering(w.contentItem)
        verify(TestSupport.saveScreenshot(w, "english_" + name + "_" + lang) !== "", name)
    }

    // Every text shown under an item: labels, buttons, fields and their
    // placeholders, the current entry of each list; as drawn, without the
    // marks of styled text and of menu mnemonics.
    function textsUnder(item) {
        const out = []
        function add(t) {
            if (typeof t === "string" && t.trim() !== "")
                out.push(t.replace(/<[^>]*>/g, "").replace(/&(.)/g, "$1").trim())
        }
        function walk(it) {
            if (!it || !it.visible)
                return
            add(it.text)
            if (it.placeholderText !== undefined && (it.text === undefined || it.text === ""))
                add(it.placeholderText)
            if (it.displayText !== undefined && it.popup !== undefined)
                add(it.displayText)
            for (let i = 0; i < it.children.length; ++i)
                walk(it.children[i])
        }
        walk(item)
        return out
    }

    // The texts among them an English window must not show.
    function spanishAmong(texts, allowed) {
        const fixed = fixedTexts.concat(allowed || [])
        return texts.filter(t => {
            if (fixed.indexOf(t) >= 0)
                return false
            return spanishSet[t] === true || /[áéíóúñÁÉÍÓÚÑ¿¡]/.test(t) || spanishTexts.some(s => t.indexOf(s) >= 0)
        })
    }

    function checkShown(texts, allowed, where) {
        if (lang !== "en")
            return
        const spanish = spanishAmong(texts, allowed)
        verify(spanish.length === 0, where + " shows in Spanish: " + JSON.stringify(spanish))
    }

    function languages() {
        return [{ tag: "es", lang: "es" }, { tag: "en", lang: "en" }]
    }

    function test_editor_data() { return languages() }
    function test_editor(data) {
        makeWindow(data.lang)
        const texts = textsUnder(win.contentItem.parent)
        verify(texts.indexOf(lang === "en" ? "File" : "Archivo") >= 0, JSON.stringify(texts))
        checkShown(texts, [], "the editor")
        shot(win, "editor")
    }

    function effectNames(chain) {
        const names = []
        for (let i = 0; i < chain.effectCount(); ++i)
            names.push(chain.effectName(i))
        return names
    }

    function test_trackEffectsWindow_data() { return languages() }
    function test_trackEffectsWindow(data) {
        makeWindow(data.lang)
        win.openTrackFx(0, "")
        const dlg = win.fxWindows.trackFxDialog
        verify(dlg)
        tryCompare(dlg, "visible", true)
        const chain = TrackModel.trackFxChain(0)
        const names = effectNames(chain)
        compare(names.length, 17)
        // The names are the chain's keys in projects and presets, in either
        // language.
        compare(Object.keys(chain.toJson()).sort(), names.slice().sort())
        compare(names[0], "Ganancia (Trim)")
        compare(names[14], "Ensanchador estéreo")

        let texts = textsUnder(dlg.contentItem)
        const expected = lang === "en" ? ["Effects", "Save", "Load", "Select an effect from the list to view its parameters."]
                                       : ["Efectos", "Guardar", "Cargar", "Selecciona un efecto de la lista para ver sus parámetros."]
        for (const t of expected)
            verify(texts.indexOf(t) >= 0, t + " in " + JSON.stringify(texts))
        compare(dlg.title, (lang === "en" ? "FX: Track 1" : "FX: Pista 1") + " \"\"")
        checkShown(texts.concat([dlg.title]), names, "the track effects window")
        shot(dlg, "track_effects")

        const headings = { "Compresor": lang === "en" ? "Compressor" : "Compresor",
                           "Reductor de ruido": lang === "en" ? "Noise Reduction" : "Reductor de Ruido" }
        for (let i = 0; i < names.length; ++i) {
            dlg.selectedFx = i
            tryVerify(() => dlg.currentView !== null)
            waitForRendering(dlg.contentItem)
            texts = textsUnder(dlg.contentItem)
            if (headings[names[i]] !== undefined)
                verify(texts.indexOf(headings[names[i]]) >= 0, names[i] + ": " + JSON.stringify(texts))
            checkShown(texts, names, "the view of " + names[i])
            if (names[i] === "Compresor" || names[i] === "Inversión de fase" || names[i] === "Auto Duck")
                shot(dlg, "track_effects_" + i)
        }
        // A preset saved from the English window keeps the same keys.
        chain.compressor.setEnabled(true)
        verify(dlg.savePreset("english-" + lang))
        const preset = JSON.parse(dlg.presetStore.load("english-" + lang))
        compare(Object.keys(preset).sort(), names.slice().sort())
        verify(preset["Compresor"].enabled)
        verify(dlg.presetStore.remove("english-" + lang))
    }

    function test_silenceTruncation_data() { return languages() }
    function test_silenceTruncation(data) {
        makeWindow(data.lang)
        verify(win.openMasterFx("truncateSilence"))
        const w = win.fxWindows.masterWindow("truncateSilence")
        tryCompare(w, "visible", true)
        const texts = textsUnder(w.contentItem).concat([w.title])
        const expected = lang === "en" ? ["Truncate silence", "Target track:", "All tracks", "Process"]
                                       : ["Truncar silencio", "Pista objetivo:", "Todas las pistas", "Procesar"]
        for (const t of expected)
            verify(texts.indexOf(t) >= 0, t + " in " + JSON.stringify(texts))
        // The knobs' captions are fixed texts of the panel.
        for (const t of ["UMBRAL", "MÍN. SIL.", "MÁX. SIL."])
            verify(texts.indexOf(t) >= 0, t + " in " + JSON.stringify(texts))
        checkShown(texts, [], "the silence-truncation window")
        shot(w, "silence_truncation")
    }

    // What the badge showed, one text per change, while the work ran.
    property var badgeTexts: []
    property bool badgeShot: false
    Connections {
        id: badgeWatch
        target: null
        function onTextChanged() {
            const t = badgeWatch.target.text
            if (t === "" || tc.badgeTexts.indexOf(t) >= 0)
                return
            tc.badgeTexts = tc.badgeTexts.concat([t])
            // The picture once the badge has taken the text in, while the
            // work still runs.
            if (!tc.badgeShot && tc.win) {
                tc.badgeShot = true
                Qt.callLater(() => TestSupport.saveScreenshot(tc.win, "english_busy_badge_" + tc.lang))
            }
        }
    }

    function test_busyBadge_data() { return languages() }
    function test_busyBadge(data) {
        makeWindow(data.lang)
        const wav = TestSupport.tempDir() + "/english_tone.wav"
        verify(TestSupport.writeToneWav(wav, 20, 220, 48000, 2, 0.3))
        verify(UndoManager.importAudioFile(0, wav, 0))
        tryVerify(() => AudioEngine.totalTime > 19, 20000)
        tryVerify(() => !JobRunner.busy, 20000)
        badgeWatch.target = findChild(win, "jobBusyText")
        verify(badgeWatch.target)
        badgeTexts = []
        badgeShot = false

        verify(ProjectIO.save(TestSupport.tempDir() + "/english.morvproj"), ProjectIO.lastError())
        tryVerify(() => !JobRunner.busy, 20000)
        const out = TestSupport.tempDir() + "/english_" + lang + ".wav"
        verify(ExportManager.exportWithOptions(out, { format: "wav", sampleRate: 48000, bitDepth: 16 }),
               ExportManager.lastError())
        tryVerify(() => !JobRunner.busy && TestSupport.fileExists(out), 30000)
        badgeWatch.target = null

        const saving = lang === "en" ? "Saving project…" : "Guardando proyecto…"
        const exporting = lang === "en" ? "Exporting episode…" : "Exportando episodio…"
        verify(badgeTexts.some(t => t.indexOf(saving) === 0), JSON.stringify(badgeTexts))
        verify(badgeTexts.some(t => t.indexOf(exporting) === 0), JSON.stringify(badgeTexts))
        checkShown(badgeTexts, [], "the busy badge")
    }

    function test_coverRefused_data() { return languages() }
    function test_coverRefused(data) {
        makeWindow(data.lang)
        win.openExport()
        let panel = null
        tryVerify(() => (panel = findChild(win.contentItem, "exportPanel")) && panel.visible && panel.width > 300)
        const good = TestSupport.saveScreenshot(win, "english_cover_fixture_" + lang)
        verify(good !== "")
        panel.coverPath = good
        const wav = TestSupport.tempDir() + "/portada.wav"
        verify(TestSupport.writeToneWav(wav, 0.1, 440))
        TestSupport.answerFileDialog(wav)
        panel.chooseCover()
        tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
        compare(panel.coverPath, good)
        const error = panel.form.coverError
        tryVerify(() => error.visible)
        compare(error.text, lang === "en" ? "“portada.wav” is not a JPEG, PNG or WebP image: the cover stays as it was."
                                          : "«portada.wav» no es una imagen JPEG, PNG ni WebP: la portada sigue como estaba.")
        panel.form.contentItem.contentY = Math.max(0, panel.form.contentItem.contentHeight - panel.form.height)
        checkShown(textsUnder(panel), [], "the export form")
        shot(win, "cover_refused")
    }
}
