import QtQuick
import QtTest
import MorvServices

// The window's timeline state: pixel/second conversions, zoom, the sticky
// display duration, following the playhead and the wheel.
TestCase {
    id: tc
    name: "TimelineState"
    when: windowShown

    property var win: null

    SignalSpy { id: clipsSpy; target: TrackModel; signalName: "clipsChanged" }

    function importTone(track, seconds, at) {
        const path = TestSupport.tempDir() + "/tone_" + seconds + ".wav"
        verify(TestSupport.writeToneWav(path, seconds, 440, 48000, 1, 0.4))
        clipsSpy.clear()
        verify(TrackModel.importAudioFile(track, path, at))
        tryVerify(() => clipsSpy.count > 0, 10000)
    }

    // The shared audio server of a loaded test run may refuse a start.
    function waitForPlayback() {
        for (let i = 0; i < 30 && !AudioEngine.isPlaying; ++i)
            wait(100)
        return AudioEngine.isPlaying
    }

    function init() {
        AudioEngine.stop()
        AudioEngine.seekTime(0)
        ProjectIO.newProject()
        UndoManager.clear()
        const comp = Qt.createComponent("qrc:/src/ui/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        // A backup left by an earlier case would be offered over the window.
        ProjectIO.discardRecovery()
        win = comp.createObject(null)
        verify(win)
        tryCompare(win, "visible", true)
        win.showLibrary = false
        tryVerify(() => win._clipAreaWidth > 1)
    }

    function cleanup() {
        AudioEngine.stop()
        win.destroy()
        win = null
        // The old window and its settings are gone before the next case.
        wait(100)
    }

    function test_conversions_data() {
        return [
            { tag: "zoom 1", zoom: 1, scroll: 0, viewX: 100 },
            { tag: "zoom 4 scrolled", zoom: 4, scroll: 250, viewX: 40 },
            { tag: "zoom 0.25", zoom: 0.25, scroll: 0, viewX: 600 },
            { tag: "zoom 512 scrolled", zoom: 512, scroll: 123456, viewX: 7 },
        ]
    }
    function test_conversions(data) {
        win.timelineZoom = data.zoom
        win.timelineScrollX = data.scroll
        const w = win._clipAreaWidth
        fuzzyCompare(win.secPerPixel, 60 / (w * data.zoom), 1e-12)
        const sec = win.viewXToSec(data.viewX)
        fuzzyCompare(sec, (data.viewX + data.scroll) * 60 / (w * data.zoom), 1e-9)
        fuzzyCompare(win.secToViewX(sec), data.viewX, 1e-6)
    }

    function test_conversionsWithoutScale() {
        win.timelineZoom = 0
        compare(win.secPerPixel, 0)
        compare(win.viewXToSec(100), 0)
        compare(win.secToViewX(10), 0)
    }

    function test_zoomBounds_data() {
        return [
            { tag: "in at 500", start: 500, fn: "zoomIn", expected: 512 },
            { tag: "in at 1", start: 1, fn: "zoomIn", expected: 1.25 },
            { tag: "out at 0.3", start: 0.3, fn: "zoomOut", expected: 0.25 },
            { tag: "out at 1", start: 1, fn: "zoomOut", expected: 0.8 },
            { tag: "reset", start: 37, fn: "zoomReset", expected: 1 },
        ]
    }
    function test_zoomBounds(data) {
        win.timelineZoom = data.start
        win.timelineScrollX = 80
        win[data.fn]()
        fuzzyCompare(win.timelineZoom, data.expected, 1e-12)
        compare(win.timelineScrollX, data.fn === "zoomReset" ? 0 : 80)
    }

    function test_zoomKeys_data() {
        return [
            { tag: "Ctrl+Plus", seq: "Ctrl++", expected: 2.5 },
            { tag: "Ctrl+-", seq: "Ctrl+-", expected: 1.6 },
        ]
    }
    function test_zoomKeys(data) {
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 5000)
        win.timelineZoom = 2
        keySequence(data.seq)
        fuzzyCompare(win.timelineZoom, data.expected, 1e-12)
    }

    function test_zoomToFit() {
        win.timelineZoom = 3
        win.timelineScrollX = 10
        win.zoomToFit()
        compare(win.timelineZoom, 1)
        compare(win.timelineScrollX, 0)

        TrackModel.addTrack("")
        importTone(0, 10, 0)
        tryVerify(() => Math.abs(AudioEngine.totalTime - 10) < 1e-6)
        win.timelineScrollX = 10
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 5000)
        keySequence("Ctrl+0")
        compare(win.timelineDisplayDuration, 20)
        fuzzyCompare(win.timelineZoom, 20 / 10.5, 1e-12)
        compare(win.timelineScrollX, 0)
        compare(ChapterModel.episodeDurationMs, 20000)
    }

    // As a take grows past 60 s the visible length jumps to 90, then to 120,
    // and never shrinks on its own.
    function test_displayDurationSteps_data() {
        return [
            { tag: "under 60", times: [30], expected: 60 },
            { tag: "past 60", times: [61], expected: 90 },
            { tag: "past 90", times: [61, 91], expected: 120 },
            { tag: "no shrink", times: [91, 5], expected: 120 },
            { tag: "5 s to spare", times: [85.5], expected: 120 },
        ]
    }
    function test_displayDurationSteps(data) {
        compare(win.timelineDisplayDuration, 60)
        for (const t of data.times)
            AudioEngine.seekTime(t)
        compare(win.timelineDisplayDuration, data.expected)
        compare(ChapterModel.episodeDurationMs, data.expected * 1000)
    }

    function test_projectLoadResetsDuration() {
        TrackModel.addTrack("")
        const path = TestSupport.tempDir() + "/duration.morvproj"
        verify(ProjectIO.save(path))
        AudioEngine.seekTime(100)
        compare(win.timelineDisplayDuration, 120)
        AudioEngine.seekTime(0)
        verify(ProjectIO.open(path))
        compare(win.timelineDisplayDuration, 60)
    }

    // Zoom 4 over 60 s: the playhead stands at 25 % of the view after the jump.
    function test_followPlayhead_data() {
        return [
            { tag: "zoom 1 never scrolls", zoom: 1, time: 50, scroll: 0, jumps: false },
            { tag: "before 75 %", zoom: 4, time: 11, scroll: 0, jumps: false },
            { tag: "past 75 %", zoom: 4, time: 12, scroll: 0, jumps: true },
            { tag: "left of 5 %", zoom: 4, time: 20, scroll: 2000, jumps: true },
        ]
    }
    function test_followPlayhead(data) {
        win.timelineZoom = data.zoom
        const viewport = Math.max(0, win._timelineListWidth - win.clipAreaLeftPx - 6)
        win.timelineScrollX = data.scroll * viewport / 1000
        const before = win.timelineScrollX
        AudioEngine.seekTime(data.time)
        // Stopped, the engine's ticks do not move the view.
        compare(win.timelineScrollX, before)
        win._autoScrollFollowPlayhead(true)
        const playView = win.secToViewX(data.time)
        if (data.jumps)
            fuzzyCompare(playView, 0.25 * viewport, 1e-6)
        else
            compare(win.timelineScrollX, before)
    }

    function test_followWhilePlaying() {
        TrackModel.addTrack("")
        importTone(0, 10, 0)
        win.timelineZoom = 64
        const viewport = Math.max(0, win._timelineListWidth - win.clipAreaLeftPx - 6)
        AudioEngine.play()
        if (!waitForPlayback())
            skip("the output device did not start")
        // At zoom 64 over 60 s the view jumps once the playhead passes 0.7 s.
        for (let i = 0; i < 50 && AudioEngine.currentTime < 0.8; ++i)
            wait(100)
        if (AudioEngine.currentTime < 0.8)
            skip("the output device did not advance the playhead")
        tryVerify(() => win.timelineScrollX > 0, 2000)
        AudioEngine.stop()
        const jumpView = win.secToViewX(AudioEngine.currentTime)
        verify(jumpView >= 0.2 * viewport && jumpView <= 0.8 * viewport, jumpView)
        // Held by the user, the view stays put.
        AudioEngine.play()
        if (!waitForPlayback())
            skip("the output device did not start")
        win.isUserInteracting = true
        const held = win.timelineScrollX
        wait(1200)
        compare(win.timelineScrollX, held)
        AudioEngine.stop()
        tryCompare(win, "isUserInteracting", false)
    }

    function wheel(ax, ay, px, py, shift) {
        return { angleDelta: Qt.point(ax, ay), pixelDelta: Qt.point(px, py),
                 modifiers: shift ? Qt.ShiftModifier : Qt.NoModifier, accepted: false }
    }

    function test_wheel_data() {
        return [
            { tag: "notch up zooms", ev: [0, 120, 0, 0, false], zoom: 1.08, scrollBy: null },
            { tag: "notch down zooms out", ev: [0, -120, 0, 0, false], zoom: 2 / 1.08, scrollBy: null },
            { tag: "pixel zoom", ev: [0, 0, 0, 40, false], zoom: 2 * Math.pow(1.005, 40), scrollBy: null },
            { tag: "shift notch scrolls", ev: [0, -120, 0, 0, true], zoom: 2, scrollBy: 60 },
            { tag: "shift pixel scrolls", ev: [0, 0, 0, -30, true], zoom: 2, scrollBy: 30 },
            { tag: "horizontal angle", ev: [-120, 10, 0, 0, false], zoom: 2, scrollBy: 60 },
            { tag: "horizontal pixel", ev: [0, 0, -25, 5, false], zoom: 2, scrollBy: 25 },
            { tag: "nothing", ev: [0, 0, 0, 0, false], zoom: 2, scrollBy: 0, refused: true },
        ]
    }
    function test_wheel(data) {
        win.timelineZoom = data.tag === "notch up zooms" ? 1 : 2
        win.timelineScrollX = data.tag === "notch up zooms" ? 0 : 100
        const startScroll = win.timelineScrollX
        const secUnder = win.viewXToSec(100)
        const e = wheel(data.ev[0], data.ev[1], data.ev[2], data.ev[3], data.ev[4])
        win.handleWheel(e, 100)
        compare(e.accepted, !data.refused)
        fuzzyCompare(win.timelineZoom, data.zoom, 1e-9)
        if (data.scrollBy === null)
            fuzzyCompare(win.viewXToSec(100), secUnder, 1e-9)
        else
            fuzzyCompare(win.timelineScrollX, startScroll + data.scrollBy, 1e-9)
    }

    function test_wheelLimits() {
        win.timelineZoom = 512
        win.handleWheel(wheel(0, 120, 0, 0, false), 10)
        compare(win.timelineZoom, 512)
        win.timelineZoom = 2
        win.timelineScrollX = 10
        win.handleWheel(wheel(0, 120, 0, 0, true), 10)
        compare(win.timelineScrollX, 0)
        const max = win._clipAreaWidth * 2 - win._clipAreaWidth
        win.handleWheel(wheel(-100000, 0, 0, 0, false), 10)
        fuzzyCompare(win.timelineScrollX, max, 1e-9)
    }

    function test_pinch() {
        win.timelineZoom = 2
        win.handlePinchStarted()
        verify(win.isUserInteracting)
        const secUnder = win.viewXToSec(200)
        win.handlePinchScale(1.5, 200)
        fuzzyCompare(win.timelineZoom, 3, 1e-12)
        fuzzyCompare(win.viewXToSec(200), secUnder, 1e-9)
        win.handlePinchScale(1000, 200)
        compare(win.timelineZoom, 512)
    }

    function test_homeEnd() {
        TrackModel.addTrack("")
        importTone(0, 10, 0)
        tryVerify(() => Math.abs(AudioEngine.totalTime - 10) < 1e-6)
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 5000)
        keyClick(Qt.Key_End)
        fuzzyCompare(AudioEngine.currentTime, 10, 1e-6)
        win.timelineScrollX = 300
        keyClick(Qt.Key_Home)
        compare(AudioEngine.currentTime, 0)
        compare(win.timelineScrollX, 0)
    }
}
