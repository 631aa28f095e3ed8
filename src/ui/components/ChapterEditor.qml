pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvIcons 1.0
import MorvServices

// The "chapters" tab of the side panel: every chapter with its start, title,
// link and artwork, and the buttons that add, jump to, delete and export.
// Titles, additions and deletions go through the edit history; link and
// artwork are set on the model directly.
Rectangle {
    id: editor
    property EditorState appRoot: null
    // The row the artwork chooser acts on.
    property int artworkRow: -1

    readonly property alias list: chapterList
    readonly property alias addButton: addButton
    readonly property alias deleteAllButton: deleteAllButton
    readonly property alias exportButton: exportButton
    readonly property alias exportDialog: exportDlg

    color: "#22252a"

    function open() { if (appRoot) appRoot.openRightTab("chapters") }
    function close() { if (appRoot) appRoot.closeRightTab("chapters") }

    function chooseArtwork(row) {
        artworkRow = row
        const path = FileHelper.getOpenFileName(qsTr("Imagen del capítulo"),
                                                FileHelper.homeDir() + "/Pictures",
                                                qsTr("Imágenes (*.jpg *.jpeg *.png *.webp)"))
        if (path !== "" && row >= 0 && row < ChapterModel.count)
            ChapterModel.setChapterArtwork(row, path)
        artworkRow = -1
    }

    ChapterStyle { id: chapterStyle }
    ChapterJsonDialog {
        id: exportDlg
        objectName: "chapterEditorJsonDlg"
        forExport: false
    }

    component FlatGlyphButton: AbstractButton {
        id: gb
        property string glyph
        property color glyphColor: "#ecf0f1"
        property string tip
        implicitWidth: 32
        implicitHeight: 32
        hoverEnabled: true
        background: Rectangle {
            radius: 4
            color: gb.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        }
        contentItem: Text {
            text: gb.glyph
            font.family: Icons.fontFamily
            font.pixelSize: 20
            color: gb.glyphColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        ToolTip {
            visible: gb.hovered && gb.tip !== ""
            delay: 400
            text: gb.tip
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            color: "#2a2d32"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 10
                Label {
                    text: qsTr("Capítulos")
                    color: "#ecf0f1"
                    font.pixelSize: 16
                    font.bold: true
                }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "chapterCountLabel"
                    text: ChapterModel.count + qsTr(" capítulos")
                    color: "#95a5a6"
                    font.pixelSize: 11
                }
                Button {
                    id: addButton
                    text: qsTr("+ Añadir en cursor")
                    font.pixelSize: 12
                    onClicked: UndoManager.addChapterAtSec(AudioEngine.currentTime)
                }
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: "#3c4146" }

        ListView {
            id: chapterList
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 1
            model: ChapterModel
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: row
                required property int index
                required property real startSec
                required property var title
                required property var link
                required property var artwork
                readonly property color rowColor: chapterStyle.colorFor(index)
                readonly property string artworkText: artwork ? String(artwork) : ""
                readonly property alias titleField: titleField
                readonly property alias linkField: linkField
                readonly property alias artworkArea: artworkArea
                readonly property alias playButton: playButton
                readonly property alias deleteButton: deleteButton

                width: ListView.view.width
                height: rowLayout.implicitHeight + 16
                color: ListView.isCurrentItem ? "#35393e" : (index % 2 === 0 ? "#26292e" : "#2a2d32")

                // The fields follow the model, also when an undo changes it.
                function _sync() {
                    titleField.text = title ? String(title) : ""
                    linkField.text = link ? String(link) : ""
                    // A long title shows its beginning, not where a cursor would end.
                    if (!titleField.activeFocus)
                        titleField.cursorPosition = 0
                    if (!linkField.activeFocus)
                        linkField.cursorPosition = 0
                }
                onTitleChanged: _sync()
                onLinkChanged: _sync()
                Component.onCompleted: _sync()

                // The line that joins the rows' dots: from the middle on the
                // first row, to the middle on the last, across the 1 px gaps.
                Rectangle {
                    readonly property bool first: row.index === 0
                    readonly property bool last: row.index === ChapterModel.count - 1
                    x: 8 + 11
                    width: 2
                    color: "#4f555e"
                    y: first ? row.height / 2 : 0
                    height: (last ? row.height / 2 : row.height + 1) - y
                    visible: !(first && last)
                }
                RowLayout {
                    id: rowLayout
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 10

                    Item {
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 12
                        Rectangle {
                            anchors.centerIn: parent
                            width: 12
                            height: 12
                            radius: 6
                            color: row.rowColor
                            border.width: 1
                            border.color: "#22252a"
                        }
                    }

                    Rectangle {
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 48
                        radius: 4
                        color: "#1f2226"
                        border.color: "#3c4146"
                        Image {
                            anchors.fill: parent
                            anchors.margins: 2
                            visible: row.artworkText !== ""
                            source: row.artworkText !== "" ? "file://" + row.artworkText : ""
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            clip: true
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: row.artworkText === ""
                            // The icon font's picture glyph: no emoji font is
                            // needed on the machine.
                            text: "image"
                            font.family: Icons.fontFamily
                            font.pixelSize: 20
                            color: "#555"
                        }
                        MouseArea {
                            id: artworkArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: editor.chooseArtwork(row.index)
                        }
                        ToolTip {
                            visible: artworkArea.containsMouse
                            delay: 400
                            text: qsTr("Cambiar imagen del capítulo")
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                Layout.preferredWidth: 50
                                text: chapterStyle.timeText(row.startSec)
                                font.family: Theme.monoFont
                                font.pixelSize: 12
                                font.bold: true
                                color: row.rowColor
                            }
                            TextField {
                                id: titleField
                                Layout.fillWidth: true
                                font.pixelSize: 13
                                color: "#ecf0f1"
                                selectByMouse: true
                                leftPadding: 4
                                rightPadding: 4
                                topPadding: 2
                                bottomPadding: 2
                                background: Rectangle {
                                    radius: 3
                                    color: titleField.activeFocus ? "#1f2226" : "transparent"
                                    border.width: titleField.activeFocus ? 1 : 0
                                    border.color: "#e67e22"
                                }
                                onEditingFinished: UndoManager.renameChapter(row.index, text)
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                text: qsTr("Link:")
                                font.pixelSize: 10
                                color: "#666"
                            }
                            TextField {
                                id: linkField
                                Layout.fillWidth: true
                                font.pixelSize: 10
                                color: "#95a5a6"
                                placeholderText: qsTr("https://ejemplo.com (opcional)")
                                placeholderTextColor: "#556270"
                                selectByMouse: true
                                leftPadding: 4
                                rightPadding: 4
                                topPadding: 2
                                bottomPadding: 2
                                background: Rectangle {
                                    radius: 3
                                    color: "transparent"
                                    border.width: linkField.activeFocus ? 1 : 0
                                    border.color: "#3498db"
                                }
                                onEditingFinished: ChapterModel.setChapterLink(row.index, text)
                            }
                        }
                    }

                    FlatGlyphButton {
                        id: playButton
                        glyph: Icons.play
                        tip: qsTr("Ir al capítulo")
                        onClicked: AudioEngine.seekTime(row.startSec)
                    }
                    FlatGlyphButton {
                        id: deleteButton
                        glyph: "delete"
                        glyphColor: "#e74c3c"
                        tip: qsTr("Eliminar")
                        onClicked: UndoManager.removeChapter(row.index)
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: "#3c4146" }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 46
            color: "#2a2d32"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                Button {
                    id: deleteAllButton
                    text: qsTr("Eliminar todos")
                    enabled: ChapterModel.count > 0
                    onClicked: UndoManager.clearChapters()
                }
                Item { Layout.fillWidth: true }
                Button {
                    id: exportButton
                    text: qsTr("Exportar JSON")
                    enabled: ChapterModel.count > 0
                    onClicked: exportDlg.open()
                }
            }
        }
    }
}
