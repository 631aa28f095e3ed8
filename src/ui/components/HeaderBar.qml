pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvIcons 1.0
import MorvServices

// The tool bar above the timeline: project, edit, history and zoom buttons,
// then the project label and the output device.
Rectangle {
    id: bar
    property EditorState appRoot

    readonly property alias outputDeviceCombo: outputCombo
    readonly property alias projectLabel: projectLabel

    // Texts that depend on the selection, kept here so the tests read them.
    readonly property string cleanTip: appRoot.selectedTracks.length > 1 ? qsTr("Limpiar pistas seleccionadas")
                                                                         : qsTr("Limpiar Pista")
    readonly property string gapTip: appRoot.selectedTracks.length > 1
                                     ? qsTr("Eliminar espacios en pistas seleccionadas")
                                     : appRoot.selectedTracks.length === 1
                                       ? qsTr("Eliminar espacios en pista %1").arg(appRoot.selectedTracks[0] + 1)
                                       : qsTr("Eliminar espacios en todas las pistas")
    readonly property string undoTip: UndoManager.canUndo
                                      ? qsTr("Deshacer: %1 (%2+Z)").arg(UndoManager.undoText).arg(Theme.cmdModifier)
                                      : qsTr("Nada que deshacer")
    readonly property string redoTip: UndoManager.canRedo
                                      ? qsTr("Rehacer: %1 (%2+Shift+Z)").arg(UndoManager.redoText).arg(Theme.cmdModifier)
                                      : qsTr("Nada que rehacer")

    implicitHeight: 40
    color: Theme.panelBg

    component IconButton: ToolButton {
        id: btn
        property string glyph
        property string tip
        property bool highlighted_: false
        implicitWidth: 32
        implicitHeight: 32
        flat: true
        hoverEnabled: true
        contentItem: Text {
            text: btn.glyph
            font.family: Icons.fontFamily
            font.pixelSize: 24
            font.weight: Font.Thin
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            opacity: btn.enabled ? 0.85 : 1.0
            color: !btn.enabled ? Qt.rgba(1, 1, 1, 0.25) : btn.highlighted_ ? Theme.accent : Theme.textPri
        }
        background: Rectangle {
            radius: 4
            color: btn.highlighted_ ? Qt.rgba(0.906, 0.298, 0.235, 0.18)
                                    : btn.hovered && btn.enabled ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
            border.width: btn.highlighted_ ? 1 : 0
            border.color: Theme.accent
        }
        ToolTip.visible: hovered && tip !== ""
        ToolTip.delay: 300
        ToolTip.text: tip
    }
    component Divider: Rectangle {
        implicitWidth: 1
        implicitHeight: 24
        color: Theme.divider
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 6

        IconButton {
            objectName: "newTrackButton"
            glyph: Icons.newTrack
            tip: qsTr("Insertar Pista (%1+Enter)").arg(Theme.cmdModifier)
            onClicked: bar.appRoot.addTrackAtStart()
        }
        IconButton {
            objectName: "newProjectButton"
            glyph: Icons.newProject
            tip: qsTr("Nuevo Proyecto (%1+N)").arg(Theme.cmdModifier)
            onClicked: bar.appRoot.handleNewProject()
        }
        IconButton {
            objectName: "openButton"
            glyph: Icons.openFile
            tip: qsTr("Abrir Proyecto (%1+O)").arg(Theme.cmdModifier)
            onClicked: bar.appRoot.handleOpenProject()
        }
        IconButton {
            objectName: "saveButton"
            glyph: Icons.save
            tip: qsTr("Guardar Proyecto (%1+S)").arg(Theme.cmdModifier)
            onClicked: bar.appRoot.handleSaveProject()
        }
        IconButton {
            objectName: "importButton"
            glyph: Icons.importAudio
            tip: qsTr("Importar Audio")
            onClicked: bar.appRoot.openImportAudio()
        }
        IconButton {
            objectName: "exportButton"
            glyph: Icons.exportAudio
            tip: qsTr("Exportar Audio")
            enabled: TrackModel.count > 0
            onClicked: bar.appRoot.openExport()
        }
        IconButton {
            objectName: "publishButton"
            glyph: Icons.publish
            tip: qsTr("Publicar en MorvPod")
            enabled: TrackModel.count > 0
            onClicked: bar.appRoot.openPublish(false)
        }
        Divider {}
        IconButton {
            objectName: "cutButton"
            glyph: Icons.cut
            tip: qsTr("Cortar")
            enabled: bar.appRoot.canCopy
            onClicked: bar.appRoot.cutSelectedClips()
        }
        IconButton {
            objectName: "copyButton"
            glyph: Icons.copy
            tip: qsTr("Copiar (%1+C)").arg(Theme.cmdModifier)
            enabled: bar.appRoot.canCopy
            onClicked: bar.appRoot.copySelectedClips()
        }
        IconButton {
            objectName: "pasteButton"
            glyph: Icons.paste
            tip: qsTr("Pegar (%1+V)").arg(Theme.cmdModifier)
            enabled: bar.appRoot.canPaste
            onClicked: bar.appRoot.pasteClips()
        }
        IconButton {
            objectName: "cleanButton"
            glyph: Icons.cleanTrack
            tip: bar.cleanTip
            enabled: bar.appRoot.selectedTracks.length > 0
            onClicked: bar.appRoot.clearSelectedTracksAudio()
        }
        IconButton {
            objectName: "splitButton"
            glyph: Icons.split
            tip: qsTr("Split (S)")
            onClicked: bar.appRoot.splitAtPlayhead()
        }
        IconButton {
            objectName: "gapButton"
            glyph: Icons.deleteSpace
            tip: bar.gapTip
            enabled: bar.appRoot.selectedTracks.length > 0
            onClicked: UndoManager.removeGaps(bar.appRoot.selectedTracks)
        }
        Divider {}
        IconButton {
            objectName: "undoButton"
            glyph: Icons.undo
            tip: bar.undoTip
            enabled: UndoManager.canUndo
            onClicked: UndoManager.undo()
        }
        IconButton {
            objectName: "redoButton"
            glyph: Icons.redo
            tip: bar.redoTip
            enabled: UndoManager.canRedo
            onClicked: UndoManager.redo()
        }
        Divider {}
        IconButton {
            objectName: "zoomInButton"
            glyph: Icons.zoomIn
            tip: qsTr("Zoom In (%1++)").arg(Theme.cmdModifier)
            onClicked: bar.appRoot.zoomIn()
        }
        IconButton {
            objectName: "zoomOutButton"
            glyph: Icons.zoomOut
            tip: qsTr("Zoom Out (%1+-)").arg(Theme.cmdModifier)
            onClicked: bar.appRoot.zoomOut()
        }
        IconButton {
            objectName: "zoomFitButton"
            glyph: Icons.zoomFit
            tip: qsTr("Ver todo el proyecto (%1+0)").arg(Theme.cmdModifier)
            onClicked: bar.appRoot.zoomToFit()
        }
        Divider {}
        IconButton {
            objectName: "rippleButton"
            glyph: Icons.magnet
            tip: bar.appRoot.rippleEdit ? qsTr("Ripple ON") : qsTr("Ripple OFF")
            highlighted_: bar.appRoot.rippleEdit
            onClicked: bar.appRoot.rippleEdit = !bar.appRoot.rippleEdit
        }

        Item { Layout.fillWidth: true }

        Rectangle {
            id: projectLabel
            objectName: "projectLabel"
            visible: ProjectIO.currentPath !== ""
            readonly property string text: (ProjectIO.isDirty ? "● " : "") + ProjectIO.currentDisplayName
            Layout.preferredHeight: 26
            Layout.preferredWidth: Math.min(300, labelMetrics.advanceWidth + 20)
            color: "transparent"
            radius: 4
            border.color: Theme.btnBorder
            TextMetrics {
                id: labelMetrics
                font: labelText.font
                text: projectLabel.text
            }
            Text {
                id: labelText
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignHCenter
                text: projectLabel.text
                font.pixelSize: 11
                elide: Text.ElideMiddle
                color: ProjectIO.isDirty ? Theme.accent : Theme.textPri
            }
            MouseArea {
                id: labelMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: bar.appRoot.handleSaveProject()
            }
            ToolTip.visible: labelMouse.containsMouse
            ToolTip.delay: 400
            ToolTip.text: ProjectIO.currentPath
        }

        OutputDeviceCombo {
            id: outputCombo
        }
    }
}
