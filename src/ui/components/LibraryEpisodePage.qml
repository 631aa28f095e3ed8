pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvIcons
import MorvServices

// One podcast: its cover, name and author, whether new episodes inherit the
// last export's setup, and its episodes.
Item {
    id: page
    property var lib
    readonly property var podcast: lib.currentPodcast

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        LibraryButton {
            objectName: "backButton"
            flat: true
            text: "← " + qsTr("Volver")
            onClicked: page.lib.showPodcastList()
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 20
            Rectangle {
                objectName: "coverSquare"
                Layout.preferredWidth: 140
                Layout.preferredHeight: 140
                radius: 8
                color: "#2a2d31"
                border.width: coverHover.hovered ? 1 : 0
                border.color: "#e74c3c"
                clip: true
                Image {
                    id: cover
                    anchors.fill: parent
                    visible: page.podcast && page.podcast.hasCover
                    source: page.podcast && page.podcast.hasCover
                            ? FileHelper.pathToUrl(page.podcast.coverPath) + "?r=" + page.lib.coverRevision
                            : ""
                    sourceSize.width: 300
                    sourceSize.height: 300
                    fillMode: Image.PreserveAspectCrop
                    cache: false
                }
                // Without a cover the square itself says what a click does,
                // and lights up under the pointer; the "change" veil is only
                // drawn over a cover, never over this text.
                ColumnLayout {
                    objectName: "coverPlaceholder"
                    anchors.centerIn: parent
                    visible: !cover.visible
                    Label { Layout.alignment: Qt.AlignHCenter; text: Icons.microphone; font.family: Icons.fontFamily; font.pixelSize: 48; color: coverHover.hovered ? "#ecf0f1" : "#95a5a6" }
                    Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("Añadir portada"); color: coverHover.hovered ? "#ecf0f1" : "#95a5a6" }
                }
                Rectangle {
                    objectName: "coverChangeVeil"
                    anchors.fill: parent
                    visible: coverHover.hovered && cover.visible
                    color: "#b0000000"
                    Label {
                        anchors.centerIn: parent
                        text: qsTr("Cambiar portada")
                        color: "white"
                    }
                }
                HoverHandler { id: coverHover }
                MouseArea { anchors.fill: parent; onClicked: page.lib.chooseCover() }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: page.podcast ? page.podcast.name : ""
                    font.pixelSize: 24
                    font.bold: true
                    color: "#ecf0f1"
                    wrapMode: Text.Wrap
                }
                Label {
                    text: page.podcast ? page.podcast.author : ""
                    visible: text !== ""
                    font.pixelSize: 13
                    color: "#95a5a6"
                }
                RowLayout {
                    spacing: 12
                    LibraryButton {
                        objectName: "newEpisodeButton"
                        text: qsTr("Nuevo episodio")
                        onClicked: page.lib.dialogs?.newEpisode.open()
                    }
                    CheckBox {
                        id: remember
                        objectName: "rememberPrefsCheck"
                        text: qsTr("Recordar preferencias del último episodio")
                        checked: page.podcast ? page.podcast.rememberPrefs === true : false
                        palette.windowText: "#ecf0f1"
                        onToggled: {
                            page.podcast.rememberPrefs = checked
                            page.lib.savePodcastMeta(page.podcast)
                        }
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: qsTr("Al crear un episodio nuevo, heredar las pistas, dispositivos,\nnúmero de episodio y temporada del último episodio exportado.")
                    }
                }
                Label {
                    objectName: "coverError"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: page.lib.coverErrorText
                    wrapMode: Text.Wrap
                    color: "#e74c3c"
                    font.pixelSize: 12
                }
            }
        }

        Label {
            text: qsTr("Episodios")
            font.pixelSize: 16
            font.bold: true
            color: "#ecf0f1"
        }

        ListView {
            objectName: "episodeList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: page.lib.episodes
            delegate: Rectangle {
                id: row
                required property var modelData
                objectName: "episodeRow_" + modelData.folder
                width: ListView.view.width
                height: 52
                radius: 6
                color: rowHover.hovered ? "#34383d" : "#2a2d31"
                HoverHandler { id: rowHover }
                MouseArea { anchors.fill: parent; onClicked: page.lib.openEpisode(row.modelData.path) }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 8
                    spacing: 10
                    Text {
                        text: Icons.microphone
                        font.family: Icons.fontFamily
                        font.pixelSize: 24
                        font.weight: Font.Thin
                        color: "#95a5a6"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.modelData.name
                        font.pixelSize: 13
                        font.bold: true
                        color: "#ecf0f1"
                        elide: Text.ElideRight
                    }
                    LibraryButton {
                        objectName: "openEpisodeButton"
                        text: qsTr("Abrir")
                        onClicked: page.lib.openEpisode(row.modelData.path)
                    }
                    LibraryIconButton {
                        objectName: "renameEpisodeButton"
                        glyph: Icons.pencil
                        tip: qsTr("Renombrar episodio")
                        onClicked: page.lib.dialogs?.askRenameEpisode(row.modelData)
                    }
                    LibraryIconButton {
                        objectName: "deleteEpisodeButton"
                        glyph: Icons.trash
                        tip: qsTr("Eliminar episodio")
                        onClicked: page.lib.dialogs?.askDeleteEpisode(row.modelData)
                    }
                }
            }
            Label {
                objectName: "noEpisodes"
                anchors.centerIn: parent
                visible: page.lib.episodes.length === 0
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("No hay episodios en este podcast.\nCrea uno con el botón «Nuevo episodio».")
                color: "#95a5a6"
            }
        }
    }
}
