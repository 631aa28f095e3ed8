import QtQuick
import MorvComponents 1.0
import MorvServices

// What the pointer does on a clip rectangle, once for a lane's clip area
// rather than in every rectangle: a function a rectangle declares is made
// anew for each of the hundreds a lane shows, and making them was a good
// part of the time the clips of an opened document took to come. The
// rectangle's native base hands each press and what follows it here with
// the rectangle itself (`ci`), its zone and the pointer. The pointer works
// on one rectangle at a time (the one pressed holds it until the release),
// so what a gesture keeps between its events is kept here as well, but for
// the ghost of a drag, which goes with its rectangle.
QtObject {
    id: g
    // Header: where the press was, and how far the drag has gone.
    property real pressX: 0
    property real pressY: 0
    property real pressYInLane: 0
    property real ghostStartX: 0
    property real dragDx: 0
    property real dragDy: 0
    // Wave zone: the selection's anchor, and what the press turned into.
    property real _waveAnchorSec: 0
    property bool _waveSelecting: false
    property bool _waveActive: false
    // Gain handle and trims: the last point, and what the press found.
    property real _handleLastY: 0
    property real _handleLastGain: 1
    property real _trimPressListX: 0
    property real _trimWidthAtPress: 0

    function zonePressed(ci, zone, mouse) {
        if (zone === ClipItemBase.HeaderZone)
            _headerPressed(ci, mouse)
        else if (zone === ClipItemBase.WaveZone)
            _wavePressed(ci, mouse)
        else if (zone === ClipItemBase.GainHandleZone)
            _handlePressed(ci, mouse)
        else
            _trimPressed(ci, mouse)
    }
    function zoneMoved(ci, zone, mouse) {
        if (zone === ClipItemBase.HeaderZone)
            _headerMoved(ci, mouse)
        else if (zone === ClipItemBase.WaveZone)
            _waveMoved(ci, mouse)
        else if (zone === ClipItemBase.GainHandleZone)
            _handleMoved(ci, mouse)
        else
            _trimMoved(ci, mouse, zone === ClipItemBase.LeftTrimZone)
    }
    function zoneReleased(ci, zone, mouse) {
        if (zone === ClipItemBase.HeaderZone) {
            if (mouse.button === Qt.LeftButton)
                endDrag(ci)
        } else if (zone === ClipItemBase.WaveZone) {
            _waveReleased(ci)
        } else if (zone === ClipItemBase.GainHandleZone) {
            _handleReleased(ci)
        } else {
            _trimReleased(ci, zone === ClipItemBase.LeftTrimZone)
        }
    }
    function zoneCanceled(ci, zone) {
        if (zone === ClipItemBase.HeaderZone)
            endDrag(ci)
        else if (zone === ClipItemBase.GainHandleZone)
            ci.liveGain = ci._mapGain()
    }
    function zoneDoubleClicked(ci, zone, mouse) {
        if (zone === ClipItemBase.HeaderZone) {
            if (mouse.button === Qt.LeftButton)
                ci.appRoot.setSelection(ci.clipStartSec, ci.clipEndSec)
        } else if (zone === ClipItemBase.WaveZone && mouse.button === Qt.LeftButton
                   && !(mouse.modifiers & (Qt.AltModifier | Qt.ControlModifier))) {
            AudioEngine.seekTime(secAtClipX(ci, mouse.x))
            AudioEngine.play()
        }
    }
    function zoneWheel(ci, wheel) { ci.appRoot.handleWheel(wheel, ci.x + wheel.x - ci.area.scrollX) }

    function secAtClipX(ci, px) { return ci.appRoot.viewXToSec(ci.x + px - ci.area.scrollX) }

    // Header: title, menu button; press selects, drag moves (to other lanes).
    function _headerPressed(ci, mouse) {
        const appRoot = ci.appRoot
        if (mouse.button === Qt.RightButton) {
            appRoot.selectClip(ci.trackIndex, ci.index, false)
            ci.area.openClipMenu(ci.index)
            return
        }
        const additive = (mouse.modifiers & Qt.ControlModifier) !== 0
        if (!ci.isSelected || additive)
            appRoot.selectClip(ci.trackIndex, ci.index, additive)
        ci.headerPressed = true
        ci.dragging = false
        g.pressX = mouse.x
        g.pressY = mouse.y
        g.pressYInLane = ci.trackLane ? ci.mapToItem(ci.trackLane, mouse.x, mouse.y).y : mouse.y
        g.dragDx = 0
        g.dragDy = 0
    }
    function _headerMoved(ci, mouse) {
        if (!ci.headerPressed)
            return
        const dx = mouse.x - g.pressX
        const dy = mouse.y - g.pressY
        if (!ci.dragging) {
            if (Math.abs(dx) <= 4 && Math.abs(dy) <= 4)
                return
            startDrag(ci)
        }
        moveDrag(ci, dx, dy)
    }

    function startDrag(ci) {
        ci.dragging = true
        const overlay = ci.trackLane ? ci.trackLane.dragOverlayItem : null
        const st = ci.area.dragState()
        if (st)
            st.begin(ci.trackIndex)
        if (!overlay)
            return
        const p = ci.mapToItem(overlay, 0, 0)
        g.ghostStartX = p.x
        ci.ghost = ci.area.parts.ghost.createObject(overlay, { clipItem: ci, x: p.x, y: p.y, width: ci.width,
                                                               height: ci.height })
    }
    function moveDrag(ci, dx, dy) {
        g.dragDy = dy
        const overlay = ci.trackLane ? ci.trackLane.dragOverlayItem : null
        const ghost = ci.ghost
        if (!ghost || !overlay) {
            g.dragDx = dx
            return
        }
        const area = ci.area
        ghost.x = Math.max(-area.scrollX, g.ghostStartX + dx)
        const dest = area.trackIndexFromDragY(ci.trackIndex, g.pressYInLane + dy)
        ghost.y = area.trackItemYInOverlay(dest, overlay) + 9
        g.dragDx = ghost.x - g.ghostStartX
        area.showTrackDropIndicator(dest, dest !== ci.trackIndex)
    }
    function endDrag(ci) {
        if (!ci.headerPressed)
            return
        ci.headerPressed = false
        if (!ci.dragging)
            return
        const area = ci.area, appRoot = ci.appRoot
        const pps = area.displaySec > 0 ? area.innerWidth / area.displaySec : 0
        const deltaSec = pps > 0 ? g.dragDx / pps : 0
        const dest = area.trackIndexFromDragY(ci.trackIndex, g.pressYInLane + g.dragDy)
        const deltaTrack = dest - ci.trackIndex
        const sel = appRoot.selectedClips && appRoot.selectedClips.length > 0
                  ? appRoot.selectedClips : [{ track: ci.trackIndex, clip: ci.index }]
        const ghost = ci.ghost
        ci.ghost = null
        ci.dragging = false
        g.dragDx = 0
        g.dragDy = 0
        area.showTrackDropIndicator(-1, false)
        if (deltaSec !== 0 || deltaTrack !== 0) {
            UndoManager.moveMultipleClips(sel, deltaSec, deltaTrack)
            appRoot.clearClipSelection()
        }
        if (ghost)
            ghost.destroy()
    }

    // Wave zone: time selection, seek, envelope points.
    function _wavePressed(ci, mouse) {
        g._waveActive = false
        if (mouse.button === Qt.RightButton) {
            ci.area.openClipMenu(ci.index)
            return
        }
        const m = mouse.modifiers
        const alt = (m & Qt.AltModifier) !== 0
        const ctrlShift = (m & Qt.ControlModifier) && (m & Qt.ShiftModifier)
        if (alt || ctrlShift) {
            const L = ci.mapLengthSec
            const t = ci.width > 0 && L > 0 ? mouse.x / ci.width * L : 0
            const gain = ci.area.math.clamp(2 * (1 - mouse.y / Math.max(1, ci.waveHeight)), 0, 2)
            UndoManager.addEnvelopeNode(ci.trackIndex, ci.index, t, gain)
            return
        }
        g._waveActive = true
        const s = secAtClipX(ci, mouse.x)
        const r = ci.appRoot
        if ((m & Qt.ShiftModifier) && r.hasSelection) {
            const startNearer = Math.abs(s - r.selStart) < Math.abs(s - r.selEnd)
            g._waveAnchorSec = startNearer ? r.selEnd : r.selStart
            g._waveSelecting = true
            r.setSelection(g._waveAnchorSec, s)
            return
        }
        g._waveAnchorSec = s
        g._waveSelecting = false
        r.clearSelection()
        r.clearTrackSelection()
        r.clearClipSelection()
        r.forceSelectTrack(ci.trackIndex)
    }
    function _waveMoved(ci, mouse) {
        if (!g._waveActive)
            return
        const s = secAtClipX(ci, mouse.x)
        if (!g._waveSelecting && Math.abs(s - g._waveAnchorSec) > 0.03)
            g._waveSelecting = true
        if (g._waveSelecting)
            ci.appRoot.setSelection(g._waveAnchorSec, s)
    }
    function _waveReleased(ci) {
        if (g._waveActive && !g._waveSelecting) {
            AudioEngine.seekTime(TrackModel.findNearestClipEdge(g._waveAnchorSec, 15 * ci.area.secPerPixel))
            ci.appRoot.isUserInteracting = false
        }
        g._waveActive = false
        g._waveSelecting = false
    }

    // Gain handle (the base draws it and finds it under the pointer): the
    // clip gain between 0 and 2, dragged up and down, set on release.
    function _handlePressed(ci, mouse) {
        g._handleLastY = mouse.y
        g._handleLastGain = ci.liveGain
    }
    function _handleMoved(ci, mouse) {
        ci.liveGain = ci.area.math.clamp(g._handleLastGain - ((mouse.y - g._handleLastY) / Math.max(1, ci.waveHeight)) * 2,
                                          0, 2)
        g._handleLastY = mouse.y
        g._handleLastGain = ci.liveGain
    }
    function _handleReleased(ci) {
        if (Math.abs(ci.liveGain - ci._mapGain()) > 1e-4)
            UndoManager.setClipGain(ci.trackIndex, ci.index, ci.liveGain)
    }

    // Trim handles: the edges follow the pointer; the model is trimmed on release.
    function _trimPressed(ci, mouse) {
        g._trimPressListX = ci.mapToItem(ci.parent, mouse.x, 0).x
        g._trimWidthAtPress = ci.width
    }
    function _trimMoved(ci, mouse, isLeft) {
        const dx = ci.mapToItem(ci.parent, mouse.x, 0).x - g._trimPressListX
        const math = ci.area.math
        if (isLeft)
            ci.trimLeftOffset = math.trimLeft(dx, ci.clipStartSec, ci.area.secPerPixel, g._trimWidthAtPress)
        else
            ci.trimRightOffset = math.trimRight(dx, g._trimWidthAtPress)
    }
    function _trimReleased(ci, isLeft) {
        const offset = isLeft ? ci.trimLeftOffset : ci.trimRightOffset
        const delta = offset * ci.area.secPerPixel
        ci.trimLeftOffset = 0
        ci.trimRightOffset = 0
        if (Math.abs(delta) > 0.001)
            UndoManager.trimClip(ci.trackIndex, ci.index, isLeft ? delta : 0, isLeft ? 0 : delta)
    }
}
