import QtQuick
import MorvServices

// What a lane's clip area asks of the list of lanes it is in: the other
// lanes and the list's content (a clip is dragged between lanes), the clip
// menu and dialogs the lanes share, and the turns in which their clip
// rectangles are made. The timeline view is one; a test's stand-in may be
// another. A base type of its own, so that a clip area can hold its host
// typed although the timeline holds the clip areas.
Item {
    id: host
    property Flickable laneList: null
    // The clip menu and dialogs the lanes share; null: each lane makes its own.
    property ClipPopups popups: null

    // The lane of a track, or null.
    function laneAt(trackIndex) { return null }
    // The lanes' clip rectangles still to be made, one budget a turn for
    // all of them: after an open, eight lanes of hundreds of clips each would
    // otherwise spend eight budgets between two frames. A turn runs at once
    // when asked; the next one after the window has begun a frame (asked
    // for, since the hidden rectangles ask for none), so making and drawing
    // alternate. A window that does not draw (hidden) takes turns without
    // frames.
    readonly property int clipMakingBudgetMs: 24
    property var _makingQueue: []
    property bool _makingTurnQueued: false
    property bool _makingWaitsForFrame: false
    function requestClipMaking(area) {
        if (_makingQueue.indexOf(area) < 0)
            _makingQueue.push(area)
        if (!_makingWaitsForFrame)
            _queueMakingTurn()
    }
    function _queueMakingTurn() {
        if (_makingTurnQueued)
            return
        _makingTurnQueued = true
        Qt.callLater(host._clipMakingTurn)
    }
    function _clipMakingTurn() {
        _makingTurnQueued = false
        const queue = _makingQueue
        const deadline = Date.now() + clipMakingBudgetMs
        // Lanes the budget did not reach go first next time. One lane shows
        // its new rectangles a frame (a whole lane shown is a frame's work
        // for the renderer); the others finished meanwhile go on making
        // theirs and show them in the frames after.
        const waiting = [], again = []
        let making = false
        for (let k = 0; k < queue.length; ++k) {
            const a = queue[k]
            if (!a || typeof a.layoutClips !== "function")
                continue // a lane gone since it asked, or being put away
            if (k > 0 && Date.now() >= deadline) {
                waiting.push(a)
                making = true
                continue
            }
            const more = a.layoutClips(deadline, !_revealedForNextFrame || !_windowDraws())
            if (a.revealedNow)
                _revealedForNextFrame = true
            if (more) {
                again.push(a)
                if (!a.revealWaits)
                    making = true
            }
        }
        _makingQueue = waiting.concat(again)
        if (_makingQueue.length === 0)
            return
        // While the renderer is still drawing the last frame, asking for
        // another would only hold this thread until it is done: the making
        // goes on meanwhile, and the next frame is asked for once that one
        // is on screen. Lanes that only wait to show theirs wait for it.
        if (!_frameInFlight || !making)
            _holdMakingForAFrame()
        if (!_makingWaitsForFrame)
            _queueMakingTurn()
    }
    // A lane showed its new rectangles since the last frame began. A window
    // that does not draw has no frame to wait for.
    property bool _revealedForNextFrame: false
    function _windowDraws() {
        const w = host.Window.window
        return !!w && w.visible
    }
    property bool _frameInFlight: false
    // A new document's lanes are drawn once, without clips, before any
    // rectangle is made: the frame after an open comes as soon as the lanes
    // are there, not a budget later.
    function _holdMakingForAFrame() {
        if (_windowDraws()) {
            _makingWaitsForFrame = true
            host.Window.window.update()
        }
    }
    Connections {
        target: TrackModel
        function onModelReset() { host._holdMakingForAFrame() }
    }
    // A frame begins: it takes the lane shown since the last one, and the
    // making held for it goes on.
    Connections {
        target: host.Window.window
        enabled: host._makingWaitsForFrame || host._revealedForNextFrame
        function onAfterAnimating() {
            host._revealedForNextFrame = false
            if (!host._makingWaitsForFrame)
                return
            host._frameInFlight = true
            host._makingWaitsForFrame = false
            host._queueMakingTurn()
        }
    }
    Connections {
        target: host.Window.window
        enabled: host._frameInFlight
        function onFrameSwapped() { host._frameInFlight = false }
    }
}
