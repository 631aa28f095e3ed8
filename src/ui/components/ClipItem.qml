import QtQuick

// One clip of a lane: header (title, menu button, drag), wave zone (time
// selection, seek, envelope points), trim handles, level overlays.
Item {
    id: clip
    property var area
    property var appRoot
    property var lane
    property var clipData: ({})

    readonly property ClipMath math: area.math
    readonly property int trackIndex: area.trackIndex
    readonly property color trackColor: area.trackColor
    readonly property int index: clipData.clipIndex !== undefined ? clipData.clipIndex : 0
    readonly property real clipStartSec: clipData.startSec || 0
    readonly property real clipEndSec: clipData.endSec || 0
    readonly property real clipStartFrame: clipData.startFrame || 0
    readonly property real clipLengthFrame: clipData.lengthFrame || 0
    readonly property real clipSampleRate: clipData.sampleRate > 0 ? clipData.sampleRate : 48000
    readonly property real mapLengthSec: clipData.lengthSec || 0
    property real liveLengthSec: 0
    property real liveLengthFrame: 0
    readonly property real clipLenSec: liveLengthSec
    readonly property bool isRecordingClip: AudioEngine.isRecording
                                            && TrackModel.recordingClipIndex(trackIndex) === index
    readonly property bool isSelected: !!appRoot && !!appRoot.selectedClips
                                       && appRoot.isClipSelected(trackIndex, index)
    property real _trimLeftOffset: 0
    property real _trimRightOffset: 0
    readonly property int clipHeaderHeight: 22

    // Live values: shown while the user edits, until the clip list refills.
    property real _liveGain: clipData.gain !== undefined ? clipData.gain : 1.0
    property bool _liveMuted: !!clipData.muted
    property real _liveFadeInSec: clipData.fadeInSec || 0
    property real _liveFadeOutSec: clipData.fadeOutSec || 0
    property int dragNodeIndex: -1
    property real dragNodeSec: 0
    property real dragNodeGain: 0
    readonly property var envelopePoints: clipData.envelope || []
    readonly property var liveEnvelope: {
        const pts = []
        for (let i = 0; i < envelopePoints.length; ++i)
            pts.push(i === dragNodeIndex ? { x: dragNodeSec, y: dragNodeGain }
                                         : { x: envelopePoints[i].x, y: envelopePoints[i].y })
        return pts
    }
    readonly property bool isGainModified: envelopePoints.length > 0 || _liveFadeInSec > 0
                                           || _liveFadeOutSec > 0 || Math.abs(_liveGain - 1) > 1e-4
    readonly property real waveHeight: Math.max(0, height - clipHeaderHeight)
    readonly property real gainY: math.gainY(_liveGain, clipHeaderHeight, waveHeight)
    readonly property real fadeInPx: mapLengthSec > 0 ? _liveFadeInSec / mapLengthSec * width : 0
    readonly property real fadeOutPx: mapLengthSec > 0 ? _liveFadeOutSec / mapLengthSec * width : 0
    property real peakDb: -120
    readonly property real trackGain: lane && lane.gain !== undefined ? lane.gain : 1.0
    readonly property real visibleLeft: Math.max(0, area.scrollX - x)
    readonly property real visibleRight: Math.min(width, area.scrollX + area.width - x)

    // Drag state (header).
    property bool headerPressed: false
    property bool dragging: false
    property real pressX: 0
    property real pressY: 0
    property real pressYInLane: 0
    property var ghost: null
    property real ghostStartX: 0
    property real dragDx: 0
    property real dragDy: 0

    function resetLive() {
        liveLengthSec = clipEndSec - clipStartSec
        liveLengthFrame = clipLengthFrame
    }
    function secAtClipX(px) { return appRoot.viewXToSec(x + px - area.scrollX) }

    x: math.clipX(clipStartFrame, clipSampleRate, area.displaySec, area.innerWidth) + _trimLeftOffset
    width: Math.max(isRecordingClip ? 1 : 10,
                    math.clipWidth(liveLengthFrame, clipSampleRate, area.displaySec, area.innerWidth, 0)
                    - _trimLeftOffset + _trimRightOffset)
    y: 3
    height: Math.max(0, area.height - 6)
    z: isSelected ? 2 : 1
    opacity: isRecordingClip && liveLengthFrame <= 0 ? 0
           : dragging ? 0.15 : headerPressed ? 0.85 : isSelected ? 0.9 : 0.7

    onClipDataChanged: resetLive()
    onIsRecordingClipChanged: if (!isRecordingClip) resetLive()
    Component.onCompleted: {
        resetLive()
        peakDb = TrackModel.computeClipPeakDb(trackIndex, index)
    }
    Component.onDestruction: if (ghost) ghost.destroy()

    Connections {
        target: TrackModel
        function onTrackPeaksUpdated(i) {
            if (i !== clip.trackIndex || clip.isRecordingClip)
                return
            const maps = TrackModel.clipsOf(clip.trackIndex)
            if (clip.index < maps.length) {
                clip.liveLengthSec = maps[clip.index].endSec - maps[clip.index].startSec
                clip.liveLengthFrame = maps[clip.index].lengthFrame
            }
        }
    }
    Connections {
        target: AudioEngine
        // The count arrives with the engine's time tick, so the right edge
        // and the playhead move in the same frame.
        function onSamplesRecordedChanged() {
            const n = AudioEngine.samplesRecorded
            if (!clip.isRecordingClip || n <= 0)
                return
            clip.liveLengthSec = n / clip.clipSampleRate
            clip.liveLengthFrame = n
            if (wave.item)
                wave.item.update()
        }
    }

    Rectangle {
        id: body
        anchors.fill: parent
        radius: 3
        color: Qt.rgba(clip.trackColor.r, clip.trackColor.g, clip.trackColor.b, clip.isSelected ? 0.55 : 0.35)
        border.width: clip.isSelected ? 2 : 1
        border.color: clip.trackColor
    }

    Loader {
        id: wave
        x: 2 - clip._trimLeftOffset
        y: 2 + clip.clipHeaderHeight
        width: Math.max(1, clip.width - 4 + clip._trimLeftOffset - clip._trimRightOffset)
        height: Math.max(1, clip.height - 4 - clip.clipHeaderHeight)
        source: "ClipWaveform.qml"
        onStatusChanged: if (status === Loader.Error) sourceComponent = wavePlaceholder
        onLoaded: if (item.clipItem !== undefined) item.clipItem = clip
    }
    Component {
        id: wavePlaceholder
        Rectangle { color: Qt.rgba(1, 1, 1, 0.06) }
    }

    // Header: title, menu button; press selects, drag moves (to other lanes).
    Rectangle {
        id: header
        width: parent.width
        height: clip.clipHeaderHeight
        radius: 3
        color: clip.headerPressed || clip.dragging ? clip.trackColor : Qt.darker(clip.trackColor, 1.35)
        Behavior on color { ColorAnimation { duration: 100 } }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Qt.rgba(0, 0, 0, 0.5) }

        MouseArea {
            id: headerMouse
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: (mouse) => {
                if (mouse.button === Qt.RightButton) {
                    clip.appRoot.selectClip(clip.trackIndex, clip.index, false)
                    clip.area.openClipMenu(clip.index)
                    return
                }
                const additive = (mouse.modifiers & Qt.ControlModifier) !== 0
                if (!clip.isSelected || additive)
                    clip.appRoot.selectClip(clip.trackIndex, clip.index, additive)
                clip.headerPressed = true
                clip.dragging = false
                clip.pressX = mouse.x
                clip.pressY = mouse.y
                clip.pressYInLane = clip.lane ? mapToItem(clip.lane, mouse.x, mouse.y).y : mouse.y
                clip.dragDx = 0
                clip.dragDy = 0
            }
            onPositionChanged: (mouse) => {
                if (!clip.headerPressed)
                    return
                const dx = mouse.x - clip.pressX
                const dy = mouse.y - clip.pressY
                if (!clip.dragging) {
                    if (Math.abs(dx) <= 4 && Math.abs(dy) <= 4)
                        return
                    clip.startDrag()
                }
                clip.moveDrag(dx, dy)
            }
            onReleased: (mouse) => { if (mouse.button === Qt.LeftButton) clip.endDrag() }
            onCanceled: clip.endDrag()
            onDoubleClicked: (mouse) => {
                if (mouse.button === Qt.LeftButton)
                    clip.appRoot.setSelection(clip.clipStartSec, clip.clipEndSec)
            }
            onWheel: (wheel) => clip.appRoot.handleWheel(wheel, clip.x + wheel.x - clip.area.scrollX)
        }

        Text {
            id: title
            visible: clip.width > 35
            readonly property real menuX: menuButton.visible ? menuButton.x : clip.width
            x: Math.min(clip.visibleLeft + 6, Math.max(6, menuX - implicitWidth - 6))
            width: Math.max(0, Math.min(implicitWidth, menuX - 4 - x))
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            font.pixelSize: 10
            font.bold: true
            color: "white"
            style: Text.Outline
            styleColor: Qt.rgba(0, 0, 0, 0.6)
            text: (clip.lane && clip.lane.trackName ? clip.lane.trackName : qsTr("Audio")) + " #" + (clip.index + 1)
        }

        Text {
            id: menuButton
            visible: clip.width > 40
            x: clip.math.clamp(clip.visibleRight - width - 6, 6, clip.width - width - 6)
            anchors.verticalCenter: parent.verticalCenter
            text: "···"
            font.pixelSize: 12
            font.bold: true
            color: menuMouse.containsMouse ? "white" : Qt.rgba(1, 1, 1, 0.7)
            MouseArea {
                id: menuMouse
                anchors.fill: parent
                anchors.margins: -4
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onPressed: {
                    clip.appRoot.selectClip(clip.trackIndex, clip.index, false)
                    clip.area.openClipMenu(clip.index)
                }
            }
        }
    }

    function startDrag() {
        dragging = true
        const overlay = lane ? lane.dragOverlayItem : null
        const st = area.dragState()
        if (st)
            st.begin(trackIndex)
        if (!overlay)
            return
        const p = mapToItem(overlay, 0, 0)
        ghostStartX = p.x
        ghost = ghostComponent.createObject(overlay, { x: p.x, y: p.y, width: width, height: height })
    }
    function moveDrag(dx, dy) {
        dragDy = dy
        const overlay = lane ? lane.dragOverlayItem : null
        if (!ghost || !overlay) {
            dragDx = dx
            return
        }
        ghost.x = Math.max(-area.scrollX, ghostStartX + dx)
        const dest = area.trackIndexFromDragY(trackIndex, pressYInLane + dy)
        ghost.y = area.trackItemYInOverlay(dest, overlay) + 9
        dragDx = ghost.x - ghostStartX
        area.showTrackDropIndicator(dest, dest !== trackIndex)
    }
    function endDrag() {
        if (!headerPressed)
            return
        headerPressed = false
        if (!dragging)
            return
        const pps = area.displaySec > 0 ? area.innerWidth / area.displaySec : 0
        const deltaSec = pps > 0 ? dragDx / pps : 0
        const dest = area.trackIndexFromDragY(trackIndex, pressYInLane + dragDy)
        const deltaTrack = dest - trackIndex
        const sel = appRoot.selectedClips && appRoot.selectedClips.length > 0
                  ? appRoot.selectedClips : [{ track: trackIndex, clip: index }]
        const g = ghost
        ghost = null
        dragging = false
        dragDx = 0
        dragDy = 0
        area.showTrackDropIndicator(-1, false)
        if (deltaSec !== 0 || deltaTrack !== 0) {
            UndoManager.moveMultipleClips(sel, deltaSec, deltaTrack)
            appRoot.clearClipSelection()
        }
        if (g)
            Qt.callLater(g.destroy)
    }
    Component {
        id: ghostComponent
        ClipDragGhost { clipItem: clip }
    }

    // Wave zone: time selection, seek, envelope points.
    MouseArea {
        id: waveZone
        y: clip.clipHeaderHeight
        width: parent.width
        height: clip.waveHeight
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.IBeamCursor
        property real anchorSec: 0
        property bool selecting: false
        property bool active: false

        onPressed: (mouse) => {
            active = false
            if (mouse.button === Qt.RightButton) {
                clip.area.openClipMenu(clip.index)
                return
            }
            const m = mouse.modifiers
            const alt = (m & Qt.AltModifier) !== 0
            const ctrlShift = (m & Qt.ControlModifier) && (m & Qt.ShiftModifier)
            if (alt || ctrlShift) {
                const L = clip.mapLengthSec
                const t = clip.width > 0 && L > 0 ? mouse.x / clip.width * L : 0
                const g = clip.math.clamp(2 * (1 - mouse.y / Math.max(1, clip.waveHeight)), 0, 2)
                UndoManager.addEnvelopeNode(clip.trackIndex, clip.index, t, g)
                return
            }
            active = true
            const s = clip.secAtClipX(mouse.x)
            const r = clip.appRoot
            if ((m & Qt.ShiftModifier) && r.hasSelection) {
                const startNearer = Math.abs(s - r.selStart) < Math.abs(s - r.selEnd)
                anchorSec = startNearer ? r.selEnd : r.selStart
                selecting = true
                r.setSelection(anchorSec, s)
                return
            }
            anchorSec = s
            selecting = false
            r.clearSelection()
            r.clearTrackSelection()
            r.clearClipSelection()
            r.forceSelectTrack(clip.trackIndex)
        }
        onPositionChanged: (mouse) => {
            if (!active || !pressed)
                return
            const s = clip.secAtClipX(mouse.x)
            if (!selecting && Math.abs(s - anchorSec) > 0.03)
                selecting = true
            if (selecting)
                clip.appRoot.setSelection(anchorSec, s)
        }
        onReleased: (mouse) => {
            if (active && !selecting) {
                AudioEngine.seekTime(TrackModel.findNearestClipEdge(anchorSec, 15 * clip.area.secPerPixel))
                clip.appRoot.isUserInteracting = false
            }
            active = false
            selecting = false
        }
        onDoubleClicked: (mouse) => {
            if (mouse.button !== Qt.LeftButton || (mouse.modifiers & (Qt.AltModifier | Qt.ControlModifier)))
                return
            AudioEngine.seekTime(clip.secAtClipX(mouse.x))
            AudioEngine.play()
        }
        onWheel: (wheel) => clip.appRoot.handleWheel(wheel, clip.x + wheel.x - clip.area.scrollX)
    }

    ClipEnvelope {
        id: levels
        anchors.fill: parent
        clipItem: clip
        visible: clip.width > 0 && clip.height > 0
                 && (clip.isGainModified || waveZone.containsMouse || waveZone.pressed
                     || gainHandle.containsMouse || gainHandle.pressed)
    }

    // Gain handle: drag the clip gain between 0 and 2.
    MouseArea {
        id: gainHandle
        width: 16
        height: 16
        x: clip.fadeInPx + (clip.width - clip.fadeOutPx - clip.fadeInPx) / 2 - width / 2
        y: clip.gainY - height / 2
        hoverEnabled: true
        visible: clip.envelopePoints.length === 0
                 && (clip.isGainModified || waveZone.containsMouse || waveZone.pressed || containsMouse || pressed)
        cursorShape: Qt.SizeVerCursor
        property real lastY: 0
        property real lastGain: 1
        onPressed: (mouse) => {
            lastY = mapToItem(clip, mouse.x, mouse.y).y
            lastGain = clip._liveGain
        }
        onPositionChanged: (mouse) => {
            if (!pressed)
                return
            const yy = mapToItem(clip, mouse.x, mouse.y).y
            clip._liveGain = clip.math.clamp(lastGain - ((yy - lastY) / Math.max(1, clip.waveHeight)) * 2, 0, 2)
            lastY = yy
            lastGain = clip._liveGain
        }
        onReleased: {
            const mapGain = clip.clipData.gain !== undefined ? clip.clipData.gain : 1.0
            if (Math.abs(clip._liveGain - mapGain) > 1e-4)
                UndoManager.setClipGain(clip.trackIndex, clip.index, clip._liveGain)
        }
        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: parent.containsMouse || parent.pressed ? "white" : Qt.rgba(1, 1, 1, 0.8)
            border.color: "black"
            border.width: 1
        }
    }

    // Envelope points: drag to move, Alt+click (or Ctrl+Shift+click) to remove.
    Repeater {
        id: envelopeNodes
        model: clip.envelopePoints.length
        delegate: MouseArea {
            id: node
            readonly property var point: clip.liveEnvelope[index] || { x: 0, y: 1 }
            width: 14
            height: 14
            x: (clip.mapLengthSec > 0 ? point.x / clip.mapLengthSec * clip.width : 0) - width / 2
            y: clip.clipHeaderHeight + clip.waveHeight * (1 - point.y / 2) - height / 2
            z: 5
            hoverEnabled: true
            property real startX: 0
            property real startY: 0
            property real startT: 0
            property real startG: 0
            property bool moving: false
            onPressed: (mouse) => {
                const m = mouse.modifiers
                moving = false
                if ((m & Qt.AltModifier) || ((m & Qt.ControlModifier) && (m & Qt.ShiftModifier))) {
                    UndoManager.removeEnvelopeNode(clip.trackIndex, clip.index, index)
                    return
                }
                const p = mapToItem(clip, mouse.x, mouse.y)
                startX = p.x
                startY = p.y
                startT = clip.envelopePoints[index].x
                startG = clip.envelopePoints[index].y
                moving = true
            }
            onPositionChanged: (mouse) => {
                if (!moving || !pressed)
                    return
                const p = mapToItem(clip, mouse.x, mouse.y)
                const L = clip.mapLengthSec
                clip.dragNodeSec = clip.math.clamp(startT + (p.x - startX) * L / Math.max(1, clip.width), 0, L)
                clip.dragNodeGain = clip.math.clamp(startG - (p.y - startY) / Math.max(0.5, clip.waveHeight / 2), 0, 2)
                clip.dragNodeIndex = index
            }
            onReleased: {
                if (!moving)
                    return
                moving = false
                const wasDragged = clip.dragNodeIndex === index
                const t = clip.dragNodeSec
                const g = clip.dragNodeGain
                clip.dragNodeIndex = -1
                if (wasDragged && (Math.abs(t - startT) > 1e-4 || Math.abs(g - startG) > 1e-4))
                    UndoManager.setEnvelopeNode(clip.trackIndex, clip.index, index, t, g)
            }
            Rectangle {
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 5
                color: node.containsMouse || node.pressed ? "white" : Qt.rgba(0.2, 0.6, 1.0, 0.9)
                border.color: "black"
                border.width: 1
            }
        }
    }

    // Trim handles: the edges follow the pointer; the model is trimmed on release.
    Repeater {
        model: 2
        delegate: MouseArea {
            readonly property bool isLeft: index === 0
            x: isLeft ? 0 : clip.width - width
            y: clip.clipHeaderHeight
            width: 10
            height: clip.waveHeight
            z: 4
            cursorShape: Qt.SizeHorCursor
            property real pressListX: 0
            property real widthAtPress: 0
            onPressed: (mouse) => {
                pressListX = mapToItem(clip.parent, mouse.x, 0).x
                widthAtPress = clip.width
            }
            onPositionChanged: (mouse) => {
                if (!pressed)
                    return
                const dx = mapToItem(clip.parent, mouse.x, 0).x - pressListX
                if (isLeft)
                    clip._trimLeftOffset = clip.math.trimLeft(dx, clip.clipStartSec, clip.area.secPerPixel, widthAtPress)
                else
                    clip._trimRightOffset = clip.math.trimRight(dx, widthAtPress)
            }
            onReleased: {
                const offset = isLeft ? clip._trimLeftOffset : clip._trimRightOffset
                const delta = offset * clip.area.secPerPixel
                clip._trimLeftOffset = 0
                clip._trimRightOffset = 0
                if (Math.abs(delta) > 0.001)
                    UndoManager.trimClip(clip.trackIndex, clip.index, isLeft ? delta : 0, isLeft ? 0 : delta)
            }
        }
    }

    ClipGainBadge {
        id: infoBar
        clipItem: clip
        z: 6
        y: clip.clipHeaderHeight + 3
        x: Math.min(clip.visibleLeft + 3, Math.max(3, clip.width - width - 3))
        visible: clip.width > 60 && !clip.isRecordingClip
    }

    Rectangle {
        anchors.fill: parent
        visible: clip._liveMuted
        color: Qt.rgba(0, 0, 0, 0.4)
        radius: 3
        z: 3
        Text {
            anchors.centerIn: parent
            visible: clip.width > 80
            text: "MUTED"
            font.bold: true
            font.pixelSize: 11
            color: "white"
        }
    }
}
