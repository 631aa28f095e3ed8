import QtQuick
import MorvComponents 1.0

// One clip of a lane: header (title, menu button, drag), wave zone (time
// selection, seek, envelope points), trim handles, level overlays.
//
// Every clip on screen has one, so it holds only what every clip shows: the
// frame and the values read from the clip map (ClipItemBase, native), the
// header, the waveform, the pointer zones and the gain handle's zone. The
// rest (title and menu button, information bar, level line with the gain
// handle's dot, envelope points, mute cover, drag ghost) comes from the
// lane's ClipParts the first time the clip needs it. The lane reuses
// rectangles as clips scroll in and out, so everything a clip shows follows
// `clipData`.
ClipItemBase {
    id: ci
    objectName: "clipItem"
    property var appRoot
    property var lane

    readonly property ClipMath math: area.math
    isRecordingClip: AudioEngine.isRecording && TrackModel.recordingClipIndex(trackIndex) === index
    isSelected: !!appRoot && !!appRoot.selectedClips && appRoot.isClipSelected(trackIndex, index)
    // The live values (resetLive starts them again from the clip map) and
    // what follows from them are the base's.
    property real peakDb: -120
    trackGain: lane && lane.gain !== undefined ? lane.gain : 1.0
    // The part in view (visibleLeft, visibleRight) and whether the clip is
    // on the screen rather than in the margin the lane keeps around it (the
    // parts that show by width are made only for clips one can see) are the
    // base's, as are the height, the stacking and the opacity.
    // The waveform (waveItem) is the base's: its first child, below the
    // parts made later.

    // The parts made on demand; null until first needed, then kept.
    property Item titleBar: null
    property Item levels: null
    property Item envelopeNodes: null
    property ClipGainBadge infoBar: null
    property Item muteCover: null

    // A gesture or an edit in progress: the lane keeps this rectangle on its
    // clip, wherever the view goes, until it ends.
    readonly property bool busy: headerPressed || dragging || pressedZone !== ClipItemBase.NoZone
                                 || gainHandleActive || dragNodeIndex >= 0
                                 || (!!infoBar && infoBar.commitTimer.running)
    onBusyChanged: if (!busy) area.scheduleLayout()

    // Drag state (header); whether the header is pressed or dragged is the
    // base's, which colours the header by it.
    property real pressX: 0
    property real pressY: 0
    property real pressYInLane: 0
    property var ghost: null
    property real ghostStartX: 0
    property real dragDx: 0
    property real dragDy: 0

    // The live values from the clip map; the base has read the map's own
    // values (index, start, end, length) before the change is told.
    function resetLive() {
        const d = clipData
        liveLengthSec = clipEndSec - clipStartSec
        liveLengthFrame = clipLengthFrame
        _liveGain = _mapGain()
        _liveMuted = !!d.muted
        _liveFadeInSec = d.fadeInSec || 0
        _liveFadeOutSec = d.fadeOutSec || 0
        dragNodeIndex = -1
        if (infoBar)
            peakDb = area.clipPeakDb(index)
        place()
        _makeParts()
    }
    // The clip's own gain in the map: 1 where it has none.
    function _mapGain() { return clipData.gain !== undefined ? clipData.gain : 1.0 }
    function secAtClipX(px) { return appRoot.viewXToSec(x + px - area.scrollX) }

    function _makeParts() {
        const p = area.parts
        if (!titleBar && width > 35 && onScreen)
            titleBar = p.title.createObject(ci, { clipItem: ci })
        const shaped = isGainModified || waveHovered
        if (!levels && width > 0 && height > 0 && shaped)
            levels = p.levels.createObject(ci, { clipItem: ci })
        if (!envelopeNodes && envelopePoints.length > 0)
            envelopeNodes = p.envelopeNodes.createObject(ci, { clipItem: ci })
        if (!infoBar && width > 60 && !isRecordingClip && onScreen) {
            // The peak is read when the badge that shows it is made.
            peakDb = area.clipPeakDb(index)
            infoBar = p.infoBar.createObject(ci, { clipItem: ci })
        }
        if (!muteCover && _liveMuted)
            muteCover = p.muteCover.createObject(ci, { clipItem: ci })
    }
    onPartsWanted: _makeParts()
    onIsRecordingClipChanged: {
        if (!isRecordingClip)
            resetLive()
        place()
        _makeParts()
    }

    // Placing (the base's place()) is not a binding: the lane's layout pass
    // places its rectangles once per frame however many zoom and scroll
    // steps came in it, and a rectangle places itself when its own length,
    // trim or map changes.
    onPlaceWanted: place()
    y: 3

    onClipDataChanged: resetLive()
    Component.onCompleted: resetLive()
    Component.onDestruction: if (ghost) ghost.destroy()

    // The pointer zones are the base's, which hands a press and what follows
    // it to these functions with the zone it began in.
    function zonePressed(zone, mouse) {
        if (zone === ClipItemBase.HeaderZone)
            _headerPressed(mouse)
        else if (zone === ClipItemBase.WaveZone)
            _wavePressed(mouse)
        else if (zone === ClipItemBase.GainHandleZone)
            _handlePressed(mouse)
        else
            _trimPressed(mouse)
    }
    function zoneMoved(zone, mouse) {
        if (zone === ClipItemBase.HeaderZone)
            _headerMoved(mouse)
        else if (zone === ClipItemBase.WaveZone)
            _waveMoved(mouse)
        else if (zone === ClipItemBase.GainHandleZone)
            _handleMoved(mouse)
        else
            _trimMoved(mouse, zone === ClipItemBase.LeftTrimZone)
    }
    function zoneReleased(zone, mouse) {
        if (zone === ClipItemBase.HeaderZone) {
            if (mouse.button === Qt.LeftButton)
                endDrag()
        } else if (zone === ClipItemBase.WaveZone) {
            _waveReleased()
        } else if (zone === ClipItemBase.GainHandleZone) {
            _handleReleased()
        } else {
            _trimReleased(zone === ClipItemBase.LeftTrimZone)
        }
    }
    function zoneCanceled(zone) {
        if (zone === ClipItemBase.HeaderZone)
            endDrag()
        else if (zone === ClipItemBase.GainHandleZone)
            _liveGain = _mapGain()
    }
    function zoneDoubleClicked(zone, mouse) {
        if (zone === ClipItemBase.HeaderZone) {
            if (mouse.button === Qt.LeftButton)
                appRoot.setSelection(clipStartSec, clipEndSec)
        } else if (zone === ClipItemBase.WaveZone && mouse.button === Qt.LeftButton
                   && !(mouse.modifiers & (Qt.AltModifier | Qt.ControlModifier))) {
            AudioEngine.seekTime(secAtClipX(mouse.x))
            AudioEngine.play()
        }
    }
    function zoneWheel(wheel) { appRoot.handleWheel(wheel, x + wheel.x - area.scrollX) }

    // Header: title, menu button; press selects, drag moves (to other lanes).
    function _headerPressed(mouse) {
        if (mouse.button === Qt.RightButton) {
            appRoot.selectClip(trackIndex, index, false)
            area.openClipMenu(index)
            return
        }
        const additive = (mouse.modifiers & Qt.ControlModifier) !== 0
        if (!isSelected || additive)
            appRoot.selectClip(trackIndex, index, additive)
        headerPressed = true
        dragging = false
        pressX = mouse.x
        pressY = mouse.y
        pressYInLane = lane ? mapToItem(lane, mouse.x, mouse.y).y : mouse.y
        dragDx = 0
        dragDy = 0
    }
    function _headerMoved(mouse) {
        if (!headerPressed)
            return
        const dx = mouse.x - pressX
        const dy = mouse.y - pressY
        if (!dragging) {
            if (Math.abs(dx) <= 4 && Math.abs(dy) <= 4)
                return
            startDrag()
        }
        moveDrag(dx, dy)
    }

    function startDrag() {
        dragging = true
        const overlay = lane ? lane.dragOverlayItem : null
        const st = area.dragState()
        if (st)
            st.begin(trackIndex)
        if (!overlay)
            return
        const p = mapToItem(overlay, 0, 0)
        ghostStartX = p.x
        ghost = area.parts.ghost.createObject(overlay, { clipItem: ci, x: p.x, y: p.y, width: width, height: height })
    }
    function moveDrag(dx, dy) {
        dragDy = dy
        const overlay = lane ? lane.dragOverlayItem : null
        if (!ghost || !overlay) {
            dragDx = dx
            return
        }
        ghost.x = Math.max(-area.scrollX, ghostStartX + dx)
        const dest = area.trackIndexFromDragY(trackIndex, pressYInLane + dy)
        ghost.y = area.trackItemYInOverlay(dest, overlay) + 9
        dragDx = ghost.x - ghostStartX
        area.showTrackDropIndicator(dest, dest !== trackIndex)
    }
    function endDrag() {
        if (!headerPressed)
            return
        headerPressed = false
        if (!dragging)
            return
        const pps = area.displaySec > 0 ? area.innerWidth / area.displaySec : 0
        const deltaSec = pps > 0 ? dragDx / pps : 0
        const dest = area.trackIndexFromDragY(trackIndex, pressYInLane + dragDy)
        const deltaTrack = dest - trackIndex
        const sel = appRoot.selectedClips && appRoot.selectedClips.length > 0
                  ? appRoot.selectedClips : [{ track: trackIndex, clip: index }]
        const g = ghost
        ghost = null
        dragging = false
        dragDx = 0
        dragDy = 0
        area.showTrackDropIndicator(-1, false)
        if (deltaSec !== 0 || deltaTrack !== 0) {
            UndoManager.moveMultipleClips(sel, deltaSec, deltaTrack)
            appRoot.clearClipSelection()
        }
        if (g)
            g.destroy()
    }

    // Wave zone: time selection, seek, envelope points.
    property real _waveAnchorSec: 0
    property bool _waveSelecting: false
    property bool _waveActive: false
    function _wavePressed(mouse) {
        _waveActive = false
        if (mouse.button === Qt.RightButton) {
            area.openClipMenu(index)
            return
        }
        const m = mouse.modifiers
        const alt = (m & Qt.AltModifier) !== 0
        const ctrlShift = (m & Qt.ControlModifier) && (m & Qt.ShiftModifier)
        if (alt || ctrlShift) {
            const L = mapLengthSec
            const t = width > 0 && L > 0 ? mouse.x / width * L : 0
            const g = math.clamp(2 * (1 - mouse.y / Math.max(1, waveHeight)), 0, 2)
            UndoManager.addEnvelopeNode(trackIndex, index, t, g)
            return
        }
        _waveActive = true
        const s = secAtClipX(mouse.x)
        const r = appRoot
        if ((m & Qt.ShiftModifier) && r.hasSelection) {
            const startNearer = Math.abs(s - r.selStart) < Math.abs(s - r.selEnd)
            _waveAnchorSec = startNearer ? r.selEnd : r.selStart
            _waveSelecting = true
            r.setSelection(_waveAnchorSec, s)
            return
        }
        _waveAnchorSec = s
        _waveSelecting = false
        r.clearSelection()
        r.clearTrackSelection()
        r.clearClipSelection()
        r.forceSelectTrack(trackIndex)
    }
    function _waveMoved(mouse) {
        if (!_waveActive)
            return
        const s = secAtClipX(mouse.x)
        if (!_waveSelecting && Math.abs(s - _waveAnchorSec) > 0.03)
            _waveSelecting = true
        if (_waveSelecting)
            appRoot.setSelection(_waveAnchorSec, s)
    }
    function _waveReleased() {
        if (_waveActive && !_waveSelecting) {
            AudioEngine.seekTime(TrackModel.findNearestClipEdge(_waveAnchorSec, 15 * area.secPerPixel))
            appRoot.isUserInteracting = false
        }
        _waveActive = false
        _waveSelecting = false
    }

    // Gain handle (the base draws it and finds it under the pointer): the
    // clip gain between 0 and 2, dragged up and down, set on release.
    property real _handleLastY: 0
    property real _handleLastGain: 1
    function _handlePressed(mouse) {
        _handleLastY = mouse.y
        _handleLastGain = _liveGain
    }
    function _handleMoved(mouse) {
        _liveGain = math.clamp(_handleLastGain - ((mouse.y - _handleLastY) / Math.max(1, waveHeight)) * 2, 0, 2)
        _handleLastY = mouse.y
        _handleLastGain = _liveGain
    }
    function _handleReleased() {
        if (Math.abs(_liveGain - _mapGain()) > 1e-4)
            UndoManager.setClipGain(trackIndex, index, _liveGain)
    }

    // Trim handles: the edges follow the pointer; the model is trimmed on release.
    property real _trimPressListX: 0
    property real _trimWidthAtPress: 0
    function _trimPressed(mouse) {
        _trimPressListX = mapToItem(parent, mouse.x, 0).x
        _trimWidthAtPress = width
    }
    function _trimMoved(mouse, isLeft) {
        const dx = mapToItem(parent, mouse.x, 0).x - _trimPressListX
        if (isLeft)
            _trimLeftOffset = math.trimLeft(dx, clipStartSec, area.secPerPixel, _trimWidthAtPress)
        else
            _trimRightOffset = math.trimRight(dx, _trimWidthAtPress)
    }
    function _trimReleased(isLeft) {
        const offset = isLeft ? _trimLeftOffset : _trimRightOffset
        const delta = offset * area.secPerPixel
        _trimLeftOffset = 0
        _trimRightOffset = 0
        if (Math.abs(delta) > 0.001)
            UndoManager.trimClip(trackIndex, index, isLeft ? delta : 0, isLeft ? 0 : delta)
    }
}
