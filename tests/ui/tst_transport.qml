import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/src/ui/components"
import "qrc:/src/ui/components/TransportMath.js" as TransportMath
import MorvServices

// The transport bar driven as a user would, against the real engine, with a
// stand-in for the window holding what the bar reads from it.
TestCase {
    id: testCase
    name: "Transport"
    when: windowShown

    Window {
        id: window
        width: 1200
        height: 80
        visible: true
        color: "#1a1d21"
    }

    EditorState {
        id: fakeRoot
        showLibrary: false
        property var fxRequests: []
        onMasterFxRequested: (name) => fxRequests = fxRequests.concat([name])
    }

    property var bar: null

    Component {
        id: meterComponent
        MasterMeter {
            property real level: 0
            width: 500
            height: 28
            levelL: level
        }
    }

    function init() {
        AudioEngine.stop()
        ProjectIO.newProject()
        UndoManager.clear()
        AudioEngine.setPlaybackRate(1.0)
        AudioEngine.seekTime(0)
        fakeRoot.selStart = 0
        fakeRoot.selEnd = 0
        fakeRoot.dynamicNormEnabled = false
        fakeRoot.fxRequests = []
        const comp = Qt.createComponent("qrc:/src/ui/components/TransportBar.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        bar = comp.createObject(window.contentItem, {appRoot: fakeRoot, width: window.width})
        verify(bar)
        waitForRendering(bar)
    }

    function cleanup() {
        AudioEngine.stop()
        bar.destroy()
        bar = null
    }

    // A track holding one clip of a quiet tone, so playing has something to do
    // and levelling has something to level.
    function addToneTrack(seconds) {
        TrackModel.addTrack("Voz")
        const t = TrackModel.count - 1
        const n = Math.round(seconds * 48000)
        const samples = new Array(n)
        for (let i = 0; i < n; ++i)
            samples[i] = 0.05 * Math.sin(2 * Math.PI * 440 * i / 48000)
        const src = TrackModel.addSourceToTrack(t, samples, 48000, 1)
        verify(src >= 0)
        TrackModel.addClipRaw(t, src, 0, 0, n)
        return t
    }

    function testSourceRow() {
        for (let i = 0; i < PipeWireManager.rowCount(); ++i) {
            const idx = PipeWireManager.index(i, 0)
            const name = String(PipeWireManager.data(idx, 258)) + " " + String(PipeWireManager.data(idx, 259))
            if (name.indexOf("ReziVarivo Test Source") >= 0)
                return {id: String(PipeWireManager.data(idx, 257)), name: String(PipeWireManager.data(idx, 258))}
        }
        return null
    }

    function test_meterScale_data() {
        return [
            {tag: "silence", level: 0, fraction: 0, colour: "#2ecc71"},
            {tag: "floor", level: 0.0001, fraction: 0, colour: "#2ecc71"},
            {tag: "-60 dB", level: 0.001, fraction: 0, colour: "#2ecc71"},
            {tag: "-50 dB", level: Math.pow(10, -50 / 20), fraction: 0.15, colour: "#2ecc71"},
            {tag: "-40 dB", level: 0.01, fraction: 0.30, colour: "#2ecc71"},
            {tag: "-20 dB", level: 0.1, fraction: 0.65, colour: "#2ecc71"},
            {tag: "-12 dB", level: Math.pow(10, -12 / 20), fraction: 0.65 + 8 / 11 * 0.20, colour: "#f39c12"},
            {tag: "-9 dB", level: Math.pow(10, -9 / 20), fraction: 0.85, colour: "#f39c12"},
            {tag: "half", level: 0.5, fraction: 0.8997, colour: "#f39c12"},
            {tag: "-3 dB", level: Math.pow(10, -3 / 20), fraction: 0.85 + 6 / 9 * 0.15, colour: "#e74c3c"},
            {tag: "full", level: 1.0, fraction: 1, colour: "#e74c3c"},
            {tag: "over", level: 1.7, fraction: 1, colour: "#e74c3c"},
        ]
    }

    // The formula and the drawn bar agree: fill width and colour.
    function test_meterScale(data) {
        const f = TransportMath.meterPosition(data.level)
        fuzzyCompare(f, data.fraction, 1e-4)
        compare(TransportMath.meterColor(f), data.colour)
        const meter = createTemporaryObject(meterComponent, window.contentItem, {level: data.level})
        const leftBar = meter.leftBar
        fuzzyCompare(leftBar.fill.width, data.fraction * leftBar.width, 0.1)
        compare(String(leftBar.fill.color), data.colour)
    }

    function test_timeText_data() {
        return [
            {tag: "zero", t: 0, text: "00:00.000"},
            {tag: "millis", t: 1.25, text: "00:01.250"},
            {tag: "minute", t: 61.007, text: "01:01.007"},
            {tag: "over an hour", t: 3725.5, text: "62:05.500"},
            {tag: "over 99 minutes", t: 6000.001, text: "100:00.001"},
        ]
    }

    // What the display shows for the engine's current time after a seek.
    function test_timeText(data) {
        compare(TransportMath.timeText(data.t), data.text)
        AudioEngine.seekTime(data.t)
        tryCompare(bar.timeText, "text", data.text)
    }

    // Another document starts at its beginning: the display shows where its
    // playhead stands, not where the previous document's stood.
    function test_timeFollowsTheOpenDocument_data() {
        return [
            {tag: "another project opened", change: "open"},
            {tag: "new project", change: "new"},
            {tag: "restored from the backup", change: "restore"},
        ]
    }

    function test_timeFollowsTheOpenDocument(data) {
        let other = ""
        if (data.change === "open") {
            addToneTrack(2)
            other = TestSupport.tempDir() + "/transport-other.morvproj"
            verify(ProjectIO.save(other), ProjectIO.lastError())
            ProjectIO.newProject()
        } else if (data.change === "restore") {
            addToneTrack(2)
            tryVerify(function() { return ProjectIO.hasRecoveryProject }, 8000, "the recovery timer writes a backup")
            ProjectIO.newProject()
        }
        addToneTrack(30)
        AudioEngine.seekTime(26.048)
        tryCompare(bar.timeText, "text", "00:26.048")

        if (data.change === "open")
            verify(ProjectIO.open(other), ProjectIO.lastError())
        else if (data.change === "new")
            verify(ProjectIO.newProject())
        else
            verify(ProjectIO.recoverProject(), ProjectIO.lastError())
        tryCompare(bar.timeText, "text", "00:00.000")
        compare(AudioEngine.currentTime, 0)
        if (data.change === "open") {
            waitForRendering(bar)
            TestSupport.saveScreenshot(bar.Window.window, "transport_time_after_open_es")
            LanguageManager.setLanguage("en")
            waitForRendering(bar)
            TestSupport.saveScreenshot(bar.Window.window, "transport_time_after_open_en")
            LanguageManager.setLanguage("es")
        }
        ProjectIO.discardRecovery()
    }

    function test_rateText_data() {
        return [
            {tag: "half", rate: 0.5, text: "0.5x"},
            {tag: "three quarters", rate: 0.75, text: "0.75x"},
            {tag: "normal", rate: 1.0, text: "1x"},
            {tag: "1.25", rate: 1.25, text: "1.25x"},
            {tag: "1.5", rate: 1.5, text: "1.5x"},
            {tag: "double", rate: 2.0, text: "2x"},
            {tag: "float 1.1", rate: 1.100000023841858, text: "1.1x"},
        ]
    }

    function test_rateText(data) {
        compare(TransportMath.rateText(data.rate), data.text)
    }

    // Seven clicks walk through every speed and come back to normal; the
    // engine's rate and the text follow each click.
    function test_speedSelectorClicks() {
        const expected = [[1.25, "1.25x"], [1.5, "1.5x"], [2, "2x"], [3, "3x"], [0.5, "0.5x"], [0.75, "0.75x"], [1, "1x"]]
        const sel = bar.speedSelector
        for (let i = 0; i < expected.length; ++i) {
            mouseClick(sel)
            wait(350) // keep the clicks apart so no pair counts as a double click
            fuzzyCompare(AudioEngine.playbackRate, expected[i][0], 1e-5)
            compare(sel.rateText, expected[i][1])
        }
    }

    function test_speedSelectorDoubleClick_data() {
        return [{tag: "from 1x", clicks: 0}, {tag: "from 2x", clicks: 3}, {tag: "from 0.5x", clicks: 5}]
    }

    function test_speedSelectorDoubleClick(data) {
        const sel = bar.speedSelector
        for (let i = 0; i < data.clicks; ++i) {
            mouseClick(sel)
            wait(350)
        }
        mouseDoubleClickSequence(sel)
        fuzzyCompare(AudioEngine.playbackRate, 1.0, 1e-6)
        compare(sel.speedIndex, 2)
        compare(sel.rateText, "1x")
        // and the next click moves on from normal speed
        wait(350)
        mouseClick(sel)
        fuzzyCompare(AudioEngine.playbackRate, 1.25, 1e-5)
    }

    // A raised peak is held for two seconds from its last raise, whatever
    // lower levels arrive meanwhile (the engine's own ticks keep arriving too),
    // then drops to 0.
    function test_peakHold() {
        // Drop moments are taken as they happen, so a slow machine that
        // oversleeps a wait() cannot make the test read a later state.
        let dropL = -1, dropR = -1
        bar.vuPeakLChanged.connect(function() { if (bar.vuPeakL === 0 && dropL < 0) dropL = Date.now() })
        bar.vuPeakRChanged.connect(function() { if (bar.vuPeakR === 0 && dropR < 0) dropR = Date.now() })
        const t0 = Date.now()
        bar.updateLevels(0.5, 0.2)
        compare(bar.vuPeakL, 0.5)
        compare(bar.vuPeakR, 0.2)
        wait(1000)
        bar.updateLevels(0.3, 0.4) // lower on the left, a new peak on the right
        const tR = Date.now()
        if (dropL < 0)
            compare(bar.vuPeakL, 0.5, "held while a lower level arrives")
        compare(bar.vuPeakR, 0.4)
        wait(500)
        bar.updateLevels(0.3, 0.1)
        if (dropL < 0)
            compare(bar.vuPeakL, 0.5, "held while lower levels keep arriving")
        tryVerify(function() { return dropL > 0 }, 3000, "the left peak drops")
        verify(dropL - t0 >= 1950, "left peak held " + (dropL - t0) + " ms")
        verify(dropL - tR < 1950, "lower levels do not extend the hold")
        tryVerify(function() { return dropR > 0 }, 3000, "the right peak drops")
        verify(dropR - tR >= 1950, "right peak held " + (dropR - tR) + " ms after its raise")
    }

    // The transport buttons and when they can be used, on an empty document,
    // with a track, and while playing.
    function test_buttonsWithoutRecording() {
        compare(bar.playButton.available, false, "no track: nothing to play")
        compare(bar.recordButton.available, false)
        compare(bar.recordButton.toolTipText, "Arma al menos una pista")
        mouseMove(bar.recordButton)
        tryVerify(function() { return bar.recordButton.ToolTip.visible }, 3000, "a disabled record button still explains itself")
        mouseClick(bar.recordButton)
        verify(!AudioEngine.isRecording)

        addToneTrack(3)
        compare(bar.playButton.available, true)
        compare(bar.playButton.toolTipText, "Reproducir (Espacio)")
        TrackModel.setArmed(0, true)
        compare(bar.recordButton.available, true)
        compare(bar.recordButton.toolTipText, "Grabar (Ctrl+R)")

        mouseClick(bar.playButton)
        tryCompare(AudioEngine, "isPlaying", true)
        compare(bar.playButton.toolTipText, "Pausar (Espacio)")
        compare(bar.recordButton.available, false, "no recording while playing")
        compare(String(bar.playButton.base.border.color), "#2ecc71")
        wait(600) // let the time and the meter move before the picture
        TestSupport.saveScreenshot(bar.Window.window, "transport_playing")
        mouseClick(bar.recordButton)
        verify(!AudioEngine.isRecording)
        mouseClick(bar.playButton)
        tryCompare(AudioEngine, "isPlaying", false)
        compare(bar.recordButton.available, true)

        mouseClick(bar.stopButton)
        verify(!AudioEngine.isPlaying)
    }

    // Play starts at the time selection's start when there is one.
    function test_playFromSelection() {
        addToneTrack(3)
        fakeRoot.selEnd = 3
        fakeRoot.selStart = 1.5
        mouseClick(bar.playButton)
        tryCompare(AudioEngine, "isPlaying", true)
        verify(AudioEngine.freshPlayheadTime() >= 1.5, "playhead at " + AudioEngine.freshPlayheadTime())
        mouseClick(bar.stopButton)
        tryCompare(AudioEngine, "isPlaying", false)
    }

    function test_backwardAndForward() {
        addToneTrack(2)
        AudioEngine.seekTime(1.0)
        fakeRoot.timelineScrollX = 240
        mouseClick(bar.backwardButton)
        compare(AudioEngine.freshPlayheadTime(), 0)
        compare(fakeRoot.timelineScrollX, 0)
        mouseClick(bar.forwardButton)
        fuzzyCompare(AudioEngine.freshPlayheadTime(), AudioEngine.totalTime, 1e-6)
        verify(AudioEngine.totalTime >= 2.0)
        tryCompare(bar.timeText, "text", TransportMath.timeText(AudioEngine.totalTime))
    }

    // A real take from the session's test source: play is locked while it
    // runs, the record button pulses red and stops the take, which is then
    // levelled.
    function test_recording() {
        const source = testSourceRow()
        verify(source, "the PipeWire test source is listed")
        TrackModel.addTrack("Voz")
        TrackModel.updateInputDevice(0, source.id, source.name)
        TrackModel.setArmed(0, true)
        addToneTrack(2) // the silent source leaves nothing to level; this track has
        compare(bar.playButton.available, true)

        mouseClick(bar.recordButton)
        tryCompare(AudioEngine, "isRecording", true)
        compare(bar.playButton.available, false, "no playing while recording")
        compare(bar.recordButton.available, true, "the take can be stopped from its button")
        compare(String(bar.recordButton.base.color), "#c0392b")
        verify(bar.recordPulse.running)
        tryVerify(function() { return bar.recordButton.base.opacity < 0.9 }, 2000, "the button pulses")
        mouseClick(bar.playButton)
        verify(AudioEngine.isRecording)

        // the real end of a take reaches the levelling too
        fakeRoot.dynamicNormEnabled = true
        tryVerify(function() { return AudioEngine.samplesRecorded > 0 }, 5000, "the source delivers")
        mouseClick(bar.recordButton)
        tryCompare(AudioEngine, "isRecording", false)
        tryCompare(UndoManager, "undoText", "Normalización dinámica")
        verify(!bar.recordPulse.running)
        compare(bar.recordButton.base.opacity, 1.0)
        compare(bar.playButton.available, true)
    }

    function test_levellingAfterTake_data() {
        return [
            {tag: "off", enabled: false, frames: 48000, levelled: false},
            {tag: "empty take", enabled: true, frames: 0, levelled: false},
            {tag: "negative count", enabled: true, frames: -5, levelled: false},
            {tag: "on", enabled: true, frames: 48000, levelled: true},
        ]
    }

    function test_levellingAfterTake(data) {
        addToneTrack(2)
        UndoManager.clear()
        fakeRoot.dynamicNormEnabled = data.enabled
        AudioEngine.recordingStopped(data.frames)
        // The levelling runs as a job; its step lands when the job is done.
        tryCompare(UndoManager, "canUndo", data.levelled)
        if (data.levelled) {
            compare(UndoManager.undoText, "Normalización dinámica")
            UndoManager.undo()
            verify(!UndoManager.canUndo, "one step levels every track")
        }
    }

    // The master effects indicator counts the enabled effects; the menu's
    // marks follow the effects, also after an item was chosen.
    function test_masterFx() {
        const fx = bar.fxIndicator
        compare(AudioEngine.activeMasterFxCount, 0)
        compare(fx.label, "FX")
        // With nothing on it is a working button, not a disabled one: light
        // text on a raised box.
        compare(String(fx.color), "#34383d")
        compare(String(fx.idleText), "#ecf0f1")
        compare(fx.toolTipText, "Efectos master — click para abrir")

        const items = []
        for (let i = 0; i < bar.masterFxMenu.items.length; ++i)
            if (bar.masterFxMenu.items[i].effectName !== undefined)
                items.push(bar.masterFxMenu.items[i])
        compare(items.map(function(i) { return i.effectName }),
                ["trimGain", "highPassFilter", "lowPassFilter", "equalizer", "deNoiser", "deepFilter",
                 "deEsser", "noiseGate", "compressor", "limiter", "autoGain", "autoDuck"])
        compare(bar.masterFxMenu.items.length, 16)

        const comp = items[8]
        AudioEngine.compressor.enabled = true
        compare(AudioEngine.activeMasterFxCount, 1)
        compare(fx.label, "FX 1")
        compare(String(fx.color), "#c0392b")
        compare(fx.toolTipText, "1 efectos master activos — click para ver")
        verify(comp.checked)

        // choosing the item, as the native menu does: flip the mark, then trigger
        comp.toggle()
        comp.triggered()
        compare(fakeRoot.fxRequests, ["compressor"])
        verify(AudioEngine.compressor.enabled, "choosing only opens the window")
        verify(comp.checked, "the mark still shows the effect's state")
        AudioEngine.compressor.enabled = false
        verify(!comp.checked, "the mark keeps following the effect")
        compare(fx.label, "FX")
    }

    function test_englishTexts() {
        const before = LanguageManager.currentLanguage
        LanguageManager.setLanguage("en")
        compare(bar.playButton.toolTipText, "Play (Space)")
        compare(bar.recordButton.toolTipText, "Arm at least one track")
        compare(bar.fxIndicator.toolTipText, "Master effects — click to open")
        compare(bar.masterFxMenu.items[2].text, "High-pass filter…")
        LanguageManager.setLanguage(before)
        compare(bar.playButton.toolTipText, "Reproducir (Espacio)")
    }
}
