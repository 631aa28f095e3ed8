import QtQuick

// Shared by every lane of the window (one lives in the drag layer): a clip
// drag's source and the lane it last chose, and the most recent switch, so
// the ghost does not flicker while the pointer hovers on a lane boundary.
Item {
    objectName: "clipDragState"
    width: 0
    height: 0
    visible: false

    property int sourceTrack: -1
    property int lastTrack: -1
    property int switchTrack: -1
    property real switchMs: 0
    property var indicator: null

    function begin(track) {
        sourceTrack = track
        lastTrack = track
    }

    // extentOf(i) gives {top, bottom} of lane i in the lane list, or null.
    function chooseTrack(source, offsetY, trackCount, extentOf, nowMs) {
        const src = extentOf(source)
        if (!src)
            return source
        const target = src.top + offsetY
        if (target >= src.top - 15 && target < src.bottom + 15)
            return source
        for (let i = 0; i < trackCount; ++i) {
            const e = extentOf(i)
            if (!e || target < e.top || target >= e.bottom)
                continue
            const mid = (e.top + e.bottom) / 2
            if (i > lastTrack && target < mid)
                return lastTrack
            if (i < lastTrack && target >= mid)
                return lastTrack
            if (i === lastTrack)
                return i
            // A switch moments ago holds: the pointer crossing back over a
            // boundary must not make the ghost jump to and fro.
            if (switchTrack >= 0 && nowMs - switchMs < 200)
                return lastTrack
            switchTrack = i
            switchMs = nowMs
            lastTrack = i
            return i
        }
        return lastTrack
    }
}
