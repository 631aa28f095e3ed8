pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The side panel beside the timeline: one tab each for the chapter editor,
// the export panel and the publish window; only the active one shows.
Rectangle {
    id: panel
    property var appRoot

    readonly property alias chapterEditor: chapterEditor
    readonly property alias exportView: exportView
    readonly property alias publishView: publishView

    color: "#22252a"

    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: panel.appRoot.divider
        z: 2
    }

    component TabButton_: Button {
        id: tab
        property string tabName
        readonly property bool active: panel.appRoot.activeRightPanel === tabName
        flat: !active
        highlighted: active
        font.pixelSize: 12
        onClicked: panel.appRoot.activeRightPanel = tabName
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 1
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            color: "#2a2d32"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                spacing: 4
                TabButton_ {
                    objectName: "chaptersTabButton"
                    tabName: "chapters"
                    visible: panel.appRoot.chaptersTabOpen
                    text: qsTr("Capítulos")
                }
                TabButton_ {
                    objectName: "exportTabButton"
                    tabName: "export"
                    visible: panel.appRoot.exportTabOpen
                    text: qsTr("Exportar")
                }
                TabButton_ {
                    objectName: "publishTabButton"
                    tabName: "publish"
                    visible: panel.appRoot.publishTabOpen
                    text: publishView.editMode ? qsTr("Editar Episodio") : qsTr("Publicar en MorvPod")
                }
                Item { Layout.fillWidth: true }
                ToolButton {
                    objectName: "closeTabButton"
                    text: "✕"
                    flat: true
                    onClicked: panel.appRoot.closeRightTab(panel.appRoot.activeRightPanel)
                    ToolTip.visible: hovered
                    ToolTip.delay: 300
                    ToolTip.text: qsTr("Cerrar pestaña actual")
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: ["chapters", "export", "publish"].indexOf(panel.appRoot.activeRightPanel)
            ChapterEditor {
                id: chapterEditor
                appRoot: panel.appRoot
            }
            ExportDialog {
                id: exportView
                appRoot: panel.appRoot
                panelBg: panel.appRoot.panelBg
                panelBg2: panel.appRoot.panelBg2
                textPri: panel.appRoot.textPri
                textSec: panel.appRoot.textSec
                divider: panel.appRoot.divider
                accent: panel.appRoot.accent
                defaultSampleRate: panel.appRoot.prefSampleRate
                defaultBitDepth: panel.appRoot.prefBitDepth
                lastExportPath: panel.appRoot.lastExportPath
                onLastExportPathChanged: if (panel.appRoot.lastExportPath !== lastExportPath)
                                             panel.appRoot.lastExportPath = lastExportPath
                activeLocalPodcast: panel.appRoot.libraryView ? panel.appRoot.libraryView.currentPodcast : null
            }
            PublishWindow {
                id: publishView
                appRoot: panel.appRoot
                prefSampleRate: panel.appRoot.prefSampleRate
                activeLocalPodcast: panel.appRoot.libraryView ? panel.appRoot.libraryView.currentPodcast : null
            }
        }
    }
}
