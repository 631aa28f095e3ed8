import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/src/ui/components"
import MorvServices

// The effect panels and windows against the real track chains and the
// engine's master chain.
TestCase {
    id: tc
    name: "FxUi"
    when: windowShown
    width: 600
    height: 500

    property var host: null

    // The panels are drawn in a window of their own, where the mouse reaches them.
    Window {
        id: stage
        width: 640
        height: 560
        visible: true
        color: "#22252a"
    }

    Component { id: knobComp; MetalKnob { from: -12; to: 12 } }
    Component { id: knobPanelComp; FxKnobPanel { width: 460; height: 240 } }
    Component { id: eqComp; EqualizerPanel { width: 480; height: 320 } }
    Component { id: duckComp; AutoDuckPanel { width: 420; height: 320 } }
    Component { id: gateComp; NoiseGatePanel { width: 280; height: 340 } }
    Component { id: truncComp; TruncateSilencePanel { width: 420; height: 200 } }
    Component { id: windowsComp; FxWindows {} }

    function freshProject(tracks) {
        ProjectIO.newProject()
        UndoManager.clear()
        for (let i = 0; i < tracks; ++i)
            TrackModel.addTrack("Pista " + (i + 1))
        return TrackModel.trackFxChain(0)
    }

    function findChild(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const kids = item.children || []
        for (let i = 0; i < kids.length; ++i) {
            const r = findChild(kids[i], name)
            if (r)
                return r
        }
        if (item.contentItem && item.contentItem !== item) {
            const r = findChild(item.contentItem, name)
            if (r)
                return r
        }
        return null
    }

    // A vertical drag on a knob from its centre by dy pixels (up is negative).
    function dragKnob(knob, dy) {
        const cx = knob.size / 2, cy = knob.size / 2
        mousePress(knob, cx, cy)
        const steps = 10
        for (let i = 1; i <= steps; ++i)
            mouseMove(knob, cx, cy + dy * i / steps, -1, Qt.LeftButton)
        mouseRelease(knob, cx, cy + dy)
    }

    function cleanup() {
        if (host) {
            host.destroy()
            host = null
        }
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

    // ---- MetalKnob ----------------------------------------------------------

    function test_knobDrag_data() {
        return [
            { tag: "half the travel from the bottom", start: -12, dy: -75, expect: 0 },
            { tag: "past the top stops at to", start: -12, dy: -400, expect: 12 },
            { tag: "down past the bottom stops at from", start: 6, dy: 300, expect: -12 },
            { tag: "a third of the travel", start: 0, dy: -50, expect: 8 }
        ]
    }
    function test_knobDrag(d) {
        const k = createTemporaryObject(knobComp, stage.contentItem, { value: d.start })
        const spy = spyComp.createObject(tc, { target: k, signalName: "moved" })
        dragKnob(k, d.dy)
        verify(spy.count > 0)
        fuzzyCompare(spy.signalArguments[spy.count - 1][0], d.expect, 1e-6)
        // The host did not take the value: the knob goes back to `value`.
        fuzzyCompare(k._internalValue, d.start, 1e-6)
        spy.destroy()
    }

    function test_knobDoubleClickAndHeldValue() {
        const k = createTemporaryObject(knobComp, stage.contentItem, { value: 3, defaultValue: -40, from: -80, to: 0 })
        const spy = spyComp.createObject(tc, { target: k, signalName: "moved" })
        mouseDoubleClickSequence(k, k.size / 2, k.size / 2)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], -40)
        // While held, a new `value` is not drawn.
        mousePress(k, k.size / 2, k.size / 2)
        mouseMove(k, k.size / 2, k.size / 2 - 15, -1, Qt.LeftButton)
        const held = k._internalValue
        k.value = -70
        compare(k._internalValue, held)
        mouseRelease(k, k.size / 2, k.size / 2 - 15)
        compare(k._internalValue, -70)
        spy.destroy()
    }

    Component { id: spyComp; SignalSpy {} }

    // ---- which controls switch a disabled effect on ---------------------------

    function test_knobPanelAutoEnables_data() {
        return [
            { tag: "gate threshold", fx: "noiseGate", prop: "thresholdDb", from: -80, to: 0, dy: -75, expect: -40 },
            { tag: "trim gain", fx: "trimGain", prop: "gainDb", from: -24, to: 24, dy: -150, expect: 24 },
            { tag: "expander ratio", fx: "expander", prop: "ratio", from: 1, to: 10, dy: -50, expect: 4 }
        ]
    }
    function test_knobPanelAutoEnables(d) {
        const chain = freshProject(1)
        const fx = chain[d.fx]
        fx.setEnabled(false)
        fx["set" + d.prop.charAt(0).toUpperCase() + d.prop.slice(1)](d.from)
        host = knobPanelComp.createObject(stage.contentItem, { fx: fx, fxName: "x",
                                                knobs: [{ prop: d.prop, label: "K", from: d.from, to: d.to }] })
        const knob = findChild(host, "knob_" + d.prop)
        verify(knob)
        dragKnob(knob, d.dy)
        verify(fx.enabled)
        fuzzyCompare(fx[d.prop], d.expect, 1e-3)
    }

    function test_knobPanelDefaultsSwitchesAndMissingSetters() {
        const chain = freshProject(1)
        const exp = chain.expander
        exp.setEnabled(false)
        host = knobPanelComp.createObject(stage.contentItem, { fx: exp, knobs: [
            { prop: "thresholdDb", from: -80, to: 0, defaultValue: -40 },
            { prop: "noSuchParameter", from: 0, to: 1 } ] })
        exp.setThresholdDb(-10)
        const k = findChild(host, "knob_thresholdDb")
        mouseDoubleClickSequence(k, k.size / 2, k.size / 2)
        compare(exp.thresholdDb, -40)
        verify(exp.enabled)
        const bogus = findChild(host, "knob_noSuchParameter")
        const before = JSON.stringify(chain.toJson().Expansor)
        dragKnob(bogus, -60)
        compare(JSON.stringify(chain.toJson().Expansor), before)
        host.destroy()

        // A boolean switch sets its parameter without switching the effect on.
        const ph = chain.phaseInvert
        ph.setEnabled(false)
        host = knobPanelComp.createObject(stage.contentItem, { fx: ph, knobs: [
            { prop: "invertLeft", label: "L", isBool: true }, { prop: "invertRight", label: "R", isBool: true } ] })
        const sw = findChild(host, "switch_invertLeft")
        const was = ph.invertLeft
        mouseClick(sw)
        compare(ph.invertLeft, !was)
        verify(!ph.enabled)
        // The badge toggles the effect.
        mouseClick(findChild(host, "onBadge"))
        verify(ph.enabled)
    }

    function test_panelsThatNeverEnable() {
        freshProject(3)
        const duck = TrackModel.trackFxChain(0).autoDuck
        duck.setEnabled(false)
        duck.setControlTrack(-1)
        duck.setDuckAmountDb(-40)
        host = duckComp.createObject(stage.contentItem, { fx: duck })
        const ctl = findChild(host, "controlSelector")
        compare(ctl.currentText, "— Ninguna —")
        ctl.activated(2)
        compare(duck.controlTrack, 1)
        compare(ctl.currentIndex, 2)
        dragKnob(findChild(host, "duckKnob_duckAmountDb"), -75)
        fuzzyCompare(duck.duckAmountDb, -20, 1e-3)
        // The panel's own "Auto" button only reports the request.
        const spy = spyComp.createObject(tc, { target: host, signalName: "autoRequested" })
        mouseClick(findChild(host, "duckAuto"))
        compare(spy.count, 1)
        compare(duck.controlTrack, 1)
        verify(!duck.enabled)
        spy.destroy()
        host.destroy()

        host = truncComp.createObject(stage.contentItem, { thresholdDb: -80 })
        const applied = spyComp.createObject(tc, { target: host, signalName: "applyRequested" })
        dragKnob(findChild(host, "truncKnob_thresholdDb"), -75)
        fuzzyCompare(host.thresholdDb, -40, 1e-6)
        mouseClick(findChild(host, "truncateApply"))
        compare(applied.count, 1)
        fuzzyCompare(applied.signalArguments[0][0], -40, 1e-6)
        compare(applied.signalArguments[0][1], 500)
        applied.destroy()
    }

    function test_gateDialEnablesAndCloseRequests() {
        const gate = freshProject(1).noiseGate
        gate.setEnabled(false)
        gate.setThresholdDb(-80)
        host = gateComp.createObject(stage.contentItem, { fx: gate })
        const spy = spyComp.createObject(tc, { target: host, signalName: "closeRequested" })
        const dial = findChild(host, "gateDial")
        mousePress(dial, dial.width / 2, dial.height / 2)
        for (let i = 1; i <= 10; ++i)
            mouseMove(dial, dial.width / 2, dial.height / 2 - 7.5 * i, -1, Qt.LeftButton)
        mouseRelease(dial, dial.width / 2, dial.height / 2 - 75)
        verify(gate.enabled)
        fuzzyCompare(gate.thresholdDb, -40, 1e-3)
        // The dial follows the effect again once released.
        gate.setThresholdDb(-10)
        compare(dial.value, -10)
        compare(findChild(host, "gateState").text, "ABIERTO")
        mouseClick(findChild(host, "gateCloseX"))
        mouseClick(findChild(host, "gateClose"))
        compare(spy.count, 2)
        spy.destroy()
    }

    // ---- equaliser ----------------------------------------------------------

    function test_equalizerKnobsAndCurve() {
        const eq = freshProject(1).equalizer
        eq.setEnabled(false)
        eq.setLowGainDb(0); eq.setMidGainDb(0); eq.setHighGainDb(0); eq.setHpfFreq(0)
        host = eqComp.createObject(stage.contentItem, { fx: eq })
        for (const d of host.curveDb)
            verify(Math.abs(d) < 1e-6)
        dragKnob(findChild(host, "eqKnob_lowGainDb"), -150)
        verify(eq.enabled)
        compare(eq.lowGainDb, 12)
        // The drawn points are the effect's own response at 48 kHz: +12 dB
        // shelf far below its corner, flat far above.
        const f = host.frequencies
        compare(f.length, 150)
        fuzzyCompare(f[0], 20, 1e-9)
        fuzzyCompare(f[149], 20000, 1e-6)
        const r = eq.responseDb(f, 48000)
        for (let i = 0; i < f.length; ++i)
            fuzzyCompare(host.curveDb[i], Math.max(-15, Math.min(15, r[i])), 1e-9)
        verify(host.curveDb[0] > 11.5)
        verify(Math.abs(host.curveDb[149]) < 0.2)
        // Clipped at ±15 dB where the sections add up beyond it.
        eq.setMidFreq(200)
        eq.setMidGainDb(12)
        verify(Math.max(...host.curveDb) <= 15)
        fuzzyCompare(Math.max(...host.curveDb), 15, 1e-9)
        mouseDoubleClickSequence(findChild(host, "eqKnob_lowGainDb"), 30, 30)
        compare(eq.lowGainDb, 0)
    }

    // ---- spectrum ----------------------------------------------------------

    Component { id: specComp; SpectralDisplay { width: 400; height: 160 } }
    QtObject {
        id: fakeSpectra
        property var inputMagnitudes: []
        property var outputMagnitudes: []
        property var noiseMagnitudes: []
    }

    function test_spectrumReadsItsSourceOnEachTick() {
        fakeSpectra.inputMagnitudes = []
        host = specComp.createObject(stage.contentItem, { source: fakeSpectra })
        wait(120)
        // Empty lists: the grid only, so the middle of the panel stays dark.
        const grid = grabImage(host)
        const dark = String(grid.pixel(200, 40))
        const full = []
        for (let i = 0; i < 257; ++i)
            full.push(0.5)
        // Changing the lists emits nothing the display listens to; it picks
        // them up on its own timer.
        fakeSpectra.inputMagnitudes = full
        tryCompare(host, "inputMags", full)
        wait(120)
        // 0.5 → −6 dB, a curve near the top with its fill below.
        const drawn = grabImage(host)
        verify(String(drawn.pixel(200, 40)) !== dark)
        host.active = false
        wait(120)
        compare(String(grabImage(host).pixel(200, 40)), dark)
    }

    // ---- track effects window ----------------------------------------------

    function test_trackWindowListAndViews() {
        const chain = freshProject(2)
        TrackModel.trackFxChain(1).compressor.setEnabled(false)
        host = windowsComp.createObject(tc)
        host.openTrackFx(1, "Música")
        const dlg = host.trackFxDialog
        tryCompare(dlg, "visible", true)
        compare(dlg.title, "FX: Pista 2 \"Música\"")
        compare(dlg.fxChain, TrackModel.trackFxChain(1))
        compare(dlg.selectedFx, -1)
        const c1 = TrackModel.trackFxChain(1)
        let ci = -1
        for (let i = 0; i < c1.effectCount(); ++i)
            if (c1.effectName(i) === "Compresor") ci = i
        verify(ci >= 0)
        dlg.selectedFx = ci
        const view = dlg.currentView
        waitForItemPolished(view)
        verify(view)
        // Amount from the initial threshold: (−6 + 20)/34.
        fuzzyCompare(view.amount, 14 / 34, 1e-6)
        // Off: the knob moves, the effect stays.
        view.applyAmount(1)
        fuzzyCompare(c1.compressor.thresholdDb, -20, 1e-6)
        mouseClick(findChild(view, "compOnOff"))
        verify(c1.compressor.enabled)
        fuzzyCompare(c1.compressor.thresholdDb, -40, 1e-4)
        fuzzyCompare(c1.compressor.ratio, 12, 1e-4)
        fuzzyCompare(c1.compressor.attackMs, 10, 1e-4)
        fuzzyCompare(c1.compressor.releaseMs, 300, 1e-4)
        verify(c1.compressor.autoMakeup)
        // The check box of the row follows the chain.
        const row = findChild(dlg.contentItem, "fxRow_" + ci)
        verify(row.fxOn)
        mouseClick(findChild(row, "fxCheck_" + ci))
        verify(!c1.compressor.enabled)
        verify(!row.fxOn)
        // Reopening the same track keeps the selection; another track drops it.
        host.openTrackFx(1, "Música")
        compare(dlg.selectedFx, ci)
        host.openTrackFx(0, "Voz")
        compare(dlg.selectedFx, -1)
    }

    function test_trackAutoDuckButton() {
        freshProject(3)
        host = windowsComp.createObject(tc)
        host.openTrackFx(2, "Fondo")
        const dlg = host.trackFxDialog
        const chain = TrackModel.trackFxChain(2)
        for (let i = 0; i < chain.effectCount(); ++i)
            if (chain.effectName(i) === "Auto Duck") dlg.selectedFx = i
        const view = dlg.currentView
        waitForItemPolished(view)
        mouseClick(findChild(view, "duckAuto"))
        // Next track (wrapping) is the voice keying the ducking; this one is the music.
        compare(chain.autoDuck.controlTrack, 0)
        compare(chain.autoDuck.targetTrack, 2)
        verify(!chain.autoDuck.enabled)
    }

    // ---- the track window follows the document open now ---------------------

    property var win: null
    property int windowsGone: 0
    property int fileSerial: 0

    // A saved project of one track with the given effect switched on.
    function projectFile(stem, trackName, effect) {
        ProjectIO.newProject()
        UndoManager.clear()
        TrackModel.addTrack(trackName)
        if (effect)
            TrackModel.trackFxChain(0)[effect].setEnabled(true)
        const path = TestSupport.tempDir() + "/" + stem + "-" + (++fileSerial) + ".morvproj"
        verify(ProjectIO.save(path), ProjectIO.lastError())
        return path
    }
    // The effects a project file holds switched on for its first track, as
    // opening it finds them.
    function effectsOnDisk(path) {
        verify(ProjectIO.open(path), ProjectIO.lastError())
        return TrackModel.trackFxChain(0).activeEffectNames
    }
    function effectIndex(chain, name) {
        for (let i = 0; i < chain.effectCount(); ++i)
            if (chain.effectName(i) === name)
                return i
        return -1
    }
    function effectRow(dlg, name) {
        return findChild(dlg.contentItem, "fxRow_" + effectIndex(dlg.fxChain, name))
    }
    function tickEffect(dlg, name) {
        const i = effectIndex(dlg.fxChain, name)
        const box = findChild(dlg.contentItem, "fxCheck_" + i)
        verify(box, name)
        mouseClick(box)
    }
    function openInWindow(path) {
        TestSupport.answerFileDialog(path)
        win.flows.handleOpenProject()
        compare(ProjectIO.currentPath, path)
        tryVerify(() => win.timelineView.laneAt(0) && win.timelineView.laneAt(0).header, 5000)
        return win.timelineView.laneAt(0)
    }

    // A project opened over another: its track's window shows and edits its
    // own chain, the change makes the project unsaved and the save holds
    // it, while the first project's file keeps what it had.
    function test_trackWindowEditsTheOpenedProject() {
        const a = projectFile("ana", "Ana", "compressor")
        const b = projectFile("voz", "Voz", "")
        ProjectIO.newProject()
        UndoManager.clear()
        TestSupport.setSettingsValue("app/showLibraryOnStart", false)
        win = Qt.createComponent("qrc:/src/ui/main.qml").createObject(null)
        verify(win)
        tryCompare(win, "visible", true)
        win.prefProjectsDir = TestSupport.tempDir()

        let lane = openInWindow(a)
        mouseClick(lane.header.fxButton)
        const dlg = win.fxWindows.trackFxDialog
        tryCompare(dlg, "visible", true)
        compare(dlg.title, "FX: Pista 1 \"Ana\"")
        verify(effectRow(dlg, "Compresor").fxOn)

        lane = openInWindow(b)
        mouseClick(lane.header.fxButton)
        compare(dlg.title, "FX: Pista 1 \"Voz\"")
        compare(dlg.fxChain, TrackModel.trackFxChain(0))
        verify(!effectRow(dlg, "Compresor").fxOn)
        verify(!win.title.startsWith("● "))
        verify(!lane.header.fxActive)

        tickEffect(dlg, "Filtro paso alto")
        verify(TrackModel.trackFxChain(0).highPassFilter.enabled)
        verify(effectRow(dlg, "Filtro paso alto").fxOn)
        tryVerify(() => win.title.startsWith("● "), 2000, "the change makes the project unsaved")
        tryVerify(() => lane.header.fxActive, 2000, "the track's FX button lights")
        wait(150)
        TestSupport.saveScreenshot(dlg, "fx_track_window_second_project_es")
        TestSupport.saveScreenshot(win, "fx_main_window_second_project_es")
        LanguageManager.setLanguage("en")
        tryCompare(dlg, "title", "FX: Track 1 \"Voz\"")
        wait(150)
        TestSupport.saveScreenshot(dlg, "fx_track_window_second_project_en")
        TestSupport.saveScreenshot(win, "fx_main_window_second_project_en")
        LanguageManager.setLanguage("es")

        // Ctrl+S in the main window.
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 5000)
        keyClick(Qt.Key_S, Qt.ControlModifier)
        tryVerify(() => !ProjectIO.isDirty, 5000, "Ctrl+S saved the project")
        compare(ProjectIO.currentPath, b)

        compare(effectsOnDisk(b), ["Filtro paso alto"])
        compare(effectsOnDisk(a), ["Compresor"])
    }

    // Whatever replaces the document, an open track window takes the chain
    // of the track now at its row, or lets go and closes when there is none.
    function test_trackWindowRebindsOnAnotherDocument_data() {
        return [
            { tag: "another project opened", change: "open", name: "Otra" },
            { tag: "new project", change: "new", name: "" },
            { tag: "restored from the backup", change: "restore", name: "Rescatada" }
        ]
    }
    function test_trackWindowRebindsOnAnotherDocument(d) {
        const a = projectFile("ana", "Ana", "compressor")
        const other = d.change === "open" ? projectFile("otra", "Otra", "") : ""
        if (d.change === "restore") {
            // Saving put the backup away; this one is of another document.
            ProjectIO.newProject()
            UndoManager.addTrack("Rescatada")
            tryVerify(() => ProjectIO.hasRecoveryProject, 8000, "the recovery timer writes a backup")
        }
        verify(ProjectIO.open(a), ProjectIO.lastError())
        const first = TrackModel.trackFxChain(0)
        host = windowsComp.createObject(tc)
        host.openTrackFx(0, "Ana")
        const dlg = host.trackFxDialog
        tryCompare(dlg, "visible", true)
        dlg.selectedFx = effectIndex(first, "Compresor")
        verify(effectRow(dlg, "Compresor").fxOn)

        if (d.change === "open")
            verify(ProjectIO.open(other), ProjectIO.lastError())
        else if (d.change === "new")
            verify(ProjectIO.newProject())
        else
            verify(ProjectIO.recoverProject(), ProjectIO.lastError())

        if (d.name === "") {
            compare(dlg.fxChain, null)
            compare(dlg.trackIndex, -1)
            tryCompare(dlg, "visible", false)
            TrackModel.addTrack("Nueva")
            host.openTrackFx(0, "Nueva")
            tryCompare(dlg, "visible", true)
        } else {
            verify(dlg.visible)
            compare(dlg.title, "FX: Pista 1 \"" + d.name + "\"")
        }
        const chain = TrackModel.trackFxChain(0)
        compare(dlg.fxChain, chain)
        compare(dlg.selectedFx, -1)
        verify(!effectRow(dlg, "Compresor").fxOn)
        tickEffect(dlg, "Filtro paso bajo")
        verify(chain.lowPassFilter.enabled)
        verify(ProjectIO.isDirty)
    }

    // Tracks inserted, moved or removed around it: the window keeps to its
    // track and its selection; its own track removed, it lets go and closes.
    function test_trackWindowFollowsItsTrack() {
        freshProject(3)
        const mine = TrackModel.trackFxChain(1)
        host = windowsComp.createObject(tc)
        host.openTrackFx(1, "Pista 2")
        const dlg = host.trackFxDialog
        tryCompare(dlg, "visible", true)
        const ci = effectIndex(mine, "Compresor")
        dlg.selectedFx = ci
        verify(TrackModel.insertTrackAt(0, "Delante"))
        compare(dlg.trackIndex, 2)
        compare(dlg.fxChain, mine)
        compare(dlg.selectedFx, ci)
        compare(dlg.title, "FX: Pista 3 \"Pista 2\"")
        verify(TrackModel.moveTrack(2, 0))
        compare(dlg.trackIndex, 0)
        compare(dlg.fxChain, mine)
        verify(TrackModel.removeTrack(3))
        compare(dlg.trackIndex, 0)
        compare(dlg.fxChain, mine)
        tickEffect(dlg, "Expansor")
        verify(mine.expander.enabled)
        verify(TrackModel.removeTrack(0))
        compare(dlg.fxChain, null)
        compare(dlg.trackIndex, -1)
        tryCompare(dlg, "visible", false)
    }

    // ---- presets ------------------------------------------------------------

    function test_presetRoundTrips_data() {
        return [
            { tag: "plain", name: "Voz cálida", file: "Voz cálida.json" },
            { tag: "separator", name: "a/b", file: "a_b.json" },
            { tag: "dot dot", name: "..", file: "_..json" },
            { tag: "climbing", name: "../../../x", file: "_._.._.._x.json" },
            { tag: "percent escapes", name: "%2e%2e%2f%2e%2e%2fx", file: "%2e%2e%2f%2e%2e%2fx.json" },
            { tag: "very long", name: "n".repeat(600), file: "n".repeat(200) + ".json" }
        ]
    }
    function test_presetRoundTrips(d) {
        const chain = freshProject(1)
        host = windowsComp.createObject(tc)
        const dlg = host.trackFxWindow()
        dlg.trackIndex = 0
        const dir = dlg.presetsDir
        compare(dir, FileHelper.configDir() + "/fx-presets")
        for (const n of dlg.presetStore.names())
            dlg.presetStore.remove(n)
        chain.limiter.setEnabled(true)
        chain.limiter.setThresholdDb(-3)
        verify(dlg.savePreset(d.name))
        const listed = d.file.slice(0, -5)
        dlg.refreshPresets()
        compare(dlg.presetNames, [listed])
        // Two-space JSON of the chain.
        verify(dlg.presetStore.load(listed).indexOf("\n  \"") >= 0)

        // Loading switches the limiter on with its threshold and keeps others.
        chain.limiter.setEnabled(false)
        chain.limiter.setThresholdDb(-9)
        chain.compressor.setEnabled(true)
        dlg.loadPreset(listed)
        verify(chain.limiter.enabled)
        fuzzyCompare(chain.limiter.thresholdDb, -3, 1e-6)
        verify(chain.compressor.enabled)

        dlg.deletePreset(listed)
        compare(dlg.presetNames, [])
        compare(dlg.presetStore.load(listed), "")
    }

    function test_presetDialogs() {
        const chain = freshProject(1)
        host = windowsComp.createObject(tc)
        host.openTrackFx(0, "Voz")
        const dlg = host.trackFxDialog
        tryCompare(dlg, "visible", true)
        for (const n of dlg.presetStore.names())
            dlg.presetStore.remove(n)
        // Blanks only: nothing written.
        mouseClick(findChild(dlg.contentItem, "presetSave"))
        tryCompare(dlg.saveDialog, "opened", true)
        const field = dlg.saveDialog.nameField
        field.text = "   "
        dlg.saveDialog.accept()
        compare(dlg.presetStore.names(), [])
        // Enter in the field saves and closes.
        dlg.saveDialog.open()
        tryCompare(dlg.saveDialog, "opened", true)
        field.text = "Mi/preset"
        field.accepted()
        tryCompare(dlg.saveDialog, "visible", false)
        compare(dlg.presetStore.names(), ["Mi_preset"])
        compare(field.text, "")
        // A damaged preset file changes nothing.
        TestSupport.writeTextFile(dlg.presetsDir + "/roto.json", "{ not json")
        TestSupport.writeTextFile(dlg.presetsDir + "/nota.txt", "x")
        mouseClick(findChild(dlg.contentItem, "presetLoad"))
        tryCompare(dlg.loadDialog, "opened", true)
        compare(dlg.presetNames, ["Mi_preset", "roto"])
        const before = JSON.stringify(chain.toJson())
        dlg.loadPreset("roto")
        compare(JSON.stringify(chain.toJson()), before)
        tryCompare(dlg.loadDialog, "visible", false)
        TestSupport.saveScreenshot(dlg, "fx_track_presets")
    }

    function test_trackWindowScreenshot() {
        const chain = freshProject(1)
        chain.equalizer.setEnabled(true)
        chain.equalizer.setLowGainDb(6)
        chain.equalizer.setHighGainDb(-4)
        chain.equalizer.setHpfFreq(80)
        host = windowsComp.createObject(tc)
        host.openTrackFx(0, "Voz principal")
        const dlg = host.trackFxDialog
        tryCompare(dlg, "visible", true)
        for (let i = 0; i < chain.effectCount(); ++i)
            if (chain.effectName(i) === "Ecualizador") dlg.selectedFx = i
        wait(150)
        verify(TestSupport.saveScreenshot(dlg, "fx_track_window") !== "")
        for (let i = 0; i < chain.effectCount(); ++i)
            if (chain.effectName(i) === "Compresor") dlg.selectedFx = i
        wait(150)
        TestSupport.saveScreenshot(dlg, "fx_track_compressor")
    }

    // ---- master windows -----------------------------------------------------

    function test_masterWindowsOpen_data() {
        const names = ["trimGain", "phaseInvert", "highPassFilter", "lowPassFilter", "notchFilter",
                       "deNoiser", "deepFilter", "noiseGate", "expander", "compressor", "deEsser",
                       "equalizer", "autoGain", "autoDuck", "stereoWidener", "monoMixer", "limiter",
                       "truncateSilence"]
        return names.map((n) => ({ tag: n, name: n }))
    }
    function test_masterWindowsOpen(d) {
        host = windowsComp.createObject(tc)
        const w = host.masterWindows[d.name]
        verify(w)
        verify(!w.visible)
        verify(host.openMasterFx(d.name))
        tryCompare(w, "visible", true)
        w.close()
        tryCompare(w, "visible", false)
    }

    // The master windows cost nothing until used: none exists before it is
    // asked for, and asking again, or opening it, gives that same window.
    function test_masterWindowsMadeOnFirstUse() {
        host = windowsComp.createObject(tc)
        // The master windows that exist, by object name.
        const names = test_masterWindowsOpen_data().map((d) => d.name + "Window")
        const made = () => TestSupport.quickWindowNames(host).filter((n) => names.indexOf(n) >= 0)
        compare(made(), [])
        const comp = host.masterWindows.compressor
        verify(comp)
        compare(made(), ["compressorWindow"])
        compare(host.masterWindows.compressor, comp)
        verify(host.openMasterFx("compressor"))
        tryCompare(comp, "visible", true)
        compare(host.masterWindows.compressor, comp)
        compare(made(), ["compressorWindow"])
        comp.close()
        verify(host.openMasterFx("limiter"))
        compare(made(), ["compressorWindow", "limiterWindow"])
        host.masterWindows.limiter.close()
        // Names of the object machinery are no effects.
        for (const n of ["toString", "constructor", "__proto__", "hasOwnProperty"])
            verify(!host.openMasterFx(n), n)
        compare(made(), ["compressorWindow", "limiterWindow"])
    }

    function test_masterKnobWindowsReachEngine() {
        host = windowsComp.createObject(tc)
        verify(!host.openMasterFx("noSuchEffect"))
        const trim = AudioEngine.trimGain
        trim.setEnabled(false)
        trim.setGainDb(-24)
        host.openMasterFx("trimGain")
        const w = host.masterWindows.trimGain
        tryCompare(w, "visible", true)
        dragKnob(findChild(w.contentItem, "knob_gainDb"), -75)
        verify(trim.enabled)
        fuzzyCompare(trim.gainDb, 0, 1e-3)
        trim.setEnabled(false)

        // The limiter's knob writes the threshold and leaves it off.
        AudioEngine.limiterEnabled = false
        AudioEngine.limiterThresholdDb = -20
        host.openMasterFx("limiter")
        const lw = host.masterWindows.limiter
        tryCompare(lw, "visible", true)
        dragKnob(findChild(lw.contentItem, "limiterThreshold"), -75)
        fuzzyCompare(AudioEngine.limiterThresholdDb, -10, 1e-3)
        verify(!AudioEngine.limiterEnabled)
        compare(findChild(lw.contentItem, "limiterGrText").text, "off")
        mouseClick(findChild(lw.contentItem, "limiterBadge"))
        verify(AudioEngine.limiterEnabled)
        AudioEngine.limiterEnabled = false

        // The gate's close buttons hide its window.
        host.openMasterFx("noiseGate")
        const gw = host.masterWindows.noiseGate
        tryCompare(gw, "visible", true)
        mouseClick(findChild(gw.contentItem, "gateClose"))
        tryCompare(gw, "visible", false)

        // Equaliser and auto-duck windows hold the engine's own effects.
        compare(findChild(host.masterWindows.equalizer.contentItem, "eqOnOff") !== null, true)
    }

    function test_masterCompressorMacro() {
        host = windowsComp.createObject(tc)
        const cw = host.masterWindows.compressor
        host.openMasterFx("compressor")
        tryCompare(cw, "visible", true)
        if (cw.active)
            cw.toggle()
        cw.applyAmount(0.5)
        const before = AudioEngine.compThresholdDb
        compare(AudioEngine.compEnabled, false)
        mouseClick(findChild(cw.contentItem, "compToggle"))
        verify(cw.active)
        verify(AudioEngine.compEnabled)
        fuzzyCompare(AudioEngine.compThresholdDb, -23, 1e-4)
        fuzzyCompare(AudioEngine.compRatio, 6.75, 1e-4)
        fuzzyCompare(AudioEngine.compMakeupDb, 6, 1e-4)
        fuzzyCompare(AudioEngine.compAttackMs, 12.5, 1e-4)
        fuzzyCompare(AudioEngine.compReleaseMs, 200, 1e-4)
        const knob = findChild(cw.contentItem, "compKnob")
        mouseDoubleClickSequence(knob, knob.width / 2, knob.height / 2)
        fuzzyCompare(AudioEngine.compThresholdDb, -6, 1e-4)
        fuzzyCompare(AudioEngine.compRatio, 1.5, 1e-4)
        fuzzyCompare(AudioEngine.compReleaseMs, 100, 1e-4)
        // Off again: the needle rests at 0 whatever the engine says.
        cw.toggle()
        verify(!AudioEngine.compEnabled)
        compare(findChild(cw.contentItem, "compMeter").reduction, 0)
        wait(150)
        TestSupport.saveScreenshot(cw, "fx_master_compressor")
    }

    function test_masterPhaseAndTruncate() {
        freshProject(0)
        host = windowsComp.createObject(tc)
        const pw = host.masterWindows.phaseInvert
        const ph = AudioEngine.phaseInvert
        host.openMasterFx("phaseInvert")
        tryCompare(pw, "visible", true)
        const wasOn = ph.enabled, wasL = ph.invertLeft
        mouseClick(findChild(pw.contentItem, "phaseL"))
        compare(ph.invertLeft, !wasL)
        compare(ph.enabled, wasOn)
        mouseClick(findChild(pw.contentItem, "phaseToggle"))
        compare(ph.enabled, !wasOn)
        ph.setEnabled(false)

        const tw = host.masterWindows.truncateSilence
        host.openMasterFx("truncateSilence")
        tryCompare(tw, "visible", true)
        mouseClick(findChild(tw.contentItem, "truncateApply"))
        compare(findChild(tw.contentItem, "truncateStatus").text, "0 regiones de silencio procesadas.")
        compare(UndoManager.canUndo, false)
    }
}
