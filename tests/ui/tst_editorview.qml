import QtQuick
import QtTest
import MorvServices

// The editor as it shows the document, in the main window: every undo and
// redo shows the model's values at once, the empty editor's hint inserts a
// track, and the lanes' texts follow a live language switch.
TestCase {
    id: tc
    name: "EditorView"
    when: windowShown

    property var win: null
    property string toneFile: ""

    function makeWindow() {
        // A backup left by an earlier case would be offered over the window.
        ProjectIO.discardRecovery()
        const comp = Qt.createComponent("qrc:/src/ui/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        win = comp.createObject(null)
        verify(win)
        tryCompare(win, "visible", true)
        win.showLibrary = false
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 10000)
        waitForRendering(win.contentItem)
    }
    // One track with a 10 s clip at 0 s, zoomed so the clip shows all its parts.
    function oneClip() {
        if (toneFile === "") {
            toneFile = TestSupport.tempDir() + "/view_tone.wav"
            verify(TestSupport.writeToneWav(toneFile, 10, 220, 48000, 1, 0.5))
        }
        TrackModel.addTrack("Voz")
        verify(TrackModel.importAudioFile(0, toneFile, 0))
        tryVerify(() => TrackModel.clipsOf(0).length === 1, 10000)
        UndoManager.clear()
        tryVerify(() => lane() && area().clipItem(0) !== null, 5000)
        win.timelineZoom = 600 / Math.max(1, area().width) * win.timelineDisplayDuration / 10
        win.timelineScrollX = 0
        tryVerify(() => { const c = clip(); return c && c.width > 400 && c.infoBar && c.titleBar }, 5000)
    }
    function lane() { return win.timelineView.laneAt(0) }
    function area() { return lane().clipArea }
    function clip() { return area().clipItem(0) }

    function init() {
        AudioEngine.stop()
        AudioEngine.seekTime(0)
        ProjectIO.newProject()
        while (TrackModel.count > 0)
            TrackModel.removeTrack(TrackModel.count - 1)
        UndoManager.clear()
        LanguageManager.setLanguage("es")
        makeWindow()
    }
    property int windowsGone: 0
    function cleanup() {
        AudioEngine.stop()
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
    }

    // What the lane shows of track 0 and its first clip, as a person reads it.
    function shown() {
        const c = win.timelineView.laneAt(0) ? clip() : null
        if (!c)
            return "no rectangle"
        const nodes = []
        if (c.envelopeNodes)
            for (let i = 0; i < c.envelopeNodes.children.length; ++i) {
                const n = c.envelopeNodes.children[i]
                if (n.point !== undefined)
                    nodes.push([Math.round(n.x), Math.round(n.y)])
            }
        nodes.sort((a, b) => a[0] - b[0] || a[1] - b[1])
        const h = lane().header
        return JSON.stringify({
            badge: c.infoBar ? c.infoBar.badgeText : "",
            gainLine: c.levels && c.levels.visible ? Math.round(c.gainY) : "hidden",
            fades: [Math.round(c.fadeInPx), Math.round(c.fadeOutPx)],
            envelope: nodes,
            muteCover: !!c.muteCover && c.muteCover.visible,
            muteBadgeRed: !!c.infoBar && c.infoBar.muteBadge.color.r > 0.5,
            laneDimmed: area().opacity < 1,
            muteButton: String(h.muteButton.baseColor),
            name: h.nameField.text,
            title: c.titleBar ? c.titleBar.children[0].text : "",
            trackGain: h.gainReadout.text,
        })
    }
    // The same read from the model alone: what the lane must show.
    function fromModel() {
        const c = win.timelineView.laneAt(0) ? clip() : null
        if (!c)
            return "no rectangle"
        const m = TrackModel.clipsOf(0)[0]
        const t = TrackModel.getTrackData(0)
        const math = area().math
        const H = c.waveHeight, W = c.width, L = m.lengthSec
        const env = m.envelope || []
        const nodes = env.map(p => [Math.round((L > 0 ? p.x / L * W : 0) - 7),
                                    Math.round(22 + H * (1 - p.y / 2) - 7)])
        nodes.sort((a, b) => a[0] - b[0] || a[1] - b[1])
        const modified = env.length > 0 || m.fadeInSec > 0 || m.fadeOutSec > 0 || Math.abs(m.gain - 1) > 1e-4
        return JSON.stringify({
            badge: math.badgeText(m.gain, c.peakDb),
            gainLine: modified ? Math.round(math.gainY(m.gain, 22, H)) : "hidden",
            fades: [Math.round(m.fadeInSec / L * W), Math.round(m.fadeOutSec / L * W)],
            envelope: nodes,
            muteCover: !!m.muted,
            muteBadgeRed: !!m.muted,
            laneDimmed: !!t.muted,
            muteButton: String(Qt.color(t.muted ? "#c0392b" : "#3d4146")),
            name: t.name,
            title: t.name + " #1",
            trackGain: lane().header.gainDbText(t.gain),
        })
    }

    // Each edit through its gesture, or the call its gesture makes.
    function dragGainHandle() {
        const c = clip()
        mouseMove(c, c.width / 2, 100)
        const y = c.gainY
        mousePress(c, c.width / 2, y)
        mouseMove(c, c.width / 2, y - 20)
        mouseMove(c, c.width / 2, y - 40)
        mouseRelease(c, c.width / 2, y - 40)
    }
    function wheelGainBadge() {
        const bar = clip().infoBar
        const b = bar.gainBadge
        waitForRendering(win.contentItem)
        mouseWheel(b, b.width / 2, b.height / 2, 0, 120)
        mouseWheel(b, b.width / 2, b.height / 2, 0, 120)
        compare(bar.badgeText, "+1.0dB")
        tryVerify(() => TrackModel.clipsOf(0)[0].gain > 1.01, 5000, "the wheel's gain committed")
    }
    function addEnvelopePoint() {
        const c = clip()
        mouseClick(c, c.width / 3, 22 + c.waveHeight / 4, Qt.LeftButton, Qt.AltModifier)
    }
    function dragEnvelopePoint() {
        const c = clip()
        tryVerify(() => c.envelopeNodes && c.envelopeNodes.children.length > 1)
        const m = TrackModel.clipsOf(0)[0]
        const i = m.envelope.findIndex(p => Math.abs(p.x - 5) < 0.01)
        const x = 5 / m.lengthSec * c.width, y = 22 + c.waveHeight * (1 - m.envelope[i].y / 2)
        mousePress(c, x, y)
        mouseMove(c, x + 20, y + 10)
        mouseMove(c, x + 40, y + 30)
        mouseRelease(c, x + 40, y + 30)
    }
    function rename() {
        const f = lane().header.nameField
        mouseClick(f)
        f.selectAll()
        keyClick(Qt.Key_Backspace)
        for (const ch of "Entrevista")
            keyClick(ch)
        keyClick(Qt.Key_Return)
    }
    function turnGainKnob() {
        const k = lane().header.gainKnob
        mousePress(k, 16, 16)
        mouseMove(k, 16, 6)
        mouseMove(k, 16, -4)
        mouseRelease(k, 16, -4)
    }

    function test_undoRedoShowsTheModel_data() {
        return [
            { tag: "clip gain, handle drag", edit: dragGainHandle },
            { tag: "clip gain, badge wheel", edit: wheelGainBadge },
            { tag: "clip gain over a muted clip", prepare: () => mouseClick(clip().infoBar.muteBadge, 5, 5),
              edit: dragGainHandle },
            { tag: "fades", edit: () => UndoManager.setClipFades(0, 0, 1.5, 2.0) },
            { tag: "envelope point added", edit: addEnvelopePoint },
            { tag: "envelope point moved", prepare: () => UndoManager.addEnvelopeNode(0, 0, 5.0, 1.2),
              edit: dragEnvelopePoint },
            { tag: "envelope cleared", prepare: () => UndoManager.addEnvelopeNode(0, 0, 5.0, 1.2),
              edit: () => UndoManager.clearClipEnvelope(0, 0) },
            { tag: "track mute", edit: () => mouseClick(lane().header.muteButton) },
            { tag: "track name", edit: rename },
            { tag: "track gain", edit: turnGainKnob },
        ]
    }
    // The pointer off the clip: over it, the gain line shows whatever the gain.
    function pointerAway() {
        const c = clip()
        if (c)
            mouseMove(c, c.width - 30, c.height - 10)
        mouseMove(win.contentItem, 5, win.height - 5)
    }
    function test_undoRedoShowsTheModel(data) {
        oneClip()
        if (data.prepare) {
            data.prepare()
            pointerAway()
            UndoManager.clear()
            tryCompare(tc, "_shownNow", fromModel(), 3000)
        }
        const before = shown()
        compare(before, fromModel(), "before the edit")
        data.edit()
        pointerAway()
        verify(UndoManager.canUndo, "the edit is in the history")
        tryVerify(() => shown() !== before, 3000, "the edit shows")
        tryCompare(tc, "_shownNow", fromModel(), 3000)
        const after = shown()
        activateWindow()
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        verify(!UndoManager.canUndo, "undone")
        tryCompare(tc, "_shownNow", before, 3000)
        compare(shown(), fromModel(), "after Ctrl+Z")
        keyClick(Qt.Key_Z, Qt.ControlModifier | Qt.ShiftModifier)
        verify(UndoManager.canUndo, "redone")
        tryCompare(tc, "_shownNow", after, 3000)
        compare(shown(), fromModel(), "after Ctrl+Shift+Z")
    }
    // tryCompare reads a property: the current reading, asked anew each time.
    readonly property string _shownNow: { void _tick; return win ? shown() : "" }
    property int _tick: 0
    Timer { interval: 20; repeat: true; running: tc.win !== null; onTriggered: ++tc._tick }

    function activateWindow() {
        tryVerify(() => { if (!win.active) win.requestActivate(); return win.active }, 5000)
        // The name field would take the keys for its own undo.
        win.contentItem.forceActiveFocus()
    }

    // The hint of the empty editor names "+ Añadir pista"; those words insert
    // a track as the header's button does, as one step of the history.
    function test_hintInsertsTrack_data() {
        return [{ tag: "es", lang: "es", words: "«+ Añadir pista»" }, { tag: "en", lang: "en", words: "“+ Add track”" }]
    }
    function test_hintInsertsTrack(data) {
        LanguageManager.setLanguage(data.lang)
        const hint = findChild(win.timelineView, "addTrackHint")
        verify(hint && hint.visible)
        verify(hint.text.indexOf(">" + data.words + "</a>") > 0, hint.text)
        TestSupport.saveScreenshot(win, "editor_empty_" + data.lang)
        // The words, found where the text links.
        let x = -1
        for (let px = 0; px < hint.width; px += 2)
            if (hint.linkAt(px, hint.height / 2) !== "") {
                x = px
                break
            }
        verify(x >= 0, "a link in the hint")
        // Outside them the hint does nothing.
        mouseClick(hint, 1, hint.height / 2)
        compare(TrackModel.count, 0)
        mouseClick(hint, x + 4, hint.height / 2)
        tryCompare(TrackModel, "count", 1)
        compare(UndoManager.canUndo, true)
        UndoManager.undo()
        tryCompare(TrackModel, "count", 0)
    }

    // Texts a lane makes in script (the channel list) and texts of the device
    // list follow a live switch, without reopening anything.
    function test_laneTextsFollowLanguage() {
        oneClip()
        const h = lane().header
        tryVerify(() => !!h.deviceCombo && !!h.modeCombo && !!h.channelCombo)
        TrackModel.updateInputChannel(0, 1, 0)
        tryCompare(h.channelCombo, "currentText", "Canal 1")
        tryVerify(() => h.deviceCombo.count > 0, 5000)
        h.deviceCombo.currentIndex = 0
        tryVerify(() => h.deviceCombo.currentText.indexOf("Entrada por defecto") === 0, 5000,
                  h.deviceCombo.currentText)
        TestSupport.saveScreenshot(win, "editor_lane_es")
        LanguageManager.setLanguage("en")
        compare(h.channelCombo.currentText, "Channel 1")
        compare(h.channelCombo.currentIndex, 0)
        tryVerify(() => h.deviceCombo.currentText.indexOf("Default input") === 0, 1000, h.deviceCombo.currentText)
        compare(h.deviceCombo.currentIndex, 0)
        compare(h.modeCombo.currentText, "Mono")
        compare(h.modeCombo.model[0], "Stereo")
        TestSupport.saveScreenshot(win, "editor_lane_en")
        LanguageManager.setLanguage("es")
        compare(h.channelCombo.currentText, "Canal 1")
        compare(h.modeCombo.currentText, "Mono")
        tryVerify(() => h.deviceCombo.currentText.indexOf("Entrada por defecto") === 0, 1000, h.deviceCombo.currentText)
    }

    // The clip with its level shaped, in both languages, for a person to look at.
    SignalSpy { id: paintSpy; signalName: "painted" }
    function test_screenshots_data() { return [{ tag: "es", lang: "es" }, { tag: "en", lang: "en" }] }
    function test_screenshots(data) {
        LanguageManager.setLanguage(data.lang)
        oneClip()
        UndoManager.setClipFades(0, 0, 1.0, 1.5)
        dragGainHandle()
        tryVerify(() => TrackModel.clipsOf(0)[0].gain > 1.01, 3000)
        pointerAway()
        activateWindow()
        tryVerify(() => clip().levels !== null)
        paintSpy.target = clip().levels
        paintSpy.clear()
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        tryCompare(tc, "_shownNow", fromModel(), 3000)
        // The level line is drawn a few frames later than it is placed.
        tryVerify(() => paintSpy.count > 0, 3000)
        waitForRendering(win.contentItem)
        verify(TestSupport.saveScreenshot(win, "editor_clip_undone_" + data.lang) !== "")
    }
}
