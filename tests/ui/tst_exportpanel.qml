import QtQuick
import QtQuick.Controls
import QtTest
import RvTestProbe
import MorvServices

// The export panel: its first choices, the form filled from the project, and
// exports started from it with real clicks, each file read back by ffprobe.
TestCase {
    id: tc
    name: "ExportPanel"
    when: windowShown

    property var win: null
    property var panel: null
    property var standalone: null
    property int serial: 0

    SignalSpy { id: clipsSpy; target: TrackModel; signalName: "clipsChanged" }
    SignalSpy { id: finishedSpy; target: ExportManager; signalName: "exportFinished" }
    SignalSpy { id: progressSpy; target: ExportManager; signalName: "exportProgress" }

    function home() { return FileHelper.homeDir() }

    function init() {
        AudioEngine.stop()
        ProjectIO.newProject()
        while (TrackModel.count > 0)
            TrackModel.removeTrack(TrackModel.count - 1)
        ChapterModel.clear()
        UndoManager.clear()
        verify(FileHelper.ensureDir(home() + "/Music"))
        verify(FileHelper.ensureDir(home() + "/Pictures"))
    }
    function cleanup() {
        TestProbe.setSearchPath("")
        if (standalone) {
            standalone.destroy()
            standalone = null
        }
        if (holder) {
            holder.destroy()
            holder = null
        }
        if (win) {
            win._forceQuit = true
            win.destroy()
            win = null
        }
        panel = null
        wait(100)
    }

    // A panel of its own in a window of its own, for what needs no document.
    property var holder: null
    function makePanel(props) {
        const comp = Qt.createComponent("qrc:/src/ui/components/ExportDialog.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        holder = Qt.createQmlObject("import QtQuick; Window { width: 480; height: 760; visible: true }", tc)
        standalone = comp.createObject(holder.contentItem, Object.assign({ width: 480, height: 760 }, props || {}))
        verify(standalone)
        return standalone
    }

    function makeWindow() {
        TestSupport.setSettingsValue("app/showLibraryOnStart", false)
        const comp = Qt.createComponent("qrc:/src/ui/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        // A backup left by an earlier case would be offered over the window.
        ProjectIO.discardRecovery()
        win = comp.createObject(null)
        verify(win)
        tryCompare(win, "visible", true)
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 10000)
        // The panel is made when its tab first opens.
        compare(findChild(win.contentItem, "exportPanel"), null)
        waitForRendering(win.contentItem)
    }

    function toneTrack() {
        const path = TestSupport.tempDir() + "/export_tone.wav"
        if (!TestSupport.fileExists(path))
            verify(TestSupport.writeToneWav(path, 1.0, 330, 48000, 2, 0.3))
        TrackModel.addTrack("Voz")
        clipsSpy.clear()
        verify(TrackModel.importAudioFile(0, path, 0))
        tryVerify(() => clipsSpy.count > 0, 10000)
        tryVerify(() => AudioEngine.totalTime >= 0.99, 5000)
    }

    // Scrolls the form so the item is inside the window, then clicks it.
    function clickInForm(item) {
        const flick = panel.form.contentItem
        const y = item.mapToItem(flick.contentItem, 0, 0).y
        if (y < flick.contentY || y + item.height > flick.contentY + flick.height)
            flick.contentY = Math.max(0, Math.min(y - 20, flick.contentHeight - flick.height))
        waitForRendering(win.contentItem)
        mouseClick(item)
    }
    function choose(combo, index) {
        if (combo.currentIndex === index)
            return
        clickInForm(combo)
        tryVerify(() => combo.popup.opened)
        const list = combo.popup.contentItem
        tryVerify(() => list.itemAtIndex(index) !== null)
        mouseClick(list.itemAtIndex(index))
        tryVerify(() => !combo.popup.visible)
        compare(combo.currentIndex, index)
    }

    function lastOf(list) { return list[list.length - 1] }

    // ---- first choices

    function test_initialChoices_data() {
        return [
            { tag: "defaults", os: "linux", ffmpeg: true, rate: 48000, depth: 24,
              format: "mp3", rateLabel: "48000 Hz", depthLabel: "24 bits" },
            { tag: "44100 Hz, 16 bits", os: "linux", ffmpeg: true, rate: 44100, depth: 16,
              format: "mp3", rateLabel: "44100 Hz", depthLabel: "16 bits" },
            { tag: "32 bits float", os: "linux", ffmpeg: true, rate: 48000, depth: 32,
              format: "mp3", rateLabel: "48000 Hz", depthLabel: "32 bits float" },
            { tag: "unknown preferences", os: "linux", ffmpeg: true, rate: 96000, depth: 8,
              format: "mp3", rateLabel: "48000 Hz", depthLabel: "24 bits" },
            { tag: "macOS with ffmpeg", os: "osx", ffmpeg: true, rate: 48000, depth: 24,
              format: "mp3", rateLabel: "48000 Hz", depthLabel: "24 bits" },
            { tag: "macOS without ffmpeg", os: "osx", ffmpeg: false, rate: 48000, depth: 24,
              format: "m4a", rateLabel: "48000 Hz", depthLabel: "24 bits" },
            { tag: "elsewhere without ffmpeg", os: "linux", ffmpeg: false, rate: 48000, depth: 24,
              format: "mp3", rateLabel: "48000 Hz", depthLabel: "24 bits" },
        ]
    }
    function test_initialChoices(data) {
        if (!data.ffmpeg) {
            TestProbe.setSearchPath(TestSupport.tempDir())
            verify(!ExportManager.isFfmpegAvailable())
        }
        const p = makePanel({ hostOs: data.os, defaultSampleRate: data.rate, defaultBitDepth: data.depth })
        compare(p.selectedFormat, data.format)
        compare(p.form.sampleRateCombo.currentText, data.rateLabel)
        compare(p.form.bitDepthCombo.currentText, data.depthLabel)
        verify(p.form.normalizeCheck.checked)
        compare(p.form.lufsCombo.currentText, "-16 LUFS (podcast)")
        // The warning and the disabled button follow the chosen format.
        const expectWarning = (f) => !data.ffmpeg && ["mp3", "ogg", "flac"].indexOf(f) >= 0
        for (const f of ["mp3", "wav", "ogg", "flac", "m4a"]) {
            p.formatIndex = p.indexOfValue(p.formats, f)
            compare(p.form.ffmpegWarning.visible, expectWarning(f), f)
            compare(p.form.exportButton.enabled, !expectWarning(f), f)
            compare(p.form.bitDepthCombo.visible, f === "wav", f)
        }
        // ffmpeg turning up is seen at the next change of format.
        TestProbe.setSearchPath("")
        p.formatIndex = p.indexOfValue(p.formats, "wav")
        p.formatIndex = p.indexOfValue(p.formats, "mp3")
        verify(!p.form.ffmpegWarning.visible)
        verify(p.form.exportButton.enabled)
    }

    // ---- the form and the project's metadata

    function test_formFromProject_data() {
        const pod = { name: "Charlas", author: "Ana", title: "Charlas online" }
        return [
            { tag: "stored values win", stored: { podcaster: "Luis", podcast: "Otro" }, podcast: pod,
              podcaster: "Luis", podcastName: "Otro" },
            { tag: "empty: the open podcast's", stored: {}, podcast: pod,
              podcaster: "Ana", podcastName: "Charlas" },
            { tag: "podcast without name: its title", stored: {}, podcast: { author: "", title: "Solo título" },
              podcaster: "", podcastName: "Solo título" },
            { tag: "no podcast", stored: {}, podcast: null, podcaster: "", podcastName: "" },
        ]
    }
    function test_formFromProject(data) {
        ProjectIO.metadata = Object.assign({ title: "Ep", description: "Texto", episode: 7, coverPath: "/c.png" },
                                           data.stored)
        const p = makePanel({ activeLocalPodcast: data.podcast })
        p.open()
        compare(p.form.titleField.text, "Ep")
        compare(p.form.descriptionArea.text, "Texto")
        compare(p.form.episodeSpin.value, 7)
        compare(p.form.seasonSpin.value, 0)          // absent
        compare(p.coverPath, "/c.png")
        compare(p.form.podcasterField.text, data.podcaster)
        compare(p.form.podcastField.text, data.podcastName)

        // Edits stay in the form; the project changes only with an export.
        p.form.titleField.text = "Cambiado"
        compare(ProjectIO.metadata.title, "Ep")
        // A project change reaches the form only at the next open().
        ProjectIO.metadata = Object.assign({}, ProjectIO.metadata, { title: "Nuevo" })
        compare(p.form.titleField.text, "Cambiado")
        p.open()
        compare(p.form.titleField.text, "Nuevo")
    }

    // ---- exports from the panel

    function test_exportFromPanel_data() {
        const tmp = TestSupport.tempDir()
        return [
            { tag: "mp3, first export", format: "mp3", title: "a/b:c", episode: 0, season: 3,
              normalize: true, lufs: -16, rate: 48000, depth: 24, cover: false, lastPath: "",
              suggested: "/Music/a_b_c.mp3", codec: "mp3" },
            { tag: "wav at 44100, 16 bits", format: "wav", title: "Voces", episode: 4, season: 1,
              normalize: false, rate: 44100, depth: 16, cover: false, lastPath: tmp + "/prev.flac",
              suggested: tmp + "/prev.wav", codec: "pcm_s16le" },
            { tag: "ogg, no title", format: "ogg", title: "  ", typed: true, episode: 12, season: 0,
              normalize: true, lufs: -14, rate: 48000, depth: 24, cover: false, lastPath: "",
              suggested: "/Music/untitled.ogg", codec: "vorbis" },
            { tag: "flac with cover", format: "flac", title: "Portada", episode: 2, season: 2,
              normalize: true, lufs: -23, rate: 44100, depth: 32, cover: true, lastPath: tmp + "/x.d/ep.wav",
              suggested: tmp + "/x.d/ep.flac", codec: "flac" },
            { tag: "m4a", format: "m4a", title: "Entrevista?*", episode: 1, season: 1,
              normalize: true, lufs: -19, rate: 48000, depth: 24, cover: false, lastPath: tmp + "/x.d/sin",
              suggested: tmp + "/x.d/sin.m4a", codec: "aac" },
        ]
    }
    function test_exportFromPanel(data) {
        makeWindow()
        toneTrack()
        ProjectIO.metadata = { title: data.typed ? "" : data.title, podcaster: "Ana", podcast: "Charlas",
                               description: "Una charla", episode: data.episode, season: data.season,
                               coverPath: "", explicit: "yes" }
        win.lastExportPath = data.lastPath
        if (data.lastPath !== "")
            verify(FileHelper.ensureDir(data.lastPath.substring(0, data.lastPath.lastIndexOf("/"))))

        const headerButton = findChild(win.contentItem, "exportButton")
        verify(headerButton.enabled)
        mouseClick(headerButton)
        tryCompare(win, "activeRightPanel", "export")
        tryVerify(() => (panel = findChild(win.contentItem, "exportPanel")) && panel.visible && panel.width > 300)
        waitForRendering(win.contentItem)
        const form = panel.form

        choose(form.formatCombo, panel.indexOfValue(panel.formats, data.format))
        choose(form.sampleRateCombo, panel.indexOfValue(panel.sampleRates, data.rate))
        if (data.format === "wav")
            choose(form.bitDepthCombo, panel.indexOfValue(panel.bitDepths, data.depth))
        else
            panel.bitDepthIndex = panel.indexOfValue(panel.bitDepths, data.depth)
        if (form.normalizeCheck.checked !== data.normalize)
            clickInForm(form.normalizeCheck)
        compare(form.normalizeCheck.checked, data.normalize)
        if (data.normalize) {
            choose(form.lufsCombo, panel.indexOfValue(panel.lufsTargets, data.lufs))
            verify(form.lufsLabel.visible)
            verify(form.lufsLabel.x + form.lufsLabel.width <= form.lufsCombo.x, "the target's label sits left of it")
        }
        if (data.typed)
            form.titleField.text = data.title

        let cover = ""
        if (data.cover) {
            cover = TestSupport.saveScreenshot(win, "exportpanel_cover_fixture")
            verify(cover !== "")
            TestSupport.answerFileDialog(cover)
            clickInForm(form.chooseCoverButton)
            tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
            compare(lastOf(TestSupport.fileDialogTitles()), "Seleccionar portada")
            compare(lastOf(TestSupport.fileDialogProposals()), home() + "/Pictures")
            compare(panel.coverPath, cover)
            tryVerify(() => form.coverPreview.hasImage, 5000)
            verify(form.removeCoverButton.enabled)
            TestSupport.saveScreenshot(win, "exportpanel_form")
        }

        const out = TestSupport.tempDir() + "/out-" + (++serial) + "." + data.format
        finishedSpy.clear()
        progressSpy.clear()
        TestSupport.answerFileDialog(out)
        clickInForm(form.exportButton)
        tryCompare(finishedSpy, "count", 1, 20000)
        compare(lastOf(TestSupport.fileDialogTitles()), "Exportar episodio")
        const suggested = data.suggested.startsWith("/Music/") ? home() + data.suggested : data.suggested
        compare(lastOf(TestSupport.fileDialogProposals()), suggested)
        verify(finishedSpy.signalArguments[0][0], finishedSpy.signalArguments[0][2])
        compare(finishedSpy.signalArguments[0][1], out)
        compare(win.lastExportPath, out)

        // What the panel sent.
        const tags = { title: data.typed ? data.title : data.title, artist: "Ana", album: "Charlas",
                       comment: "Una charla" }
        if (data.episode > 0)
            tags.track = String(data.episode)
        if (data.season > 0)
            tags.disc = String(data.season)
        if (cover !== "")
            tags.coverPath = cover
        const expected = { format: data.format, sampleRate: data.rate, bitDepth: data.depth, metadata: tags }
        if (data.normalize)
            expected.normalizeLUFS = data.lufs
        compare(panel.lastOptions, expected)

        // What the project keeps: the form's values, other keys as they were.
        const md = ProjectIO.metadata
        compare(md.title, data.title)
        compare(md.podcaster, "Ana")
        compare(md.episode, data.episode)
        compare(md.season, data.season)
        compare(md.coverPath, cover)
        compare(md.explicit, "yes")

        // The progress view at the end.
        verify(panel.progressView.visible)
        verify(!panel.form.visible)
        compare(panel.progressView.stageLabel.text, "¡Exportación completada!")
        compare(String(panel.progressView.stageLabel.color), "#2ecc71")
        compare(panel.progressView.percentLabel.text, "100 %")
        compare(panel.progressView.pathLabel.text, out)
        verify(!panel.progressView.errorLabel.visible)
        verify(panel.progressView.closeButton.visible)
        verify(progressSpy.count >= 4)
        for (let i = 1; i < progressSpy.count; ++i)
            verify(progressSpy.signalArguments[i][0] >= progressSpy.signalArguments[i - 1][0]
                   || progressSpy.signalArguments[i - 1][0] <= 69, "progress rises")
        if (data.cover) {
            tryCompare(panel.progressView.barFill, "width", panel.progressView.barFill.parent.width)
            TestSupport.saveScreenshot(win, "exportpanel_done")
        }

        // The file as ffprobe reads it.
        const json = TestProbe.ffprobe(out)
        verify(json !== "", "ffprobe read " + out)
        const probe = JSON.parse(json)
        const audio = probe.streams.filter((s) => s.codec_type === "audio")
        compare(audio.length, 1)
        compare(audio[0].codec_name, data.codec)
        compare(Number(audio[0].sample_rate), data.rate)
        compare(audio[0].channels, 2)
        fuzzyCompare(Number(probe.format.duration), 1.0, 0.15)
        const found = {}
        for (const t of [probe.format.tags || {}, audio[0].tags || {}])
            for (const k in t)
                found[k.toLowerCase()] = t[k]
        if (data.format === "mp3" || data.format === "ogg" || data.format === "flac") {
            compare(found.title, data.title.trim() === "" ? undefined : data.title)
            compare(found.artist, "Ana")
            compare(found.album, "Charlas")
            compare(found.comment || found.description, "Una charla")
            compare(found.track !== undefined, data.episode > 0)
            if (data.episode > 0)
                compare(parseInt(found.track), data.episode)
            compare(found.disc !== undefined, data.season > 0)
            if (data.season > 0)
                compare(parseInt(found.disc), data.season)
        }
        const pictures = probe.streams.filter((s) => s.disposition && s.disposition.attached_pic === 1)
        compare(pictures.length, data.cover ? 1 : 0)

        // "Cerrar" closes the tab; the next opening shows the form again.
        mouseClick(panel.progressView.closeButton)
        verify(!win.exportTabOpen)
        mouseClick(headerButton)
        tryCompare(win, "activeRightPanel", "export")
        verify(panel.form.visible)
        verify(!panel.exportDone)
        compare(panel.exportProgressValue, 0)
        compare(panel.selectedFormat, data.format)          // choices kept
        compare(panel.selectedSampleRate, data.rate)
    }

    // Without Music and Pictures folders the dialogs start in the home
    // folder: the export proposes its file there, the cover chooser types no
    // "Pictures" in as a file name.
    function test_dialogsWithoutMusicOrPictures() {
        verify(FileHelper.removeDir(home() + "/Music"))
        verify(FileHelper.removeDir(home() + "/Pictures"))
        makeWindow()
        toneTrack()
        ProjectIO.metadata = { title: "Sin carpetas" }
        win.lastExportPath = ""
        win.openExport()
        tryVerify(() => (panel = findChild(win.contentItem, "exportPanel")) && panel.visible && panel.width > 300)
        waitForRendering(win.contentItem)

        TestSupport.cancelFileDialog()
        clickInForm(panel.form.chooseCoverButton)
        tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
        compare(lastOf(TestSupport.fileDialogTitles()), "Seleccionar portada")
        compare(lastOf(TestSupport.fileDialogFolders()), home())
        compare(lastOf(TestSupport.fileDialogNames()), "")

        TestSupport.cancelFileDialog()
        clickInForm(panel.form.exportButton)
        tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
        compare(lastOf(TestSupport.fileDialogTitles()), "Exportar episodio")
        compare(lastOf(TestSupport.fileDialogFolders()), home())
        compare(lastOf(TestSupport.fileDialogNames()), "Sin carpetas.mp3")
        compare(lastOf(TestSupport.fileDialogProposals()), home() + "/Sin carpetas.mp3")
    }

    // A cancelled save dialog exports nothing and leaves the project alone.
    function test_cancelledDialog() {
        makeWindow()
        toneTrack()
        ProjectIO.metadata = { title: "T" }
        win.openExport()
        tryVerify(() => (panel = findChild(win.contentItem, "exportPanel")) && panel.visible && panel.width > 300)
        panel.form.titleField.text = "Otro"
        finishedSpy.clear()
        TestSupport.cancelFileDialog()
        clickInForm(panel.form.exportButton)
        tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
        wait(100)
        compare(finishedSpy.count, 0)
        verify(panel.form.visible)
        compare(ProjectIO.metadata.title, "T")
        compare(win.lastExportPath, "")
    }

    // Calls fn at the first progress report the exporter makes at or above
    // `from`, inside the export; returns a function that disconnects it.
    property var progressHook: null
    function duringExport(from, fn) {
        let done = false
        progressHook = (p) => { if (!done && p >= from) { done = true; fn(p) } }
        const c = Qt.createQmlObject("import QtQuick; Connections { target: ExportManager; "
                                     + "function onExportProgress(p) { if (tc.progressHook) tc.progressHook(p) } }", tc)
        return () => { progressHook = null; c.destroy() }
    }

    // A failed export shows the exporter's message; the tab stays while the
    // export runs and "Cerrar" shows once it ended.
    function test_failureShowsError() {
        makeWindow()
        TrackModel.addTrack("Vacía")
        win.openExport()
        tryVerify(() => (panel = findChild(win.contentItem, "exportPanel")) && panel.visible && panel.width > 300)
        choose(panel.form.formatCombo, panel.indexOfValue(panel.formats, "wav"))
        let midway = null
        const unhook = duringExport(0, () => {
            panel.reject()
            midway = { open: win.exportTabOpen, close: panel.progressView.closeButton.visible,
                       stage: panel.exportStage }
        })
        finishedSpy.clear()
        TestSupport.answerFileDialog(TestSupport.tempDir() + "/empty-" + (++serial) + ".wav")
        clickInForm(panel.form.exportButton)
        tryCompare(finishedSpy, "count", 1, 10000)
        unhook()
        verify(midway)
        verify(midway.open, "reject() keeps the tab during the export")
        verify(!midway.close)
        compare(midway.stage, "Mezclando pistas…")

        const pv = panel.progressView
        verify(panel.exportError)
        compare(pv.stageLabel.text, "Error al exportar")
        compare(String(pv.stageLabel.color), "#e74c3c")
        compare(pv.errorLabel.text, "Ninguna pista contiene audio")
        verify(pv.errorLabel.visible)
        compare(String(pv.barFill.color), "#e74c3c")
        verify(pv.closeButton.visible)
        waitForRendering(win.contentItem)
        TestSupport.saveScreenshot(win, "exportpanel_error")
        panel.reject()
        verify(!win.exportTabOpen)
    }

    // An export started elsewhere (the publish window) moves the same state
    // while the form stays shown.
    function test_exportStartedElsewhere() {
        makeWindow()
        toneTrack()
        win.openExport()
        tryVerify(() => (panel = findChild(win.contentItem, "exportPanel")) && panel.visible && panel.width > 300)
        let stage = ""
        const unhook = duringExport(65, () => stage = panel.exportStage)
        verify(ExportManager.exportWithOptions(TestSupport.tempDir() + "/elsewhere.wav", { format: "wav" }))
        unhook()
        compare(stage, "Procesando audio…")
        verify(panel.form.visible)
        verify(panel.exportDone)
        compare(panel.exportProgressValue, 100)
        compare(panel.exportStage, "¡Exportación completada!")
        // The next opening starts clean.
        panel.open()
        verify(!panel.exportDone)
        compare(panel.exportStage, "")
    }

    // "Exportar…" while another export runs (the publish window's) starts
    // nothing, asks for no file and says why; the export under way goes on,
    // and the message goes with it.
    function test_secondExportIsRefused() {
        makeWindow()
        toneTrack()
        win.openExport()
        tryVerify(() => (panel = findChild(win.contentItem, "exportPanel")) && panel.visible && panel.width > 300)
        choose(panel.form.formatCombo, panel.indexOfValue(panel.formats, "wav"))
        const button = panel.form.exportButton
        const flick = panel.form.contentItem
        flick.contentY = Math.max(0, Math.min(button.mapToItem(flick.contentItem, 0, 0).y - 20,
                                              flick.contentHeight - flick.height))
        waitForRendering(win.contentItem)
        const dialogs = TestSupport.fileDialogTitles().length
        // Should a dialog open after all, it is cancelled rather than left open.
        TestSupport.cancelFileDialog()
        let midway = null
        const unhook = duringExport(0, () => {
            mouseClick(button)
            midway = { refusal: panel.form.refusal.visible ? panel.form.refusal.text : "",
                       exporting: panel.isExporting, progress: panel.progressShown,
                       dialogs: TestSupport.fileDialogTitles().length }
        })
        finishedSpy.clear()
        verify(ExportManager.exportWithOptions(TestSupport.tempDir() + "/publicar.wav", { format: "wav" }))
        unhook()
        verify(midway)
        compare(midway.refusal, "Ya hay una exportación en curso")
        verify(!midway.exporting)
        verify(!midway.progress, "the form stays")
        compare(midway.dialogs, dialogs)
        compare(finishedSpy.count, 1)
        compare(finishedSpy.signalArguments[0][1], TestSupport.tempDir() + "/publicar.wav")
        tryCompare(panel.form.refusal, "visible", false)
        // The cancel left for a dialog that never came is used up.
        compare(TestSupport.pendingFileDialogAnswers(), 1)
        compare(FileHelper.getSaveFileName("x", TestSupport.tempDir() + "/x.wav", "WAV (*.wav)", "wav"), "")
        compare(TestSupport.pendingFileDialogAnswers(), 0)
    }

    // A file that is no picture is refused with a message, and the cover
    // chosen before stays, in the form and in what an export sends.
    function test_coverRefusesWhatIsNoPicture_data() {
        return [
            { tag: "a recording", name: "voz.wav", kind: "wav" },
            { tag: "a GIF", name: "anim.gif", kind: "gif" },
            { tag: "text named as a PNG", name: "notas.png", kind: "text" }
        ]
    }
    function test_coverRefusesWhatIsNoPicture(data) {
        makeWindow()
        toneTrack()
        win.openExport()
        tryVerify(() => (panel = findChild(win.contentItem, "exportPanel")) && panel.visible && panel.width > 300)
        const form = panel.form
        const cover = TestSupport.saveScreenshot(win, "exportpanel_cover_fixture")
        TestSupport.answerFileDialog(cover)
        clickInForm(form.chooseCoverButton)
        tryCompare(panel, "coverPath", cover)
        tryVerify(() => form.coverPreview.hasImage, 5000)
        verify(!form.coverError.visible)

        const bad = TestSupport.tempDir() + "/" + data.name
        if (data.kind === "wav")
            verify(TestSupport.writeToneWav(bad, 0.2, 440))
        else
            verify(TestSupport.writeTextFile(bad, data.kind === "gif" ? "GIF89a\u0001\u0000\u0001\u0000" : "hola"))
        TestSupport.answerFileDialog(bad)
        clickInForm(form.chooseCoverButton)
        tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
        tryVerify(() => form.coverError.visible)
        compare(form.coverError.text, "«" + data.name + "» no es una imagen JPEG, PNG ni WebP: la portada sigue como estaba.")
        compare(panel.coverPath, cover)
        verify(form.coverPreview.hasImage)
        waitForRendering(win.contentItem)
        TestSupport.saveScreenshot(win, "exportpanel_cover_refused")
        compare(panel.exportOptions().metadata.coverPath, cover)

        // A picture chosen next is taken and the message goes; so it does
        // when the cover is removed, and when the panel opens again.
        TestSupport.answerFileDialog(cover)
        clickInForm(form.chooseCoverButton)
        tryVerify(() => !form.coverError.visible)
        TestSupport.answerFileDialog(bad)
        clickInForm(form.chooseCoverButton)
        tryVerify(() => form.coverError.visible)
        clickInForm(form.removeCoverButton)
        compare(panel.coverPath, "")
        verify(!form.coverError.visible)
        TestSupport.answerFileDialog(bad)
        clickInForm(form.chooseCoverButton)
        tryVerify(() => form.coverError.visible)
        compare(panel.coverPath, "")
        panel.open()
        verify(!form.coverError.visible)
    }
}
