import QtQuick
import MorvComponents 1.0

// The waveform of a clip rectangle, bound to the rectangle's live values.
WaveformItem {
    property var clipItem: null
    readonly property var c: clipItem
    readonly property var r: c ? c.appRoot : null
    model: TrackModel
    trackIndex: c ? c.trackIndex : -1
    clipIndex: c ? c.index : -1
    timelineScrollX: r ? r.timelineScrollX : 0
    timelineZoom: r ? r.timelineZoom : 1
    secPerPixel: r ? r.secPerPixel : 0
    clipTimelineStart: c ? c.clipStartSec : 0
    clipSourceOffset: c && c.clipData.sourceOffsetSec ? c.clipData.sourceOffsetSec : 0
    clipLength: c ? c.clipLenSec : 0
    visibleStartPx: c ? Math.max(0, c.area.scrollX - c.x - 2) : 0
    visibleEndPx: c ? Math.min(width, c.area.scrollX + c.area.width - c.x - 2) : 1e9
    gain: c ? c.trackGain * c._liveGain : 1
    liveMode: c ? c.isRecordingClip : false
    fillColor: "#8cffffff"
    warnColor: "#a0fad138"
    clipColor: "#b4f24d3d"
    envelope: c ? c.liveEnvelope : []
}
