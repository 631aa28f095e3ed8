pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Qt.labs.platform as Platform
import MorvServices

// The chapter overlay over the clip area: a line and a named head per
// chapter. Heads are dragged to move their chapter (snapping to clip edges),
// double-clicked to rename it, right-pressed for its menu. The overlay itself
// takes no pointer input, so clicks beside the heads reach the lanes below.
Item {
    id: overlay
    objectName: "chapterMarkers"
    required property EditorState appRoot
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

    // Heads of chapters close together would cover each other ("Intro de
    // A|Capítulo 2"): each head takes the highest of three rows where it
    // clears the heads before it, and a head that clears none is cut short
    // before the next head of its row. The layout depends on the zoom, not
    // on the scroll, and stays as it is while a head is dragged.
    readonly property int headTop: 28
    readonly property int headRowStep: 20
    readonly property int headRows: 3
    property var headLayout: ({ rows: [], widths: [] })

    TextMetrics { id: layoutMetrics; font.pixelSize: 10; font.bold: true }

    function naturalHeadWidth(text) {
        layoutMetrics.text = text
        return Math.max(40, layoutMetrics.advanceWidth + 16)
    }
    function relayoutHeads() {
        if (dragRow >= 0)
            return
        const n = chapterModel ? chapterModel.count : 0
        const spp = appRoot ? appRoot.secPerPixel : 0
        const rows = [], widths = [], xs = []
        const rowEnd = [], rowLast = []
        for (let r = 0; r < headRows; ++r) {
            rowEnd.push(-Infinity)
            rowLast.push(-1)
        }
        const gap = 3
        for (let i = 0; i < n; ++i) {
            const x = spp > 0 ? chapterModel.chapterStartSec(i) / spp : 0
            const w = naturalHeadWidth(String(chapterModel.chapterTitle(i) || ""))
            xs.push(x)
            widths.push(w)
            let row = -1
            for (let r = 0; r < headRows && row < 0; ++r)
                if (rowEnd[r] + gap <= x)
                    row = r
            if (row < 0) {
                // No row is free: the row whose last head starts farthest
                // left, and that head is cut short before this one (down to
                // a coloured tab; its tooltip still names it).
                row = 0
                for (let r = 1; r < headRows; ++r)
                    if (xs[rowLast[r]] < xs[rowLast[row]])
                        row = r
                const prev = rowLast[row]
                widths[prev] = Math.max(4, x - xs[prev] - gap)
            }
            rows.push(row)
            rowEnd[row] = x + widths[i]
            rowLast[row] = i
        }
        headLayout = { rows: rows, widths: widths }
    }
    function _scheduleRelayout() { Qt.callLater(relayoutHeads) }
    Connections {
        target: overlay.chapterModel
        function onRowsInserted() { overlay._scheduleRelayout() }
        function onRowsRemoved() { overlay._scheduleRelayout() }
        function onModelReset() { overlay._scheduleRelayout() }
        function onDataChanged() { overlay._scheduleRelayout() }
        function onRowsMoved() { overlay._scheduleRelayout() }
    }
    Connections {
        target: overlay.appRoot
        function onSecPerPixelChanged() { overlay._scheduleRelayout() }
    }
    onDragRowChanged: if (dragRow < 0) _scheduleRelayout()
    Component.onCompleted: _scheduleRelayout()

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

            readonly property int headRow: overlay.headLayout.rows[index] !== undefined ? overlay.headLayout.rows[index] : 0
            readonly property real headWidth: overlay.headLayout.widths[index] !== undefined
                                              ? overlay.headLayout.widths[index]
                                              : Math.max(40, titleMetrics.advanceWidth + 16)
            Rectangle {
                id: head
                x: -1
                y: overlay.headTop + marker.headRow * overlay.headRowStep
                height: 18
                width: marker.headWidth
                clip: true
                radius: 3
                color: marker.fillColor
                border.width: headArea.containsMouse ? 1 : 0
                border.color: Qt.lighter(marker.fillColor, 1.2)

                Text {
                    id: headText
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, 140, Math.max(0, head.width - 8))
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
        Overlay.modal: Rectangle { color: "#99000000" }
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
