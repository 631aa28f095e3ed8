import QtQuick
import QtQuick.Controls
import MorvServices

// A track picker over TrackModel: "— Ninguna —" then one entry per track.
// `trackIndex` −1 is the first entry; choosing entry k reports k − 1.
ComboBox {
    id: box
    property int trackIndex: -1
    signal picked(int index)

    property int _revision: 0
    Connections {
        target: TrackModel
        function onCountChanged() { box._revision++ }
        function onDataChanged() { box._revision++ }
        function onModelReset() { box._revision++ }
    }
    model: {
        box._revision
        const out = [qsTr("— Ninguna —")]
        for (let i = 0; i < TrackModel.count; ++i) {
            const d = TrackModel.getTrackData(i)
            const name = d && d.name ? d.name : qsTr("Sin nombre")
            out.push("P" + (i + 1) + ": " + name)
        }
        return out
    }
    currentIndex: trackIndex < 0 ? 0 : Math.min(trackIndex + 1, count - 1)
    onActivated: (k) => {
        box.picked(k - 1)
        currentIndex = Qt.binding(() => box.trackIndex < 0 ? 0 : Math.min(box.trackIndex + 1, box.count - 1))
    }
}
