pragma ComponentBehavior: Bound
import QtQuick
import MorvIcons 1.0
import MorvComponents 1.0
import MorvServices

// The clip area of one lane: the track's clips on the shared zoomed and
// scrolled timeline, the selections drawn over it, and the gestures on the
// empty parts between clips.
Item {
    id: ca
    property EditorState appRoot
    property var lane
    // The lane list the lane is in, or null for a lane on its own.
    property LaneHost laneHost: null

    readonly property int trackIndex: lane ? lane.trackIndex : -1
    readonly property color trackColor: lane ? lane.trackColor : "#888888"
    readonly property bool trackSelected: lane ? !!lane.isTrackSelected : false
    readonly property color accentColor: "#e74c3c"
    readonly property real scrollX: appRoot ? appRoot.timelineScrollX : 0
    readonly property real zoom: appRoot ? appRoot.timelineZoom : 1
    readonly property real displaySec: appRoot ? appRoot.timelineDisplayDuration : 0
    readonly property real secPerPixel: appRoot ? appRoot.secPerPixel : 0
    readonly property real innerWidth: width * zoom
    property var clipList: []
    // The clip menu and dialogs the lane host (the timeline) shares among
    // its lanes, or null for a lane that makes its own.
    readonly property ClipPopups _sharedPopups: laneHost ? laneHost.popups : null
    // The clip menu and the clip dialogs, null until first used; the
    // timeline's where the lane is in one.
    readonly property var clipMenu: _sharedPopups ? _sharedPopups.menu : _ownPopups.menu
    readonly property var fadeDialog: _sharedPopups ? _sharedPopups.fadeDialog : _ownPopups.fadeDialog
    readonly property var declickWindow: _sharedPopups ? _sharedPopups.declickWindow : _ownPopups.declickWindow
    readonly property ClipMath math: ClipMath {}
    readonly property ClipParts parts: ClipParts {}
    readonly property ClipGestures gestures: ClipGestures {}
    // What the rectangles follow of the lane, typed, and the one place their
    // gestures are handled for all of them.
    readonly property ClipLane clipLane: ClipLane {
        model: TrackModel
        trackIndex: ca.trackIndex
        trackColor: ca.trackColor
        secPerPixel: ca.secPerPixel
        scrollX: ca.scrollX
        viewWidth: ca.width
        viewHeight: ca.height
        innerWidth: ca.innerWidth
        displaySec: ca.displaySec
        onZonePressed: (clip, zone, pointer) => ca.gestures.zonePressed(clip, zone, pointer)
        onZoneMoved: (clip, zone, pointer) => ca.gestures.zoneMoved(clip, zone, pointer)
        onZoneReleased: (clip, zone, pointer) => ca.gestures.zoneReleased(clip, zone, pointer)
        onZoneCanceled: (clip, zone) => ca.gestures.zoneCanceled(clip, zone)
        onZoneDoubleClicked: (clip, zone, pointer) => ca.gestures.zoneDoubleClicked(clip, zone, pointer)
        onZoneWheel: (clip, wheel) => ca.gestures.zoneWheel(clip, wheel)
    }

    // The clip list is the truth; rectangles exist only for the clips in and
    // near the view (a clip area's width on each side), made and reused as
    // it scrolls and zooms, and kept while a gesture holds them.
    property var _shown: []     // clip index -> its rectangle
    property var _shownMaps: [] // clip index -> the map it was given
    property var _shownList: [] // the clip indices shown, ascending
    property var _spare: []     // hidden rectangles waiting for a clip
    property int shownCount: 0
    property int spareCount: 0
    readonly property bool layoutPending: layoutTimer.running || _moreToMake
    readonly property int spareLimit: 24
    // The rectangles on show, counted as a list of them would be.
    readonly property QtObject clipRepeater: QtObject {
        readonly property int count: ca.shownCount
        function itemAt(i) {
            return i >= 0 && i < ca._shownList.length ? ca._shown[ca._shownList[i]] : null
        }
    }

    function readClips() {
        // Copied into a script array: each map then stays one object, and a
        // rectangle knows by identity whether its clip's map is a new one.
        const maps = trackIndex >= 0 ? TrackModel.clipsOf(trackIndex) : []
        const list = []
        for (let i = 0; i < maps.length; ++i)
            list.push(maps[i])
        clipList = list
        _peaks = []
        _clipsStale = false
    }
    // The track's clip list is to be read again before the next layout.
    property bool _clipsStale: false
    // A clip's sample peak, read from the model once per clip list: a
    // rectangle given the clip again after a scroll does not read it anew.
    property var _peaks: []
    function clipPeakDb(clipIndex) {
        let db = _peaks[clipIndex]
        if (db === undefined) {
            db = TrackModel.computeClipPeakDb(trackIndex, clipIndex)
            _peaks[clipIndex] = db
        }
        return db
    }
    // After an edit the rectangles it needs are made at once, as far as a
    // budget goes, so that the edit's clip has one when the call returns.
    function refreshClips() {
        readClips()
        if (layoutClips(Date.now() + createBudgetMs) && laneHost)
            laneHost.requestClipMaking(ca)
    }
    // A new lane, or one given another track: its place in the list is not
    // known yet (the list places a lane after making it), so the rectangles
    // wait for the next turn rather than being made for a lane out of view.
    function refreshClipsLater() {
        _clipsStale = true
        scheduleLayout()
    }
    // The rectangle of a clip, by its index in the track (null when none).
    function clipItem(clipIndex) {
        return _shown[clipIndex] || null
    }
    // The rectangles on show, in no particular order.
    function shownClipItems() {
        const out = []
        for (let j = 0; j < _shownList.length; ++j)
            out.push(_shown[_shownList[j]])
        return out
    }

    // Zoom and scroll steps that arrive together make one layout.
    function scheduleLayout() {
        if (!layoutTimer.running)
            layoutTimer.start()
    }
    Timer { id: layoutTimer; interval: 0; onTriggered: ca.layoutClips(undefined) }
    // Whether the lane is in the lane list's view; a lane the list keeps
    // made beyond its edges holds no rectangles until it scrolls in.
    readonly property var _laneList: lane && lane.ListView ? lane.ListView.view : null
    readonly property bool laneShown: !_laneList
                                      || (lane.y + lane.height > _laneList.contentY
                                          && lane.y < _laneList.contentY + _laneList.height)
    onLaneShownChanged: scheduleLayout()

    // Rectangles are made a few milliseconds at a time, nearest to the view
    // first, rather than in one long stall: in a lane host (the timeline),
    // all its lanes share one budget a turn (`requestClipMaking`), so eight lanes of
    // hundreds of clips do not make eight budgets' worth between two frames;
    // alone, the lane takes its own budget each turn of the event loop.
    // What is made before the lane is complete stays hidden until it is, so
    // the frames in between do not draw the lane again and again, and the
    // lane shows whole.
    readonly property int createBudgetMs: 10
    property var _unrevealed: []

    // `deadline`: the end of the time this call may spend making rectangles,
    // given by the lane host's turn; without it a lane in a host makes
    // none and asks the host for a turn. `mayReveal` false (another
    // lane showed its new rectangles since the last frame began) keeps this
    // lane's hidden until a later turn: each whole lane shown costs the
    // renderer a frame of its own. Returns whether rectangles are still to
    // be made or shown; `revealedNow` tells whether this call showed some,
    // `revealWaits` whether it has made all it needs and waits to show them.
    property bool revealedNow: false
    property bool revealWaits: false
    function layoutClips(deadline, mayReveal) {
        revealedNow = false
        revealWaits = false
        layoutTimer.stop()
        if (!(width > 0))
            return false
        const host = laneHost
        const turn = deadline !== undefined
        // The clip list of a new lane is read where its rectangles are made:
        // in a lane host, in the lane's first turn, after the frame that
        // shows the lanes. An open makes all its lanes in one model reset,
        // and turning every clip of theirs into a script object there (and
        // the collection it sets off) held that frame back. A lane the list
        // lets go of (no track) has nothing to read and no turn to wait for.
        if (_clipsStale && laneShown) {
            if (!turn && host && trackIndex >= 0) {
                _moreToMake = true
                host.requestClipMaking(ca)
                return true
            }
            readClips()
        }
        if (!turn && !host)
            deadline = Date.now() + createBudgetMs
        const list = laneShown ? clipList : []
        const W = innerWidth, D = displaySec
        const from = scrollX - width, to = scrollX + 2 * width
        const viewFrom = scrollX, viewTo = scrollX + width
        const recording = AudioEngine.isRecording ? TrackModel.recordingClipIndex(trackIndex) : -1
        // Indexed loops only: the script engine of this Qt release can crash
        // collecting garbage inside for-in and for-of loops, and with
        // closures that capture a loop's variables.
        const wanted = []
        const distance = []
        const isWanted = []
        for (let i = 0; i < list.length; ++i) {
            const c = list[i]
            const rate = c.sampleRate > 0 ? c.sampleRate : 48000
            const x = math.clipX(c.startFrame || 0, rate, D, W)
            const w = math.clipWidth(c.lengthFrame || 0, rate, D, W, 10)
            if ((x < to && x + w > from) || i === recording) {
                wanted.push(i)
                distance[i] = i === recording ? 0 : x + w <= viewFrom ? viewFrom - x - w : x >= viewTo ? x - viewTo : 0
                isWanted[i] = true
            }
        }
        const shown = _shown, shownMaps = _shownMaps, old = _shownList
        const all = clipList
        const next = [], nextMaps = [], nextList = []
        for (let j = 0; j < old.length; ++j) {
            const k = old[j]
            const it = shown[k]
            if (k < all.length && (isWanted[k] || it.busy)) {
                // A rectangle keeps its live values until its clip's map is
                // replaced by a refill.
                if (shownMaps[k] !== all[k])
                    it.clipData = all[k]
                next[k] = it
                nextMaps[k] = all[k]
                nextList.push(k)
            } else if (_spare.length < spareLimit) {
                it.visible = false
                _spare.push(it)
            } else {
                it.destroy()
            }
        }
        // The clips still without a rectangle, nearest to the view first.
        const missing = []
        for (let j = 0; j < wanted.length; ++j)
            if (!next[wanted[j]])
                missing.push(wanted[j])
        missing.sort(function(a, b) { return distance[a] - distance[b] || a - b })
        let more = false
        for (let j = 0; j < missing.length; ++j) {
            const k = missing[j]
            let it = _spare.pop()
            if (it) {
                // A parked rectangle given its own clip again missed the
                // placing passes while it was parked.
                if (it.clipData === list[k])
                    it.place()
                else
                    it.clipData = list[k]
                _unrevealed.push(it)
            } else if (deadline === undefined || (j > 0 && Date.now() >= deadline)) {
                // The rest in the next turns, after a frame.
                more = true
                break
            } else {
                it = clipComponent.createObject(inner, { area: ca, lane: ca.clipLane, appRoot: ca.appRoot,
                                                         trackLane: ca.lane,
                                                         clipData: list[k], visible: false })
                _unrevealed.push(it)
            }
            next[k] = it
            nextMaps[k] = list[k]
            nextList.push(k)
        }
        nextList.sort(function(a, b) { return a - b })
        // A rectangle's place follows the zoom alone, not the scroll, and a
        // rectangle places itself when it is made or given a clip: one
        // placing pass, for a zoom the rectangles have not seen.
        if (W !== _placedWidth || D !== _placedSec) {
            for (let j = 0; j < nextList.length; ++j)
                next[nextList[j]].place()
            _placedWidth = W
            _placedSec = D
        }
        _shown = next
        _shownMaps = nextMaps
        _shownList = nextList
        shownCount = nextList.length
        spareCount = _spare.length
        _moreToMake = more
        if (more) {
            if (!turn && host)
                host.requestClipMaking(ca)
            else if (!host)
                Qt.callLater(ca.layoutClips)
            return true
        }
        if (mayReveal === false && _unrevealed.length > 0) {
            _moreToMake = true
            revealWaits = true
            return true
        }
        const made = _unrevealed
        _unrevealed = []
        for (let j = 0; j < made.length; ++j)
            if (made[j] && next[made[j].index] === made[j]) { // not parked or gone since
                made[j].visible = true
                revealedNow = true
            }
        return false
    }
    // The rest of a lane's rectangles, a part each turn of the event loop
    // (not a timer's: those follow the animation clock, which can stand
    // still while nothing animates).
    property bool _moreToMake: false
    // The zoom the rectangles were last placed for.
    property real _placedWidth: -1
    property real _placedSec: -1
    onScrollXChanged: scheduleLayout()
    onInnerWidthChanged: scheduleLayout()
    onDisplaySecChanged: scheduleLayout()
    onWidthChanged: scheduleLayout()
    Component { id: clipComponent; ClipItem {} }

    // Once per lane rather than once per rectangle: the live length of the
    // clips from the peaks, and of the take from the recorded count.
    Connections {
        target: TrackModel
        function onTrackPeaksUpdated(i) {
            if (i !== ca.trackIndex)
                return
            const maps = TrackModel.clipsOf(ca.trackIndex)
            const shown = ca.shownClipItems()
            for (let j = 0; j < shown.length; ++j) {
                const it = shown[j]
                if (it.isRecordingClip || it.index >= maps.length)
                    continue
                it.liveLengthSec = maps[it.index].endSec - maps[it.index].startSec
                it.liveLengthFrame = maps[it.index].lengthFrame
            }
        }
    }
    Connections {
        target: AudioEngine
        // The count arrives with the engine's time tick, so the right edge
        // and the playhead move in the same frame.
        function onSamplesRecordedChanged() {
            const n = AudioEngine.samplesRecorded
            if (!AudioEngine.isRecording || n <= 0)
                return
            const it = ca._shown[TrackModel.recordingClipIndex(ca.trackIndex)]
            if (!it || !it.isRecordingClip)
                return
            it.liveLengthSec = n / it.clipSampleRate
            it.liveLengthFrame = n
            if (it.waveItem)
                it.waveItem.update()
        }
        function onStateChanged() { ca.scheduleLayout() }
    }
    function secAt(viewX) { return appRoot ? appRoot.viewXToSec(viewX) : 0 }

    // The menu or dialog of that kind ("menu", "fade", "declick"), made on
    // first use and aimed at this lane.
    function clipPopup(kind) {
        const o = _sharedPopups ? _sharedPopups.get(kind) : _ownPopups.get(kind)
        if (!o)
            return null
        o.area = ca
        if (kind === "menu") {
            o.appRoot = ca.appRoot
            o.lane = ca.lane
        }
        return o
    }
    // A lane outside a timeline makes its own.
    readonly property ClipPopups _ownPopups: ClipPopups { host: ca }

    // A right press opens the clip menu, for a clip or (-1) for the lane.
    function openClipMenu(clipIndex) {
        if (appRoot && appRoot.blockContextMenu)
            return
        if (lane)
            lane.contextClipIndex = clipIndex
        clipPopup("menu").open()
    }
    function openCustomFadeDialog(track, clip, isFadeIn) {
        clipPopup("fade").openFor(track, clip, isFadeIn)
    }
    function openDeclickWindow(track, from, to) {
        clipPopup("declick").openFor(track, from, to)
    }

    // Drag between lanes: the lane list and its lanes, from the lane's host.
    function laneOf(track) {
        return laneHost ? laneHost.laneAt(track) : null
    }
    function laneListContent() {
        return laneHost && laneHost.laneList ? laneHost.laneList.contentItem : null
    }
    function dragState() {
        const overlay = lane ? lane.dragOverlayItem : null
        if (!overlay)
            return null
        for (let i = 0; i < overlay.children.length; ++i)
            if (overlay.children[i].objectName === "clipDragState")
                return overlay.children[i]
        return dragStateComponent.createObject(overlay)
    }
    function trackIndexFromDragY(sourceTrack, offsetY) {
        const content = laneListContent()
        const st = dragState()
        if (!content || !st)
            return sourceTrack
        return st.chooseTrack(sourceTrack, offsetY, TrackModel.count, function(i) {
            const l = laneOf(i)
            if (!l)
                return null
            const top = l.mapToItem(content, 0, 0).y
            return { top: top, bottom: top + l.height }
        }, Date.now())
    }
    function trackItemYInOverlay(track, overlay) {
        const l = laneOf(track)
        return l && overlay ? l.mapToItem(overlay, 0, 0).y : 0
    }
    function showTrackDropIndicator(track, show) {
        const st = dragState()
        const content = laneListContent()
        if (!st || !content)
            return
        if (!show) {
            if (st.indicator)
                st.indicator.visible = false
            return
        }
        const l = laneOf(track)
        if (!l)
            return
        if (!st.indicator)
            st.indicator = dropIndicatorComponent.createObject(content)
        st.indicator.width = content.width
        st.indicator.y = l.mapToItem(content, 0, 0).y
        st.indicator.visible = true
    }

    Component { id: dragStateComponent; ClipDragState {} }
    Component {
        id: dropIndicatorComponent
        Rectangle { height: 3; z: 1000; color: "#e74c3c"; opacity: 0.7; visible: false }
    }

    Component.onCompleted: refreshClipsLater()
    // The shared menu and dialogs outlive a lane the list drops as it
    // scrolls or a removed track takes: they let go of it.
    Component.onDestruction: {
        const shared = _sharedPopups ? [_sharedPopups.menu, _sharedPopups.fadeDialog, _sharedPopups.declickWindow] : []
        for (let i = 0; i < shared.length; ++i) {
            const o = shared[i]
            if (o && o.area === ca) {
                o.area = null
                if (o === _sharedPopups.menu)
                    o.lane = null
            }
        }
    }
    onTrackIndexChanged: refreshClipsLater()
    Connections {
        target: ca.lane
        ignoreUnknownSignals: true
        function onHasAudioChanged() { ca.refreshClipsLater() }
    }
    Connections {
        target: TrackModel
        // A turn later: the edit that changed the clips may have come from one
        // of the rectangles being replaced, still inside its own handler.
        function onClipsChanged(index) {
            if (index === ca.trackIndex)
                refill.restart()
        }
        // A clip's gain or mute is told apart from the other clip edits; an
        // undo or redo of it changes the clip as much as any other edit.
        function onClipGainChanged(index, clipIndex) {
            if (index === ca.trackIndex)
                refill.restart()
        }
    }
    Timer { id: refill; interval: 0; onTriggered: ca.refreshClips() }

    opacity: lane && lane.isMuted ? 0.4 : 1.0
    clip: true
    // Drawn once into a layer and shown from it until something in the area
    // changes: while playing, a frame then redraws the playhead, the time
    // and the meters, not hundreds of translucent clips. A lane without
    // clip rectangles has nothing worth a layer: the first frame after an
    // open draws the new lanes without making a texture for each.
    layer.enabled: shownCount > 0

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: ca.trackSelected
               ? Qt.tint(Qt.darker(Theme.panelBg2, 1.25),
                         Qt.rgba(ca.trackColor.r, ca.trackColor.g, ca.trackColor.b, 0.06))
               : Qt.darker(Theme.panelBg2, 1.35)
        border.width: ca.trackSelected ? 2 : 1
        border.color: ca.trackSelected
                      ? Qt.rgba(ca.trackColor.r, ca.trackColor.g, ca.trackColor.b, 0.65) : "#2d3137"
    }

    MouseArea {
        id: bgMouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: regionDrag ? Qt.CrossCursor : Qt.IBeamCursor
        property real anchorSec: 0
        property bool dragging: false
        property bool regionDrag: false

        onPressed: (mouse) => {
            if (mouse.button === Qt.RightButton) {
                ca.openClipMenu(-1)
                return
            }
            const s = ca.secAt(mouse.x)
            anchorSec = s
            dragging = false
            regionDrag = (mouse.modifiers & Qt.ShiftModifier) !== 0
            if (regionDrag) {
                ca.appRoot.setTrackRegion(ca.trackIndex, s, s)
                return
            }
            ca.appRoot.clearSelection()
            ca.appRoot.clearTrackSelection()
            ca.appRoot.clearClipSelection()
            ca.appRoot.forceSelectTrack(ca.trackIndex)
        }
        onPositionChanged: (mouse) => {
            if (!pressed || !(pressedButtons & Qt.LeftButton))
                return
            const s = ca.secAt(mouse.x)
            if (regionDrag) {
                ca.appRoot.setTrackRegion(ca.trackIndex, anchorSec, s)
                return
            }
            if (!dragging && Math.abs(s - anchorSec) > 0.03)
                dragging = true
            if (dragging)
                ca.appRoot.setSelection(anchorSec, s)
        }
        onReleased: (mouse) => {
            if (mouse.button !== Qt.LeftButton)
                return
            if (!regionDrag && !dragging) {
                AudioEngine.seekTime(anchorSec)
                ca.appRoot.isUserInteracting = false
                ca.appRoot.selectTrack(ca.trackIndex, false)
            }
            regionDrag = false
            dragging = false
        }
        onDoubleClicked: (mouse) => { if (mouse.button === Qt.LeftButton) AudioEngine.play() }
        onWheel: (wheel) => ca.appRoot.handleWheel(wheel, wheel.x)
    }

    PinchHandler {
        target: null
        property real startZoom: 1
        onActiveChanged: {
            if (active) {
                startZoom = ca.zoom
                ca.appRoot.isUserInteracting = true
            }
        }
        onActiveScaleChanged: {
            const z = ca.math.clamp(startZoom * activeScale, 0.25, 512)
            if (z === ca.zoom || ca.displaySec <= 0 || ca.width <= 0)
                return
            const cx = centroid.position.x
            const ratio = (cx + ca.scrollX) / (ca.width * ca.zoom)
            ca.appRoot.timelineZoom = z
            ca.appRoot.timelineScrollX = ca.math.clamp(ratio * ca.width * z - cx, 0,
                                                           Math.max(0, ca.width * z - ca.width))
        }
    }

    // The inner timeline, zoomed and scrolled.
    Item {
        id: inner
        x: -ca.scrollX
        width: ca.innerWidth
        height: ca.height

        Repeater {
            model: 9
            Rectangle {
                required property int index
                x: (index + 1) * inner.width / 10
                width: 1
                height: inner.height
                color: Qt.rgba(1, 1, 1, 0.03)
            }
        }

        Rectangle {
            readonly property bool shown: !!ca.appRoot && ca.appRoot.hasSelection && ca.displaySec > 0
            visible: shown
            x: shown ? ca.appRoot.selStart / ca.displaySec * inner.width : 0
            width: shown ? Math.max(1, (ca.appRoot.selEnd - ca.appRoot.selStart) / ca.displaySec * inner.width) : 0
            height: inner.height
            color: Qt.rgba(0.91, 0.3, 0.24, 0.20)
            border.width: 1
            border.color: ca.accentColor
        }

        // The clip rectangles are made here by layoutClips().

        Rectangle {
            readonly property var region: ca.appRoot && ca.appRoot.trackRegions
                                          ? ca.appRoot.trackRegions[ca.trackIndex] : undefined
            readonly property bool shown: !!region && region.end > region.start && ca.displaySec > 0
            visible: shown
            z: 50
            x: shown ? region.start / ca.displaySec * inner.width : 0
            width: shown ? Math.max(1, (region.end - region.start) / ca.displaySec * inner.width) : 0
            height: inner.height
            color: Qt.rgba(0.91, 0.3, 0.24, 0.28)
            border.width: 1
            border.color: ca.accentColor
        }
    }

    Text {
        anchors.centerIn: parent
        visible: !!ca.lane && !ca.lane.hasAudio
        font.italic: true
        font.pixelSize: 12
        color: "#95a5a6"
        text: ca.lane && ca.lane.isArmed
              ? qsTr("Lista para grabar — pulsa ● Grabar en la barra superior")
              : qsTr("Sin audio — arma la pista (●) para poder grabar")
        MouseArea {
            anchors.fill: parent
            onClicked: ca.appRoot.selectTrack(ca.trackIndex, false)
        }
    }

    DropArea {
        id: drop
        anchors.fill: parent
        property bool hovering: false
        onEntered: (drag) => {
            drag.accepted = drag.hasUrls
            hovering = drag.hasUrls
        }
        onExited: hovering = false
        onDropped: (drop) => {
            hovering = false
            if (!drop.hasUrls)
                return
            const W = ca.innerWidth
            const start = W > 0 ? Math.max(0, (drop.x + ca.scrollX) / W * ca.displaySec) : 0
            for (let i = 0; i < drop.urls.length; ++i)
                TrackModel.importAudioFile(ca.trackIndex, drop.urls[i].toString(), start)
            drop.acceptProposedAction()
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: drop.hovering
        color: "transparent"
        radius: 4
        border.width: 2
        border.color: ca.accentColor
        z: 100
        Text {
            anchors.centerIn: parent
            text: qsTr("Soltar para importar")
            font.bold: true
            color: "#ecf0f1"
        }
    }
}
