pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvIcons
import MorvServices

// The library's first page: the recovery banner, the podcast cards and the
// way into the editor when there are none.
Item {
    id: page
    property var lib

    Flickable {
        anchors.fill: parent
        anchors.margins: 20
        contentHeight: column.implicitHeight
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 20

            Rectangle {
                objectName: "recoveryBanner"
                Layout.fillWidth: true
                Layout.preferredHeight: bannerRow.implicitHeight + 24
                visible: ProjectIO.hasRecoveryProject
                color: "#d35400"
                radius: 8
                RowLayout {
                    id: bannerRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    Label {
                        Layout.fillWidth: true
                        text: "⚠️ " + qsTr("Se detectó una sesión de grabación no guardada pendiente de recuperar.")
                        color: "white"
                        font.bold: true
                        wrapMode: Text.Wrap
                    }
                    LibraryButton {
                        objectName: "recoverButton"
                        text: qsTr("Recuperar audio")
                        onClicked: page.lib.dialogs?.confirmRestore.open()
                    }
                    LibraryButton {
                        objectName: "discardBackupButton"
                        flat: true
                        text: qsTr("Descartar copia")
                        onClicked: page.lib.dialogs?.confirmDiscard.open()
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Mis Podcasts")
                    font.pixelSize: 28
                    font.bold: true
                    color: "#ecf0f1"
                }
                LibraryButton {
                    objectName: "newPodcastButton"
                    text: "+ " + qsTr("Nuevo podcast")
                    onClicked: page.lib.dialogs?.newPodcast.open()
                }
            }

            Flow {
                objectName: "podcastCards"
                Layout.fillWidth: true
                spacing: 16
                Repeater {
                    model: page.lib.podcasts
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        objectName: "podcastCard_" + modelData.folder
                        width: 200
                        height: 240
                        radius: 8
                        color: cardHover.hovered ? "#34383d" : "#2a2d31"
                        border.color: cardHover.hovered ? "#3498db" : "#3c4146"
                        HoverHandler { id: cardHover }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: page.lib.showPodcast(card.modelData)
                        }
                        Rectangle {
                            id: coverArea
                            x: 1; y: 1
                            width: parent.width - 2
                            height: 140
                            radius: 8
                            color: "#1f2226"
                            clip: true
                            Image {
                                anchors.fill: parent
                                visible: card.modelData.hasCover && status === Image.Ready
                                source: card.modelData.hasCover
                                        ? FileHelper.pathToUrl(card.modelData.coverPath) + "?r=" + page.lib.podcastListRevision
                                        : ""
                                sourceSize.width: 200
                                sourceSize.height: 200
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                cache: false
                            }
                            Label {
                                anchors.centerIn: parent
                                visible: !card.modelData.hasCover
                                // The icon font's microphone: no emoji font is
                                // needed on the machine.
                                text: Icons.microphone
                                font.family: Icons.fontFamily
                                font.pixelSize: 56
                                color: "#95a5a6"
                            }
                        }
                        ColumnLayout {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: coverArea.bottom
                            anchors.margins: 12
                            spacing: 4
                            Label {
                                Layout.fillWidth: true
                                text: card.modelData.name
                                font.pixelSize: 14
                                font.bold: true
                                color: "#ecf0f1"
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                text: card.modelData.author !== "" ? card.modelData.author : qsTr("Sin autor")
                                font.pixelSize: 11
                                color: "#95a5a6"
                                elide: Text.ElideRight
                            }
                        }
                        Button {
                            id: deletePodcastButton
                            objectName: "deletePodcastButton"
                            visible: cardHover.hovered
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 6
                            width: 28
                            height: 28
                            contentItem: Text {
                                text: "✕"
                                color: "white"
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle { radius: 14; color: deletePodcastButton.down ? "#a93226" : "#c0392b" }
                            onClicked: page.lib.dialogs?.askDeletePodcast(card.modelData)
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "emptyLibrary"
                Layout.alignment: Qt.AlignHCenter
                visible: page.lib.podcasts.length === 0
                spacing: 16
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("No hay podcasts todavía.\nCrea uno con el botón de arriba, o salta al editor.")
                    color: "#95a5a6"
                    font.pixelSize: 14
                }
                LibraryButton {
                    objectName: "skipLibraryButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Ir al editor (no mostrar esta pantalla de nuevo)")
                    onClicked: page.lib.skipLibrary()
                }
            }
        }
    }
}
