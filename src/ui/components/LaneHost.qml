import QtQuick

// What a lane's clip area asks of the list of lanes it is in: the other
// lanes and the list's content (a clip is dragged between lanes), the clip
// menu and dialogs the lanes share, and the turns in which their clip
// rectangles are made. The timeline view is one; a test's stand-in may be
// another. A base type of its own, so that a clip area can hold its host
// typed although the timeline holds the clip areas.
Item {
    property Flickable laneList: null
    // The clip menu and dialogs the lanes share; null: each lane makes its own.
    property ClipPopups popups: null

    // The lane of a track, or null.
    function laneAt(trackIndex) { return null }
    // Asks for a turn to make the rectangles of a clip area.
    function requestClipMaking(area) {}
}
