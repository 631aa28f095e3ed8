pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvIcons 1.0
import "WindowPlacement.js" as Placement

// Lists the keyboard shortcuts; the timeline implements them.
ApplicationWindow {
    id: win
    property bool _placed: false
    readonly property string cmd: Theme.cmdModifier
    readonly property string monoFont: typeof FixedFontFamily !== "undefined" ? FixedFontFamily : "monospace"

    // Keys that name a key rather than spell it are translated; "Ctrl" becomes
    // the platform's command key when shown.
    readonly property var sections: [
        { title: qsTr("Transporte"), rows: [
            [qsTr("Espacio"), qsTr("Reproducir / Pausar")],
            ["Ctrl+R", qsTr("Grabar / Detener grabación")],
            [qsTr("Inicio"), qsTr("Ir al inicio")],
            [qsTr("Fin"), qsTr("Ir al final")],
            [qsTr("Izquierda / Derecha"), qsTr("Mover cursor ±1 s")],
            [qsTr("Shift+Izquierda / Derecha"), qsTr("Mover cursor ±5 s")],
            [qsTr("Alt+Izquierda / Derecha"), qsTr("Mover cursor ±0.1 s")] ] },
        { title: qsTr("Edición"), rows: [
            ["S", qsTr("Dividir clip en el cursor")],
            [qsTr("Supr / ⌫"), qsTr("Eliminar selección")],
            ["Escape", qsTr("Quitar selección")],
            ["Ctrl+A", qsTr("Seleccionar todas las pistas")],
            ["Ctrl+Z", qsTr("Deshacer")],
            ["Ctrl+Shift+Z", qsTr("Rehacer")],
            ["Ctrl+C", qsTr("Copiar clips seleccionados")],
            ["Ctrl+X", qsTr("Cortar clips seleccionados")],
            ["Ctrl+V", qsTr("Pegar clips")],
            ["Ctrl+D", qsTr("Duplicar clips seleccionados")],
            ["Ctrl+J", qsTr("Unir clips seleccionados de la pista")],
            ["Ctrl+Shift+J", qsTr("Unir todos los clips de la pista")],
            ["Ctrl+Shift+N", qsTr("Normalización dinámica de la pista seleccionada (o todas)")],
            ["M", qsTr("Añadir marcador de capítulo en el cursor")] ] },
        { title: qsTr("Proyecto"), rows: [
            ["Ctrl+N", qsTr("Nuevo proyecto")],
            ["Ctrl+O", qsTr("Abrir proyecto")],
            ["Ctrl+S", qsTr("Guardar proyecto")],
            ["Ctrl+Shift+S", qsTr("Guardar como…")],
            ["Ctrl+Enter", qsTr("Añadir pista")],
            ["Ctrl+Q", qsTr("Salir")] ] },
        { title: qsTr("Vista"), rows: [
            ["Ctrl++", "Zoom in"],
            ["Ctrl+-", "Zoom out"],
            ["Ctrl+0", qsTr("Ajustar zoom al contenido")],
            [qsTr("Ctrl+Rueda"), qsTr("Zoom centrado en el cursor")] ] },
        { title: qsTr("Timeline / Ratón"), rows: [
            ["Alt+Click", qsTr("Añadir nodo de envolvente en clip")],
            [qsTr("Alt+Click nodo"), qsTr("Eliminar nodo de envolvente")],
            [qsTr("Shift+Arrastre"), qsTr("Seleccionar región en pista")] ] }
    ]

    function keyText(key) {
        return key.replace(/Ctrl/g, cmd)
    }

    // The rows are made when the window first shows, not with the main window.
    property bool _shownOnce: false
    onVisibleChanged: if (visible) _shownOnce = true

    function open() {
        _shownOnce = true
        Placement.placeOnce(win, false)
        show()
        raise()
        requestActivate()
    }

    width: 560
    height: 580
    visible: false
    title: qsTr("Atajos de teclado")
    color: "#22252a"
    palette.window: "#22252a"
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

    // A close button of the window's own: a desktop without a window manager
    // draws no title bar to close it from.
    footer: Rectangle {
        height: 44
        color: "#2a2d32"
        Button {
            objectName: "windowCloseButton"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 12
            text: qsTr("Cerrar")
            onClicked: win.close()
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical: ScrollBarWhenNeeded {
            objectName: "windowScrollBar"
            parent: scroll
            x: scroll.width - width
            y: scroll.topPadding
            height: scroll.availableHeight
        }

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 4

            Repeater {
                model: win._shownOnce ? win.sections : []
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.topMargin: 14
                    spacing: 4

                    Label {
                        text: parent.modelData.title
                        color: Theme.accent
                        font.pixelSize: 13
                        font.bold: true
                        Layout.bottomMargin: 4
                    }
                    Repeater {
                        model: parent.modelData.rows
                        delegate: RowLayout {
                            required property var modelData
                            spacing: 8
                            Label {
                                objectName: "shortcutKey"
                                Layout.preferredWidth: 190
                                text: win.keyText(parent.modelData[0])
                                font.family: win.monoFont
                                font.pixelSize: 11
                                color: Theme.textPri
                            }
                            Label {
                                objectName: "shortcutDescription"
                                Layout.fillWidth: true
                                text: parent.modelData[1]
                                font.pixelSize: 11
                                wrapMode: Text.WordWrap
                                color: Theme.textSec
                            }
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 16 }
        }
    }
}
