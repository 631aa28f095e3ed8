import QtQuick
import QtTest
import "qrc:/src/ui/components"
import MorvServices

// Dragging clips by their header, along a lane and to other lanes: the
// lane choice with its hysteresis, the ghost and the drop bar, and the one
// edit a release makes.
TestCase {
    id: tc
    name: "ClipDrag"
    when: windowShown

    property var win: null
    property string tonePath: ""
    // Lanes of the stand-in window: 210 px high, 4 px apart.
    readonly property int laneStep: 214

    function setup(layout) {
        if (win) {
            win.destroy()
            win = null
        }
        if (!tonePath) {
            tonePath = TestSupport.tempDir() + "/drag_tone.wav"
            verify(TestSupport.writeToneWav(tonePath, 6.0, 330, 48000, 1, 0.4))
        }
        ProjectIO.newProject()
        UndoManager.clear()
        for (let t = 0; t < layout.length; ++t)
            TrackModel.addTrack("")
        for (let t = 0; t < layout.length; ++t) {
            for (const s of layout[t])
                verify(TrackModel.importAudioFile(t, tonePath, s))
            tryVerify(() => TrackModel.clipsOf(t).length === layout[t].length, 5000)
            TrackModel.sortClips(t)
        }
        UndoManager.clear()
        win = Qt.createComponent("ClipsFakeWindow.qml").createObject(null)
        verify(win)
        waitForRendering(win.contentItem)
        // Lanes show their new rectangles a frame apart; until then they are hidden.
        for (let t = 0; t < layout.length; ++t)
            tryVerify(() => area(t) && !area(t).layoutPending && area(t).clipRepeater.count === layout[t].length)
    }
    function area(t) { const l = win.timelineView.laneAt(t); return l ? l.clipArea : null }
    function clipOf(t, c) { return area(t).clipItem(c) }
    function starts(t) { return TrackModel.clipsOf(t).map(c => Math.round(c.startSec * 1000) / 1000) }
    function overlay() { return win.timelineView.laneAt(0).dragOverlayItem }
    function ghost() {
        const o = overlay()
        for (let i = 0; i < o.children.length; ++i)
            if (o.children[i].clipItem !== undefined)
                return o.children[i]
        return null
    }
    function indicator() {
        const o = overlay()
        for (let i = 0; i < o.children.length; ++i)
            if (o.children[i].objectName === "clipDragState")
                return o.children[i].indicator
        return null
    }
    function cleanup() {
        if (win) {
            win.destroy()
            win = null
        }
        ProjectIO.newProject()
        UndoManager.clear()
    }

    Component { id: stateComponent; ClipDragState {} }

    // Lane i spans [214 i, 214 i + 210); offsets are from lane 0's top.
    function test_chooseTrack_data() {
        return [
            { tag: "inside the source lane", steps: [[100, 0]], want: [0] },
            { tag: "10 px below the bottom keeps the source", steps: [[220, 0]], want: [0] },
            { tag: "16 px below, upper half of the next lane, keeps it", steps: [[226, 0]], want: [0] },
            { tag: "past the next lane's middle switches", steps: [[226, 0], [320, 10]], want: [0, 1] },
            { tag: "two lanes down at once", steps: [[540, 0]], want: [2] },
            { tag: "above the first lane keeps the last", steps: [[-40, 0]], want: [0] },
            { tag: "back up within 200 ms is refused", steps: [[540, 0], [300, 100]], want: [2, 2] },
            { tag: "back up after 200 ms switches", steps: [[540, 0], [300, 100], [300, 250]], want: [2, 2, 1] },
            { tag: "moving up needs the upper half", steps: [[540, 0], [380, 300], [300, 310]], want: [2, 2, 1] },
        ]
    }
    function test_chooseTrack(d) {
        const st = stateComponent.createObject(tc)
        st.begin(0)
        const ext = (i) => i >= 0 && i < 3 ? { top: i * laneStep, bottom: i * laneStep + 210 } : null
        for (let i = 0; i < d.steps.length; ++i)
            compare(st.chooseTrack(0, d.steps[i][0], 3, ext, 10000 + d.steps[i][1]), d.want[i], "step " + i)
        st.destroy()
    }

    function test_pressWithoutMovingSelectsOnly() {
        setup([[4]])
        const it = clipOf(0, 0)
        mousePress(it, 20, 10)
        mouseMove(it, 23, 13)
        mouseMove(it, 24, 6)
        verify(!it.dragging && ghost() === null)
        mouseRelease(it, 24, 6)
        compare(win.selectedClips, [{ track: 0, clip: 0 }])
        verify(!UndoManager.canUndo)
        compare(starts(0), [4])
    }

    function test_dragToNextLaneAndUndo() {
        setup([[4], [], []])
        const before0 = JSON.stringify(TrackModel.clipsOf(0))
        const it = clipOf(0, 0)
        mousePress(it, 20, 10)
        mouseMove(it, 30, 10)
        verify(it.dragging)
        compare(it.opacity, 0.15)
        const g = ghost()
        verify(g, "ghost in the drag layer")
        compare(g.width, it.width)
        // 100 px right (10 s at zoom 1) and past the middle of lane 1.
        mouseMove(it, 120, 10 + 120)
        mouseMove(it, 120, 10 + laneStep + 110)
        compare(g.y, laneStep + 9)
        verify(indicator() && indicator().visible)
        compare(indicator().y, laneStep)
        mouseRelease(it, 120, 10 + laneStep + 110)
        verify(!indicator().visible)
        tryVerify(() => TrackModel.clipsOf(1).length === 1)
        compare(starts(1), [14])
        compare(TrackModel.clipsOf(0).length, 0)
        compare(win.selectedClips.length, 0)
        tryVerify(() => ghost() === null)
        UndoManager.undo()
        tryVerify(() => TrackModel.clipsOf(0).length === 1)
        compare(JSON.stringify(TrackModel.clipsOf(0)), before0)
        compare(TrackModel.clipsOf(1).length, 0)
    }

    function test_dragBackToStartIssuesNothing() {
        setup([[4], []])
        const it = clipOf(0, 0)
        mousePress(it, 20, 10)
        mouseMove(it, 80, 10)
        mouseMove(it, 80, 10 + laneStep + 110)
        verify(indicator().visible)
        mouseMove(it, 20, 60)
        // Back in the source lane: the bar goes.
        verify(!indicator().visible)
        wait(220)
        mouseMove(it, 20, 10)
        mouseRelease(it, 20, 10)
        verify(!UndoManager.canUndo)
        compare(starts(0), [4])
    }

    function test_ghostStopsAtZero() {
        setup([[3]])
        const it = clipOf(0, 0)
        mousePress(it, 20, 10)
        mouseMove(it, 10, 10)
        mouseMove(it, -200, 10)
        compare(ghost().x, -win.timelineScrollX)
        mouseRelease(it, -200, 10)
        tryVerify(() => starts(0)[0] === 0)
        compare(TrackModel.clipsOf(0).length, 1)
    }

    function test_selectionOnTwoTracksMovesTogether() {
        setup([[2], [6], []])
        mouseClick(clipOf(0, 0), 20, 10)
        mouseClick(clipOf(1, 0), 20, 10, Qt.LeftButton, Qt.ControlModifier)
        compare(win.selectedClips.length, 2)
        const it = clipOf(0, 0)
        // A plain press on a selected clip keeps the selection for the drag.
        mousePress(it, 20, 10)
        compare(win.selectedClips.length, 2)
        mouseMove(it, 40, 10)
        mouseMove(it, 70, 10 + laneStep + 110)
        mouseRelease(it, 70, 10 + laneStep + 110)
        tryVerify(() => TrackModel.clipsOf(2).length === 1)
        compare(starts(0), [])
        compare(starts(1), [7])
        compare(starts(2), [11])
        UndoManager.undo()
        tryVerify(() => TrackModel.clipsOf(2).length === 0)
        compare(starts(0), [2])
        compare(starts(1), [6])
    }

    function test_secondDragStartsAtItsSource() {
        setup([[2], [8]])
        let it = clipOf(0, 0)
        mousePress(it, 20, 10)
        mouseMove(it, 30, 10)
        mouseMove(it, 30, 10 + laneStep + 110)
        mouseRelease(it, 30, 10 + laneStep + 110)
        tryVerify(() => TrackModel.clipsOf(1).length === 2)
        wait(220)
        // From lane 1, a small move stays in lane 1 whatever the last drag chose.
        tryVerify(() => area(1).clipRepeater.count === 2)
        it = clipOf(1, 1)
        mousePress(it, 20, 10)
        mouseMove(it, 30, 10)
        mouseMove(it, 50, 30)
        compare(ghost().y, laneStep + 9)
        mouseRelease(it, 50, 30)
        tryVerify(() => Math.abs(TrackModel.clipsOf(1)[1].startSec - 11) < 1e-6)
        compare(TrackModel.clipsOf(0).length, 0)
    }
}
