pragma ComponentBehavior: Bound
import QtQuick
import Qt.labs.platform as Platform
import MorvServices
import MorvIcons 1.0

// The bar above the lanes: time marks, the time selection, click-to-seek and
// the chapter menu. Its time area has the same edges as the lanes' clip areas.
Rectangle {
    id: ruler
    required property EditorState appRoot
    property real leftOffsetPx: appRoot ? appRoot.clipAreaLeftPx : 340

    // How far (seconds) the pointer must travel before a press selects.
    readonly property real dragThresholdSec: 0.05
    readonly property real snapPx: 15
    readonly property alias timeArea: timeArea
    readonly property alias menu: rulerMenu
    property real menuSec: 0

    height: 28
    color: "#1f2226"

    // First of the steps whose width on screen reaches 60 px.
    function markInterval(secPerPixel) {
        if (!(secPerPixel > 0))
            return 30
        const steps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600]
        for (let i = 0; i < steps.length; ++i) {
            if (steps[i] / secPerPixel >= 60)
                return steps[i]
        }
        return 600
    }

    function formatMark(sec) {
        const total = Math.round(sec)
        const m = Math.floor(total / 60)
        const s = total % 60
        return m + ":" + (s < 10 ? "0" + s : s)
    }

    // The marks that fall in the visible time area, as {x, label}.
    function marks(areaWidth) {
        if (!appRoot)
            return []
        const interval = markInterval(appRoot.secPerPixel)
        const first = Math.floor(Math.max(0, appRoot.viewXToSec(0)) / interval)
        const last = Math.ceil(Math.max(0, appRoot.viewXToSec(areaWidth)) / interval)
        const out = []
        for (let i = first; i <= last && out.length < 2000; ++i)
            out.push({ x: appRoot.secToViewX(i * interval), label: formatMark(i * interval) })
        return out
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: "#3c4146"
    }

    Text {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: ruler.leftOffsetPx - 20
        elide: Text.ElideRight
        text: qsTr("Selección")
        font.italic: true
        font.pixelSize: 10
        color: "#7a8389"
    }

    MouseArea {
        id: labelArea
        width: ruler.leftOffsetPx
        height: parent.height
        onClicked: ruler.appRoot.clearTrackSelection()
    }

    Item {
        id: timeArea
        x: ruler.leftOffsetPx
        width: Math.max(0, ruler.width - ruler.leftOffsetPx - 6)
        height: parent.height
        clip: true

        Repeater {
            model: {
                // Re-evaluated whenever the mapping or the width changes.
                void ruler.appRoot.timelineScrollX
                void ruler.appRoot.secPerPixel
                return ruler.marks(timeArea.width)
            }
            delegate: Item {
                required property var modelData
                x: modelData.x
                width: 1
                height: timeArea.height
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: 1
                    height: 8
                    color: "#5a6368"
                }
                Text {
                    x: 3
                    y: 3
                    text: parent.modelData.label
                    font.family: Theme.monoFont
                    font.pixelSize: 10
                    color: "#a0a8ac"
                }
            }
        }

        Rectangle {
            id: selectionRect
            visible: ruler.appRoot.hasSelection
            x: ruler.appRoot.secToViewX(ruler.appRoot.selStart)
            width: Math.max(1, ruler.appRoot.secToViewX(ruler.appRoot.selEnd) - x)
            height: parent.height
            color: Qt.rgba(0.91, 0.3, 0.24, 0.28)
            border.width: 1
            border.color: "#e74c3c"
        }

        MouseArea {
            id: timeMouse
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            cursorShape: Qt.IBeamCursor
            preventStealing: true
            property real anchorSec: 0
            property bool dragging: false

            onPressed: (mouse) => {
                if (mouse.button !== Qt.LeftButton)
                    return
                const app = ruler.appRoot
                const s = app.viewXToSec(mouse.x)
                if (mouse.modifiers & Qt.ShiftModifier) {
                    if (app.hasSelection)
                        anchorSec = Math.abs(s - app.selStart) < Math.abs(s - app.selEnd) ? app.selEnd : app.selStart
                    else
                        anchorSec = AudioEngine.currentTime
                    dragging = true
                    app.setSelection(anchorSec, s)
                } else {
                    anchorSec = s
                    dragging = false
                    app.clearSelection()
                    app.clearTrackSelection()
                    app.clearClipSelection()
                }
            }
            onPositionChanged: (mouse) => {
                if (!(pressedButtons & Qt.LeftButton))
                    return
                const s = ruler.appRoot.viewXToSec(mouse.x)
                if (!dragging && Math.abs(s - anchorSec) > ruler.dragThresholdSec)
                    dragging = true
                if (dragging)
                    ruler.appRoot.setSelection(anchorSec, s)
            }
            onReleased: (mouse) => {
                const app = ruler.appRoot
                if (mouse.button === Qt.RightButton) {
                    if (app.blockContextMenu)
                        return
                    ruler.menuSec = app.viewXToSec(mouse.x)
                    rulerMenu.open()
                    return
                }
                if (!dragging) {
                    AudioEngine.seekTime(TrackModel.findNearestClipEdge(anchorSec, ruler.snapPx * app.secPerPixel))
                    app.isUserInteracting = false
                }
                dragging = false
            }
        }
    }

    function addChapterAt(sec) {
        const s = ChapterModel.snapToClipEdgeSec(sec, snapPx * appRoot.secPerPixel)
        UndoManager.addChapterAtSec(s)
    }

    Platform.Menu {
        id: rulerMenu
        onAboutToHide: ruler.appRoot.restartMenuBlockTimer()
        Platform.MenuItem {
            text: qsTr("Añadir capítulo aquí")
            onTriggered: ruler.addChapterAt(ruler.menuSec)
        }
        Platform.MenuItem {
            text: qsTr("Añadir capítulo en cursor")
            onTriggered: UndoManager.addChapterAtSec(AudioEngine.currentTime)
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            text: qsTr("Editor de capítulos…")
            onTriggered: ruler.appRoot.openChapterEditor()
        }
    }
}
