import QtQuick
import QtQuick.Controls
import Qt.labs.platform as Platform

// The chapter overlay over the clip area: a line and a named head per
// chapter. Heads are dragged to move their chapter (snapping to clip edges),
// double-clicked to rename it, right-pressed for its menu. The overlay itself
// takes no pointer input, so clicks beside the heads reach the lanes below.
Item {
    id: overlay
    objectName: "chapterMarkers"
    required property var appRoot
    required property var chapterModel
    clip: true

    // The row the context menu and the rename popup act on.
    property int menuRow: -1
    // The row being dragged, followed through the re-sorts a drag causes.
    property int dragRow: -1
    property real _grabOffset: 0

    readonly property alias markers: markerRepeater
    readonly property alias contextMenu: markerMenu
    readonly property alias renameItem: renameMenuItem
    readonly property alias gotoItem: gotoMenuItem
    readonly property alias deleteItem: deleteMenuItem
    readonly property alias renamePopup: renamePopup
    readonly property alias renameField: renameField

    function markerAt(row) { return markerRepeater.itemAt(row) }

    function openRename(row, title) {
        menuRow = row
        renameField.text = title || ""
        renamePopup.open()
    }

    // Moves the dragged chapter so that its line sits at overlay x `lineX`.
    function _dragTo(lineX) {
        // Without a laid-out clip area every x reads as 0 s.
        if (dragRow < 0 || dragRow >= chapterModel.count || appRoot.secPerPixel <= 0)
            return
        let sec = Math.max(0, appRoot.viewXToSec(lineX))
        sec = chapterModel.snapToClipEdgeSec(sec, 15 * appRoot.secPerPixel)
        UndoManager.moveChapterToSec(dragRow, sec)
        // Passing a neighbour re-sorts the list: keep hold of the chapter that
        // was grabbed, which now starts at `sec`, nearest its old row.
        if (Math.abs(chapterModel.chapterStartSec(dragRow) - sec) < 0.001)
            return
        let best = -1
        for (let i = 0; i < chapterModel.count; ++i) {
            if (Math.abs(chapterModel.chapterStartSec(i) - sec) < 0.001
                    && (best < 0 || Math.abs(i - dragRow) < Math.abs(best - dragRow)))
                best = i
        }
        if (best >= 0)
            dragRow = best
    }

    ChapterStyle { id: chapterStyle }

    Repeater {
        id: markerRepeater
        model: overlay.chapterModel
        delegate: Item {
            id: marker
            required property int index
            required property real startSec
            required property var title
            readonly property string titleText: title ? String(title) : ""
            readonly property bool dragging: overlay.dragRow === index
            readonly property color baseColor: chapterStyle.colorFor(index)
            readonly property color fillColor: dragging ? Qt.darker(baseColor, 1.2) : baseColor
            readonly property alias head: head
            readonly property alias headArea: headArea

            x: overlay.appRoot.secToViewX(startSec)
            width: 0
            height: overlay.height
            visible: x >= -100 && x <= overlay.width + 100

            Rectangle {
                x: -1
                width: 2
                height: overlay.height
                color: marker.baseColor
                opacity: 0.75
            }

            TextMetrics {
                id: titleMetrics
                font: headText.font
                text: marker.titleText
            }

            Rectangle {
                id: head
                x: -1
                y: 28
                height: 18
                width: Math.max(40, titleMetrics.advanceWidth + 16)
                radius: 3
                color: marker.fillColor
                border.width: headArea.containsMouse ? 1 : 0
                border.color: Qt.lighter(marker.fillColor, 1.2)

                Text {
                    id: headText
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, 140)
                    text: marker.titleText
                    color: "#fff"
                    font.pixelSize: 10
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            Canvas {
                id: pointer
                x: -5
                y: head.y + head.height
                width: 10
                height: 6
                property color fill: marker.fillColor
                onFillChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.fillStyle = fill
                    ctx.beginPath()
                    ctx.moveTo(0, 0)
                    ctx.lineTo(width, 0)
                    ctx.lineTo(width / 2, height)
                    ctx.closePath()
                    ctx.fill()
                }
            }

            MouseArea {
                id: headArea
                x: head.x - 4
                y: head.y - 4
                width: head.width + 8
                height: head.height + 8
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: marker.dragging ? Qt.ClosedHandCursor : Qt.PointingHandCursor

                onPressed: (mouse) => {
                    if (mouse.button === Qt.RightButton) {
                        overlay.menuRow = marker.index
                        markerMenu.open()
                        return
                    }
                    overlay._grabOffset = mapToItem(overlay, mouse.x, mouse.y).x - marker.x
                    overlay.dragRow = marker.index
                }
                onPositionChanged: (mouse) => {
                    if (!pressed || overlay.dragRow < 0 || !(pressedButtons & Qt.LeftButton))
                        return
                    overlay._dragTo(mapToItem(overlay, mouse.x, mouse.y).x - overlay._grabOffset)
                }
                onReleased: overlay.dragRow = -1
                onCanceled: overlay.dragRow = -1
                onDoubleClicked: (mouse) => {
                    if (mouse.button === Qt.LeftButton)
                        overlay.openRename(marker.index, marker.titleText)
                }
            }

            ToolTip {
                parent: head
                visible: headArea.containsMouse && !marker.dragging && overlay.dragRow < 0
                delay: 500
                text: marker.titleText + "\n" + chapterStyle.timeText(marker.startSec)
            }
        }
    }

    Platform.Menu {
        id: markerMenu
        Platform.MenuItem {
            id: renameMenuItem
            text: qsTr("Renombrar capítulo")
            onTriggered: overlay.openRename(overlay.menuRow, overlay.chapterModel.chapterTitle(overlay.menuRow))
        }
        Platform.MenuItem {
            id: gotoMenuItem
            text: qsTr("Ir al capítulo")
            onTriggered: AudioEngine.seekTime(overlay.chapterModel.chapterStartSec(overlay.menuRow))
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            id: deleteMenuItem
            text: qsTr("Eliminar capítulo")
            onTriggered: UndoManager.removeChapter(overlay.menuRow)
        }
    }

    Popup {
        id: renamePopup
        modal: true
        focus: true
        width: 280
        height: Math.max(96, renameColumn.implicitHeight + 24)
        x: Math.round((overlay.width - width) / 2)
        y: 30
        padding: 12
        background: Rectangle {
            color: "#2a2d32"
            radius: 6
            border.color: "#555"
        }
        onOpened: {
            renameField.selectAll()
            renameField.forceActiveFocus()
        }

        function accept() {
            UndoManager.renameChapter(overlay.menuRow, renameField.text)
            close()
        }

        Column {
            id: renameColumn
            width: parent.width
            spacing: 10
            TextField {
                id: renameField
                width: parent.width
                color: "#ecf0f1"
                font.pixelSize: 13
                selectByMouse: true
                background: Rectangle {
                    color: "#1f2226"
                    radius: 4
                    border.color: "#555"
                }
                Keys.onReturnPressed: renamePopup.accept()
                Keys.onEnterPressed: renamePopup.accept()
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "renameCancelButton"
                    text: qsTr("Cancelar")
                    flat: true
                    onClicked: renamePopup.close()
                }
                Button {
                    objectName: "renameSaveButton"
                    text: qsTr("Guardar")
                    highlighted: true
                    onClicked: renamePopup.accept()
                }
            }
        }
    }
}
