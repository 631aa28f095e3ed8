pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvIcons 1.0
import "WindowPlacement.js" as Placement

// Version and the optional parts this build was made with.
ApplicationWindow {
    id: win
    property bool _placed: false
    readonly property color textPri: Theme.textPri
    readonly property color textSec: Theme.textSec
    readonly property color dividerColor: Theme.divider

    readonly property var buildOptions: [
        { name: "CoreAudio (audio)", present: FeatureJack },
        { name: "libsamplerate (resample)", present: FeatureSamplerate },
        { name: qsTr("TagLib (capítulos MP3)"), present: FeatureTagLib },
        { name: qsTr("Whisper (transcripción)"), present: FeatureWhisper },
        { name: qsTr("MorvPod (biblioteca online)"), present: FeatureMorvPod },
        { name: "DeepFilterNet (noise reduction)", present: FeatureDeepFilterNet }
    ]

    function open() {
        Placement.placeOnce(win, false)
        show()
        raise()
        requestActivate()
    }

    width: 420
    height: 520
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 520
    maximumHeight: 520
    visible: false
    modality: Qt.WindowModal
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    title: qsTr("Acerca de Morv Editor")
    color: "#2a2d31"
    palette.window: "#2a2d31"
    palette.windowText: "#ecf0f1"
    palette.text: "#ecf0f1"
    palette.base: "#1a1d21"
    palette.button: "#34383d"
    palette.buttonText: "#ecf0f1"
    palette.toolTipBase: "#1a1d21"
    palette.toolTipText: "#ecf0f1"
    palette.disabled.windowText: "#6c7479"
    palette.disabled.text: "#6c7479"
    palette.disabled.buttonText: "#6c7479"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 80
            Layout.preferredHeight: 80
            sourceSize.width: 80
            sourceSize.height: 80
            source: "qrc:/resources/rezivarivo.svg"
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Morv Editor"
            font.pixelSize: 22
            font.bold: true
            color: win.textPri
        }
        Label {
            objectName: "versionLabel"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Versión %1").arg(AppVersion)
            font.pixelSize: 14
            color: win.textSec
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Editor de podcast multipista")
            font.pixelSize: 12
            color: win.textSec
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            height: 1
            color: win.dividerColor
        }
        Label {
            text: qsTr("Opciones de compilación")
            font.pixelSize: 13
            font.bold: true
            color: win.textPri
        }
        Repeater {
            id: optionRows
            objectName: "buildOptions"
            model: win.buildOptions
            delegate: RowLayout {
                required property var modelData
                readonly property bool present: modelData.present === true
                spacing: 8
                Rectangle {
                    objectName: "dot"
                    width: 8
                    height: 8
                    radius: 4
                    color: parent.present ? "#2ecc71" : "#e74c3c"
                }
                Label {
                    text: parent.modelData.name
                    color: parent.present ? win.textPri : win.textSec
                }
            }
        }
        Item { Layout.fillHeight: true }
        Button {
            objectName: "windowCloseButton"
            Layout.alignment: Qt.AlignRight
            text: qsTr("Cerrar")
            onClicked: win.hide()
        }
    }
}
