import QtQuick
import MorvComponents 1.0
import MorvServices

// One clip of a lane: header (title, menu button, drag), wave zone (time
// selection, seek, envelope points), trim handles, level overlays; what the
// pointer does on them is the clip area's ClipGestures.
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
    property EditorState appRoot
    // The clip area (its menus, parts and math) and the track's lane row.
    property var area
    property var trackLane
    model: lane ? lane.model : null

    readonly property ClipMath math: area.math
    isRecordingClip: AudioEngine.isRecording && TrackModel.recordingClipIndex(trackIndex) === index
    isSelected: !!appRoot && !!appRoot.selectedClips && appRoot.isClipSelected(trackIndex, index)
    // The live values (resetLive starts them again from the clip map) and
    // what follows from them are the base's.
    property real peakDb: -120
    trackGain: trackLane && trackLane.gain !== undefined ? trackLane.gain : 1.0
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

    // The ghost of a drag in progress, which goes with the rectangle; the
    // rest of a gesture's state is the clip area's ClipGestures, and whether
    // the header is pressed or dragged is the base's, which colours the
    // header by it.
    property var ghost: null

    // The live values from the clip map; the base has read the map's own
    // values (index, start, end, length) before the change is told.
    function resetLive() {
        const d = clipData
        liveLengthSec = clipEndSec - clipStartSec
        liveLengthFrame = clipLengthFrame
        liveGain = _mapGain()
        liveMuted = !!d.muted
        liveFadeInSec = d.fadeInSec || 0
        liveFadeOutSec = d.fadeOutSec || 0
        dragNodeIndex = -1
        if (infoBar)
            peakDb = area.clipPeakDb(index)
        place()
        _makeParts()
    }
    // The clip's own gain in the map: 1 where it has none.
    function _mapGain() { return clipData.gain !== undefined ? clipData.gain : 1.0 }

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
        if (!muteCover && liveMuted)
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
}
