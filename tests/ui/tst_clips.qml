import QtQuick
import QtTest
import "qrc:/src/ui/components"
import MorvServices

// Clip rectangles in real lanes: placement, the pointer gestures, trims, the
// gain badge and handle, fades, envelope points and the clip menu, each
// checked against the model and the edit history.
TestCase {
    id: tc
    name: "Clips"
    when: windowShown

    property var win: null
    property var tones: ({})
    readonly property real areaWidth: 600   // window 946 - 340 - 6

    function tone(seconds) {
        const key = String(seconds)
        if (!tones[key]) {
            const path = TestSupport.tempDir() + "/tone_" + key.replace(".", "_") + ".wav"
            verify(TestSupport.writeToneWav(path, seconds, 220, 48000, 1, 0.5))
            tones[key] = path
        }
        return tones[key]
    }
    // Tracks of clips: layout[t] = [[startSec, lengthSec], ...].
    function setup(layout) {
        if (win) {
            win.destroy()
            win = null
        }
        ProjectIO.newProject()
        UndoManager.clear()
        AudioEngine.seekTime(0)
        for (let t = 0; t < layout.length; ++t)
            TrackModel.addTrack("")
        for (let t = 0; t < layout.length; ++t) {
            for (const c of layout[t])
                verify(TrackModel.importAudioFile(t, tone(c[1]), c[0]))
            tryVerify(() => TrackModel.clipsOf(t).length === layout[t].length, 5000)
            // Imports finish in any order; number the clips by time.
            TrackModel.sortClips(t)
        }
        UndoManager.clear()
        const comp = Qt.createComponent("ClipsFakeWindow.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        win = comp.createObject(null)
        verify(win)
        waitForRendering(win.contentItem)
        // Lanes show their new rectangles a frame apart; until then they are hidden.
        for (let t = 0; t < layout.length; ++t)
            tryVerify(() => area(t) && !area(t).layoutPending && area(t).clipRepeater.count === layout[t].length)
    }
    function area(t) { const l = win.timelineView.laneAt(t); return l ? l.clipArea : null }
    function clipOf(t, c) { return area(t).clipItem(c) }
    // The lanes place their rectangles once per frame after zoom and scroll
    // changes: a check of where a clip is waits for that pass.
    function settle() {
        tryVerify(() => {
            for (let t = 0; t < TrackModel.count; ++t)
                if (!area(t) || area(t).layoutPending)
                    return false
            return true
        }, 3000)
    }
    function clips(t) { return TrackModel.clipsOf(t) }
    function near(a, b, eps) { return Math.abs(a - b) <= (eps === undefined ? 1e-6 : eps) }
    function waitRefill(t, pred) { tryVerify(() => pred(clips(t)), 3000, JSON.stringify(clips(t))) }

    function cleanup() {
        if (win) {
            win.destroy()
            win = null
        }
        ProjectIO.newProject()
        UndoManager.clear()
    }

    ClipMath { id: math }

    function test_formulas_data() {
        return [
            { tag: "peak shown while untouched", fn: "badgeText", args: [1.0, -6.02], want: "-6.0pk" },
            { tag: "silent peak", fn: "badgeText", args: [1.0, -130], want: "-∞ pk" },
            { tag: "gain shown once touched", fn: "badgeText", args: [Math.pow(10, 3 / 20), -6], want: "+3.0dB" },
            { tag: "silenced gain", fn: "badgeText", args: [0, -6], want: "-∞" },
            { tag: "step up from unity", fn: "wheelGain", args: [1.0, true, false], want: Math.pow(10, 0.5 / 20) },
            { tag: "fine step", fn: "wheelGain", args: [1.0, false, true], want: Math.pow(10, -0.1 / 20) },
            { tag: "down from silence starts at -40", fn: "wheelGain", args: [0, false, false], want: Math.pow(10, -40.5 / 20) },
            { tag: "up stops at +12", fn: "wheelGain", args: [Math.pow(10, 11.8 / 20), true, false], want: Math.pow(10, 12 / 20) },
            { tag: "down stops at -60", fn: "wheelGain", args: [Math.pow(10, -59.9 / 20), false, false], want: Math.pow(10, -60 / 20) },
            { tag: "label", fn: "gainLabel", args: [Math.pow(10, -3.5 / 20)], want: "Gain: -3.5 dB" },
            { tag: "label silent", fn: "gainLabel", args: [0], want: "Gain: -∞ dB" },
            { tag: "short clip keeps 10 px", fn: "clipWidth", args: [5, 48000, 60, 600, 10], want: 10 },
            { tag: "no width yet", fn: "clipX", args: [48000, 48000, 60, 0], want: 0 },
            { tag: "left trim stops at 0 s", fn: "trimLeft", args: [-500, 2.0, 0.1, 100], want: -20 },
            { tag: "left trim stops 10 px before the right edge", fn: "trimLeft", args: [500, 2.0, 0.1, 100], want: 90 },
            { tag: "right trim stops 10 px after the left edge", fn: "trimRight", args: [-500, 100], want: -90 },
            { tag: "right trim has no right limit", fn: "trimRight", args: [700, 100], want: 700 },
        ]
    }
    function test_formulas(d) {
        const got = math[d.fn].apply(math, d.args)
        if (typeof d.want === "number")
            verify(near(got, d.want, 1e-9), d.tag + ": " + got + " vs " + d.want)
        else
            compare(got, d.want)
    }

    function test_twentyFiveStepsStopAtTwelve() {
        let g = 1.0
        for (let i = 0; i < 25; ++i)
            g = math.wheelGain(g, true, false)
        verify(near(math.gainDb(g), 12, 1e-9))
    }

    function test_placement_data() {
        return [
            { tag: "zoom 1", zoom: 1, scroll: 0, display: 60 },
            { tag: "zoom 2 scrolled", zoom: 2, scroll: 150, display: 60 },
            { tag: "zoom 8 scrolled", zoom: 8, scroll: 300, display: 60 },
            { tag: "longer display", zoom: 1.5, scroll: 40, display: 120 },
        ]
    }
    function test_placement(d) {
        setup([[[6, 3], [12.5, 2]]])
        win.timelineDisplayDuration = d.display
        win.timelineZoom = d.zoom
        win.timelineScrollX = d.scroll
        settle()
        const inner = areaWidth * d.zoom
        const specs = [[6, 3], [12.5, 2]]
        for (let i = 0; i < 2; ++i) {
            const it = clipOf(0, i)
            verify(it)
            const wantX = specs[i][0] / d.display * inner
            verify(near(it.x, wantX, 1e-6), "x " + it.x + " vs " + wantX)
            verify(near(it.width, specs[i][1] / d.display * inner, 1e-6))
            // Where it shows in the clip area: the scroll shifts every lane alike.
            verify(near(it.mapToItem(area(0), 0, 0).x, wantX - d.scroll, 1e-6))
            compare(it.y, 3)
            compare(it.height, area(0).height - 6)
            // The title, where the clip is wide enough for one, in the header.
            const title = it.titleBar ? it.titleBar.children[0] : null
            verify(title || !(it.onScreen && it.width > 35), "a title on a wide clip in view")
            if (title) {
                const middle = title.mapToItem(it, 0, title.height / 2).y
                verify(near(middle, it.clipHeaderHeight / 2, 1), "title's middle at " + middle)
            }
        }
    }

    function test_backgroundClickVersusDrag_data() {
        // zoom 10: 0.01 s a pixel, so 0.03 s is 3 pixels.
        return [
            { tag: "still click seeks to the pointer", dx: 0, selection: false },
            { tag: "2 px is a click", dx: 2, selection: false },
            { tag: "4 px is a selection", dx: 4, selection: true },
            { tag: "backwards selection", dx: -40, selection: true },
        ]
    }
    function test_backgroundClickVersusDrag(d) {
        setup([[[0.5, 1]]])
        win.timelineZoom = 10
        settle()
        const a = area(0)
        const px = 300 // 3.0 s, well past the clip (0.5 to 1.5 s = 50..150 px)
        mousePress(a, px, 150)
        mouseMove(a, px + d.dx / 2, 150)
        mouseMove(a, px + d.dx, 150)
        mouseRelease(a, px + d.dx, 150)
        compare(win.hasSelection, d.selection)
        if (d.selection) {
            verify(near(win.selStart, Math.min(3, 3 + d.dx * 0.01), 1e-9))
            verify(near(win.selEnd, Math.max(3, 3 + d.dx * 0.01), 1e-9))
        } else {
            // No snapping here, although the clip's end is within 15 px... no: 150 px away.
            tryVerify(() => near(AudioEngine.currentTime, 3.0, 0.002))
            compare(win.selectedTrack, 0)
        }
    }

    function test_waveZoneClickSnapsToEdge() {
        setup([[[1, 2], [4, 2]]])
        win.timelineZoom = 10 // 0.01 s a pixel
        settle()
        const c1 = clipOf(0, 1)
        // 10 px right of clip 1's start (4.0 s) inside its wave zone: snaps to 4.0.
        mouseClick(c1, 10, 100)
        tryVerify(() => near(AudioEngine.currentTime, 4.0, 0.002), 2000, "seek " + AudioEngine.currentTime)
        // The same distance on the lane background does not snap.
        mouseClick(area(0), c1.x - win.timelineScrollX - 10, 100)
        tryVerify(() => near(AudioEngine.currentTime, 3.9, 0.002))
        // A drag in the wave zone selects time from the press.
        mousePress(c1, 50, 100)
        mouseMove(c1, 80, 100)
        mouseMove(c1, 120, 100)
        mouseRelease(c1, 120, 100)
        verify(near(win.selStart, 4.5, 1e-9) && near(win.selEnd, 5.2, 1e-9), win.selStart + " " + win.selEnd)
        // Shift+press moves the nearer edge (the end) and keeps dragging.
        mousePress(c1, 150, 100, Qt.LeftButton, Qt.ShiftModifier)
        mouseRelease(c1, 150, 100, Qt.LeftButton, Qt.ShiftModifier)
        verify(near(win.selStart, 4.5, 1e-9) && near(win.selEnd, 5.5, 1e-9))
        // Shift+drag on the background is a region of this track.
        mousePress(area(0), 10, 100, Qt.LeftButton, Qt.ShiftModifier)
        mouseMove(area(0), 30, 100, -1, Qt.LeftButton, Qt.ShiftModifier)
        mouseRelease(area(0), 30, 100, Qt.LeftButton, Qt.ShiftModifier)
        verify(win.trackRegions[0] && near(win.trackRegions[0].start, 0.1, 1e-9) && near(win.trackRegions[0].end, 0.3, 1e-9))
    }

    function test_headerSelection() {
        setup([[[1, 2], [4, 2], [7, 2]]])
        win.timelineZoom = 4
        settle()
        const h = (i) => clipOf(0, i)
        mouseClick(h(0), 30, 10)
        compare(JSON.stringify(win.selectedClips), JSON.stringify([{ track: 0, clip: 0 }]))
        mouseClick(h(2), 30, 10, Qt.LeftButton, Qt.ControlModifier)
        compare(win.selectedClips.length, 2)
        // A plain click on one of several selected clips keeps them all.
        mouseClick(h(0), 30, 10)
        compare(win.selectedClips.length, 2)
        verify(h(0).isSelected && h(2).isSelected && !h(1).isSelected)
        verify(h(0).z > h(1).z)
        // Ctrl+click on a selected clip removes it.
        mouseClick(h(2), 30, 10, Qt.LeftButton, Qt.ControlModifier)
        compare(JSON.stringify(win.selectedClips), JSON.stringify([{ track: 0, clip: 0 }]))
        // Double-click selects the clip's time.
        mouseDoubleClickSequence(h(1), 30, 10)
        verify(near(win.selStart, 4, 1e-6) && near(win.selEnd, 6, 1e-6))
        // The wheel over a clip goes to the window with the pointer's view x.
        win.wheelCalls = []
        mouseWheel(h(1), 30, 100, 0, 120)
        verify(near(win.wheelCalls[0], h(1).x + 30 - win.timelineScrollX, 1e-6))
    }

    function test_trim_data() {
        // Clip 2 s..5 s at zoom 1 (0.1 s a pixel, 30 px wide).
        return [
            { tag: "left in", left: true, dx: 5, start: 2.5, end: 5.0 },
            { tag: "left out", left: true, dx: -10, start: 1.0, end: 5.0 },
            { tag: "left stops 10 px before the end", left: true, dx: 200, start: 4.0, end: 5.0 },
            { tag: "right in", left: false, dx: -10, start: 2.0, end: 4.0 },
            { tag: "right stops 10 px after the start", left: false, dx: -200, start: 2.0, end: 3.0 },
        ]
    }
    function test_trim(d) {
        // The source is 3 s long and placed at 2 s; trimming out to the left
        // needs source before it: a 6 s source moved in by 2 s.
        setup([[[0, 6]]])
        TrackModel.trimClip(0, 0, 1.0, -1.0) // 1 s..5 s of the source at 1 s..5 s
        TrackModel.trimClip(0, 0, 1.0, 0)    // 2 s..5 s
        UndoManager.clear()
        waitRefill(0, (l) => l.length === 1 && near(l[0].startSec, 2.0, 1e-6))
        tryVerify(() => near(clipOf(0, 0).x, 20, 1e-6))
        const it = clipOf(0, 0)
        const before = JSON.stringify(clips(0))
        // In the lane's coordinates: the rectangle moves under the pointer.
        const hx = (d.left ? it.x + 5 : it.x + it.width - 5) - win.timelineScrollX
        const a = area(0)
        mousePress(a, hx, 100)
        mouseMove(a, hx + d.dx / 2, 100)
        mouseMove(a, hx + d.dx, 100)
        // The model is untouched while dragging; the edge follows the pointer.
        compare(JSON.stringify(clips(0)), before)
        mouseRelease(a, hx + d.dx, 100)
        waitRefill(0, (l) => near(l[0].startSec, d.start, 1e-3) && near(l[0].endSec, d.end, 1e-3))
        verify(UndoManager.canUndo)
        UndoManager.undo()
        compare(JSON.stringify(clips(0)), before)
    }

    function test_gainBadge() {
        setup([[[0, 10]]])
        win.timelineZoom = 2 // 200 px: wide enough for both badges
        settle()
        const it = clipOf(0, 0)
        const bar = childWhere(it, c => c.gainBadge !== undefined)
        verify(bar && bar.visible)
        // 0.5 full scale is -6.0 dB peak, shown while the gain is untouched.
        compare(bar.badgeText, "-6.0pk")
        const before = JSON.stringify(clips(0))
        const b = bar.gainBadge
        mouseWheel(b, b.width / 2, b.height / 2, 0, 120)
        compare(bar.badgeText, "+0.5dB")
        verify(bar.gainLabel.visible)
        compare(clips(0)[0].gain, 1.0) // not yet: 500 ms after the last step
        mouseWheel(b, b.width / 2, b.height / 2, 0, 120)
        compare(bar.badgeText, "+1.0dB")
        tryVerify(() => near(clips(0)[0].gain, Math.pow(10, 1 / 20), 1e-5), 2000)
        UndoManager.undo()
        compare(JSON.stringify(clips(0)), before)
        verify(!UndoManager.canUndo, "both wheel steps are one edit")
        // Double-click returns to unity at once.
        UndoManager.redo()
        waitRefill(0, (l) => l[0].gain > 1.01)
        const bar2 = childWhere(clipOf(0, 0), c => c.gainBadge !== undefined)
        mouseDoubleClickSequence(bar2.gainBadge, 5, 5)
        waitRefill(0, (l) => near(l[0].gain, 1.0, 1e-6))
        // The mute badge mutes directly, outside the history.
        mouseClick(bar2.muteBadge, 5, 5)
        verify(TrackModel.clipMuted(0, 0))
    }

    function test_gainHandleToTop() {
        setup([[[0, 10]]])
        const it = clipOf(0, 0)
        // Hovering the wave zone shows the handle in the middle of the zone.
        mouseMove(it, it.width / 2, 150)
        const midY = it.gainY
        verify(near(midY, 22 + it.waveHeight / 2, 1e-6))
        mousePress(it, it.width / 2, midY)
        mouseMove(it, it.width / 2, midY - 40)
        mouseMove(it, it.width / 2, 0)
        mouseMove(it, it.width / 2, -200)
        mouseRelease(it, it.width / 2, -200)
        tryVerify(() => near(clips(0)[0].gain, 2.0, 1e-6))
        compare(clipOf(0, 0).gainY, 22) // on the header's lower edge
        UndoManager.undo()
        waitRefill(0, (l) => near(l[0].gain, 1.0, 1e-6))
    }

    function test_envelopePoints() {
        setup([[[0, 10]]])
        let it = clipOf(0, 0)
        const zoneTop = 22
        // Alt+click in the middle: a point at 5 s, gain 1.0.
        mouseClick(it, it.width / 2, zoneTop + it.waveHeight / 2, Qt.LeftButton, Qt.AltModifier)
        waitRefill(0, (l) => l[0].envelope.length > 0)
        const env = clips(0)[0].envelope
        const mid = env.find(p => near(p.x, 5.0, 0.02))
        verify(mid && near(mid.y, 1.0, 1e-3), JSON.stringify(env))
        const count = env.length
        UndoManager.undo()
        waitRefill(0, (l) => l[0].envelope.length === 0)
        UndoManager.redo()
        waitRefill(0, (l) => l[0].envelope.length === count)
        tryVerify(() => clipOf(0, 0) && clipOf(0, 0).envelopePoints.length === count)
        it = clipOf(0, 0)
        const mi = clips(0)[0].envelope.findIndex(p => near(p.x, 5.0, 0.02))
        const px = (p) => p.x / 10 * it.width
        const py = (p) => zoneTop + it.waveHeight * (1 - p.y / 2)
        // Drag the point past the clip's end: it stops at the clip length.
        const p0 = clips(0)[0].envelope[mi]
        mousePress(it, px(p0), py(p0))
        mouseMove(it, px(p0) + 50, py(p0) - 10)
        mouseMove(it, it.width + 300, py(p0) - it.waveHeight / 4)
        compare(it.dragNodeIndex, mi)
        mouseRelease(it, it.width + 300, py(p0) - it.waveHeight / 4)
        waitRefill(0, (l) => l[0].envelope.some(p => near(p.x, 10.0, 1e-6)))
        const moved = clips(0)[0].envelope.find(p => near(p.x, 10.0, 1e-6))
        verify(near(moved.y, 1.5, 0.02), JSON.stringify(moved))
        UndoManager.undo()
        waitRefill(0, (l) => l[0].envelope.some(p => near(p.x, 5.0, 0.02)))
        // A drag that ends where it started issues no command.
        tryVerify(() => clipOf(0, 0) && clipOf(0, 0).envelopePoints.length === count)
        it = clipOf(0, 0)
        const redoable = UndoManager.canRedo
        mousePress(it, px(p0), py(p0))
        mouseMove(it, px(p0) + 20, py(p0))
        mouseMove(it, px(p0), py(p0))
        mouseRelease(it, px(p0), py(p0))
        compare(UndoManager.canRedo, redoable)
        // Alt+click on the point removes it and adds none.
        mouseClick(it, px(p0), py(p0), Qt.LeftButton, Qt.AltModifier)
        waitRefill(0, (l) => l[0].envelope.length === count - 1)
        verify(!clips(0)[0].envelope.some(p => near(p.x, 5.0, 0.02)))
    }

    function childWhere(item, pred) {
        for (let i = 0; i < item.children.length; ++i)
            if (pred(item.children[i]))
                return item.children[i]
        return null
    }
    function menuItem(menu, text) {
        const walk = (m) => {
            for (let i = 0; i < m.items.length; ++i) {
                const it = m.items[i]
                if (it.text === text || it.title === text)
                    return it
                if (it.subMenu) {
                    const r = walk(it.subMenu)
                    if (r)
                        return r
                }
            }
            return null
        }
        return walk(menu)
    }

    function test_fadesFromMenu() {
        setup([[[0, 10]]])
        const a = area(0)
        const before = JSON.stringify(clips(0))
        win.timelineView.laneAt(0).contextClipIndex = 0
        const toggle = menuItem(a.clipPopup("menu"), "Fade In (0.50 s)")
        verify(toggle && toggle.enabled)
        toggle.triggered()
        waitRefill(0, (l) => near(l[0].fadeInSec, 0.5, 1e-3))
        tryVerify(() => menuItem(a.clipPopup("menu"), "Quitar Fade In (0.50 s)") !== null)
        UndoManager.undo()
        compare(JSON.stringify(clips(0)), before)
        // A preset sets the fade-out, leaving the fade-in as it is.
        const preset = menuItem(a.clipPopup("menu").fadeOutMenu, "2.00 s")
        preset.triggered()
        waitRefill(0, (l) => near(l[0].fadeOutSec, 2.0, 1e-3) && l[0].fadeInSec === 0)
        tryVerify(() => menuItem(a.clipPopup("menu"), "Quitar Fade Out (2.00 s)") !== null)
        menuItem(a.clipPopup("menu"), "Quitar Fade Out (2.00 s)").triggered()
        waitRefill(0, (l) => l[0].fadeOutSec === 0)
        // Successive fade edits of one clip are one step of the history.
        UndoManager.undo()
        compare(JSON.stringify(clips(0)), before)
        UndoManager.redo()
        waitRefill(0, (l) => l[0].fadeOutSec === 0)
        preset.triggered()
        waitRefill(0, (l) => near(l[0].fadeOutSec, 2.0, 1e-3))
        // The drawn ramps follow the fade lengths.
        tryVerify(() => clipOf(0, 0) && near(clipOf(0, 0).fadeOutPx, 2 / 10 * clipOf(0, 0).width, 1e-6))
        // The custom dialog starts at 0.50 without a fade-in; OK sets it.
        a.openCustomFadeDialog(0, 0, true)
        compare(a.fadeDialog.field.text, "0.50")
        compare(a.fadeDialog.title, "Ajustar Fade In")
        a.fadeDialog.step(-0.1)
        a.fadeDialog.step(0.5)
        compare(a.fadeDialog.field.text, "0.90")
        a.fadeDialog.accept()
        waitRefill(0, (l) => near(l[0].fadeInSec, 0.9, 1e-3) && near(l[0].fadeOutSec, 2.0, 1e-3))
        // Bad input is ignored.
        a.openCustomFadeDialog(0, 0, false)
        compare(a.fadeDialog.field.text, "2.00")
        a.fadeDialog.field.text = "abc"
        a.fadeDialog.accept()
        a.openCustomFadeDialog(0, 0, false)
        a.fadeDialog.field.text = "-1"
        a.fadeDialog.accept()
        wait(50)
        verify(near(clips(0)[0].fadeOutSec, 2.0, 1e-3))
    }

    function test_menuEnabledStates_data() {
        return [
            { tag: "lane background", clip: -1, sel: false, item: "Fade In (0.50 s)", enabled: false },
            { tag: "clip", clip: 0, sel: false, item: "Fade In (0.50 s)", enabled: true },
            { tag: "no time selection", clip: 0, sel: false, item: "Eliminar selección  (Supr)", enabled: false },
            { tag: "time selection", clip: 0, sel: true, item: "Quitar selección  (Esc)", enabled: true },
            { tag: "no envelope", clip: 0, sel: false, item: "Quitar automatización de volumen", enabled: false },
            { tag: "first track up", clip: 0, sel: false, item: "Mover pista arriba", enabled: false },
            { tag: "first track down", clip: 0, sel: false, item: "Mover pista abajo", enabled: true },
            { tag: "one clip selected", clip: 0, sel: false, item: "Unir clips (mantener selección)", enabled: false },
            { tag: "target shown", clip: 0, sel: false, item: "Clip dinámicamente (-16.0 LUFS)", enabled: true },
            { tag: "gaps of all tracks", clip: -1, sel: false, item: "Eliminar espacios de todas las pistas", enabled: true },
        ]
    }
    function test_menuEnabledStates(d) {
        setup([[[0, 2], [3, 2]], []])
        win.timelineView.laneAt(0).contextClipIndex = d.clip
        if (d.sel)
            win.setSelection(0.5, 1.5)
        const it = menuItem(area(0).clipPopup("menu"), d.item)
        verify(it, d.item)
        compare(it.enabled, d.enabled)
    }

    function test_rightPressOpensMenuForClip() {
        setup([[[1, 3]]])
        win.timelineZoom = 4
        settle()
        const it = clipOf(0, 0)
        // A press on the header selects the clip and opens its menu; the
        // window's block stops it.
        win.blockContextMenu = true
        mousePress(it, 30, 10, Qt.RightButton)
        mouseRelease(it, 30, 10, Qt.RightButton)
        compare(win.timelineView.laneAt(0).contextClipIndex, -1)
        win.blockContextMenu = false
        win.clearClipSelection()
        mousePress(it, 30, 60, Qt.RightButton)
        compare(win.timelineView.laneAt(0).contextClipIndex, 0)
        compare(win.selectedClips.length, 0) // the wave zone does not select
        area(0).clipMenu.close()
        mouseRelease(it, 30, 60, Qt.RightButton)
        tryVerify(() => win.menuBlockRestarts > 0)
    }

    // The merge renumbers the clips; the kept selection must name the merged
    // clip, so Delete removes it and not the clip that took the old number.
    function test_mergeKeepsSelection() {
        setup([[[0, 1], [2, 1], [4, 1], [6, 1]]])
        win.timelineZoom = 4
        settle()
        mouseClick(clipOf(0, 1), 20, 10)
        mouseClick(clipOf(0, 2), 20, 10, Qt.LeftButton, Qt.ControlModifier)
        compare(win.selectedClips.length, 2)
        const item = menuItem(area(0).clipPopup("menu"), "Unir clips (mantener selección)")
        win.timelineView.laneAt(0).contextClipIndex = 1
        verify(item.enabled)
        item.triggered()
        waitRefill(0, (l) => l.length === 3)
        const merged = clips(0).findIndex(c => near(c.startSec, 2, 1e-6) && near(c.endSec, 5, 1e-6))
        verify(merged >= 0)
        compare(win.selectedClips, [{ track: 0, clip: merged }])
        win.deleteSelected()
        waitRefill(0, (l) => l.length === 2)
        compare(clips(0).map(c => Math.round(c.startSec)), [0, 6])
        UndoManager.undo()
        UndoManager.undo()
        waitRefill(0, (l) => l.length === 4)
    }

    function test_emptyLaneText() {
        setup([[]])
        const lane = win.timelineView.laneAt(0)
        lane.hasAudio = false
        const t = childWhere(area(0), c => c.text !== undefined && String(c.text).indexOf("Sin audio") === 0)
        verify(t && t.visible)
        lane.isArmed = true
        verify(t.text.indexOf("Lista para grabar") === 0)
        mouseClick(t, 5, 5)
        compare(win.selectedTracks, [0])
    }

    function test_screenshot() {
        setup([[[1, 8], [11, 6]], [[3, 10]]])
        UndoManager.setClipFades(0, 0, 1.5, 2.0)
        UndoManager.setClipGain(0, 1, 0.6)
        UndoManager.addEnvelopeNode(1, 0, 3.0, 1.6)
        UndoManager.addEnvelopeNode(1, 0, 6.0, 0.4)
        waitRefill(1, (l) => l[0].envelope.length >= 2)
        tryVerify(() => clipOf(1, 0) && clipOf(1, 0).envelopePoints.length >= 2)
        mouseClick(clipOf(0, 1), 30, 10)
        win.setTrackRegion(1, 15, 18)
        waitForRendering(win.contentItem)
        wait(100)
        verify(TestSupport.saveScreenshot(win, "clips") !== "")
    }
}
