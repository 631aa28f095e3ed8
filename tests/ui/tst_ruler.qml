import QtQuick
import QtTest
import MorvServices

// The ruler above the lanes: its marks, and what a press, a drag and a click
// on it do to the playhead and the time selection.
TestCase {
    id: tc
    name: "Ruler"
    when: windowShown

    Component { id: rootComp; LanesFakeRoot {} }

    property var win: null
    property var ruler: null

    function init() {
        ProjectIO.newProject()
        UndoManager.clear()
        UndoManager.addTrack("")
        win = rootComp.createObject(null)
        verify(win)
        ruler = win.timelineView.ruler
        tryVerify(() => win.timelineView.laneAt(0) !== null && win.secPerPixel > 0)
        waitForRendering(win.contentItem)
        AudioEngine.seekTime(0)
    }
    function cleanup() {
        win.destroy()
        win = null
        ProjectIO.newProject()
        UndoManager.clear()
    }

    // A zoom at which one pixel of the time area is `spp` seconds.
    function setSecPerPixel(spp) {
        win.timelineZoom = win.timelineDisplayDuration / (win._clipAreaWidth * spp)
        fuzzyCompare(win.secPerPixel, spp, 1e-9)
    }

    function test_markInterval_data() {
        return [
            { tag: "no width yet", spp: 0, interval: 30 },
            { tag: "100 px per second", spp: 0.01, interval: 1 },
            { tag: "exactly 60 px per second", spp: 1 / 60, interval: 1 },
            { tag: "just under 60 px per second", spp: 1 / 59, interval: 2 },
            { tag: "20 px per second", spp: 0.05, interval: 5 },
            { tag: "one second per pixel", spp: 1, interval: 60 },
            { tag: "8 s per pixel", spp: 8, interval: 600 },
            { tag: "beyond every step", spp: 20, interval: 600 },
        ]
    }
    function test_markInterval(data) {
        compare(ruler.markInterval(data.spp), data.interval)
    }

    function test_markLabels_data() {
        return [
            { tag: "zero", sec: 0, label: "0:00" },
            { tag: "seconds padded", sec: 5, label: "0:05" },
            { tag: "minutes unpadded", sec: 750, label: "12:30" },
            { tag: "an hour", sec: 3600, label: "60:00" },
        ]
    }
    function test_markLabels(data) {
        compare(ruler.formatMark(data.sec), data.label)
    }

    // The marks cover the visible area from the scrolled start, each at its time.
    function test_marksFollowScroll_data() {
        return [
            { tag: "unscrolled", zoom: 1, scroll: 0, first: "0:00" },
            { tag: "zoomed and scrolled", zoom: 8, scroll: 2000, first: null },
        ]
    }
    function test_marksFollowScroll(data) {
        win.timelineZoom = data.zoom
        win.timelineScrollX = data.scroll
        const w = ruler.timeArea.width
        const marks = ruler.marks(w)
        verify(marks.length >= 2)
        const interval = ruler.markInterval(win.secPerPixel)
        compare(marks[0].x <= 0, true)
        compare(marks[marks.length - 1].x >= w, true)
        for (let i = 0; i < marks.length; ++i) {
            const sec = win.viewXToSec(marks[i].x)
            fuzzyCompare(sec / interval, Math.round(sec / interval), 1e-6)
            compare(marks[i].label, ruler.formatMark(sec))
        }
        if (data.first)
            compare(marks[0].label, data.first)
        // Neighbouring marks stand at least 60 px apart.
        verify(marks[1].x - marks[0].x >= 60 - 1e-6)
    }

    // Press, move by a distance in seconds, release: a click seeks, a drag selects.
    function test_clickVersusDrag_data() {
        return [
            { tag: "0.04 s is a click", dsec: 0.04, seeks: true },
            { tag: "0.06 s is a selection", dsec: 0.06, seeks: false },
            { tag: "0.06 s leftwards too", dsec: -0.06, seeks: false },
        ]
    }
    function test_clickVersusDrag(data) {
        setSecPerPixel(0.01)
        AudioEngine.seekTime(3)
        const area = ruler.timeArea
        const x0 = 200
        const anchor = win.viewXToSec(x0)
        const x1 = x0 + Math.round(data.dsec / 0.01)
        mousePress(area, x0, 14)
        mouseMove(area, (x0 + x1) / 2, 14)
        mouseMove(area, x1, 14)
        mouseRelease(area, x1, 14)
        if (data.seeks) {
            fuzzyCompare(AudioEngine.currentTime, anchor, 1e-9)
            compare(win.hasSelection, false)
            compare(win.loopRegion, null)
        } else {
            compare(AudioEngine.currentTime, 3)
            const a = Math.min(anchor, win.viewXToSec(x1)), b = Math.max(anchor, win.viewXToSec(x1))
            fuzzyCompare(win.selStart, a, 1e-9)
            fuzzyCompare(win.selEnd, b, 1e-9)
            fuzzyCompare(win.loopRegion[0], a, 1e-9)
            fuzzyCompare(win.loopRegion[1], b, 1e-9)
        }
    }

    // A plain press clears the time, track and clip selections; the click
    // releases the following of the playhead.
    function test_plainPressClearsSelections() {
        win.setSelection(1, 2)
        win.selectTrack(0, false)
        win.isUserInteracting = true
        mouseClick(ruler.timeArea, 100, 14)
        compare(win.hasSelection, false)
        compare(win.selectedTracks, [])
        compare(win.isUserInteracting, false)
    }

    // Shift-press with no selection selects from the playhead to the pointer.
    function test_shiftPressWithoutSelection_data() {
        return [
            { tag: "pointer after the playhead", playhead: 10, x: 400 },
            { tag: "pointer before the playhead", playhead: 40, x: 100 },
        ]
    }
    function test_shiftPressWithoutSelection(data) {
        AudioEngine.seekTime(data.playhead)
        const s = win.viewXToSec(data.x)
        mousePress(ruler.timeArea, data.x, 14, Qt.LeftButton, Qt.ShiftModifier)
        fuzzyCompare(win.selStart, Math.min(s, data.playhead), 1e-9)
        fuzzyCompare(win.selEnd, Math.max(s, data.playhead), 1e-9)
        mouseRelease(ruler.timeArea, data.x, 14, Qt.LeftButton, Qt.ShiftModifier)
        compare(AudioEngine.currentTime, data.playhead)
    }

    // Shift-press with a selection moves its nearer edge to the pointer.
    function test_shiftPressMovesNearerEdge_data() {
        return [
            { tag: "near the start", toSec: 8, start: 8, end: 30 },
            { tag: "near the end", toSec: 36, start: 10, end: 36 },
            { tag: "past the start", toSec: 2, start: 2, end: 30 },
        ]
    }
    function test_shiftPressMovesNearerEdge(data) {
        win.setSelection(10, 30)
        const x = win.secToViewX(data.toSec)
        mousePress(ruler.timeArea, x, 14, Qt.LeftButton, Qt.ShiftModifier)
        mouseRelease(ruler.timeArea, x, 14, Qt.LeftButton, Qt.ShiftModifier)
        fuzzyCompare(win.selStart, data.start, 0.1)
        fuzzyCompare(win.selEnd, data.end, 0.1)
    }

    // A click snaps to a clip edge within 15 px, not beyond.
    function test_clickSnapsToClipEdge_data() {
        return [
            { tag: "10 px before the edge", px: -10, snaps: true },
            { tag: "20 px before the edge", px: -20, snaps: false },
        ]
    }
    function test_clickSnapsToClipEdge(data) {
        const rate = 48000
        const samples = new Array(rate * 4).fill(0.1)
        const src = TrackModel.addSourceToTrack(0, samples, rate, 1)
        TrackModel.addClipRaw(0, src, 10 * rate, 0, 2 * rate)
        const edge = 10
        const x = Math.round(win.secToViewX(edge) + data.px)
        mouseClick(ruler.timeArea, x, 14)
        if (data.snaps)
            fuzzyCompare(AudioEngine.currentTime, edge, 1e-6)
        else
            fuzzyCompare(AudioEngine.currentTime, win.viewXToSec(x), 1e-9)
    }

    function test_labelClickClearsTrackSelection() {
        win.selectTrack(0, false)
        mouseClick(ruler, 40, 14)
        compare(win.selectedTracks, [])
    }

    // The menu's chapter items go through the edit history.
    function test_chapterHere() {
        const before = ChapterModel.count
        ruler.addChapterAt(12.5)
        compare(ChapterModel.count, before + 1)
        UndoManager.undo()
        compare(ChapterModel.count, before)
    }

    function test_selectionIsDrawn() {
        win.setSelection(5, 15)
        waitForRendering(ruler)
        const p = ruler.timeArea.mapToItem(null, win.secToViewX(10), 14)
        const c = TestSupport.pixelColor(win, p.x, p.y)
        // Red-tinted over the dark bar.
        verify(parseInt(c.substr(1, 2), 16) > parseInt(c.substr(5, 2), 16) + 20, c)
    }
}
