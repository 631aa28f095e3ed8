import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvServices

// The library's dialogs. A confirmation the library refuses keeps its dialog
// open with the reason shown, so nothing typed is lost. The questions whose
// answer starts work (deleting a folder of audio, restoring or discarding the
// backup, rewriting a saved episode under its new name) close as they are
// answered and take no second answer; the work runs once they are off the
// screen.
Item {
    id: dialogs
    property var lib
    property var pendingPodcast: null
    property var pendingEpisode: null

    readonly property alias newPodcast: newPodcastDlg
    readonly property alias newEpisode: newEpisodeDlg
    readonly property alias deletePodcast: deletePodcastDlg
    readonly property alias deleteEpisode: deleteEpisodeDlg
    readonly property alias renameEpisode: renameDlg
    readonly property alias confirmRestore: restoreDlg
    readonly property alias confirmDiscard: discardDlg

    function askDeletePodcast(podcast) { pendingPodcast = podcast; deletePodcastDlg.open() }
    function askDeleteEpisode(episode) { pendingEpisode = episode; deleteEpisodeDlg.open() }
    function askRenameEpisode(episode) {
        pendingEpisode = episode
        renameField.text = episode ? episode.name : ""
        renameDlg.open()
    }

    LibraryDialog {
        id: newPodcastDlg
        objectName: "newPodcastDialog"
        title: qsTr("Nuevo podcast")
        width: 350
        function confirm() {
            if (podcastName.text.trim() === "")
                return
            const err = dialogs.lib.createPodcast(podcastName.text.trim(), podcastAuthor.text.trim())
            if (err !== "") {
                message = err
                return
            }
            podcastName.text = ""
            podcastAuthor.text = ""
            close()
        }
        onOpened: podcastName.field.forceActiveFocus()
        LibraryField {
            id: podcastName
            objectName: "podcastNameField"
            label: qsTr("Nombre del podcast")
            placeholderText: qsTr("Mi podcast")
            onAccepted: newPodcastDlg.confirm()
        }
        LibraryField {
            id: podcastAuthor
            objectName: "podcastAuthorField"
            label: qsTr("Autor / Podcaster")
            placeholderText: qsTr("Tu nombre")
            onAccepted: newPodcastDlg.confirm()
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            LibraryButton { text: qsTr("Cancelar"); onClicked: newPodcastDlg.close() }
            LibraryButton { objectName: "confirmButton"; text: qsTr("Crear"); onClicked: newPodcastDlg.confirm() }
        }
    }

    LibraryDialog {
        id: newEpisodeDlg
        objectName: "newEpisodeDialog"
        title: qsTr("Nuevo episodio")
        width: 350
        function confirm() {
            if (episodeName.text.trim() === "")
                return
            const err = dialogs.lib.createEpisode(episodeName.text.trim())
            if (err !== "") {
                message = err
                return
            }
            episodeName.text = ""
            close()
        }
        onOpened: episodeName.field.forceActiveFocus()
        LibraryField {
            id: episodeName
            objectName: "episodeNameField"
            label: qsTr("Nombre del episodio")
            placeholderText: qsTr("Episodio 1")
            onAccepted: newEpisodeDlg.confirm()
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            LibraryButton { text: qsTr("Cancelar"); onClicked: newEpisodeDlg.close() }
            LibraryButton { objectName: "confirmButton"; text: qsTr("Crear"); onClicked: newEpisodeDlg.confirm() }
        }
    }

    LibraryDialog {
        id: deletePodcastDlg
        objectName: "deletePodcastDialog"
        title: qsTr("Eliminar podcast")
        width: 380
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#ecf0f1"
            text: qsTr("¿Estás seguro de que quieres eliminar el podcast «%1»?\n\nSe eliminarán todos los episodios y archivos de audio. Esta acción no se puede deshacer.")
                  .arg(dialogs.pendingPodcast ? dialogs.pendingPodcast.name : "")
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            LibraryButton {
                objectName: "cancelButton"
                text: qsTr("No, cancelar")
                onClicked: deletePodcastDlg.answer(null)
            }
            LibraryButton {
                objectName: "confirmButton"
                danger: true
                text: qsTr("Sí, eliminar")
                onClicked: {
                    const podcast = dialogs.pendingPodcast
                    deletePodcastDlg.answer(() => dialogs.lib.deletePodcast(podcast))
                }
            }
        }
    }

    LibraryDialog {
        id: deleteEpisodeDlg
        objectName: "deleteEpisodeDialog"
        title: qsTr("Eliminar episodio")
        width: 380
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#ecf0f1"
            text: qsTr("¿Estás seguro de que quieres eliminar el episodio «%1»?\n\nSe eliminarán los archivos de audio. Esta acción no se puede deshacer.")
                  .arg(dialogs.pendingEpisode ? dialogs.pendingEpisode.name : "")
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            LibraryButton {
                objectName: "cancelButton"
                text: qsTr("No, cancelar")
                onClicked: deleteEpisodeDlg.answer(null)
            }
            LibraryButton {
                objectName: "confirmButton"
                danger: true
                text: qsTr("Sí, eliminar")
                onClicked: {
                    const episode = dialogs.pendingEpisode
                    deleteEpisodeDlg.answer(() => dialogs.lib.deleteEpisode(episode))
                }
            }
        }
    }

    LibraryDialog {
        id: renameDlg
        objectName: "renameEpisodeDialog"
        title: qsTr("Renombrar episodio")
        width: 380
        // A saved episode is rewritten under its new title, which takes a
        // while for a long one: the dialog is gone first. A name the library
        // refuses brings it back with the reason and what was typed.
        function confirm() {
            const name = renameField.text.trim()
            const episode = dialogs.pendingEpisode
            if (name === "" || !episode)
                return
            answer(() => {
                const err = dialogs.lib.renameEpisode(episode, name)
                if (err === "")
                    return
                renameDlg.open()
                renameDlg.message = err
            })
        }
        onOpened: renameField.field.forceActiveFocus()
        LibraryField {
            id: renameField
            objectName: "renameField"
            label: qsTr("Nuevo nombre")
            onAccepted: renameDlg.confirm()
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            LibraryButton { objectName: "cancelButton"; text: qsTr("Cancelar"); onClicked: renameDlg.answer(null) }
            LibraryButton { objectName: "confirmButton"; text: qsTr("Renombrar"); onClicked: renameDlg.confirm() }
        }
    }

    LibraryDialog {
        id: restoreDlg
        objectName: "confirmRestoreDialog"
        title: qsTr("Recuperar sesión no guardada")
        width: 380
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#ecf0f1"
            text: qsTr("¿Estás seguro de que deseas recuperar la sesión de grabación no guardada?")
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            LibraryButton { objectName: "cancelButton"; text: qsTr("Cancelar"); onClicked: restoreDlg.answer(null) }
            LibraryButton {
                objectName: "confirmButton"
                text: qsTr("Sí, recuperar")
                onClicked: restoreDlg.answer(() => dialogs.lib.recoverSessionRequested())
            }
        }
    }

    LibraryDialog {
        id: discardDlg
        objectName: "confirmDiscardDialog"
        title: qsTr("Descartar copia de seguridad")
        width: 380
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#ecf0f1"
            text: qsTr("¿Estás seguro de que deseas descartar la copia de seguridad no guardada?\n\nEsta acción no se puede deshacer.")
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            LibraryButton { objectName: "cancelButton"; text: qsTr("Cancelar"); onClicked: discardDlg.answer(null) }
            LibraryButton {
                objectName: "confirmButton"
                danger: true
                text: qsTr("Sí, descartar")
                onClicked: discardDlg.answer(() => ProjectIO.discardRecovery())
            }
        }
    }
}
