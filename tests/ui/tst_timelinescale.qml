import QtQuick
import QtTest
import "qrc:/src/ui/components"
import MorvServices

// The timeline at real size: 2,000 clips on eight lanes of 45 minutes. The
// lanes hold rectangles only for the clips in and near the view, each at its
// clip's place, and a selection or a drag survives its clip leaving the view.
TestCase {
    id: tc
    name: "TimelineScale"
    when: windowShown

    readonly property int lanes: 8
    readonly property int clipsPerLane: 250
    readonly property real pitchSec: 10.8
    readonly property real clipSec: 2.0
    readonly property real displaySec: 2700
    readonly property int rate: 48000
    property var win: null
    // Each lane's clip maps, read once: the lanes do not change between
    // checks, and the checks need them thousands of times.
    property var maps: []

    ClipMath { id: math }

    function initTestCase() {
        ProjectIO.newProject()
        UndoManager.clear()
        const silence = new Array(Math.round(clipSec * rate)).fill(0)
        for (let t = 0; t < lanes; ++t) {
            TrackModel.addTrack("")
            const src = TrackModel.addSourceToTrack(t, silence, rate, 1)
            for (let i = 0; i < clipsPerLane; ++i)
                TrackModel.addClipRaw(t, src, Math.round((i * pitchSec + t * 0.3) * rate), 0, Math.round(clipSec * rate))
        }
        readMaps()
        for (let t = 0; t < lanes; ++t)
            compare(maps[t].length, clipsPerLane)
        UndoManager.clear()
        win = Qt.createComponent("ClipsFakeWindow.qml").createObject(null)
        verify(win)
        win.timelineDisplayDuration = displaySec
        waitForRendering(win.contentItem)
        tryVerify(lanesSettled, 10000)
    }
    function cleanupTestCase() {
        if (win)
            win.destroy()
        win = null
        ProjectIO.newProject()
        UndoManager.clear()
    }
    function init() {
        win.clearClipSelection()
        win.clearTrackSelection()
        setView(1, 0)
    }

    function readMaps() {
        const all = []
        for (let t = 0; t < lanes; ++t) {
            const l = TrackModel.clipsOf(t)
            const copy = []
            for (let i = 0; i < l.length; ++i)
                copy.push(l[i])
            all.push(copy)
        }
        maps = all
    }
    function area(t) { const l = win.timelineView.laneAt(t); return l ? l.clipArea : null }
    function setView(zoom, scroll) {
        win.timelineZoom = zoom
        win.timelineScrollX = scroll
        tryVerify(lanesSettled, 5000)
    }
    // Every lane laid out for the view as it is.
    function lanesSettled() {
        for (let t = 0; t < lanes; ++t) {
            const a = area(t)
            if (!a || a.layoutPending || a.shownCount === 0)
                return false
        }
        return true
    }
    // A clip's rectangle on the inner timeline, as the model places it.
    function placeOf(a, c) {
        const x = math.clipX(c.startFrame, c.sampleRate, a.displaySec, a.innerWidth)
        return { x: x, w: math.clipWidth(c.lengthFrame, c.sampleRate, a.displaySec, a.innerWidth, 10) }
    }
    // Clips of a lane whose rectangles meet [from, to) on the inner timeline.
    function clipsWithin(a, t, from, to) {
        return maps[t].filter(c => {
            const p = placeOf(a, c)
            return p.x < to && p.x + p.w > from
        })
    }
    // Every shown rectangle sits where its clip is, and every clip in view has one.
    function checkLane(t, seen) {
        const a = area(t)
        const lane = maps[t]
        const items = a.shownClipItems()
        compare(items.length, a.shownCount)
        for (let j = 0; j < items.length; ++j) {
            const it = items[j]
            verify(it.visible)
            const c = lane[it.index]
            verify(c, "a rectangle for clip " + it.index + " of " + lane.length)
            compare(it.clipStartFrame, c.startFrame)
            const p = placeOf(a, c)
            verify(Math.abs(it.x - p.x) < 1e-6, "lane " + t + " clip " + it.index + ": x " + it.x + " vs " + p.x)
            verify(Math.abs(it.width - p.w) < 1e-6, "lane " + t + " clip " + it.index + ": width " + it.width + " vs " + p.w)
            verify(Math.abs(it.mapToItem(a, 0, 0).x - (p.x - a.scrollX)) < 1e-6)
            if (seen)
                seen[it.index] = true
        }
        const inView = clipsWithin(a, t, a.scrollX, a.scrollX + a.width)
        for (let j = 0; j < inView.length; ++j)
            verify(a.clipItem(inView[j].clipIndex) !== null, "lane " + t + ": clip " + inView[j].clipIndex + " in view has no rectangle")
    }

    function test_itemsBoundedByTheView_data() {
        return [
            { tag: "whole project", zoom: 1, at: 0 },
            { tag: "a few minutes", zoom: 16, at: 0.4 },
            { tag: "seconds", zoom: 256, at: 0.7 },
        ]
    }
    function test_itemsBoundedByTheView(d) {
        const a0 = area(0)
        const inner = a0.width * d.zoom
        setView(d.zoom, Math.max(0, Math.min(inner - a0.width, d.at * inner)))
        for (let t = 0; t < lanes; ++t) {
            const a = area(t)
            // At most the clips within one clip area's width each side of the view.
            const bound = clipsWithin(a, t, a.scrollX - a.width, a.scrollX + 2 * a.width).length
            verify(a.shownCount <= bound, "lane " + t + ": " + a.shownCount + " rectangles for " + bound + " clips near the view")
            verify(a.shownCount + a.spareCount <= bound + a.spareLimit)
            checkLane(t, null)
        }
        if (d.zoom > 1)
            verify(area(0).shownCount < clipsPerLane / 4, "rectangles for " + area(0).shownCount + " clips")
    }

    // From the start to the end, half a view at a time: every clip passed is
    // shown at its place.
    function test_scrollFromStartToEnd() {
        const zoom = 64
        const a0 = area(0)
        const end = a0.width * zoom - a0.width
        const seen = []
        for (let t = 0; t < lanes; ++t)
            seen.push({})
        for (let scroll = 0; ; scroll = Math.min(end, scroll + a0.width / 2)) {
            setView(zoom, scroll)
            for (let t = 0; t < lanes; ++t)
                checkLane(t, seen[t])
            if (scroll >= end)
                break
        }
        for (let t = 0; t < lanes; ++t)
            compare(Object.keys(seen[t]).length, clipsPerLane, "lane " + t)
    }

    function test_selectionHoldsWhileScrolledAway() {
        const zoom = 64
        const a = area(0)
        const pps = a.width * zoom / displaySec
        const sel = [{ track: 0, clip: 5 }, { track: 3, clip: 6 }]
        setView(zoom, 5 * pitchSec * pps - 100)
        win.selectClip(0, 5, false)
        win.selectClip(3, 6, true)
        compare(win.selectedClips, sel)
        verify(a.clipItem(5).isSelected)
        verify(area(3).clipItem(6).isSelected)
        // Far away: the rectangles go to other clips, none shows as selected.
        setView(zoom, 100 * pitchSec * pps)
        compare(a.clipItem(5), null)
        const away = a.shownClipItems()
        for (let j = 0; j < away.length; ++j)
            verify(!away[j].isSelected, "clip " + away[j].index)
        compare(win.selectedClips, sel)
        // And back.
        setView(zoom, 5 * pitchSec * pps - 100)
        compare(win.selectedClips, sel)
        verify(a.clipItem(5).isSelected)
        verify(area(3).clipItem(6).isSelected)
        const back = a.shownClipItems()
        for (let j = 0; j < back.length; ++j)
            compare(back[j].isSelected, back[j].index === 5, "clip " + back[j].index)
    }

    // The view scrolls while a clip is dragged by its header: the drag keeps
    // its rectangle and moves its clip.
    function test_dragKeepsItsClipWhileTheViewScrolls() {
        const zoom = 64
        const a = area(0)
        const pps = a.width * zoom / displaySec
        const start = (i) => TrackModel.clipSnapshot(0, i).timelineStart
        const before = start(10)
        setView(zoom, 10 * pitchSec * pps - 100)
        const it = a.clipItem(10)
        verify(it)
        mousePress(it, 10, 10)
        mouseMove(it, 20, 10)
        verify(it.dragging)
        setView(zoom, 150 * pitchSec * pps)
        compare(a.clipItem(10), it)
        compare(it.index, 10)
        verify(it.visible)
        mouseMove(it, 50, 10)
        mouseRelease(it, 50, 10)
        tryVerify(() => start(10) !== before, 3000)
        verify(Math.abs((start(10) - before) / rate - 40 / pps) < 2 / rate, (start(10) - before) / rate + " s vs " + 40 / pps)
        compare(TrackModel.clipSnapshot(0, 10).length, Math.round(clipSec * rate))
        compare(start(9), Math.round(9 * pitchSec * rate))
        tryVerify(() => !a.layoutPending && a.clipItem(10) === null)
        UndoManager.undo()
        tryVerify(() => start(10) === before, 3000)
        readMaps()
    }

    // Zoom steps that arrive together (wheel events queued behind a busy
    // frame) move each rectangle once, to where the last step puts it.
    SignalSpy { id: xSpy; signalName: "xChanged" }
    SignalSpy { id: widthSpy; signalName: "widthChanged" }
    function test_zoomStepsTogetherPlaceOnce() {
        setView(16, 2000)
        const a = area(0)
        const index = clipsWithin(a, 0, a.scrollX + 100, a.scrollX + 200)[0].clipIndex
        const it = a.clipItem(index)
        verify(it)
        const atX = it.x - a.scrollX
        xSpy.target = it
        widthSpy.target = it
        xSpy.clear()
        widthSpy.clear()
        // About the clip, as the wheel zooms about the pointer.
        let z = 16
        for (let i = 0; i < 12; ++i) {
            const scroll = (win.timelineScrollX + atX) * 1.08 - atX
            z *= 1.08
            win.timelineZoom = z
            win.timelineScrollX = scroll
        }
        tryVerify(lanesSettled, 5000)
        compare(a.clipItem(index), it)
        compare(xSpy.count, 1)
        verify(widthSpy.count <= 1, widthSpy.count + " width changes")
        for (let t = 0; t < lanes; ++t)
            checkLane(t, null)
        xSpy.target = null
        widthSpy.target = null
    }

    // Making the rectangles for 2,000 clips in view does not hold the window
    // up: it draws frames while they are made, and each lane shows its
    // clips all at once when they are.
    SignalSpy { id: frameSpy; target: tc.win; signalName: "frameSwapped" }
    function test_manyRectanglesMadeOverFrames() {
        // Far along at a close zoom: every lane's rectangles are parked or gone.
        setView(256, 0.9 * area(0).width * 256)
        // The rectangles kept from this view go on showing meanwhile.
        const before = []
        for (let t = 0; t < lanes; ++t)
            before.push(area(t).shownClipItems())
        frameSpy.clear()
        let early = 0
        const watch = function() {
            for (let t = 0; t < lanes; ++t) {
                if (!area(t).layoutPending)
                    continue
                const items = area(t).shownClipItems()
                for (let j = 0; j < items.length; ++j)
                    if (items[j].visible && before[t].indexOf(items[j]) < 0)
                        ++early
            }
        }
        win.frameSwapped.connect(watch)
        win.timelineZoom = 1
        win.timelineScrollX = 0
        tryVerify(lanesSettled, 20000)
        win.frameSwapped.disconnect(watch)
        verify(frameSpy.count >= 3, frameSpy.count + " frames while 2,000 rectangles were made")
        compare(early, 0, "rectangles shown before their lane was complete")
        for (let t = 0; t < lanes; ++t) {
            compare(area(t).shownCount, clipsPerLane)
            checkLane(t, null)
        }
    }

    function test_screenshots() {
        const zooms = [1, 16]
        for (let j = 0; j < zooms.length; ++j) {
            const z = zooms[j]
            win.timelineZoom = z
            win.timelineScrollX = z > 1 ? 2000 : 0
            waitForRendering(win.contentItem)
            wait(300)
            verify(TestSupport.saveScreenshot(win, "timeline_scale_zoom" + z) !== "")
        }
    }
}
