import QtQuick
import QtTest
import MorvServices

// The chapter markers over the lanes and the chapter editor tab, in the real
// window with the real services: drags with snapping, the editor's edits as
// undo steps, and the chapters file written, read back and failing.
TestCase {
    id: tc
    name: "Chapters"
    when: windowShown

    property var win: null
    property var overlay: null

    SignalSpy { id: clipsSpy; target: TrackModel; signalName: "clipsChanged" }

    function importTone(track, seconds, at) {
        const path = TestSupport.tempDir() + "/chapters_tone_" + seconds + ".wav"
        if (!TestSupport.fileExists(path))
            verify(TestSupport.writeToneWav(path, seconds, 220, 48000, 1, 0.4))
        clipsSpy.clear()
        verify(TrackModel.importAudioFile(track, path, at))
        tryVerify(() => clipsSpy.count > 0, 10000)
    }
    // One track with clips at 0-6 s and 12-18 s.
    function trackWithClips() {
        TrackModel.addTrack("")
        importTone(0, 6, 0)
        importTone(0, 6, 12)
        tryVerify(() => AudioEngine.totalTime >= 17.9, 5000)
        // The imports are steps of their own; the cases count only theirs.
        tryCompare(UndoManager, "undoText", "Importar audio")
        UndoManager.clear()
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
        overlay = findChild(win.timelineView, "chapterMarkers")
        verify(overlay)
        tryVerify(() => win.secPerPixel > 0, 5000)
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 5000)
        waitForRendering(win.contentItem)
    }
    function addChapters(list) {
        for (const c of list)
            ChapterModel.addChapterAtSec(c[0], c[1])
    }
    function snapshot() { return JSON.stringify(ChapterModel.toJson()) }

    function init() {
        AudioEngine.stop()
        AudioEngine.seekTime(0)
        ProjectIO.newProject()
        while (TrackModel.count > 0)
            TrackModel.removeTrack(TrackModel.count - 1)
        ChapterModel.clear()
        UndoManager.clear()
    }
    function cleanup() {
        if (win) {
            win.destroy()
            win = null
        }
        overlay = null
        wait(100)
    }

    // Window coordinates of a marker head's centre.
    function headCentre(row) {
        const m = overlay.markerAt(row)
        verify(m, "marker " + row)
        return m.head.mapToItem(win.contentItem, m.head.width / 2, m.head.height / 2)
    }
    // Drags marker `row` so that its line moves by dx pixels, in a few steps.
    function dragMarker(row, dx) {
        const p = headCentre(row)
        const c = win.contentItem
        mousePress(c, p.x, p.y)
        const steps = 6
        for (let i = 1; i <= steps; ++i)
            mouseMove(c, p.x + dx * i / steps, p.y)
        mouseRelease(c, p.x + dx, p.y)
    }

    // ---- Overlay

    function test_overlayVisibility() {
        makeWindow()
        addChapters([[1, "A"]])
        verify(!overlay.visible)          // chapters, no track
        ChapterModel.clear()
        trackWithClips()
        verify(!overlay.visible)          // a track, no chapters
        addChapters([[2, "A"], [4, "B"]])
        tryVerify(() => overlay.visible)
        compare(overlay.markers.count, 2)
        verify(overlay.markerAt(0).visible)
        // A chapter far left of the visible area draws no marker.
        win.timelineZoom = 8
        win.timelineScrollX = win.secToViewX(17) + win.timelineScrollX
        verify(overlay.markerAt(1).x < -100)
        verify(!overlay.markerAt(1).visible)
    }

    function test_colourFollowsRow() {
        makeWindow()
        trackWithClips()
        for (let i = 0; i < 9; ++i)
            ChapterModel.addChapterAtSec(i)
        tryCompare(overlay.markers, "count", 9)
        compare(String(overlay.markerAt(0).baseColor), "#0ea5e9")
        compare(String(overlay.markerAt(3).baseColor), "#2ecc71")
        compare(String(overlay.markerAt(8).baseColor), String(overlay.markerAt(0).baseColor))
    }

    // Heads of chapters close together never cover each other: a head that
    // would overlap the one before it takes another row, and with every row
    // taken the head before it is cut short.
    function headsApart() {
        const boxes = []
        for (let i = 0; i < overlay.markers.count; ++i) {
            const m = overlay.markerAt(i)
            const p = m.head.mapToItem(overlay, 0, 0)
            boxes.push({ x: p.x, y: p.y, w: m.head.width, h: m.head.height, title: m.titleText })
        }
        for (let i = 0; i < boxes.length; ++i)
            for (let j = i + 1; j < boxes.length; ++j) {
                const a = boxes[i], b = boxes[j]
                const overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h
                verify(!overlap, "\"" + a.title + "\" covers \"" + b.title + "\"")
            }
        return boxes
    }
    function test_closeHeadsDoNotOverlap() {
        makeWindow()
        trackWithClips()
        // A tenth of a second apart covers 1 or 2 pixels at this zoom.
        addChapters([[2, "Intro de Ana y Beto"], [2.6, "Capítulo 2"], [16, "Lejos"]])
        tryCompare(overlay.markers, "count", 3)
        tryVerify(() => overlay.headLayout.rows.length === 3)
        let boxes = headsApart()
        verify(boxes[1].y > boxes[0].y, "the second head drops to a row below")
        compare(boxes[2].y, boxes[0].y)                  // one far away keeps the first row
        compare(overlay.markerAt(0).head.width, Math.max(40, overlay.naturalHeadWidth("Intro de Ana y Beto")))
        TestSupport.saveScreenshot(win, "chapters_close_heads")

        // More close heads than rows: they are cut short, never covered.
        addChapters([[2.3, "Tercero"], [2.9, "Cuarto"], [3.2, "Quinto"]])
        tryVerify(() => overlay.headLayout.rows.length === 6)
        waitForRendering(win.contentItem)
        boxes = headsApart()
        TestSupport.saveScreenshot(win, "chapters_crowded_heads")
        // Zooming in gives them room again: whole heads on one row.
        win.timelineZoom = 64
        tryVerify(() => overlay.headLayout.rows.every(r => r === 0), 3000, JSON.stringify(overlay.headLayout))
        headsApart()
    }

    // ---- Dragging

    function test_dragSnapsToClipEdge_data() {
        // Chapter at 2 s dragged towards the second clip's start at 12 s,
        // ending `px` pixels beside it.
        return [
            { tag: "just before the edge", px: -8, snaps: true },
            { tag: "just after the edge", px: 9, snaps: true },
            { tag: "beyond the threshold", px: 40, snaps: false },
        ]
    }
    function test_dragSnapsToClipEdge(data) {
        makeWindow()
        trackWithClips()
        addChapters([[2, "Intro"]])
        tryVerify(() => overlay.visible && overlay.markers.count === 1)
        const before = snapshot()
        const dx = win.secToViewX(12) - win.secToViewX(2) + data.px
        dragMarker(0, dx)
        const start = ChapterModel.chapterStartSec(0)
        if (data.snaps) {
            compare(start, 12)
        } else {
            verify(Math.abs(start - 12) > 10 * win.secPerPixel, "start " + start)
            fuzzyCompare(start, 12 + data.px * win.secPerPixel, 2 * win.secPerPixel)
        }
        compare(overlay.dragRow, -1)
        // The whole drag is one step, and undoing it restores the list.
        compare(UndoManager.undoText, "Mover capítulo")
        UndoManager.undo()
        compare(snapshot(), before)
        verify(!UndoManager.canUndo)
    }

    function test_dragStopsAtOrigin() {
        makeWindow()
        trackWithClips()
        win.timelineZoom = 4
        addChapters([[3, "A"]])
        tryVerify(() => overlay.visible)
        dragMarker(0, -win.secToViewX(3) - 300)
        compare(ChapterModel.chapterStartSec(0), 0)
    }

    function test_dragPastNeighbourKeepsGrabbedChapter() {
        makeWindow()
        trackWithClips()
        win.timelineZoom = 2
        addChapters([[7, "A"], [8, "B"]])
        tryCompare(overlay.markers, "count", 2)
        dragMarker(0, win.secToViewX(9.5) - win.secToViewX(7))
        compare(ChapterModel.chapterTitle(0), "B")
        compare(ChapterModel.chapterStartSec(0), 8)
        compare(ChapterModel.chapterTitle(1), "A")
        fuzzyCompare(ChapterModel.chapterStartSec(1), 9.5, 2 * win.secPerPixel)
    }

    // ---- Rename popup and menu

    function test_renamePopup() {
        makeWindow()
        trackWithClips()
        addChapters([[2, "Intro"], [5, "Tema"]])
        tryCompare(overlay.markers, "count", 2)
        const p = headCentre(1)
        mouseDoubleClickSequence(win.contentItem, p.x, p.y)
        tryVerify(() => overlay.renamePopup.opened)
        compare(overlay.renameField.text, "Tema")
        compare(overlay.renameField.selectedText, "Tema")
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 10000)
        tryVerify(() => overlay.renameField.activeFocus, 5000)
        keyClick(Qt.Key_N)
        keyClick(Qt.Key_Return)
        tryVerify(() => !overlay.renamePopup.visible)
        compare(ChapterModel.chapterTitle(1), "n")
        compare(UndoManager.undoText, "Renombrar capítulo")

        // Saving the title unchanged and cancelling make no step.
        UndoManager.clear()
        overlay.openRename(1, "n")
        tryVerify(() => overlay.renamePopup.opened)
        mouseClick(findChild(overlay.renamePopup.contentItem, "renameSaveButton"))
        tryVerify(() => !overlay.renamePopup.visible)
        overlay.openRename(1, "n")
        tryVerify(() => overlay.renamePopup.opened)
        overlay.renameField.text = "otro"
        mouseClick(findChild(overlay.renamePopup.contentItem, "renameCancelButton"))
        tryVerify(() => !overlay.renamePopup.visible)
        compare(ChapterModel.chapterTitle(1), "n")
        verify(!UndoManager.canUndo)
    }

    function test_contextMenu() {
        makeWindow()
        trackWithClips()
        addChapters([[2, "A"], [5, "B"]])
        tryCompare(overlay.markers, "count", 2)
        const p = headCentre(1)
        mousePress(win.contentItem, p.x, p.y, Qt.RightButton)
        compare(overlay.menuRow, 1)
        overlay.contextMenu.close()
        mouseRelease(win.contentItem, p.x, p.y, Qt.RightButton)
        const texts = []
        for (let i = 0; i < overlay.contextMenu.items.length; ++i)
            if (overlay.contextMenu.items[i].text !== "")
                texts.push(overlay.contextMenu.items[i].text)
        compare(texts, ["Renombrar capítulo", "Ir al capítulo", "Eliminar capítulo"])
        overlay.gotoItem.triggered()
        tryVerify(() => Math.abs(AudioEngine.currentTime - 5) < 0.01)
        const before = snapshot()
        overlay.deleteItem.triggered()
        compare(ChapterModel.count, 1)
        compare(ChapterModel.chapterTitle(0), "A")
        compare(UndoManager.undoText, "Eliminar capítulo")
        UndoManager.undo()
        compare(snapshot(), before)
    }

    // ---- Editor

    function editorRow(row) {
        const list = win.chapterEditorDialog.list
        list.positionViewAtIndex(row, 0)
        const item = list.itemAtIndex(row)
        verify(item, "editor row " + row)
        return item
    }
    function openEditor() {
        win.openChapterEditor()
        compare(win.activeRightPanel, "chapters")
        const ed = win.chapterEditorDialog
        tryVerify(() => ed.visible && ed.width > 0)
        waitForRendering(ed)
        return ed
    }
    // Other scene tests share the display and take the keyboard focus, so
    // the edit is typed in directly and finished as Enter or leaving would.
    function typeInto(field, text) {
        mouseClick(field)
        field.text = text
        field.editingFinished()
    }

    function test_editorEdits_data() {
        return [
            { tag: "add at playhead", undo: "Añadir capítulo",
              act: (ed) => mouseClick(ed.addButton),
              check: () => {
                  compare(ChapterModel.count, 4)
                  compare(ChapterModel.chapterStartSec(1), 3.5)
                  compare(ChapterModel.chapterTitle(1), "Capítulo 4")
              } },
            { tag: "rename", undo: "Renombrar capítulo",
              act: (ed) => typeInto(editorRow(1).titleField, "Entrevista"),
              check: () => compare(ChapterModel.chapterTitle(1), "Entrevista") },
            { tag: "delete", undo: "Eliminar capítulo",
              act: (ed) => mouseClick(editorRow(1).deleteButton),
              check: () => {
                  compare(ChapterModel.count, 2)
                  compare(ChapterModel.chapterTitle(1), "Cierre")
              } },
            { tag: "delete all", undo: "Eliminar todos los capítulos",
              act: (ed) => mouseClick(ed.deleteAllButton),
              check: () => compare(ChapterModel.count, 0) },
        ]
    }
    function test_editorEdits(data) {
        makeWindow()
        trackWithClips()
        addChapters([[1, "Intro"], [6, "Tema"], [14, "Cierre"]])
        ChapterModel.setChapterLink(1, "https://example.org/tema")
        ChapterModel.setChapterArtwork(1, "/tmp/tema.png")
        UndoManager.clear()
        AudioEngine.seekTime(3.5)
        const ed = openEditor()
        tryCompare(ed.list, "count", 3)
        compare(findChild(ed, "chapterCountLabel").text, "3 capítulos")
        const before = snapshot()
        data.act(ed)
        data.check()
        compare(findChild(ed, "chapterCountLabel").text, ChapterModel.count + " capítulos")
        compare(UndoManager.undoText, data.undo)
        UndoManager.undo()
        // Undo brings back the list exactly: starts, titles, links, artwork.
        compare(snapshot(), before)
        verify(!UndoManager.canUndo)
        compare(editorRow(1).titleField.text, "Tema")
        compare(editorRow(1).linkField.text, "https://example.org/tema")
    }

    function test_editorLinkArtworkAndGoto() {
        makeWindow()
        trackWithClips()
        addChapters([[2, "Intro"], [13, "Tema"]])
        UndoManager.clear()
        const ed = openEditor()
        tryCompare(ed.list, "count", 2)

        typeInto(editorRow(1).linkField, "https://example.org/x")
        compare(ChapterModel.chapterLink(1), "https://example.org/x")

        const art = TestSupport.saveScreenshot(win, "chapters_artwork_fixture")
        verify(art !== "")
        TestSupport.answerFileDialog(art)
        mouseClick(editorRow(0).artworkArea)
        tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
        compare(ChapterModel.chapterArtwork(0), art)
        const titles = TestSupport.fileDialogTitles()
        compare(titles[titles.length - 1], "Imagen del capítulo")
        // This home has no Pictures folder: the chooser starts in the home
        // folder, with no "Pictures" typed in as a file name.
        verify(!FileHelper.exists(FileHelper.homeDir() + "/Pictures"))
        const dirs = TestSupport.fileDialogFolders()
        compare(dirs[dirs.length - 1], FileHelper.homeDir())
        compare(TestSupport.fileDialogNames()[dirs.length - 1], "")
        // A cancelled chooser keeps the artwork. With a Pictures folder it
        // starts there.
        verify(FileHelper.ensureDir(FileHelper.homeDir() + "/Pictures"))
        TestSupport.cancelFileDialog()
        mouseClick(editorRow(0).artworkArea)
        compare(ChapterModel.chapterArtwork(0), art)
        const folders = TestSupport.fileDialogFolders()
        compare(folders[folders.length - 1], FileHelper.homeDir() + "/Pictures")
        verify(FileHelper.removeDir(FileHelper.homeDir() + "/Pictures"))
        // Link and artwork are set directly, not as undo steps.
        verify(!UndoManager.canUndo)

        mouseClick(editorRow(1).playButton)
        tryVerify(() => Math.abs(AudioEngine.currentTime - 13) < 0.01)
    }

    // ---- Chapters file

    function test_chaptersFileRoundTrip_data() {
        return [
            { tag: "editor button, local artwork kept", fromEditor: true, localImg: true },
            { tag: "menu action, local artwork left out", fromEditor: false, localImg: false },
        ]
    }
    function test_chaptersFileRoundTrip(data) {
        makeWindow()
        trackWithClips()
        addChapters([[0, "Intro"], [61.5, "Tema ñ"]])
        ChapterModel.setChapterArtwork(0, "/home/x/portada.png")
        ChapterModel.setChapterArtwork(1, "https://example.org/a.jpg")
        ChapterModel.setChapterLink(1, "https://example.org/tema")
        const path = TestSupport.tempDir() + "/chapters_" + (data.fromEditor ? "ed" : "menu") + ".json"
        TestSupport.answerFileDialog(path)
        if (data.fromEditor) {
            const ed = openEditor()
            mouseClick(ed.exportButton)
        } else {
            win.exportChaptersJson()
        }
        tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
        const titles = TestSupport.fileDialogTitles()
        compare(titles[titles.length - 1], "Exportar capítulos JSON")
        const props = TestSupport.fileDialogProposals()
        verify(props[props.length - 1].endsWith("/untitled.json"), props[props.length - 1])

        verify(TestSupport.fileExists(path))
        const text = FileHelper.readTextFile(path)
        verify(text.startsWith('{\n  "version": "1.2.0",\n  "chapters": ['), text)
        const doc = JSON.parse(text)
        compare(doc.version, "1.2.0")
        compare(doc.chapters.length, 2)
        compare(doc.chapters[0].startTime, 0)
        compare(doc.chapters[0].title, "Intro")
        compare(doc.chapters[0].img, data.localImg ? "/home/x/portada.png" : undefined)
        compare(doc.chapters[1].startTime, 61.5)
        compare(doc.chapters[1].title, "Tema ñ")
        compare(doc.chapters[1].url, "https://example.org/tema")
        compare(doc.chapters[1].img, "https://example.org/a.jpg")
        // Read back, the file's array gives the same chapters.
        const written = snapshot()
        ChapterModel.fromJson(doc.chapters)
        compare(ChapterModel.count, 2)
        if (data.localImg)
            compare(snapshot(), written)
        else
            compare(ChapterModel.chapterArtwork(0), "")
    }

    function test_chaptersFileWriteFailureShown_data() {
        return [ { tag: "editor button", fromEditor: true }, { tag: "menu action", fromEditor: false } ]
    }
    function test_chaptersFileWriteFailureShown(data) {
        makeWindow()
        trackWithClips()
        addChapters([[1, "Intro"]])
        const path = TestSupport.tempDir() + "/no_such_folder/chapters.json"
        TestSupport.answerFileDialog(path)
        let dlg
        if (data.fromEditor) {
            const ed = openEditor()
            dlg = ed.exportDialog
            mouseClick(ed.exportButton)
        } else {
            dlg = findChild(win.contentItem, "chapterJsonDlg")
            verify(dlg)
            win.exportChaptersJson()
        }
        tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
        verify(!TestSupport.fileExists(path))
        tryVerify(() => dlg.errorPopup.opened)
        const shown = findChild(dlg.errorPopup.contentItem, "chapterJsonErrorText") || dlg.errorPopup.contentItem
        verify(shown.text.indexOf(path) >= 0, shown.text)
        verify(shown.text.startsWith("No se pudo escribir el archivo de capítulos"), shown.text)
        if (data.fromEditor) {
            waitForRendering(win.contentItem)
            TestSupport.saveScreenshot(win, "chapters_export_error")
        }
        dlg.errorPopup.close()
        tryVerify(() => !dlg.errorPopup.visible)
        compare(ChapterModel.count, 1)    // nothing lost
    }

    function test_englishTexts() {
        makeWindow()
        trackWithClips()
        addChapters([[1, "Intro"]])
        LanguageManager.setLanguage("en")
        const ed = openEditor()
        compare(ed.addButton.text, "+ Add at playhead")
        compare(ed.deleteAllButton.text, "Delete all")
        compare(findChild(ed, "chapterCountLabel").text, "1 chapters")
        compare(overlay.renameItem.text, "Rename chapter")
        LanguageManager.setLanguage("es")
        compare(ed.deleteAllButton.text, "Eliminar todos")
    }

    function test_screenshot() {
        makeWindow()
        TrackModel.addTrack("")
        importTone(0, 6, 0)
        importTone(0, 6, 12)
        TrackModel.addTrack("")
        importTone(1, 6, 6)
        addChapters([[0, "Bienvenida"], [6.2, "Entrevista con la invitada"], [12, "Preguntas"], [17.5, "Cierre"]])
        ChapterModel.setChapterLink(1, "https://example.org/entrevista")
        const art = TestSupport.saveScreenshot(win, "chapters_artwork_fixture")
        ChapterModel.setChapterArtwork(2, art)
        openEditor()
        tryVerify(() => overlay.visible)
        waitForRendering(win.contentItem)
        wait(300)
        verify(TestSupport.saveScreenshot(win, "chapters_editor") !== "")
    }
}
