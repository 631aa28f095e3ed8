pragma Singleton
import QtQuick

// Glyphs of the icon font, addressed by their ligature names.
QtObject {
    readonly property string fontFamily: "Material Symbols Outlined"

    readonly property string newTrack: "playlist_add"
    readonly property string newProject: "note_add"
    readonly property string openFile: "folder_open"
    readonly property string importAudio: "file_download"
    readonly property string exportAudio: "file_upload"
    readonly property string split: "flip"
    readonly property string cut: "content_cut"
    readonly property string copy: "content_copy"
    readonly property string paste: "content_paste"
    readonly property string cleanTrack: "cleaning_services"
    readonly property string deleteSpace: "cell_merge"
    readonly property string undo: "undo"
    readonly property string redo: "redo"
    readonly property string zoomIn: "zoom_in"
    readonly property string zoomOut: "zoom_out"
    readonly property string zoomFit: "fit_screen"
    readonly property string magnet: "combine_columns"
    readonly property string play: "play_arrow"
    readonly property string stop: "stop"
    readonly property string record: "fiber_manual_record"
    readonly property string backward: "skip_previous"
    readonly property string forward: "skip_next"
    readonly property string save: "save"
    readonly property string trash: "delete"
    readonly property string pencil: "edit"
    readonly property string microphone: "mic"
    readonly property string publish: "public"
    readonly property string cloud: "cloud"
    readonly property string cloudUpload: "cloud_upload"
    readonly property string link: "link"
    readonly property string logout: "logout"
}
