pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvIcons 1.0

// The side panel beside the timeline: one tab each for the chapter editor,
// the export panel and the publish window; only the active one shows. Each
// view is made when its tab first opens and kept from then on, so a session
// that never exports or publishes never holds those forms.
Rectangle {
    id: panel
    property EditorState appRoot
    // The podcast library, whose open podcast the export and publish views start from.
    property Library libraryView: null
    // The tabs in the order the stack below holds their views.
    readonly property var tabOrder: ["chapters", "export", "publish"]

    // Null until the tab has first opened.
    readonly property var chapterEditor: _chapterEditor
    readonly property var exportView: _exportView
    readonly property var publishView: _publishView
    property var _chapterEditor: null
    property var _exportView: null
    property var _publishView: null

    // The view of a tab ("chapters", "export", "publish"), made on first need.
    function _view(tab) {
        const made = tab === "chapters" ? _chapterEditor : tab === "export" ? _exportView : _publishView
        if (made)
            return made
        const maker = tab === "chapters" ? chapterMaker : tab === "export" ? exportMaker : publishMaker
        const host = tab === "chapters" ? chapterHost : tab === "export" ? exportHost : publishHost
        const view = maker.createObject(host)
        if (!view)
            console.warn("[RightSidePanel] a side view could not be made:", maker.errorString())
        else if (tab === "chapters")
            _chapterEditor = view
        else if (tab === "export")
            _exportView = view
        else
            _publishView = view
        return view
    }

    // Open a view's tab, making the view first if need be.
    function openChapters() {
        const view = _view("chapters")
        if (view)
            view.open()
    }
    function openExport() {
        const view = _view("export")
        if (view)
            view.open()
    }
    function openPublish(editMode) {
        const view = _view("publish")
        if (!view)
            return
        view.editMode = !!editMode
        view.open()
    }

    color: "#22252a"

    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: Theme.divider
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
                    text: panel.publishView && panel.publishView.editMode ? qsTr("Editar Episodio")
                                                                          : qsTr("Publicar en MorvPod")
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
            currentIndex: panel.tabOrder.indexOf(panel.appRoot.activeRightPanel)
            // A tab opened another way than through the functions above (the
            // window's flags) makes its view too; closing it keeps the view.
            Item {
                id: chapterHost
                readonly property bool wanted: panel.appRoot.chaptersTabOpen
                onWantedChanged: if (wanted) panel._view("chapters")
            }
            Item {
                id: exportHost
                readonly property bool wanted: panel.appRoot.exportTabOpen
                onWantedChanged: if (wanted) panel._view("export")
            }
            Item {
                id: publishHost
                readonly property bool wanted: panel.appRoot.publishTabOpen
                onWantedChanged: if (wanted) panel._view("publish")
            }
        }
    }

    Component {
        id: chapterMaker
        ChapterEditor {
            anchors.fill: parent
            appRoot: panel.appRoot
        }
    }
    Component {
        id: exportMaker
        ExportDialog {
            anchors.fill: parent
            appRoot: panel.appRoot
            panelBg: Theme.panelBg
            panelBg2: Theme.panelBg2
            textPri: Theme.textPri
            textSec: Theme.textSec
            divider: Theme.divider
            accent: Theme.accent
            defaultSampleRate: panel.appRoot.prefSampleRate
            defaultBitDepth: panel.appRoot.prefBitDepth
            lastExportPath: panel.appRoot.lastExportPath
            onLastExportPathChanged: if (panel.appRoot.lastExportPath !== lastExportPath)
                                         panel.appRoot.lastExportPath = lastExportPath
            activeLocalPodcast: panel.libraryView ? panel.libraryView.currentPodcast : null
        }
    }
    Component {
        id: publishMaker
        PublishWindow {
            anchors.fill: parent
            appRoot: panel.appRoot
            prefSampleRate: panel.appRoot.prefSampleRate
            activeLocalPodcast: panel.libraryView ? panel.libraryView.currentPodcast : null
        }
    }
}
