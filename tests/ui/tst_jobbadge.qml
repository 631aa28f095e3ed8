import QtQuick
import QtTest
import MorvServices

// The busy badge while the user's work runs, in Spanish and in English: a
// save asked for during an edit waits for it and is named beside the edit's
// own progress, the backup that comes due meanwhile says nothing, and a
// project being opened has one display of its progress.
TestCase {
    id: tc
    name: "JobBadge"
    when: windowShown

    property var win: null
    property string toneFile: ""
    property int windowsGone: 0

    function init() {
        ProjectIO.discardRecovery()
        ProjectIO.newProject()
        UndoManager.clear()
        if (toneFile === "") {
            toneFile = TestSupport.tempDir() + "/voz.wav"
            verify(TestSupport.writeToneWav(toneFile, 60, 220, 48000, 2, 0.4))
        }
        TestSupport.setSettingsValue("app/showLibraryOnStart", false)
        win = Qt.createComponent("qrc:/src/ui/main.qml").createObject(null)
        verify(win)
        tryCompare(win, "visible", true)
    }

    function cleanup() {
        LanguageManager.setLanguage("es")
        if (!win)
            return
        // The window's settings write what they hold when it goes: it must
        // be gone before the next case.
        const before = windowsGone
        const sentinel = Qt.createQmlObject("import QtQuick; QtObject { property var watcher; "
                                            + "Component.onDestruction: ++watcher.windowsGone }", win)
        sentinel.watcher = tc
        win._forceQuit = true
        win.destroy()
        win = null
        tryVerify(() => windowsGone > before, 5000, "window destroyed")
    }

    function part(name) {
        const o = findChild(win.contentItem, name)
        verify(o, name)
        return o
    }

    // A minute of speech, a pause of two seconds, another minute; saved
    // once, so that Ctrl+S saves in place.
    function prepareEpisode(path) {
        TrackModel.addTrack("Voz")
        verify(TrackModel.importAudioFile(0, toneFile, 0))
        verify(TrackModel.importAudioFile(0, toneFile, 62))
        tryVerify(() => TrackModel.clipsOf(0).length === 2, 20000, "imported")
        TrackModel.sortClips(0)
        verify(ProjectIO.save(path), ProjectIO.lastError())
        verify(!ProjectIO.isDirty)
    }

    // A label alone, or the label and its whole percentage after one space.
    function isProgressText(text, label) {
        return text === label
                || (text.startsWith(label + " ") && /^[0-9]+ %$/.test(text.slice(label.length + 1)))
    }

    function test_saveWaitsBesideTheEdit_data() {
        return [
            { tag: "es, silence truncation", lang: "es", edit: "truncate", next: "Después: «%1»", close: false },
            { tag: "en, de-click", lang: "en", edit: "declick", next: "Next: “%1”", close: false },
            { tag: "es, de-click, closing meanwhile", lang: "es", edit: "declick", next: "Después: «%1»",
              close: true }
        ]
    }

    // Ctrl+S while an edit runs: the save waits for it (no error window,
    // also when Ctrl+S is pressed again meanwhile), the badge keeps the
    // edit's progress and names the save as next, and the backup that comes
    // due meanwhile shows no refusal. Closing the window meanwhile and
    // answering "Guardar" quits once the save is done.
    function test_saveWaitsBesideTheEdit(data) {
        LanguageManager.setLanguage(data.lang)
        prepareEpisode(TestSupport.tempDir() + "/espera-" + data.lang + ".morvproj")
        TrackModel.updateGain(0, 0.9)
        verify(ProjectIO.isDirty)
        const flows = win.flows || part("mainFlows")
        const badge = part("jobBusyBadge")
        const running = part("jobBusyText")
        const next = part("jobWaitingText")
        const refusal = part("jobRefusalText")

        const seen = []
        const watch = Qt.createQmlObject("import QtQuick; import MorvServices; Connections { target: JobRunner; "
                                         + "signal progressed(); function onProgressChanged() { progressed() } }", tc)
        // Each progress report of the edit while the save waits behind it.
        watch.progressed.connect(() => {
            if (JobRunner.progress < 0 || JobRunner.waiting === "" || seen.length >= 3)
                return
            // The backup timer comes due now.
            verify(TestSupport.invokeSlot(ProjectIO, "saveRecoveryBackup"))
            seen.push({ label: JobRunner.label, waiting: JobRunner.waiting, visible: badge.visible,
                        running: running.visible ? running.text : "", next: next.visible ? next.text : "",
                        refusal: refusal.visible ? refusal.text : "", border: String(badge.border.color) })
            TestSupport.saveScreenshot(win, "jobbadge-" + data.lang + "-" + data.edit + (data.close ? "-close" : ""))
            if (seen.length > 1)
                return
            flows.handleSaveProject()
            if (data.close) {
                win.close()
                verify(flows.closeConfirmDialog.visible)
                flows.closeConfirmDialog.close()
                flows.closeConfirmDialog.saveChosen()
                verify(win.visible, "the window waits for the save")
            }
        })
        if (data.edit === "declick")
            compare(TrackModel.deClickSelection(0, 0, 130, -30, 0.5), -1)
        else
            compare(UndoManager.truncateSilence(0, -50, 0.5, 0.2), -1)
        flows.handleSaveProject()
        watch.destroy()

        verify(seen.length > 0, "the badge was looked at while the save waited")
        for (const s of seen) {
            verify(s.visible)
            verify(s.label !== s.waiting)
            verify(isProgressText(s.running, s.label), s.running)
            compare(s.next, data.next.arg(s.waiting))
            compare(s.refusal, "")
            compare(s.border, "#3498db")
        }
        verify(seen.some(s => s.running !== s.label), "a percentage was shown")
        verify(!ProjectIO.isDirty)
        verify(!win.title.startsWith("●"), win.title)
        verify(!flows.errorDialog || !flows.errorDialog.visible, "no error window")
        if (data.close) {
            tryCompare(win, "visible", false)
            return
        }
        compare(refusal.visible, false)
        tryCompare(badge, "visible", false, 5000)
    }

    function test_exportShowsItsProgress_data() {
        return [
            { tag: "es", lang: "es", label: "Exportando episodio…", next: "Después: «Guardando proyecto…»" },
            { tag: "en", lang: "en", label: "Exporting episode…", next: "Next: “Saving project…”" }
        ]
    }

    // While an export runs the badge shows its percentage, the one the
    // export panel shows, and Ctrl+S asked for meanwhile waits behind it,
    // named on the badge, and saves once the export is done.
    function test_exportShowsItsProgress(data) {
        LanguageManager.setLanguage(data.lang)
        prepareEpisode(TestSupport.tempDir() + "/exporta-" + data.lang + ".morvproj")
        TrackModel.updateGain(0, 0.8)
        verify(ProjectIO.isDirty)
        const flows = win.flows || part("mainFlows")
        const badge = part("jobBusyBadge")
        const running = part("jobBusyText")
        const next = part("jobWaitingText")
        const seen = []
        let saveAsked = false
        const watch = Qt.createQmlObject("import QtQuick; import MorvServices; Connections { target: ExportManager; "
                                         + "signal reported(int p); function onExportProgress(p) { reported(p) } }",
                                         tc)
        // Each report of the export while it runs, as the window shows it.
        const reported = []
        watch.reported.connect(p => {
            reported.push(p)
            // Past the export's first report, which it makes taking what it
            // mixes, before it can run.
            if (p <= 0 || !ExportManager.exporting || seen.length >= 4)
                return
            seen.push({ percent: p, visible: badge.visible, running: running.visible ? running.text : "",
                        next: next.visible ? next.text : "", saveAsked: saveAsked })
            TestSupport.saveScreenshot(win, "jobbadge-export-" + data.lang + "-" + seen.length)
            if (saveAsked)
                return
            saveAsked = true
            flows.handleSaveProject()
        })
        const out = TestSupport.tempDir() + "/exporta-" + data.lang + ".mp3"
        verify(ExportManager.exportWithOptions(out, { format: "mp3", normalizeLUFS: -16 }), ExportManager.lastError())
        watch.destroy()

        verify(seen.length > 1, "the window was looked at during the export")
        for (const s of seen) {
            verify(s.visible)
            verify(isProgressText(s.running, data.label), s.running)
            if (s.saveAsked)
                compare(s.next, data.next)
        }
        // The figure is one the export reported (the panel's), not one of
        // the badge's own.
        const figures = seen.filter(s => s.running !== data.label)
                            .map(s => Number(s.running.slice(data.label.length + 1, -2)))
        verify(figures.some(f => f > 0), "the export's percentage was shown: " + JSON.stringify(seen))
        for (const f of figures)
            verify(reported.indexOf(f) >= 0, f + " of " + JSON.stringify(reported))
        verify(seen.some(s => s.saveAsked), "the badge was looked at while the save waited")
        verify(!ProjectIO.isDirty)
        verify(!win.title.startsWith("●"), win.title)
        verify(!flows.errorDialog || !flows.errorDialog.visible, "no error window")
        tryCompare(badge, "visible", false, 5000)
    }

    function test_openShowsOneProgress_data() {
        return [{ tag: "es", lang: "es" }, { tag: "en", lang: "en" }]
    }

    // The open shows its progress in the middle of the window, and the busy
    // badge stays out of its way.
    function test_openShowsOneProgress(data) {
        LanguageManager.setLanguage(data.lang)
        const file = TestSupport.tempDir() + "/abrir-" + data.lang + ".morvproj"
        prepareEpisode(file)
        verify(ProjectIO.newProject())
        const badge = part("jobBusyBadge")
        const openBadge = part("openProgressBadge")
        const seen = []
        const watch = Qt.createQmlObject("import QtQuick; import MorvServices; Connections { target: ProjectIO; "
                                         + "signal progressed(); function onOpenProgressChanged() { progressed() } }",
                                         tc)
        watch.progressed.connect(() => {
            if (!ProjectIO.opening || seen.length >= 3)
                return
            seen.push({ busy: badge.visible, open: openBadge.visible, text: ProjectIO.openProgressText })
            TestSupport.saveScreenshot(win, "jobbadge-open-" + data.lang)
        })
        verify(ProjectIO.open(file), ProjectIO.lastError())
        watch.destroy()
        verify(seen.length > 0, "the window was looked at while the project opened")
        for (const s of seen) {
            verify(s.open)
            verify(!s.busy, "one display for the open")
            verify(/ [0-9]+ %$/.test(s.text), s.text)
        }
        verify(!badge.visible)
    }
}
