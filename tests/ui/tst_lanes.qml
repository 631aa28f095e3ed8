import QtQuick
import QtTest
import MorvServices

// The lanes: the list over the track model, each lane's header and its
// requests through the edit history, the playhead over them and the
// horizontal scroll bar below them.
TestCase {
    id: tc
    name: "Lanes"
    when: windowShown

    Component { id: rootComp; LanesFakeRoot {} }

    property var win: null
    property var view: null

    function init() {
        ProjectIO.newProject()
        UndoManager.clear()
        AudioEngine.seekTime(0)
        win = rootComp.createObject(null)
        verify(win)
        view = win.timelineView
        waitForRendering(win.contentItem)
    }
    function cleanup() {
        win.destroy()
        win = null
        ProjectIO.newProject()
        UndoManager.clear()
    }

    // Only the keyboard cases take the focus: the other scene tests share the display.
    function activate() {
        win.requestActivate()
        tryCompare(win, "active", true)
    }

    function addTracks(n) {
        for (let i = 0; i < n; ++i)
            UndoManager.addTrack("")
        tryCompare(view.laneList, "count", n)
        for (let i = 0; i < n; ++i) {
            tryVerify(() => view.laneAt(i) !== null)
            // The header's input lists come a few frames after the lane.
            const h = view.laneAt(i).header
            tryVerify(() => !!h.deviceCombo && !!h.modeCombo && !!h.channelCombo)
        }
        waitForRendering(view)
    }

    // A mono clip of `sec` seconds at `startSec` on a track.
    function addClip(track, startSec, sec) {
        const rate = 48000
        const samples = new Array(Math.round(rate * sec)).fill(0.2)
        const src = TrackModel.addSourceToTrack(track, samples, rate, 1)
        TrackModel.addClipRaw(track, src, Math.round(startSec * rate), 0, Math.round(sec * rate))
    }

    function test_emptyTimelineShowsItsText() {
        compare(view.emptyText.visible, true)
        compare(view.ruler.visible, false)
        compare(view.playhead.visible, false)
        compare(view.laneAt(0), null)
        addTracks(1)
        compare(view.emptyText.visible, false)
        compare(view.ruler.visible, true)
        compare(view.playhead.visible, true)
    }

    // Lanes follow the rows as tracks come and go, each bound to its row.
    function test_laneListFollowsTracks() {
        addTracks(3)
        UndoManager.renameTrack(1, "Invitada")
        compare(view.laneAt(1).trackName, "Invitada")
        compare(view.laneAt(2).trackIndex, 2)
        UndoManager.removeTrack(0)
        tryCompare(view.laneList, "count", 2)
        tryVerify(() => view.laneAt(0) && view.laneAt(0).trackName === "Invitada")
        compare(view.laneAt(0).trackIndex, 0)
        UndoManager.undo()
        tryCompare(view.laneList, "count", 3)
        tryVerify(() => view.laneAt(1) && view.laneAt(1).trackName === "Invitada")
        // The clip area spans from the header width to 6 px before the right edge.
        const lane = view.laneAt(0)
        compare(lane.clipArea.x, win.clipAreaLeftPx)
        compare(lane.clipArea.width, lane.width - win.clipAreaLeftPx - 6)
        compare(lane.clipArea.y, 6)
        compare(lane.clipArea.height, lane.height - 12)
        compare(view.clipAreaWidth, lane.clipArea.width)
        compare(lane.height, 210)
    }

    // After an open the lanes show their clips a lane a frame, however
    // quickly their rectangles were made: each whole lane shown is a frame's
    // work for the renderer.
    function test_openedLanesShowOneAFrame() {
        addTracks(3)
        for (let t = 0; t < 3; ++t)
            for (let i = 0; i < 20; ++i)
                addClip(t, i * 3, 2)
        const path = TestSupport.tempDir() + "/lanes-one-a-frame.morvproj"
        verify(ProjectIO.save(path), ProjectIO.lastError())
        tryVerify(() => {
            for (let t = 0; t < 3; ++t)
                if (view.laneAt(t).clipArea.layoutPending)
                    return false
            return true
        })
        let together = 0
        const complete = [], seen = []
        // What a frame draws is what stands when it begins; a lane the open
        // made anew has shown nothing yet.
        const frameBegins = function() {
            let newly = 0
            for (let t = 0; t < 3; ++t) {
                const lane = view.laneAt(t)
                if (lane !== seen[t])
                    complete[t] = false
                seen[t] = lane
                const a = lane ? lane.clipArea : null
                const done = !!a && !a.layoutPending && a.shownCount > 0
                if (done && !complete[t])
                    ++newly
                complete[t] = done
            }
            if (newly > 1)
                ++together
        }
        frameBegins()
        together = 0
        win.afterAnimating.connect(frameBegins)
        verify(ProjectIO.open(path), ProjectIO.lastError())
        tryVerify(() => complete[0] && complete[1] && complete[2] && seen[0] === view.laneAt(0), 10000)
        win.afterAnimating.disconnect(frameBegins)
        compare(together, 0, "frames that showed more than one lane's new rectangles")
        for (let t = 0; t < 3; ++t)
            compare(view.laneAt(t).clipArea.shownCount, 20)
    }

    // Each toggle button asks the edit history; undo puts the flag back.
    function test_toggleButtons_data() {
        return [
            { tag: "arm", button: "armButton", role: "isArmed" },
            { tag: "mute", button: "muteButton", role: "isMuted" },
            { tag: "solo", button: "soloButton", role: "isSolo" },
        ]
    }
    function test_toggleButtons(data) {
        addTracks(2)
        const lane = view.laneAt(1)
        const button = lane.header[data.button]
        compare(lane[data.role], false)
        mouseClick(button)
        tryCompare(lane, data.role, true)
        compare(view.laneAt(0)[data.role], false)
        verify(UndoManager.canUndo)
        UndoManager.undo()
        tryCompare(lane, data.role, false)
    }

    function test_fxAndDeleteButtons() {
        addTracks(2)
        UndoManager.renameTrack(1, "Voz")
        const lane = view.laneAt(1)
        mouseClick(lane.header.fxButton)
        compare(win.lastFxRequest.track, 1)
        compare(win.lastFxRequest.name, "Voz")
        compare(lane.header.fxActive, false)
        mouseClick(lane.header.deleteButton)
        compare(win.confirmDeleteDialog.asked, [[1]])
        compare(TrackModel.count, 2)
    }

    // The name field: Enter commits through the edit history, the same text
    // sends nothing, and the field gives the keyboard back.
    function test_nameEditing_data() {
        return [
            { tag: "new name", typed: "Entrevista", renamed: true },
            { tag: "same name", typed: "", renamed: false },
        ]
    }
    function test_nameEditing(data) {
        addTracks(2)
        UndoManager.renameTrack(0, "Host")
        UndoManager.clear()
        const field = view.laneAt(0).nameFieldItem
        tryCompare(field, "text", "Host")
        activate()
        mouseClick(field)
        verify(field.activeFocus)
        if (data.typed !== "") {
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const ch of data.typed)
                keyClick(ch)
        }
        keyClick(Qt.Key_Return)
        compare(field.activeFocus, false)
        compare(UndoManager.canUndo, data.renamed)
        compare(TrackModel.getTrackData(0).name, data.renamed ? data.typed : "Host")
        if (data.renamed) {
            UndoManager.undo()
            tryCompare(field, "text", "Host")
        }
    }

    // Tab commits and moves to the next lane's name; on the last lane it keeps no focus target.
    function test_tabMovesToNextName() {
        addTracks(2)
        const first = view.laneAt(0).nameFieldItem
        const second = view.laneAt(1).nameFieldItem
        activate()
        mouseClick(first)
        keyClick("A")
        keyClick(Qt.Key_Tab)
        compare(TrackModel.getTrackData(0).name, "A")
        verify(second.activeFocus)
        keyClick(Qt.Key_Tab)
        compare(second.activeFocus, false)
    }

    // Knobs: 150 px upwards spans the range, every step is an edit, the
    // readout follows, a double-click returns to the default.
    function test_knobs_data() {
        return [
            { tag: "gain up", knob: "gainKnob", role: "gain", dy: -75, expect: 2.0, readout: "6.0" },
            { tag: "gain to zero", knob: "gainKnob", role: "gain", dy: 200, expect: 0.0, readout: "-60.0" },
            { tag: "pan right", knob: "panKnob", role: "pan", dy: -75, expect: 1.0 },
            { tag: "pan left", knob: "panKnob", role: "pan", dy: 30, expect: -0.4 },
        ]
    }
    function test_knobs(data) {
        addTracks(1)
        const lane = view.laneAt(0)
        const knob = lane.header[data.knob]
        const start = lane[data.role]
        mousePress(knob, 16, 16)
        mouseMove(knob, 16, 16 + data.dy / 2)
        mouseMove(knob, 16, 16 + data.dy)
        if (data.readout)
            compare(lane.header.gainReadout.text, data.readout)
        mouseRelease(knob, 16, 16 + data.dy)
        tryVerify(() => Math.abs(lane[data.role] - data.expect) < 1e-3, 1000, String(lane[data.role]))
        UndoManager.undo()
        tryVerify(() => Math.abs(lane[data.role] - start) < 1e-6)
        UndoManager.redo()
        tryVerify(() => Math.abs(lane[data.role] - data.expect) < 1e-3)
        mouseDoubleClickSequence(knob, 16, 16)
        tryVerify(() => Math.abs(lane[data.role] - knob.defaultValue) < 1e-6)
    }

    function test_gainReadout_data() {
        return [
            { tag: "silent", v: 0, text: "-60.0" },
            { tag: "unity", v: 1, text: "0.0" },
            { tag: "double", v: 2, text: "6.0" },
            { tag: "half", v: 0.5, text: "-6.0" },
        ]
    }
    function test_gainReadout(data) {
        addTracks(1)
        compare(view.laneAt(0).header.gainDbText(data.v), data.text)
    }

    function test_channelOptions_data() {
        return [
            { tag: "stereo of 4", n: 4, mode: 0, texts: ["Canales 1/2", "Canales 2/3", "Canales 3/4"], values: [0, 1, 2] },
            { tag: "stereo of 0 counts as 2", n: 0, mode: 0, texts: ["Canales 1/2"], values: [0] },
            { tag: "mono of 0 counts as 2", n: 0, mode: 1, texts: ["Canal 1", "Canal 2"], values: [0, 1] },
            { tag: "stereo of 1", n: 1, mode: 0, texts: ["Canal 1"], values: [0] },
            { tag: "mono of 3", n: 3, mode: 1, texts: ["Canal 1", "Canal 2", "Canal 3"], values: [0, 1, 2] },
        ]
    }
    function test_channelOptions(data) {
        addTracks(1)
        const opts = view.laneAt(0).header.buildChannelOptions(data.n, data.mode)
        compare(opts.map(o => o.text), data.texts)
        compare(opts.map(o => o.value), data.values)
    }

    // Picks a row of a header combo box with the mouse.
    function chooseRow(combo, row) {
        mouseClick(combo)
        tryCompare(combo.popup, "opened", true)
        const list = combo.popup.contentItem
        tryVerify(() => list.itemAtIndex(row) !== null)
        const item = list.itemAtIndex(row)
        mouseClick(item)
        tryCompare(combo.popup, "visible", false)
    }

    // The mode list sends channel 0 with the new mode; the channel list keeps the mode.
    function test_channelChoice() {
        addTracks(1)
        const lane = view.laneAt(0)
        TrackModel.updateInputChannel(0, 0, 1)
        chooseRow(lane.header.modeCombo, 1)
        tryCompare(lane, "inputMode", 1)
        compare(lane.inputChannelIndex, 0)
        tryVerify(() => lane.header.channelCombo.count >= 2)
        chooseRow(lane.header.channelCombo, 1)
        tryCompare(lane, "inputChannelIndex", 1)
        compare(lane.inputMode, 1)
        // Not through the edit history.
        compare(UndoManager.canUndo, true) // the added track only
        UndoManager.undo()
        compare(TrackModel.count, 0)
    }

    // The default row keeps meaning the system's default input, also once armed;
    // a real device row stores its own id.
    function test_deviceChoice() {
        addTracks(1)
        const lane = view.laneAt(0)
        const combo = lane.header.deviceCombo
        verify(combo.count >= 1)
        if (combo.count > 1) {
            chooseRow(combo, 1)
            tryCompare(lane, "inputDeviceId", String(combo.valueAt(1)))
            compare(lane.inputDeviceName, combo.textAt(1))
            compare(combo.currentIndex, 1)
        }
        chooseRow(combo, 0)
        tryCompare(lane, "inputDeviceId", "default")
        compare(combo.currentIndex, 0)
        mouseClick(lane.header.armButton)
        tryCompare(lane, "isArmed", true)
        wait(50)
        compare(TrackModel.getTrackData(0).inputDevice, "default")
        compare(combo.currentIndex, 0)
        mouseClick(lane.header.armButton)
        tryCompare(lane, "isArmed", false)
        // A track never routed still gets a real device when armed.
        UndoManager.addTrack("")
        tryVerify(() => view.laneAt(1) !== null)
        mouseClick(view.laneAt(1).header.armButton)
        tryCompare(view.laneAt(1), "isArmed", true)
        if (combo.count > 1)
            verify(TrackModel.getTrackData(1).inputDevice !== "default")
        UndoManager.toggleArmed(1)
    }

    // Dragging the bottom strip sets the height within 210..500.
    function test_heightHandle_data() {
        return [
            { tag: "taller", dy: 100, height: 310 },
            { tag: "not below 210", dy: -80, height: 210 },
            { tag: "not above 500", dy: 600, height: 500 },
        ]
    }
    function test_heightHandle(data) {
        addTracks(1)
        const lane = view.laneAt(0)
        const c = win.contentItem
        const p = lane.heightHandle.mapToItem(c, 100, 2)
        mousePress(c, p.x, p.y)
        mouseMove(c, p.x, p.y + data.dy / 2)
        mouseMove(c, p.x, p.y + data.dy)
        mouseRelease(c, p.x, p.y + data.dy)
        compare(lane.trackHeight, data.height)
        tryCompare(lane, "height", data.height)
    }

    // Dragging the divider sets the header width of every lane within 200..500.
    function test_dividerBounds_data() {
        return [
            { tag: "to 150 stops at 200", to: 150, width: 200 },
            { tag: "to 420", to: 420, width: 420 },
            { tag: "to 800 stops at 500", to: 800, width: 500 },
        ]
    }
    function test_dividerBounds(data) {
        addTracks(2)
        const c = win.contentItem
        const p = view.laneAt(0).dividerArea.mapToItem(c, 3, 50)
        const dx = data.to - 340
        mousePress(c, p.x, p.y)
        mouseMove(c, p.x + dx / 2, p.y)
        mouseMove(c, p.x + dx, p.y)
        mouseRelease(c, p.x + dx, p.y)
        compare(win.clipAreaLeftPx, data.width)
        compare(view.laneAt(1).clipArea.x, data.width)
        compare(view.ruler.timeArea.x, data.width)
    }

    // Reorder drag on the panel's empty part: 0.4 of the lane height moves it one place.
    function test_reorderDrag() {
        addTracks(3)
        UndoManager.renameTrack(0, "A")
        UndoManager.renameTrack(1, "B")
        UndoManager.renameTrack(2, "C")
        const area = view.laneAt(0).header.reorderArea
        const h = view.laneAt(0).height
        const c = win.contentItem
        const p = area.mapToItem(c, area.width - 4, area.height - 12)
        mousePress(c, p.x, p.y)
        mouseMove(c, p.x, p.y - 30)   // the first lane upwards: nothing
        compare(TrackModel.getTrackData(0).name, "A")
        mouseMove(c, p.x, p.y + 0.2 * h)
        mouseMove(c, p.x, p.y + 0.4 * h + 1)
        mouseRelease(c, p.x, p.y + 0.4 * h + 1)
        compare(TrackModel.getTrackData(1).name, "A")
        tryVerify(() => view.laneAt(1).trackName === "A" && view.laneAt(0).trackName === "B")
    }

    // A background click selects the lane's track and seeks, snapped to a clip edge.
    function test_backgroundClickSelectsAndSeeks() {
        addTracks(2)
        addClip(1, 10, 5)
        const lane = view.laneAt(1)
        const y = lane.height - 8   // on the meter side margin, below the clip area
        mouseClick(lane.backgroundArea, 2, y)
        compare(win.selectedTracks, [1])
        mouseClick(view.laneAt(0).backgroundArea, 2, y, Qt.LeftButton, Qt.ControlModifier)
        compare(win.selectedTracks, [1, 0])
        verify(view.laneAt(0).isTrackSelected)
        // At the clip's start plus 8 px: within 15 px, so the playhead lands on the edge.
        const x = win.clipAreaLeftPx + win.secToViewX(10) + 8
        mouseClick(lane.backgroundArea, x, 3)
        fuzzyCompare(AudioEngine.currentTime, 10, 1e-6)
    }

    // The playhead's centre stands at the playhead time; its handle drags it, snapped.
    function test_playhead_data() {
        return [
            { tag: "free", toSec: 30, clipAt: -1, expect: 30 },
            { tag: "snaps to a clip edge", toSec: 20.3, clipAt: 20, expect: 20 },
            { tag: "clamped to the display", toSec: 100, clipAt: -1, expect: 60 },
        ]
    }
    function test_playhead(data) {
        addTracks(1)
        if (data.clipAt >= 0)
            addClip(0, data.clipAt, 4)
        AudioEngine.seekTime(5)
        const ph = view.playhead
        fuzzyCompare(ph.x + ph.width / 2, win.clipAreaLeftPx + win.secToViewX(5), 1e-6)
        const handle = ph.handleArea
        mousePress(handle, handle.width / 2, handle.height / 2)
        compare(win.isUserInteracting, true)
        const target = Math.min(win.clipAreaLeftPx + win.secToViewX(data.toSec), view.width - 2)
        const p = handle.mapFromItem(view, target, 20)
        mouseMove(handle, p.x, p.y)
        const p2 = handle.mapFromItem(view, target, 20)
        mouseMove(handle, p2.x, p2.y)
        mouseRelease(handle, p2.x, p2.y)
        compare(win.isUserInteracting, false)
        if (data.toSec > 60)
            compare(AudioEngine.currentTime, 60)
        else
            fuzzyCompare(AudioEngine.currentTime, data.expect, data.clipAt >= 0 ? 1e-6 : win.secPerPixel)
        fuzzyCompare(ph.x + ph.width / 2, win.clipAreaLeftPx + win.secToViewX(AudioEngine.currentTime), 1e-6)
    }

    function test_playheadHiddenOutsideView() {
        addTracks(1)
        win.timelineZoom = 4
        AudioEngine.seekTime(40)
        compare(view.playhead.visible, false)
        win.timelineScrollX = win.secToViewX(40) + win.timelineScrollX - 100
        compare(view.playhead.visible, true)
    }

    // Thumb size and place from zoom and scroll.
    function test_scrollBarThumb_data() {
        return [
            { tag: "zoom 2 at the start", zoom: 2, scrollFrac: 0, thumbFrac: 0 },
            { tag: "zoom 2 half way", zoom: 2, scrollFrac: 0.5, thumbFrac: 0.5 },
            { tag: "zoom 4 at the end", zoom: 4, scrollFrac: 1, thumbFrac: 1 },
            { tag: "zoom 512: thumb at least 24 px", zoom: 512, scrollFrac: 0.25, thumbFrac: 0.25 },
        ]
    }
    function test_scrollBarThumb(data) {
        addTracks(1)
        const bar = view.scrollBar
        compare(bar.visible, false)
        win.timelineZoom = data.zoom
        compare(bar.visible, true)
        const viewport = view.laneList.width - win.clipAreaLeftPx - 6
        const range = viewport * data.zoom - viewport
        compare(bar.scrollRange, range)
        win.timelineScrollX = data.scrollFrac * range
        const trackW = bar.width - win.clipAreaLeftPx - 6
        const thumbW = Math.max(24, trackW / data.zoom)
        fuzzyCompare(bar.thumb.width, thumbW, 1e-6)
        fuzzyCompare(bar.thumb.x - win.clipAreaLeftPx, data.thumbFrac * (trackW - thumbW), 1e-6)
    }

    // Pressing outside the thumb centres it on the pointer; dragging keeps the grab.
    function test_scrollBarDrag() {
        addTracks(1)
        win.timelineZoom = 4
        const bar = view.scrollBar
        const area = bar.mouseArea
        const free = bar.freeWidth
        mousePress(area, area.width / 2, 7)
        fuzzyCompare(bar.thumbX + bar.thumbWidth / 2, area.width / 2, 1e-6)
        fuzzyCompare(win.timelineScrollX, bar.scrollRange * 0.5, 1e-6)
        mouseMove(area, area.width / 2 + 20, 7)
        mouseMove(area, area.width / 2 + 40, 7)
        fuzzyCompare(win.timelineScrollX, (bar.thumbX / free) * bar.scrollRange, 1e-6)
        fuzzyCompare(bar.thumbX + bar.thumbWidth / 2, area.width / 2 + 40, 1e-6)
        mouseMove(area, area.width + 300, 7)
        fuzzyCompare(win.timelineScrollX, bar.scrollRange, 1e-6)
        mouseRelease(area, area.width + 300, 7)
        // Inside the thumb the grab offset stays.
        const grabX = bar.thumbX + 5
        mousePress(area, grabX, 7)
        fuzzyCompare(win.timelineScrollX, bar.scrollRange, 1e-6)
        mouseMove(area, grabX - 50, 7)
        fuzzyCompare(bar.thumbX, free - 50, 1e-6)
        mouseRelease(area, grabX - 50, 7)
    }

    function test_meterFraction_data() {
        return [
            { tag: "silence", v: 0, f: 0 },
            { tag: "under the floor", v: 0.00009, f: 0 },
            { tag: "-60 dB", v: 0.001, f: 0 },
            { tag: "-40 dB", v: 0.01, f: 0.30 },
            { tag: "-20 dB", v: 0.1, f: 0.65 },
            { tag: "-9 dB", v: Math.pow(10, -9 / 20), f: 0.85 },
            { tag: "0 dB", v: 1, f: 1 },
            { tag: "over", v: 2, f: 1 },
        ]
    }
    function test_meterFraction(data) {
        addTracks(1)
        fuzzyCompare(view.laneAt(0).meter.fraction(data.v), data.f, 1e-9)
    }

    // Duplicate copies the settings, not the clips.
    function test_duplicateTrack() {
        addTracks(1)
        UndoManager.renameTrack(0, "Voz")
        TrackModel.updateInputChannel(0, 1, 1)
        TrackModel.updateGain(0, 0.5)
        view.laneAt(0).header.duplicateTrack()
        tryCompare(view.laneList, "count", 2)
        const d = TrackModel.getTrackData(1)
        compare(d.name, "Voz (copia)")
        compare(d.inputMode, 1)
        compare(d.inputChannelIndex, 1)
        fuzzyCompare(d.gain, 0.5, 1e-6)
    }

    // The item of a platform menu or of its submenus with that text.
    function menuItem(menu, text) {
        for (let i = 0; i < menu.items.length; ++i) {
            const it = menu.items[i]
            if (it.text === text || it.title === text)
                return it
            const sub = it.subMenu ? menuItem(it.subMenu, text) : null
            if (sub)
                return sub
        }
        return null
    }

    // The clip menu and the clip dialogs exist only once a lane asks for
    // them, one of each for all the lanes, each acting on the clip of the
    // lane that asked, and they outlive the lane that made them.
    function test_clipMenuAndDialogsMadeOnFirstUse() {
        // More lanes make no more windows.
        addTracks(1)
        const windows = TestSupport.windowCount()
        UndoManager.addTrack("")
        UndoManager.addTrack("")
        tryCompare(view.laneList, "count", 3)
        for (let t = 0; t < 3; ++t)
            addClip(t, 1, 4)
        const area = (t) => view.laneAt(t) ? view.laneAt(t).clipArea : null
        tryVerify(() => [0, 1, 2].every((t) => area(t) && area(t).clipItem(0) && area(t).clipItem(0).visible))
        compare(view.clipMenu, null)
        compare(view.fadeDialog, null)
        compare(view.declickWindow, null)
        compare(TestSupport.quickWindowNames(view), [])
        compare(TestSupport.windowCount(), windows)
        for (let t = 0; t < 3; ++t) {
            compare(area(t).clipMenu, null)
            compare(area(t).fadeDialog, null)
            compare(area(t).declickWindow, null)
            compare(TestSupport.quickWindowNames(area(t)), [])
        }

        // A right press on the second lane's clip makes the menu, aimed there.
        const ci = area(1).clipItem(0)
        mousePress(ci, ci.width / 2, ci.height / 2, Qt.RightButton)
        tryVerify(() => view.clipMenu !== null)
        const menu = view.clipMenu
        compare(menu.track, 1)
        compare(menu.clipIndex, 0)
        menu.close()
        mouseRelease(ci, ci.width / 2, ci.height / 2, Qt.RightButton)
        menuItem(menu, "Fade In (0.50 s)").triggered()
        tryVerify(() => Math.abs(TrackModel.clipFadeInSec(1, 0) - 0.5) < 1e-3)
        compare(TrackModel.clipFadeInSec(0, 0), 0)
        compare(TrackModel.clipFadeInSec(2, 0), 0)

        // The third lane opens the same menu, now acting on its own clip.
        area(2).openClipMenu(0)
        compare(view.clipMenu, menu)
        compare(area(2).clipMenu, menu)
        compare(menu.track, 2)
        menu.close()
        compare(view.fadeDialog, null)
        const withMenu = TestSupport.windowCount()
        menuItem(menu.fadeOutMenu, "Personalizado...").triggered()
        verify(view.fadeDialog !== null)
        compare(view.fadeDialog.track, 2)
        compare(view.fadeDialog.isFadeIn, false)
        // Its row of steps lies within it.
        const steps = view.fadeDialog.field.parent
        verify(steps.width <= view.fadeDialog.availableWidth, steps.width + " > " + view.fadeDialog.availableWidth)
        view.fadeDialog.field.text = "1.5"
        view.fadeDialog.accept()
        tryVerify(() => Math.abs(TrackModel.clipFadeOutSec(2, 0) - 1.5) < 1e-3)
        compare(TrackModel.clipFadeOutSec(1, 0), 0)

        menuItem(menu, "Eliminar clics (De-Clicker)...").triggered()
        verify(view.declickWindow !== null)
        compare(view.declickWindow.track, 2)
        tryCompare(view.declickWindow, "visible", true)
        view.declickWindow.close()
        compare(TestSupport.quickWindowNames(view), ["clipDeclickWindow"])
        compare(TestSupport.windowCount(), withMenu + 1)
        for (let t = 0; t < 3; ++t)
            compare(TestSupport.quickWindowNames(area(t)), [])

        // The lane that made the menu goes; the menu stays, for the others.
        UndoManager.removeTrack(1)
        tryCompare(view.laneList, "count", 2)
        tryVerify(() => area(1) && area(1).trackIndex === 1)
        compare(view.clipMenu, menu)
        area(0).openClipMenu(0)
        compare(menu.track, 0)
        compare(menu.clipIndex, 0)
        menu.close()
        menuItem(menu, "Fade Out (0.50 s)").triggered()
        tryVerify(() => Math.abs(TrackModel.clipFadeOutSec(0, 0) - 0.5) < 1e-3)
        compare(TrackModel.clipFadeOutSec(1, 0), 1.5)
    }

    function test_screenshot() {
        addTracks(3)
        UndoManager.renameTrack(0, "Presentadora")
        UndoManager.renameTrack(1, "Invitado")
        UndoManager.toggleArmed(1)
        addClip(0, 2, 12)
        addClip(2, 20, 8)
        win.selectTrack(0, false)
        win.setSelection(4, 9)
        AudioEngine.seekTime(6)
        waitForRendering(view)
        wait(100)
        verify(TestSupport.saveScreenshot(win, "lanes") !== "")
        UndoManager.toggleArmed(1)
    }
}
