pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvIcons 1.0
import MorvServices

// The library screen's online tab: logs in to the hosting service, lists the
// account's podcasts and pages through a podcast's episodes with a search.
// Episodes are only looked at here; links open in the web browser.
Item {
    id: online

    // The hosting-service client; tests hand in a stand-in with the same names.
    property var client: typeof MorvPod !== "undefined" ? MorvPod : null

    property var currentPodcast: null
    property var episodesData: ({ items: [], page: 1, pages: 1, total: 0 })
    property int pageSize: 9
    property string lastQuery: ""
    property string loginErrorText: ""
    property string episodesErrorText: ""

    signal backToLocal()

    readonly property bool loggedIn: !!client && client.loggedIn
    readonly property bool busy: !!client && client.busy
    readonly property string baseUrl: client ? (client.baseUrl || "") : ""
    readonly property string currentUser: client ? (client.currentUser || "") : ""
    readonly property var podcasts: client && client.podcasts ? client.podcasts : []
    // "login", "podcasts" or "episodes".
    readonly property string pageName: _page ? _page.pageName : ""
    // The page shown, any of the three below: read untyped, as each declares
    // its own pageName.
    readonly property var _page: stack.currentItem
    readonly property alias stack: stack

    readonly property color textPri: "#ecf0f1"
    readonly property color textSec: "#95a5a6"
    readonly property color danger: "#e74c3c"

    function podcastName(p) {
        if (!p)
            return ""
        return String(p.name || p.title || "")
    }
    function podcastCover(p) {
        if (!p)
            return ""
        return String(p.cover || p.cover_url || "")
    }
    // Seconds as "h:mm:ss" or "m:ss"; empty for none.
    function durationText(seconds) {
        const s = Math.floor(Number(seconds) || 0)
        if (s <= 0)
            return ""
        const h = Math.floor(s / 3600)
        const m = Math.floor((s % 3600) / 60)
        const sec = s % 60
        const two = (n) => (n < 10 ? "0" : "") + n
        return h > 0 ? h + ":" + two(m) + ":" + two(sec) : m + ":" + two(sec)
    }
    function episodeDetail(item) {
        const parts = []
        if (item.season !== undefined && item.season !== null && item.season !== "")
            parts.push("S" + item.season)
        const num = item.episode !== undefined && item.episode !== null && item.episode !== ""
                ? item.episode : item.number
        if (num !== undefined && num !== null && num !== "")
            parts.push("E" + num)
        if (item.published_at)
            parts.push(String(item.published_at).substring(0, 10))
        if (item.status === "draft")
            parts.push(qsTr("borrador"))
        return parts.join(" · ")
    }
    function _slugs(item) {
        const base = baseUrl.replace(/\/+$/, "")
        const p = currentPodcast || {}
        const ps = String(p.slug || p.id || "")
        const es = item ? String(item.slug || item.id || "") : ""
        if (base === "" || ps === "" || es === "")
            return null
        return { base: base, podcast: encodeURIComponent(ps), episode: encodeURIComponent(es) }
    }
    // The episode's public page; empty when an address or slug is missing.
    function episodeViewUrl(item) {
        const s = _slugs(item)
        return s ? s.base + "/@" + s.podcast + "/" + s.episode : ""
    }
    function episodeEditUrl(item) {
        const s = _slugs(item)
        return s ? s.base + "/admin/new-episode?id=" + s.episode + "&podcast=" + s.podcast : ""
    }
    function openLink(url) {
        if (url !== "")
            Qt.openUrlExternally(url)
    }

    function showLogin() {
        if (pageName !== "login")
            stack.replace(null, loginPage)
    }
    function showPodcasts() { stack.replace(null, podcastPage) }
    function openPodcast(p) {
        currentPodcast = p
        episodesData = { items: [], page: 1, pages: 1, total: 0 }
        lastQuery = ""
        client.fetchEpisodes(String(p.id), 1, pageSize, "")
        stack.push(episodePage)
    }
    function requestPage(page) {
        if (currentPodcast)
            client.fetchEpisodes(String(currentPodcast.id), page, pageSize, lastQuery)
    }

    Component.onCompleted: {
        stack.push(loggedIn ? podcastPage : loginPage, {}, StackView.Immediate)
        if (loggedIn)
            client.fetchPodcasts()
    }

    Connections {
        target: online.client
        ignoreUnknownSignals: true
        function onLoginSuccess(user) {
            online.loginErrorText = ""
            online.showPodcasts()
            online.client.fetchPodcasts()
        }
        function onLoginFailed(reason) { online.loginErrorText = reason }
        function onSessionExpired(message) {
            online.loginErrorText = message
            online.showLogin()
        }
        function onSessionChanged() {
            if (!online.client.loggedIn)
                online.showLogin()
        }
        function onEpisodesLoaded(podcastId, items, total, page, pages) {
            if (!online.currentPodcast || String(online.currentPodcast.id) !== String(podcastId))
                return
            online.episodesData = { items: items || [], page: page, pages: pages, total: total }
            online.episodesErrorText = ""
        }
        function onEpisodesFailed(podcastId, reason) { online.episodesErrorText = reason }
    }

    StackView {
        id: stack
        anchors.fill: parent
    }

    component Heading: Label {
        color: online.textPri
        font.pixelSize: 20
        font.bold: true
    }
    component Caption: Label {
        color: online.textSec
        font.pixelSize: 12
    }

    Component {
        id: loginPage
        Item {
            id: loginRoot
            readonly property string pageName: "login"
            objectName: "onlineLoginPage"

            function submit() {
                if (!loginButton.enabled)
                    return
                online.loginErrorText = ""
                online.client.login(urlField.text.trim(), userField.text.trim(), passwordField.text)
            }

            ColumnLayout {
                anchors.centerIn: parent
                width: 360
                spacing: 10

                Heading { text: qsTr("Conectar con MorvPod") }
                Caption {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("Inicia sesión en tu instancia para publicar episodios.")
                }
                Rectangle {
                    objectName: "onlineNotice"
                    Layout.fillWidth: true
                    implicitHeight: noticeRow.implicitHeight + 20
                    radius: 6
                    border.color: "#e67e22"
                    color: Qt.rgba(0.902, 0.494, 0.133, 0.15)
                    RowLayout {
                        id: noticeRow
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 8
                        Label { text: "⚠️"; Layout.alignment: Qt.AlignTop; color: online.textPri }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                objectName: "onlineNoticeText"
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                color: online.textPri
                                font.bold: online.loginErrorText === ""
                                text: online.loginErrorText !== "" ? online.loginErrorText
                                                                   : qsTr("No has iniciado sesión en MorvPod")
                            }
                            Caption {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                visible: online.loginErrorText === ""
                                text: qsTr("Inicia sesión para sincronizar y publicar episodios en tu instancia remota.")
                            }
                        }
                    }
                }
                Caption { text: qsTr("URL de la plataforma") }
                TextField {
                    id: urlField
                    objectName: "onlineUrlField"
                    Layout.fillWidth: true
                    text: online.baseUrl !== "" ? online.baseUrl : "https://"
                    placeholderText: "https://morvpod.example.com"
                }
                Caption { text: qsTr("Usuario o email") }
                TextField {
                    id: userField
                    objectName: "onlineUserField"
                    Layout.fillWidth: true
                    text: online.currentUser
                    placeholderText: qsTr("tu_usuario")
                }
                Caption { text: qsTr("Contraseña") }
                TextField {
                    id: passwordField
                    objectName: "onlinePasswordField"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    placeholderText: "••••••••"
                    onAccepted: loginRoot.submit()
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Button {
                        objectName: "onlineBackButton"
                        text: qsTr("← Volver")
                        onClicked: online.backToLocal()
                    }
                    Item { Layout.fillWidth: true }
                    BusyIndicator {
                        running: online.busy
                        visible: running
                        implicitWidth: 28
                        implicitHeight: 28
                    }
                    Button {
                        id: loginButton
                        objectName: "onlineLoginButton"
                        text: qsTr("Iniciar sesión")
                        highlighted: true
                        enabled: !online.busy && urlField.text.length > 4
                                 && userField.text !== "" && passwordField.text !== ""
                        onClicked: loginRoot.submit()
                    }
                }
            }
        }
    }

    Component {
        id: podcastPage
        Item {
            readonly property string pageName: "podcasts"
            objectName: "onlinePodcastPage"

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 18
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Heading { text: qsTr("Podcasts en MorvPod") }
                    Caption {
                        objectName: "onlineSessionText"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: online.currentUser + "  ·  " + online.baseUrl
                    }
                    Button {
                        objectName: "onlineRefreshButton"
                        text: qsTr("Refrescar")
                        enabled: !online.busy
                        onClicked: online.client.fetchPodcasts()
                    }
                    Button {
                        objectName: "onlineLogoutButton"
                        text: qsTr("Cerrar sesión")
                        onClicked: {
                            online.client.logout()
                            online.showLogin()
                        }
                    }
                }
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: online.busy && online.podcasts.length === 0
                    visible: running
                }
                Caption {
                    objectName: "onlineNoPodcasts"
                    Layout.alignment: Qt.AlignHCenter
                    horizontalAlignment: Text.AlignHCenter
                    visible: !online.busy && online.podcasts.length === 0
                    font.pixelSize: 14
                    text: qsTr("No tienes podcasts en esta instancia.\nCrea uno desde el panel web de MorvPod.")
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentWidth: availableWidth
                    Flow {
                        width: parent.width
                        spacing: 14
                        Repeater {
                            model: online.podcasts
                            delegate: Rectangle {
                                id: card
                                required property var modelData
                                required property int index
                                objectName: "podcastCard_" + index
                                width: 200
                                height: 240
                                radius: 8
                                color: cardMouse.containsMouse ? "#34383e" : "#2a2d32"
                                border.color: cardMouse.containsMouse ? "#3498db" : "#3c4146"
                                Rectangle {
                                    id: art
                                    x: 1; y: 1
                                    width: parent.width - 2
                                    height: 140
                                    radius: 7
                                    color: "#1f2226"
                                    clip: true
                                    Image {
                                        objectName: "podcastCover"
                                        anchors.fill: parent
                                        fillMode: Image.PreserveAspectCrop
                                        source: online.podcastCover(card.modelData)
                                        visible: source != ""
                                        asynchronous: true
                                    }
                                    Label {
                                        objectName: "podcastGlobe"
                                        anchors.centerIn: parent
                                        visible: online.podcastCover(card.modelData) === ""
                                        // The globe of the icon font: the emoji
                                        // has no glyph without a colour-emoji font.
                                        text: Icons.publish
                                        font.family: Icons.fontFamily
                                        font.pixelSize: 56
                                        color: online.textSec
                                    }
                                }
                                ColumnLayout {
                                    anchors.top: art.bottom
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.margins: 10
                                    spacing: 4
                                    Label {
                                        Layout.fillWidth: true
                                        text: online.podcastName(card.modelData)
                                        font.bold: true
                                        font.pixelSize: 14
                                        elide: Text.ElideRight
                                        color: online.textPri
                                    }
                                    Caption {
                                        Layout.fillWidth: true
                                        text: String(card.modelData.author || "")
                                        elide: Text.ElideRight
                                    }
                                }
                                MouseArea {
                                    id: cardMouse
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: online.openPodcast(card.modelData)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: episodePage
        Item {
            readonly property string pageName: "episodes"
            objectName: "onlineEpisodePage"

            Timer {
                id: searchTimer
                objectName: "episodeSearchTimer"
                interval: 350
                onTriggered: {
                    online.lastQuery = searchField.text.trim()
                    online.requestPage(1)
                }
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 18
                spacing: 10

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Button {
                        objectName: "onlineBackToPodcasts"
                        flat: true
                        palette.buttonText: online.textPri
                        text: "← " + qsTr("Podcasts")
                        onClicked: {
                            online.currentPodcast = null
                            online.stack.pop()
                        }
                    }
                    Heading {
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: online.podcastName(online.currentPodcast)
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    TextField {
                        id: searchField
                        objectName: "episodeSearchField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Buscar episodios…")
                        onTextChanged: searchTimer.restart()
                    }
                    BusyIndicator {
                        running: online.busy
                        visible: running
                        implicitWidth: 28
                        implicitHeight: 28
                    }
                    Caption {
                        objectName: "episodeResultsText"
                        visible: online.episodesData.total > 0
                        text: qsTr("%1 resultados").arg(online.episodesData.total)
                    }
                }
                Label {
                    objectName: "episodesErrorLabel"
                    Layout.fillWidth: true
                    visible: online.episodesErrorText !== ""
                    text: online.episodesErrorText
                    color: online.danger
                    wrapMode: Text.Wrap
                }
                ListView {
                    id: episodeList
                    objectName: "episodeList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 4
                    model: online.episodesData.items
                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        required property int index
                        objectName: "episodeRow_" + index
                        width: ListView.view.width
                        height: 56
                        radius: 6
                        color: "#2a2d32"
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 8
                            spacing: 10
                            Label {
                                text: Icons.microphone
                                font.family: Icons.fontFamily
                                font.pixelSize: 22
                                color: online.textSec
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: String(row.modelData.title || "")
                                    font.bold: true
                                    elide: Text.ElideRight
                                    color: online.textPri
                                }
                                Caption {
                                    objectName: "episodeDetail"
                                    Layout.fillWidth: true
                                    elide: Text.ElideRight
                                    text: online.episodeDetail(row.modelData)
                                }
                            }
                            Caption {
                                objectName: "episodeDuration"
                                text: online.durationText(row.modelData.duration)
                                visible: text !== ""
                            }
                            Button {
                                objectName: "episodeViewButton"
                                flat: true
                                palette.buttonText: online.textPri
                                text: qsTr("Ver")
                                ToolTip.visible: hovered
                                ToolTip.delay: 400
                                ToolTip.text: qsTr("Abrir episodio en el navegador")
                                onClicked: online.openLink(online.episodeViewUrl(row.modelData))
                            }
                            Button {
                                objectName: "episodeEditButton"
                                flat: true
                                palette.buttonText: online.textPri
                                text: qsTr("Editar")
                                ToolTip.visible: hovered
                                ToolTip.delay: 400
                                ToolTip.text: qsTr("Editar episodio en MorvPod")
                                onClicked: online.openLink(online.episodeEditUrl(row.modelData))
                            }
                        }
                    }
                }
                Caption {
                    objectName: "episodesEmptyText"
                    Layout.alignment: Qt.AlignHCenter
                    visible: !online.busy && online.episodesData.items.length === 0
                    font.pixelSize: 14
                    text: online.lastQuery !== "" ? qsTr("Sin resultados para «%1».").arg(online.lastQuery)
                                                  : qsTr("Este podcast no tiene episodios todavía.")
                }
                RowLayout {
                    objectName: "episodePaging"
                    Layout.alignment: Qt.AlignHCenter
                    visible: online.episodesData.pages > 1
                    spacing: 12
                    Button {
                        objectName: "episodePrevButton"
                        text: "‹ " + qsTr("Anterior")
                        enabled: online.episodesData.page > 1 && !online.busy
                        onClicked: online.requestPage(online.episodesData.page - 1)
                    }
                    Caption {
                        objectName: "episodePageText"
                        text: qsTr("Página %1 de %2").arg(online.episodesData.page).arg(online.episodesData.pages)
                    }
                    Button {
                        objectName: "episodeNextButton"
                        text: qsTr("Siguiente") + " ›"
                        enabled: online.episodesData.page < online.episodesData.pages && !online.busy
                        onClicked: online.requestPage(online.episodesData.page + 1)
                    }
                }
            }
        }
    }
}
