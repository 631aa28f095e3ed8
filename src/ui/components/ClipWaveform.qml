import QtQuick
import MorvComponents 1.0

// The waveform of a clip rectangle; it follows the rectangle's live values
// and the view by itself (ClipWaveformItem), set once with `clipItem`.
ClipWaveformItem {
    model: TrackModel
    fillColor: "#8cffffff"
    warnColor: "#a0fad138"
    clipColor: "#b4f24d3d"
}
