import QtQuick
import MorvComponents 1.0
import MorvServices

// The dragged clip's waveform, drawn unscrolled inside its ghost.
WaveformItem {
    property var clipItem: null
    readonly property var c: clipItem
    model: TrackModel
    trackIndex: c ? c.trackIndex : -1
    clipIndex: c ? c.index : -1
    timelineScrollX: 0
    timelineZoom: c && c.appRoot ? c.appRoot.timelineZoom : 1
    secPerPixel: c && c.appRoot ? c.appRoot.secPerPixel : 0
    clipTimelineStart: c ? c.clipStartSec : 0
    clipSourceOffset: c && c.clipData.sourceOffsetSec ? c.clipData.sourceOffsetSec : 0
    clipLength: c ? c.clipLenSec : 0
    gain: c ? c.trackGain : 1
    fillColor: "#8cffffff"
}
