import QtQuick
import QtQuick.Controls
import QtTest
import MorvServices

// The main window's flows against the real project service, history and file
// dialogs: new, open, save, save as, import, closing with unsaved changes,
// the discard and delete confirmations, crash recovery and the secondary
// windows.
TestCase {
    id: tc
    name: "Flows"
    when: windowShown

    property var win: null
    property var flows: null
    property var extraWindows: []

    function flowsOf(w) {
        return w.flows || findChild(w.contentItem, "mainFlows")
    }

    function makeWindow() {
        TestSupport.setSettingsValue("app/showLibraryOnStart", false)
        let w = Qt.createComponent("qrc:/src/ui/main.qml").createObject(null)
        verify(w)
        verify(flowsOf(w), "the window hosts the flows")
        tryCompare(w, "visible", true)
        return w
    }

    function init() {
        if (AudioEngine.isRecording)
            AudioEngine.stop()
        ProjectIO.discardRecovery()
        ProjectIO.newProject()
        UndoManager.clear()
        win = makeWindow()
        flows = flowsOf(win)
        win.prefProjectsDir = TestSupport.tempDir()
        compare(TestSupport.pendingFileDialogAnswers(), 0)
    }

    // A secondary window is made the first time it is wanted: one never
    // made was never shown.
    function shown(w) { return !!w && w.visible }

    function cleanup() {
        TestSupport.releaseJobs()
        LanguageManager.setLanguage("es")
        // Answers queued for a file dialog that never came.
        while (TestSupport.pendingFileDialogAnswers() > 0)
            FileHelper.getOpenFileName("-", TestSupport.tempDir(), "*")
        for (const w of extraWindows)
            destroyWindow(w)
        extraWindows = []
        if (win) {
            for (const d of [flows.errorDialog, flows.infoDialog, flows.recoveryDialog])
                if (d)
                    d.close()
            destroyWindow(win)
        }
        win = null
        flows = null
        if (AudioEngine.isRecording)
            AudioEngine.stop()
    }

    // Waits until the window is really gone: its settings write what they
    // hold when it is destroyed, which must not land in the next case.
    property int windowsGone: 0
    function destroyWindow(w) {
        const before = windowsGone
        const sentinel = Qt.createQmlObject("import QtQuick; QtObject { property var watcher; "
                                            + "Component.onDestruction: ++watcher.windowsGone }", w)
        sentinel.watcher = tc
        w._forceQuit = true
        w.destroy()
        tryVerify(() => windowsGone > before, 5000, "window destroyed")
        wait(100)
    }

    property int fileSerial: 0
    function freshPath(stem) {
        return TestSupport.tempDir() + "/" + stem + "-" + (++fileSerial) + ".morvproj"
    }

    function makeDirty(name) {
        UndoManager.addTrack(name || "Voz")
        verify(ProjectIO.isDirty)
        verify(UndoManager.canUndo)
    }

    function saveAt(path) {
        verify(ProjectIO.save(path), ProjectIO.lastError())
        verify(!ProjectIO.isDirty)
    }

    function dialogTitleCount() { return TestSupport.fileDialogTitles().length }
    function lastDialogTitle() {
        const t = TestSupport.fileDialogTitles()
        return t[t.length - 1]
    }
    function lastProposal() {
        const p = TestSupport.fileDialogProposals()
        return p[p.length - 1]
    }

    function trackNames() {
        const names = []
        for (let i = 0; i < TrackModel.count; ++i)
            names.push(TrackModel.getTrackData(i).name)
        return names
    }

    function clickButton(dialog, objectName) {
        const b = findChild(dialog.contentItem.parent, objectName) || findChild(dialog, objectName)
        verify(b, objectName)
        mouseClick(b)
    }

    function clickStandard(dialog, which) {
        const b = dialog.standardButton(which)
        verify(b)
        mouseClick(b)
    }

    function waitForDialog(dialog) {
        tryCompare(dialog, "opened", true)
    }

    // ---- new project and the discard confirmation ----

    function test_newProject_data() {
        return [
            { tag: "clean: at once", dirty: false, hasPath: false, answer: "", saved: false },
            { tag: "dirty, discard", dirty: true, hasPath: false, answer: "discard", saved: false },
            { tag: "dirty, save with a path", dirty: true, hasPath: true, answer: "save", saved: true },
            { tag: "dirty, save without a path", dirty: true, hasPath: false, answer: "save", saved: true },
            { tag: "dirty, cancel", dirty: true, hasPath: false, answer: "cancel", saved: false },
        ]
    }

    function test_newProject(data) {
        const path = freshPath("new")
        if (data.hasPath) {
            UndoManager.addTrack("Guardada")
            saveAt(path)
        }
        if (data.dirty)
            makeDirty("Cambio")
        win.showLibrary = true
        const countBefore = TrackModel.count

        flows.handleNewProject()
        if (!data.dirty) {
            compare(TrackModel.count, 0)
            verify(!UndoManager.canUndo)
            verify(!win.showLibrary)
            return
        }
        waitForDialog(flows.confirmDiscardDialog)
        compare(flows.confirmDiscardDialog.pendingAction, "new")
        if (data.answer === "save" && !data.hasPath)
            TestSupport.answerFileDialog(path)
        clickStandard(flows.confirmDiscardDialog,
                      data.answer === "save" ? Dialog.Save : data.answer === "discard" ? Dialog.Discard : Dialog.Cancel)
        tryCompare(flows.confirmDiscardDialog, "visible", false)
        // What the answer starts runs once the window has drawn it closed.
        tryVerify(() => !flows.confirmDiscardDialog.answerPending)
        compare(flows.confirmDiscardDialog.pendingAction, "")

        if (data.answer === "cancel") {
            compare(TrackModel.count, countBefore)
            verify(ProjectIO.isDirty)
            verify(win.showLibrary)
            return
        }
        compare(TrackModel.count, 0)
        verify(!UndoManager.canUndo)
        verify(!ProjectIO.isDirty)
        verify(!win.showLibrary)
        compare(ProjectIO.currentPath, "")
        if (data.saved) {
            // The saved file holds the change made before the new project.
            verify(ProjectIO.open(path), ProjectIO.lastError())
            compare(trackNames()[TrackModel.count - 1], "Cambio")
        }
    }

    // A failed save in the discard confirmation drops the pending action and
    // keeps the document.
    function test_discardSaveFailureKeepsDocument() {
        const dir = TestSupport.tempDir() + "/gone-" + (++fileSerial)
        verify(FileHelper.ensureDir(dir))
        saveAt(dir + "/p.morvproj")
        makeDirty("Sin guardar")
        verify(FileHelper.removeDir(dir))

        flows.handleNewProject()
        waitForDialog(flows.confirmDiscardDialog)
        clickStandard(flows.confirmDiscardDialog, Dialog.Save)
        tryVerify(() => shown(flows.errorDialog))
        compare(flows.errorDialog.message, ProjectIO.lastError())
        verify(flows.errorDialog.message !== "")
        compare(flows.confirmDiscardDialog.pendingAction, "")
        compare(trackNames(), ["Sin guardar"])
        verify(ProjectIO.isDirty)
    }

    // ---- open ----

    function test_open_data() {
        return [
            { tag: "valid project", content: "project", ok: true },
            { tag: "not a project", content: "junk", ok: false },
            { tag: "cancelled", content: "", ok: false },
        ]
    }

    function test_open(data) {
        let path = ""
        if (data.content === "project") {
            UndoManager.addTrack("Abierta")
            path = freshPath("open")
            saveAt(path)
            ProjectIO.newProject()
        } else if (data.content === "junk") {
            path = freshPath("junk")
            verify(TestSupport.writeTextFile(path, "no es un proyecto"))
        }
        ProjectIO.newProject()
        UndoManager.addTrack("Previa")  // a history entry that a good open clears
        saveAt(freshPath("previous"))
        win.showLibrary = true

        const titlesBefore = dialogTitleCount()
        if (path)
            TestSupport.answerFileDialog(path)
        else
            TestSupport.cancelFileDialog()
        flows.handleOpenProject()
        compare(dialogTitleCount(), titlesBefore + 1)
        compare(lastDialogTitle(), "Abrir proyecto")
        compare(lastProposal(), TestSupport.tempDir())

        if (data.ok) {
            compare(trackNames(), ["Abierta"])
            compare(ProjectIO.currentPath, path)
            verify(!UndoManager.canUndo)
            verify(!win.showLibrary)
            verify(!shown(flows.errorDialog))
        } else {
            compare(trackNames(), ["Previa"])
            verify(UndoManager.canUndo)
            verify(win.showLibrary)
            compare(shown(flows.errorDialog), data.content === "junk")
            if (data.content === "junk")
                compare(flows.errorDialog.message, ProjectIO.lastError())
        }
    }

    // An open puts every lane in at once. The first frame after it shows the
    // lanes before any clip rectangle is made, so the window is not held for
    // the making; frames go on while the lanes fill, and every lane ends up
    // with its clips.
    function test_openDrawsTheLanesBeforeTheirClips() {
        const tracks = 8, clips = 60, rate = 48000
        const silence = new Array(rate).fill(0)
        for (let t = 0; t < tracks; ++t) {
            TrackModel.addTrack("")
            const src = TrackModel.addSourceToTrack(t, silence, rate, 1)
            for (let i = 0; i < clips; ++i)
                TrackModel.addClipRaw(t, src, i * 2 * rate, 0, rate)
        }
        const path = freshPath("lanes")
        saveAt(path)
        ProjectIO.newProject()
        waitForRendering(win.contentItem)

        const tv = win.timelineView
        const made = function() {
            const counts = []
            for (let t = 0; t < tracks; ++t) {
                const lane = tv.laneAt(t)
                counts.push(lane ? lane.clipArea.shownCount + lane.clipArea.spareCount : -1)
            }
            return counts
        }
        let returned = false
        let atFirstFrame = null
        let frames = 0
        const watch = function() {
            if (!returned)
                return
            if (!atFirstFrame)
                atFirstFrame = made()
            ++frames
        }
        win.afterAnimating.connect(watch)
        // The document is in place when projectLoaded comes; open() returns
        // once the job runner, which put it there, is idle.
        const loaded = function() { returned = true }
        ProjectIO.projectLoaded.connect(loaded)
        verify(ProjectIO.open(path), ProjectIO.lastError())
        ProjectIO.projectLoaded.disconnect(loaded)
        verify(returned)
        const settled = function() {
            for (let t = 0; t < tracks; ++t) {
                const lane = tv.laneAt(t)
                if (lane && lane.clipArea.laneShown
                        && (lane.clipArea.layoutPending || lane.clipArea.shownCount === 0))
                    return false
            }
            return true
        }
        tryVerify(settled, 20000)
        win.afterAnimating.disconnect(watch)
        verify(atFirstFrame !== null)
        let lanesShown = 0, rectangles = 0
        for (let t = 0; t < tracks; ++t) {
            const lane = tv.laneAt(t)
            if (lane && lane.clipArea.laneShown) {
                ++lanesShown
                compare(lane.clipArea.shownCount, clips)
            }
            rectangles += Math.max(0, atFirstFrame[t])
        }
        verify(lanesShown > 0, "no lane at the first frame after the open")
        compare(rectangles, 0, "rectangles made before the first frame after the open")
        verify(frames >= 2, frames + " frames while the lanes filled")
    }

    // One ustar entry of ASCII text, laid out by hand.
    function tarEntry(name, content) {
        let h = name.padEnd(100, "\0") + "0000644\0" + "0000000\0" + "0000000\0"
                + content.length.toString(8).padStart(11, "0") + "\0" + "00000000000\0" + "        " + "0"
        h = (h.padEnd(257, "\0") + "ustar\0" + "00").padEnd(512, "\0")
        let sum = 0
        for (let i = 0; i < 512; ++i)
            sum += h.charCodeAt(i)
        h = h.substring(0, 148) + sum.toString(8).padStart(6, "0") + "\0 " + h.substring(156)
        return h + content + "\0".repeat((512 - content.length % 512) % 512)
    }

    // A project whose source does not read opens with its clip, and the error
    // window names the source.
    function test_openNamesUnreadableSources() {
        const path = freshPath("unreadable")
        const description = JSON.stringify({ version: 1, tracks: [{
            name: "Entrevista", sources: [{ id: 0, file: "sources/track0_src0.wav" }],
            clips: [{ sourceIdx: 0, timelineStart: 0, sourceOffset: 0, length: 96000 }] }] })
        verify(TestSupport.writeTextFile(path, tarEntry("project.json", description)
                                         + tarEntry("sources/track0_src0.wav", "no es audio")
                                         + "\0".repeat(1024)))
        TestSupport.answerFileDialog(path)
        flows.handleOpenProject()
        compare(ProjectIO.currentPath, path)
        compare(trackNames(), ["Entrevista"])
        compare(TrackModel.clipsOf(0).length, 1)
        tryCompare(flows.errorDialog, "visible", true)
        verify(flows.errorDialog.message.indexOf("Entrevista") >= 0, flows.errorDialog.message)
        verify(flows.errorDialog.message.indexOf("track0_src0.wav") >= 0, flows.errorDialog.message)
    }

    // ---- save and save as ----

    function test_saveWithoutPathProposesUntitled() {
        makeDirty("Nueva")
        const stem = TestSupport.tempDir() + "/typed-" + (++fileSerial)
        TestSupport.answerFileDialog(stem)
        flows.handleSaveProject()
        compare(lastDialogTitle(), "Guardar proyecto como")
        compare(lastProposal(), TestSupport.tempDir() + "/untitled.morvproj")
        compare(ProjectIO.currentPath, stem + ".morvproj")
        verify(TestSupport.fileExists(stem + ".morvproj"))
        verify(!ProjectIO.isDirty)
    }

    function test_saveWithPathSavesWithoutDialog() {
        const path = freshPath("direct")
        saveAt(path)
        makeDirty("Más")
        const titlesBefore = dialogTitleCount()
        flows.handleSaveProject()
        compare(dialogTitleCount(), titlesBefore)
        verify(!ProjectIO.isDirty)
        verify(!shown(flows.errorDialog))
    }

    function test_saveAsProposesCurrentPath() {
        const path = freshPath("current")
        saveAt(path)
        // Gone from the disk, so the dialog starts with nothing selected and
        // takes the typed name (it would ask before replacing a file).
        verify(TestSupport.removeFile(path))
        const other = freshPath("other")
        TestSupport.answerFileDialog(other)
        flows.handleSaveAsProject()
        compare(lastProposal(), path)
        compare(ProjectIO.currentPath, other)
    }

    function test_saveFailureShowsError() {
        const dir = TestSupport.tempDir() + "/vanished-" + (++fileSerial)
        verify(FileHelper.ensureDir(dir))
        saveAt(dir + "/p.morvproj")
        makeDirty("Cambio")
        verify(FileHelper.removeDir(dir))
        flows.handleSaveProject()
        tryCompare(flows.errorDialog, "visible", true)
        compare(flows.errorDialog.message, ProjectIO.lastError())
        verify(ProjectIO.isDirty)
    }

    // ---- recording: no save, open or new under a take ----

    function inputDeviceRow() {
        for (let i = 0; i < PipeWireManager.rowCount(); ++i) {
            const idx = PipeWireManager.index(i, 0)
            const name = PipeWireManager.data(idx, 258) + " " + PipeWireManager.data(idx, 259)
            if (PipeWireManager.data(idx, 260) && name.indexOf("ReziVarivo Test Source") >= 0)
                return { id: PipeWireManager.data(idx, 257), name: PipeWireManager.data(idx, 258) }
        }
        return null
    }

    function startTake() {
        tryVerify(() => inputDeviceRow() !== null, 5000, "the test source is listed")
        const dev = inputDeviceRow()
        UndoManager.addTrack("Micro")
        TrackModel.updateInputDevice(0, dev.id, dev.name)
        TrackModel.setArmed(0, true)
        AudioEngine.record()
        tryVerify(() => AudioEngine.isRecording, 3000)
    }

    function test_refusedWhileRecording_data() {
        return [
            { tag: "save", call: "handleSaveProject", message: "No se puede guardar mientras se graba" },
            { tag: "save as", call: "handleSaveAsProject", message: "No se puede guardar mientras se graba" },
            { tag: "open", call: "handleOpenProject", message: "No se puede abrir ni crear un proyecto mientras se graba" },
            { tag: "new", call: "handleNewProject", message: "No se puede abrir ni crear un proyecto mientras se graba" },
        ]
    }

    function test_refusedWhileRecording(data) {
        startTake()
        const titlesBefore = dialogTitleCount()
        // Should a file dialog open after all, it is cancelled, not waited on.
        TestSupport.cancelFileDialog()
        flows[data.call]()
        const dialogsShown = dialogTitleCount() - titlesBefore
        tryCompare(flows.errorDialog, "visible", true)
        compare(flows.errorDialog.message, data.message)
        verify(!flows.confirmDiscardDialog.visible)
        flows.errorDialog.close()
        if (TestSupport.pendingFileDialogAnswers() > 0)
            FileHelper.getOpenFileName("-", TestSupport.tempDir(), "*")
        compare(dialogsShown, 0)
        verify(AudioEngine.isRecording)
        compare(trackNames(), ["Micro"])
        AudioEngine.stop()
        tryVerify(() => !AudioEngine.isRecording)
        verify(TrackModel.getTrackData(0).hasAudio)
    }

    function test_closingWhileRecordingStopsTheTake() {
        startTake()
        wait(300)
        win.close()
        verify(!AudioEngine.isRecording)
        verify(TrackModel.getTrackData(0).hasAudio)
        // The take is an unsaved change: the window asks before it goes.
        verify(win.visible)
        waitForDialog(flows.closeConfirmDialog)
        clickButton(flows.closeConfirmDialog, "discardButton")
        tryCompare(win, "visible", false)
    }

    // A take from the audio server is one step of the history: undo takes it
    // out and leaves the steps before it.
    function test_takeIsOneUndoableStep() {
        startTake()
        tryVerify(() => TrackModel.recordingClipLengthSec(0) > 0.2, 5000, "audio arrives")
        AudioEngine.stop()
        tryVerify(() => !AudioEngine.isRecording)
        verify(TrackModel.getTrackData(0).hasAudio)
        compare(UndoManager.undoText, "Grabar toma")
        UndoManager.undo()
        verify(!TrackModel.getTrackData(0).hasAudio)
        compare(UndoManager.undoText, "Añadir pista")
        UndoManager.redo()
        verify(TrackModel.getTrackData(0).hasAudio)
        compare(UndoManager.undoText, "Grabar toma")
    }

    // ---- closing ----

    function test_close_data() {
        return [
            { tag: "clean", dirty: false, hasPath: false, answer: "", closes: true },
            { tag: "cancel", dirty: true, hasPath: false, answer: "cancelButton", closes: false },
            { tag: "discard", dirty: true, hasPath: false, answer: "discardButton", closes: true },
            { tag: "save with a path", dirty: true, hasPath: true, answer: "saveButton", closes: true, saved: true },
            { tag: "save through the dialog", dirty: true, hasPath: false, answer: "saveButton", dialog: "answer", closes: true, saved: true },
            { tag: "save dialog cancelled", dirty: true, hasPath: false, answer: "saveButton", dialog: "cancel", closes: false },
        ]
    }

    function test_close(data) {
        const path = freshPath("close")
        if (data.hasPath)
            saveAt(path)
        if (data.dirty)
            makeDirty("Antes de salir")
        win.close()
        if (!data.dirty) {
            tryCompare(win, "visible", false)
            return
        }
        verify(win.visible)
        waitForDialog(flows.closeConfirmDialog)
        if (data.dialog === "answer")
            TestSupport.answerFileDialog(path)
        else if (data.dialog === "cancel")
            TestSupport.cancelFileDialog()
        clickButton(flows.closeConfirmDialog, data.answer)
        tryCompare(flows.closeConfirmDialog, "visible", false)
        tryVerify(() => !flows.closeConfirmDialog.answerPending)
        if (data.closes)
            tryCompare(win, "visible", false)
        else {
            wait(50)
            verify(win.visible)
            verify(!win._quitAfterSave)
            verify(ProjectIO.isDirty)
        }
        if (data.saved) {
            verify(!ProjectIO.isDirty)
            compare(ProjectIO.currentPath, path)
        }
    }

    // A direct save that fails keeps the window and the pending quit; the
    // next save that succeeds through the save dialog ends it.
    function test_closeSaveFailureKeepsPendingQuit() {
        const dir = TestSupport.tempDir() + "/lost-" + (++fileSerial)
        verify(FileHelper.ensureDir(dir))
        saveAt(dir + "/p.morvproj")
        makeDirty("Cambio")
        verify(FileHelper.removeDir(dir))
        win.close()
        waitForDialog(flows.closeConfirmDialog)
        clickButton(flows.closeConfirmDialog, "saveButton")
        tryVerify(() => shown(flows.errorDialog))
        verify(win.visible)
        verify(win._quitAfterSave)

        const path = freshPath("rescued")
        TestSupport.answerFileDialog(path)
        flows.handleSaveAsProject()
        compare(ProjectIO.currentPath, path)
        tryCompare(win, "visible", false)
    }

    function test_closeConfirmationLooks() {
        makeDirty("Mira")
        win.close()
        waitForDialog(flows.closeConfirmDialog)
        compare(flows.closeConfirmDialog.title, "Guardar cambios")
        compare(flows.closeConfirmDialog.width, 380)
        // Centred on the window.
        const d = flows.closeConfirmDialog
        const box = d.background.mapToItem(null, 0, 0)
        fuzzyCompare(box.x + d.width / 2, win.width / 2, 2)
        // The new lane's input lists come a few frames after it.
        tryVerify(() => !!findChild(win.contentItem, "inputDeviceCombo"), 5000)
        wait(100)
        TestSupport.saveScreenshot(win, "flows-close-confirm")
        clickButton(d, "cancelButton")
        tryCompare(d, "visible", false)
    }

    // ---- effect changes are unsaved changes ----

    function fxWindowsOf(w) {
        const kids = w.contentItem.children
        for (let i = 0; i < kids.length; ++i)
            if (kids[i].trackFxDialog !== undefined)
                return kids[i]
        return null
    }

    // A delegate's items hang in the visual tree only.
    function findItem(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const kids = item.children || []
        for (let i = 0; i < kids.length; ++i) {
            const r = findItem(kids[i], name)
            if (r)
                return r
        }
        if (item.contentItem && item.contentItem !== item)
            return findItem(item.contentItem, name)
        return null
    }

    function test_effectChangeAsksBeforeClosing_data() {
        return [
            { tag: "an effect ticked", preset: false },
            { tag: "a preset loaded", preset: true },
        ]
    }

    function test_effectChangeAsksBeforeClosing(data) {
        const path = freshPath("fx")
        UndoManager.addTrack("Voz")
        saveAt(path)
        compare(win.title.indexOf("● "), -1)
        const fxw = fxWindowsOf(win)
        verify(fxw, "the window hosts the effect windows")
        win.openTrackFx(0, "Voz")
        const dlg = fxw.trackFxDialog
        tryCompare(dlg, "visible", true)
        verify(win.openMasterFx("compressor"))
        verify(win.openMasterFx("limiter"))
        wait(50)
        verify(!ProjectIO.isDirty, "opening the windows changes nothing")
        for (const name of ["compressor", "limiter"])
            fxw.masterWindows[name].close()
        const chain = TrackModel.trackFxChain(0)
        // A row the list shows without scrolling.
        let ci = -1
        for (let i = 0; i < chain.effectCount(); ++i)
            if (chain.effectName(i) === "Compresor")
                ci = i
        verify(ci >= 0)
        if (data.preset) {
            verify(dlg.presetStore.save("Solo limitador",
                                        JSON.stringify({ "Limitador": { enabled: true, thresholdDb: -2 } })))
            mouseClick(findChild(dlg.contentItem, "presetLoad"))
            tryCompare(dlg.loadDialog, "opened", true)
            dlg.loadPreset("Solo limitador")
            dlg.presetStore.remove("Solo limitador")
        } else {
            const box = findItem(dlg.contentItem, "fxCheck_" + ci)
            verify(box)
            mouseClick(box)
        }
        const fx = data.preset ? "limiter" : "compressor"
        verify(chain[fx].enabled)
        verify(ProjectIO.isDirty)
        compare(win.title.indexOf("● "), 0)
        dlg.close()

        win.close()
        verify(win.visible)
        waitForDialog(flows.closeConfirmDialog)
        clickButton(flows.closeConfirmDialog, "saveButton")
        tryCompare(win, "visible", false)
        verify(!ProjectIO.isDirty)
        // The saved episode brings the effect back, and opens unchanged.
        verify(ProjectIO.newProject())
        verify(!TrackModel.count)
        verify(ProjectIO.open(path), ProjectIO.lastError())
        verify(TrackModel.trackFxChain(0)[fx].enabled)
        wait(50)
        verify(!ProjectIO.isDirty)
    }

    // ---- an answered question: closed before its work, one answer, one action ----

    function watchQuestion(question, frameWindow) {
        return questionWatch.createObject(tc, { question: question, frameWindow: frameWindow, testCase: tc })
    }
    Component {
        id: questionWatch
        QuestionWatch {}
    }

    function firstAnswerButton(dialog, which) {
        const b = typeof which === "string" ? findChild(dialog.contentItem.parent, which) || findChild(dialog, which)
                                             : dialog.standardButton(which)
        verify(b, String(which))
        return b
    }

    function test_unsavedAnswerStartsOneAction_data() {
        return [
            { tag: "before an open: Save, then Discard", question: "discard", ask: "open", lang: "es",
              first: Dialog.Save, second: Dialog.Discard, shot: "flows-answered-open-es" },
            { tag: "en, before an open: Save, then Discard", question: "discard", ask: "open", lang: "en",
              first: Dialog.Save, second: Dialog.Discard, shot: "flows-answered-open-en" },
            { tag: "before a new project: Save, then Cancel", question: "discard", ask: "new", lang: "es",
              first: Dialog.Save, second: Dialog.Cancel },
            { tag: "before the library: Save, then Save", question: "discard", ask: "library", lang: "es",
              first: Dialog.Save, second: Dialog.Save },
            { tag: "quit: Guardar, then Descartar", question: "close", lang: "es",
              first: "saveButton", second: "discardButton", shot: "flows-answered-quit-es" },
            { tag: "en, quit: Save, then Discard", question: "close", lang: "en",
              first: "saveButton", second: "discardButton", shot: "flows-answered-quit-en" },
        ]
    }

    // A save answered in the unsaved-changes or the quit question waits
    // behind a long job. The question is off the screen before the save
    // starts waiting, and a second click 0.2 s later, on another of its
    // buttons or the same, starts nothing: the one save runs, then the
    // action the question was asked for, once.
    function test_unsavedAnswerStartsOneAction(data) {
        LanguageManager.setLanguage(data.lang)
        const path = freshPath("answered")
        UndoManager.addTrack("Guardada")
        saveAt(path)
        makeDirty("Sin guardar")
        win.showLibrary = false
        const question = data.question === "close" ? flows.closeConfirmDialog : flows.confirmDiscardDialog
        if (data.question === "close")
            win.close()
        else if (data.ask === "new")
            flows.handleNewProject()
        else if (data.ask === "open")
            flows.handleOpenProject()
        else
            flows.openLibrary()
        waitForDialog(question)
        waitForRendering(win.contentItem)
        const first = firstAnswerButton(question, data.first)
        const second = firstAnswerButton(question, data.second)

        // An open dialog too many is cancelled rather than waited on.
        TestSupport.cancelFileDialog()
        TestSupport.cancelFileDialog()
        const dialogsBefore = dialogTitleCount()
        let saves = 0, dialogsAtSave = -1, shownAtSave = false
        const saved = () => {
            ++saves
            dialogsAtSave = dialogTitleCount()
            shownAtSave = win.visible
        }
        ProjectIO.projectSaved.connect(saved)
        verify(TestSupport.holdJobs(JobRunner, "Trabajo de la prueba"))
        const w = watchQuestion(question, win)
        const queued = () => {
            if (JobRunner.waiting !== "")
                w.workBegins()
        }
        JobRunner.busyChanged.connect(queued)
        let again = null
        w.answerAgainLater(second, 200, () => {
            again = { waiting: JobRunner.waiting !== "", visible: question.visible, saves: saves }
            if (data.shot)
                TestSupport.saveScreenshot(win, data.shot)
            TestSupport.releaseJobs()
        })
        mouseClick(first)
        tryVerify(() => again !== null && saves > 0 && !JobRunner.busy && !question.answerPending,
                  20000, "the save ran")
        JobRunner.busyChanged.disconnect(queued)
        ProjectIO.projectSaved.disconnect(saved)
        const seen = w.first
        w.destroy()
        TestSupport.releaseJobs()
        // The answers no dialog took are used up in cleanup().
        const leftOver = TestSupport.pendingFileDialogAnswers()
        LanguageManager.setLanguage("es")

        verify(seen !== null, "the save waited behind the job")
        verify(!seen.visible, "the question was up while its save waited")
        verify(seen.frames >= 1, "the save began before a frame without the question: " + seen.frames)
        verify(again.waiting, "the second click came while the save waited")
        verify(!again.visible)
        compare(again.saves, 0)
        compare(saves, 1)
        verify(!shown(flows.errorDialog), shown(flows.errorDialog) ? flows.errorDialog.message : "")
        compare(question.visible, false)
        if (data.question === "close") {
            verify(shownAtSave, "the window waited for the save")
            tryCompare(win, "visible", false)
            compare(dialogTitleCount(), dialogsBefore)
        } else if (data.ask === "open") {
            compare(dialogsAtSave, dialogsBefore, "a file dialog opened before the save ended")
            compare(dialogTitleCount(), dialogsBefore + 1)
            compare(lastDialogTitle(), data.lang === "en" ? "Open project" : "Abrir proyecto")
            compare(ProjectIO.currentPath, path)
        } else if (data.ask === "new") {
            compare(TrackModel.count, 0)
            compare(ProjectIO.currentPath, "")
        } else {
            verify(win.showLibrary)
        }
        compare(leftOver, data.question === "discard" && data.ask === "open" ? 1 : 2)
        if (data.question === "discard")
            compare(flows.confirmDiscardDialog.pendingAction, "")
        verify(!ProjectIO.isDirty)
    }

    function test_confirmationStartsOneAction_data() {
        return [
            { tag: "delete tracks: OK, then Cancel", question: "delete", first: Dialog.Ok, second: Dialog.Cancel },
            { tag: "delete tracks: OK, then OK", question: "delete", first: Dialog.Ok, second: Dialog.Ok },
            { tag: "recovery: Recuperar, then Descartar copia", question: "recovery",
              first: "recoverButton", second: "discardButton" },
            { tag: "recovery: Recuperar, then Recuperar", question: "recovery",
              first: "recoverButton", second: "recoverButton" },
        ]
    }

    // A confirmation whose answer changes the document: the tracks go, or
    // the backup is restored, once the question is off the screen, and once.
    function test_confirmationStartsOneAction(data) {
        let question = null, frameWindow = win
        let loads = 0
        const loaded = () => { ++loads }
        if (data.question === "delete") {
            for (const n of ["A", "B", "C", "D", "E"])
                UndoManager.addTrack(n)
            UndoManager.clear()
            question = flows.confirmDeleteDialog
            question.askDelete([1, 3, 4])
            waitForDialog(question)
            waitForRendering(win.contentItem)
        } else {
            makeBackup()
            const second = makeWindow()
            extraWindows = [second]
            tryVerify(() => shown(flowsOf(second).recoveryDialog))
            question = flowsOf(second).recoveryDialog
            // A window of its own: it is off the screen once hidden.
            frameWindow = null
            UndoManager.addTrack("Antes")
        }
        const first = data.question === "delete" ? firstAnswerButton(question, data.first)
                                                 : findChild(question.contentItem, data.first)
        const again = data.question === "delete" ? firstAnswerButton(question, data.second)
                                                 : findChild(question.contentItem, data.second)
        verify(first && again)
        ProjectIO.projectLoaded.connect(loaded)
        const w = watchQuestion(question, frameWindow)
        const begins = () => w.workBegins()
        if (data.question === "delete")
            TrackModel.countChanged.connect(begins)
        else
            JobRunner.busyChanged.connect(begins)
        let answeredAgain = false
        w.answerAgainLater(again, 200, () => { answeredAgain = true })
        mouseClick(first)
        tryVerify(() => answeredAgain && !JobRunner.busy, 10000)
        if (data.question === "delete")
            TrackModel.countChanged.disconnect(begins)
        else
            JobRunner.busyChanged.disconnect(begins)
        ProjectIO.projectLoaded.disconnect(loaded)
        const seen = w.first
        w.destroy()

        verify(seen !== null, "the answer's work began")
        verify(!seen.visible, "the question was up when its work began")
        if (frameWindow)
            verify(seen.frames >= 1, "the work began before a frame without the question: " + seen.frames)
        verify(!question.visible)
        if (data.question === "delete") {
            compare(trackNames(), ["A", "C"])
            compare(UndoManager.undoText, "Eliminar pista")
            UndoManager.undo()
            UndoManager.undo()
            UndoManager.undo()
            compare(trackNames(), ["A", "B", "C", "D", "E"])
            verify(!UndoManager.canUndo, "three removals, no more")
        } else {
            compare(loads, 1)
            compare(trackNames(), ["Rescatada"])
            verify(ProjectIO.hasRecoveryProject, "the backup stays after a restore")
        }
    }

    // ---- library ----

    function test_libraryItem() {
        flows.openLibrary()
        verify(win.showLibrary)
        win.showLibrary = false
        makeDirty("Pendiente")
        flows.openLibrary()
        waitForDialog(flows.confirmDiscardDialog)
        compare(flows.confirmDiscardDialog.pendingAction, "library")
        verify(!win.showLibrary)
        clickStandard(flows.confirmDiscardDialog, Dialog.Discard)
        tryVerify(() => win.showLibrary)
        compare(trackNames(), ["Pendiente"])
    }

    // ---- import ----

    function writeTones(n) {
        const paths = []
        for (let i = 0; i < n; ++i) {
            const p = TestSupport.tempDir() + "/tone-" + (++fileSerial) + ".wav"
            verify(TestSupport.writeToneWav(p, 0.5, 220 * (i + 1)))
            paths.push(p)
        }
        return paths
    }

    function answerMany(paths) {
        // The multi-file dialog takes the names quoted in its name field.
        TestSupport.answerFileDialog(paths.map(p => "\"" + p + "\"").join(" "))
    }

    function test_importThreeFilesWithoutSelection() {
        const paths = writeTones(3)
        win.selectedTrack = -1
        answerMany(paths)
        flows.importAudioDialog.open()
        compare(lastDialogTitle(), "Importar audio")
        compare(TrackModel.count, 3)
        for (let i = 0; i < 3; ++i)
            tryVerify(() => TrackModel.getTrackData(i).hasAudio, 5000, "track " + i)
        for (let i = 0; i < 3; ++i)
            compare(TrackModel.clipsOf(i).length, 1)
    }

    function test_importIntoSelectedTrack() {
        UndoManager.addTrack("Uno")
        UndoManager.addTrack("Dos")
        win.selectedTrack = 1
        answerMany(writeTones(2))
        flows.importAudioDialog.open()
        compare(TrackModel.count, 2)
        tryVerify(() => TrackModel.clipsOf(1).length === 2, 5000)
        compare(TrackModel.clipsOf(0).length, 0)
        win.selectedTrack = -1
    }

    // An import into a new track is one step, the track included; the steps
    // before it stay.
    function test_importIsOneUndoableStep() {
        UndoManager.addTrack("Uno")
        win.selectedTrack = -1
        answerMany(writeTones(1))
        flows.importAudioDialog.open()
        compare(TrackModel.count, 2)
        tryVerify(() => TrackModel.getTrackData(1).hasAudio, 5000)
        compare(UndoManager.undoText, "Importar audio")
        UndoManager.undo()
        compare(trackNames(), ["Uno"])
        compare(UndoManager.undoText, "Añadir pista")
        UndoManager.redo()
        compare(TrackModel.count, 2)
        verify(TrackModel.getTrackData(1).hasAudio)
    }

    function test_importCancelledDoesNothing() {
        TestSupport.cancelFileDialog()
        flows.importAudioDialog.open()
        compare(TrackModel.count, 0)
    }

    // ---- delete confirmation ----

    function test_deleteTracks_data() {
        return [
            { tag: "several, highest first", indices: [1, 3, 4], answer: Dialog.Ok,
              left: ["A", "C"], title: "Eliminar pistas", afterUndo: [["A", "B", "C"], ["A", "B", "C", "D"]] },
            { tag: "one index", indices: 2, answer: Dialog.Ok, left: ["A", "B", "D", "E"], title: "Eliminar pista",
              afterUndo: [["A", "B", "C", "D", "E"]] },
            { tag: "an index named twice goes once", indices: [3, 1, 3], answer: Dialog.Ok,
              left: ["A", "C", "E"], title: "Eliminar pistas", afterUndo: [["A", "B", "C", "E"]] },
            { tag: "cancelled", indices: [0, 1], answer: Dialog.Cancel, left: ["A", "B", "C", "D", "E"],
              title: "Eliminar pistas", afterUndo: [] },
        ]
    }

    function test_deleteTracks(data) {
        for (const n of ["A", "B", "C", "D", "E"])
            UndoManager.addTrack(n)
        UndoManager.clear()
        AudioEngine.seekTime(3)
        flows.confirmDeleteDialog.askDelete(data.indices)
        waitForDialog(flows.confirmDeleteDialog)
        compare(flows.confirmDeleteDialog.title, data.title)
        compare(flows.confirmDeleteDialog.width, 350)
        clickStandard(flows.confirmDeleteDialog, data.answer)
        tryCompare(flows.confirmDeleteDialog, "visible", false)
        tryVerify(() => !flows.confirmDeleteDialog.answerPending)
        compare(trackNames(), data.left)
        compare(flows.confirmDeleteDialog.pendingIndices.length, 0)
        for (const expected of data.afterUndo) {
            UndoManager.undo()
            compare(trackNames(), expected)
        }
        if (data.answer === Dialog.Ok)
            tryVerify(() => AudioEngine.currentTime === 0)
    }

    // ---- crash recovery ----

    function makeBackup() {
        const tone = TestSupport.tempDir() + "/backup-" + (++fileSerial) + ".wav"
        verify(TestSupport.writeToneWav(tone, 1.0, 330))
        UndoManager.addTrack("Rescatada")
        verify(TrackModel.importAudioFile(0, tone, 0))
        tryVerify(() => TrackModel.getTrackData(0).hasAudio, 5000)
        tryVerify(() => ProjectIO.hasRecoveryProject, 8000, "the recovery timer writes a backup")
    }

    function test_recoveryAtStart_data() {
        return [
            { tag: "recover", button: "recoverButton" },
            { tag: "not now", button: "laterButton" },
            { tag: "discard the copy", button: "discardButton" },
        ]
    }

    function test_recoveryAtStart(data) {
        makeBackup()
        verify(ProjectIO.hasRecoveryProject)
        const second = makeWindow()
        extraWindows = [second]
        tryVerify(() => shown(flowsOf(second).recoveryDialog))
        const dlg = flowsOf(second).recoveryDialog
        compare(dlg.title, "Recuperar grabación")
        if (data.button === "recoverButton") {
            wait(100)
            TestSupport.saveScreenshot(dlg, "flows-recovery")
        }
        // A change the restore replaces (made just now, well before the
        // recovery timer would back it up).
        UndoManager.addTrack("Antes")
        mouseClick(findChild(dlg.contentItem, data.button))
        tryCompare(dlg, "visible", false)
        tryVerify(() => !dlg.answerPending)

        if (data.button === "recoverButton") {
            compare(trackNames(), ["Rescatada"])
            verify(TrackModel.getTrackData(0).hasAudio)
            verify(!UndoManager.canUndo)
            verify(ProjectIO.isDirty)
            verify(!second.showLibrary)
        } else if (data.button === "laterButton") {
            verify(ProjectIO.hasRecoveryProject)
            // The File menu's item opens it again.
            second._openWindow(second.dialog("recovery"))
            tryCompare(dlg, "visible", true)
            dlg.close()
        } else {
            tryVerify(() => !ProjectIO.hasRecoveryProject)
            verify(!TestSupport.fileExists(TestSupport.appDataDir() + "/recovery/project_recovery.json"))
        }
    }

    // ---- messages ----

    function test_messagesReplaceEachOther() {
        flows.showError("Primero")
        tryCompare(flows.errorDialog, "visible", true)
        flows.showError("Segundo")
        compare(flows.errorDialog.message, "Segundo")
        wait(100)
        TestSupport.saveScreenshot(flows.errorDialog, "flows-error")
        compare(findChild(flows.errorDialog.contentItem, "messageLabel").text, "Segundo")
        compare(flows.errorDialog.title, "Error")
        mouseClick(findChild(flows.errorDialog.contentItem, "okButton"))
        tryCompare(flows.errorDialog, "visible", false)

        flows.showInfo("Hecho")
        tryCompare(flows.infoDialog, "visible", true)
        compare(flows.infoDialog.title, "Información")
        verify(!shown(flows.errorDialog))
        mouseClick(findChild(flows.infoDialog.contentItem, "okButton"))
        tryCompare(flows.infoDialog, "visible", false)
    }

    // ---- about and shortcuts ----

    function test_aboutWindow() {
        const about = flows.dialog("about")
        about.open()
        tryCompare(about, "visible", true)
        compare(about.title, "Acerca de Morv Editor")
        compare(findChild(about.contentItem, "versionLabel").text, "Versión " + AppVersion)
        const flags = [FeatureJack, FeatureSamplerate, FeatureTagLib, FeatureWhisper, FeatureMorvPod, FeatureDeepFilterNet]
        compare(about.buildOptions.length, flags.length)
        for (let i = 0; i < flags.length; ++i)
            compare(about.buildOptions[i].present, flags[i], about.buildOptions[i].name)
        wait(100)
        TestSupport.saveScreenshot(about, "flows-about")
        // The dot of the first option (present in this build) is green.
        const rows = findChild(about.contentItem, "buildOptions")
        compare(String(rows.itemAt(0).children[0].color), FeatureJack ? "#2ecc71" : "#e74c3c")
        compare(String(rows.itemAt(1).children[0].color), FeatureSamplerate ? "#2ecc71" : "#e74c3c")
        about.hide()
    }

    function test_shortcutsWindow() {
        const sc = flows.dialog("shortcuts")
        const counts = sc.sections.map(s => s.rows.length)
        compare(counts, [7, 14, 6, 4, 3])
        compare(sc.sections.map(s => s.title), ["Transporte", "Edición", "Proyecto", "Vista", "Timeline / Ratón"])
        compare(sc.keyText("Ctrl+Shift+Z"), win.cmdModifier + "+Shift+Z")
        sc.open()
        tryCompare(sc, "visible", true)
        wait(100)
        TestSupport.saveScreenshot(sc, "flows-shortcuts")
        sc.close()

        LanguageManager.setLanguage("en")
        compare(sc.sections[0].title, "Transport")
        compare(sc.sections[0].rows[0][0], "Space")
        LanguageManager.setLanguage("es")
        compare(sc.sections[0].rows[0][0], "Espacio")
    }
}
