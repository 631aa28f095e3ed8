import QtQuick
import MorvComponents 1.0

// The waveform of a clip rectangle, bound to the rectangle's live values.
//
// The scroll and the zoom are not bound (the drawing uses neither; the zoom
// reaches it through secPerPixel), and the drawn range is the visible part
// widened by a clip area's width on each side and moved in whole widths:
// scrolling then leaves the item's values alone, and its geometry for the
// zoom level is reused, until the view has moved a whole width.
WaveformItem {
    property var clipItem: null
    readonly property var c: clipItem
    // Shifted back by the left trim and widened by the trims, so the audio
    // stays where it is on the timeline while an edge is dragged.
    x: c ? 2 - c._trimLeftOffset : 0
    y: c ? 2 + c.clipHeaderHeight : 0
    width: c ? Math.max(1, c.width - 4 + c._trimLeftOffset - c._trimRightOffset) : 1
    height: c ? Math.max(1, c.height - 4 - c.clipHeaderHeight) : 1
    readonly property var r: c ? c.appRoot : null
    readonly property real _screen: c ? Math.max(1, c.area.width) : 1
    readonly property real _drawnFrom: c ? (Math.floor((c.area.scrollX - c.x - 2) / _screen) - 1) * _screen : 0
    model: TrackModel
    trackIndex: c ? c.trackIndex : -1
    clipIndex: c ? c.index : -1
    secPerPixel: r ? r.secPerPixel : 0
    clipTimelineStart: c ? c.clipStartSec : 0
    clipSourceOffset: c && c.clipData.sourceOffsetSec ? c.clipData.sourceOffsetSec : 0
    clipLength: c ? c.clipLenSec : 0
    visibleStartPx: c ? Math.max(0, _drawnFrom) : 0
    visibleEndPx: c ? Math.min(width, _drawnFrom + 4 * _screen) : 1e9
    gain: c ? c.trackGain * c._liveGain : 1
    liveMode: c ? c.isRecordingClip : false
    fillColor: "#8cffffff"
    warnColor: "#a0fad138"
    clipColor: "#b4f24d3d"
    envelope: c ? c.liveEnvelope : []
}
