pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvServices

// The "publish" tab of the side panel: finds the account's podcast the open
// episode belongs to, fills a form from the episode's metadata, exports the
// episode as MP3 with chapters into a cache folder and uploads it.
Item {
    id: view
    property EditorState appRoot: null
    property bool editMode: false
    property int prefSampleRate: 48000
    property var activeLocalPodcast: null

    // The hosting-service client and the exporter; tests hand in stand-ins.
    property var client: typeof MorvPod !== "undefined" ? MorvPod : null
    property var exporter: ExportManager

    property real normalizeLUFS: -16.0
    property string transcriptPath: ""
    property string customEpisodeCoverPath: ""
    // Why the last file chosen as the episode's cover was refused; the cover
    // stayed.
    property string coverErrorText: ""
    property string _selectedPodcastId: ""
    property string _selectedPodcastName: ""
    property int _morvpodNextEpisode: -1
    property int _morvpodSeason: -1
    property string _tmpExportPath: ""
    property bool _publishing: false
    property int _progress: 0
    property string _statusMsg: ""
    property string _errorMsg: ""
    property string _episodeUrl: ""
    property var _pendingPayload: null

    // "login", "form" or "progress".
    property string page: loggedIn ? "form" : "login"
    property string loginErrorText: ""
    property int _retryCount: 0

    readonly property bool loggedIn: !!client && client.loggedIn
    readonly property bool busy: !!client && client.busy
    readonly property var podcasts: client && client.podcasts ? client.podcasts : []
    readonly property bool footerShown: page === "form" && !_publishing && _errorMsg === ""
                                        && _episodeUrl === "" && loggedIn

    readonly property alias podcastField: podcastField
    readonly property alias titleField: titleField
    readonly property alias descriptionArea: descriptionArea
    readonly property alias episodeBox: episodeBox
    readonly property alias seasonBox: seasonBox
    readonly property alias typeBox: typeBox
    readonly property alias authorField: authorField
    readonly property alias scheduleBox: scheduleBox
    readonly property alias scheduleField: scheduleField
    readonly property alias retryTimer: retryTimer
    readonly property alias podcastPopup: podcastPopup

    readonly property color textPri: "#ecf0f1"
    readonly property color textSec: "#95a5a6"
    readonly property color danger: "#e74c3c"

    readonly property var episodeTypes: [
        { value: "full", text: qsTr("Full (Completo)") },
        { value: "trailer", text: qsTr("Trailer") },
        { value: "bonus", text: qsTr("Bonus (Extra)") }
    ]

    PublishRules { id: rules }

    function open() {
        _tmpExportPath = ""
        _progress = 0
        _statusMsg = ""
        _errorMsg = ""
        _episodeUrl = ""
        _publishing = false
        _morvpodNextEpisode = -1
        _morvpodSeason = -1
        _selectedPodcastId = ""
        _selectedPodcastName = ""
        loginErrorText = ""
        page = loggedIn ? "form" : "login"
        if (appRoot)
            appRoot.openRightTab("publish")
        fillForm()
        if (loggedIn) {
            client.fetchPodcasts()
            resolveProject()
            _retryCount = 0
            if (_selectedPodcastId === "")
                retryTimer.start()
        }
    }
    function close() {
        if (appRoot)
            appRoot.closeRightTab("publish")
    }

    function projectPodcastName() {
        return rules.projectPodcastName(ProjectIO.metadata, ProjectIO.currentDisplayName, activeLocalPodcast)
    }

    function fillForm() {
        const md = ProjectIO.metadata || {}
        podcastField.text = projectPodcastName()
        titleField.text = String(md.title || "")
        descriptionArea.text = String(md.description || "")
        episodeBox.value = _morvpodNextEpisode >= 0 ? _morvpodNextEpisode : (Number(md.episode) || 0)
        seasonBox.value = _morvpodSeason >= 0 ? _morvpodSeason
                                              : (md.season !== undefined && md.season !== "" ? Number(md.season) || 0 : 1)
        const types = episodeTypes.map(t => t.value)
        typeBox.currentIndex = Math.max(0, types.indexOf(String(md.episodeType || "")))
        authorField.text = String(md.podcaster || "")
        const at = String(md.publishAt || "")
        scheduleBox.checked = at !== ""
        scheduleField.text = at !== "" ? at : Qt.formatDateTime(new Date(Date.now() + 3600000), "yyyy-MM-dd hh:mm")
        customEpisodeCoverPath = ""
        coverErrorText = ""
        transcriptPath = ""
    }

    function selectPodcast(p, askNewest, writeField) {
        _selectedPodcastId = String(p.id)
        _selectedPodcastName = rules.podcastName(p)
        if (writeField)
            podcastField.text = _selectedPodcastName
        retryTimer.stop()
        if (askNewest)
            requestNewest()
    }

    // Matches the project's podcast name to the account's podcasts.
    function resolveProject() {
        const name = projectPodcastName()
        if (name === "" || podcasts.length === 0)
            return false
        const p = rules.matchPodcast(podcasts, name)
        if (!p) {
            console.log("[PublishWindow] sin podcast remoto para", name)
            return false
        }
        console.log("[PublishWindow] podcast remoto:", rules.podcastName(p), "id", p.id)
        selectPodcast(p, true, true)
        return true
    }
    // The same passes over the target field's text, selecting quietly.
    function resolveFromField() {
        if (_selectedPodcastId !== "" || page !== "form")
            return
        const p = rules.matchPodcast(podcasts, podcastField.text)
        if (p)
            selectPodcast(p, false, false)
    }
    function requestNewest() {
        if (loggedIn && _selectedPodcastId !== "")
            client.fetchEpisodes(_selectedPodcastId, 1, 1, "")
    }

    function publish() {
        if (_selectedPodcastId === "" && !resolveProject()) {
            const p = rules.lastPass(podcasts, podcastField.text)
            if (p)
                selectPodcast(p, false, false)
        }
        if (_selectedPodcastId === "") {
            _errorMsg = qsTr("Selecciona un podcast destino primero.")
            page = "progress"
            return
        }
        const title = titleField.text
        const description = descriptionArea.text
        const episode = episodeBox.value
        const season = seasonBox.value
        const episodeType = episodeTypes[Math.max(0, typeBox.currentIndex)].value
        const author = authorField.text
        const publishAt = rules.publishAtText(scheduleBox.checked ? scheduleField.text : "")
        if (title.trim() === "") {
            _errorMsg = qsTr("Falta el título del episodio.")
            page = "progress"
            return
        }
        _publishing = true
        _progress = 0
        _statusMsg = qsTr("Exportando MP3 con capítulos…")
        page = "progress"

        const dir = FileHelper.homeDir() + "/.cache/morv/publish"
        FileHelper.ensureDir(dir)
        _tmpExportPath = dir + "/" + rules.exportFileName(title)

        const metadata = {
            title: title, artist: author, album: _selectedPodcastName, comment: description,
            track: episode, disc: season, podcaster: author, description: description,
            episode: episode, season: season
        }
        // The cache is the program's own folder: a link there is replaced, never followed.
        const options = { format: "mp3", sampleRate: prefSampleRate, normalizeLUFS: normalizeLUFS, metadata: metadata,
                          ownFolder: true }
        if (customEpisodeCoverPath !== "")
            options.coverPath = customEpisodeCoverPath

        const chapters = ChapterModel.toJson(false) || []
        const list = []
        for (let i = 0; i < chapters.length; ++i) {
            const c = Object.assign({}, chapters[i])
            const art = ChapterModel.chapterArtwork(i)
            if (art)
                c.img = art
            list.push(c)
        }
        const duration = Math.max(0, Math.round(Number(AudioEngine.totalTime) || 0))

        _pendingPayload = {
            title: title, description: description, author: author,
            episodeNumber: episode, seasonNumber: season, episodeType: episodeType,
            publishAt: publishAt, duration: duration, duration_secs: duration,
            audioPath: _tmpExportPath, coverPath: customEpisodeCoverPath,
            transcriptPath: transcriptPath, chapters: list
        }
        const ok = exporter.exportWithOptions(_tmpExportPath, options)
        // An export refused before it started may end without its signal.
        if (!ok && _pendingPayload)
            _exportEnded(false)
    }

    function _exportEnded(success) {
        const payload = _pendingPayload
        _pendingPayload = null
        if (success) {
            if (_publishing && payload) {
                _statusMsg = qsTr("Subiendo a MorvPod…")
                client.publishEpisode(_selectedPodcastId, payload)
            }
        } else {
            _publishing = false
            _errorMsg = qsTr("No se pudo exportar: %1").arg(exporter.lastError())
        }
    }

    Timer {
        id: retryTimer
        interval: 500
        repeat: true
        onTriggered: {
            if (view._selectedPodcastId !== "" || view._retryCount >= 10) {
                stop()
                return
            }
            ++view._retryCount
            console.log("[PublishWindow] Reintento resolve #" + view._retryCount)
            if (view.resolveProject() || view._retryCount >= 10)
                stop()
        }
    }
    Timer {
        interval: 200
        repeat: true
        running: view.visible && view.page === "form" && view._selectedPodcastId === ""
        onTriggered: view.resolveFromField()
    }
    onVisibleChanged: if (visible) resolveFromField()

    Connections {
        target: view.client
        ignoreUnknownSignals: true
        function onLoginSuccess(user) {
            if (view.page !== "login")
                return
            view.client.fetchPodcasts()
            view.page = "form"
            view.fillForm()
            view.resolveProject()
        }
        function onLoginFailed(reason) { view.loginErrorText = reason }
        function onPodcastsChanged() {
            if (!view.visible)
                return
            if (view._selectedPodcastId === "")
                view.resolveProject()
            view.resolveFromField()
        }
        function onEpisodesLoaded(podcastId, items, total, page, pages) {
            if (!view.visible || String(podcastId) !== view._selectedPodcastId)
                return
            const next = rules.proposeNext(items, total)
            view._morvpodNextEpisode = next.episode
            view._morvpodSeason = next.season
            episodeBox.value = next.episode
            seasonBox.value = next.season
        }
        function onPublishProgress(percent) { view._progress = percent }
        function onPublishFinished(success, episodeUrl, errorMessage) {
            view._publishing = false
            if (success) {
                view._episodeUrl = episodeUrl
                view._statusMsg = qsTr("Episodio publicado.")
            } else {
                view._errorMsg = errorMessage
            }
        }
    }
    Connections {
        target: view.exporter
        ignoreUnknownSignals: true
        // Only the end of this panel's own export counts: the export panel
        // uses the same exporter.
        function onExportFinished(success, filePath, errorMessage) {
            if (view._pendingPayload && filePath === view._tmpExportPath)
                view._exportEnded(success)
        }
    }

    component Caption: Label {
        color: view.textSec
        font.pixelSize: 12
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: view.page === "login" ? 0 : view.page === "form" ? 1 : view.page === "progress" ? 2 : -1

            // ---- Mini-login
            Item {
                id: miniLoginPage
                objectName: "publishLoginPage"
                function submit() {
                    if (!miniLoginButton.enabled)
                        return
                    view.loginErrorText = ""
                    view.client.login(miniUrl.text.trim(), miniUser.text.trim(), miniPassword.text)
                }
                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 36, 360)
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("Conecta con MorvPod para publicar")
                        font.pixelSize: 16
                        font.bold: true
                        color: view.textPri
                    }
                    Caption { text: qsTr("URL") }
                    TextField {
                        id: miniUrl
                        objectName: "publishUrlField"
                        Layout.fillWidth: true
                        text: view.client && view.client.baseUrl ? view.client.baseUrl : "https://"
                        placeholderText: "https://morvpod.example.com"
                    }
                    Caption { text: qsTr("Usuario") }
                    TextField {
                        id: miniUser
                        objectName: "publishUserField"
                        Layout.fillWidth: true
                        text: view.client ? (view.client.currentUser || "") : ""
                    }
                    Caption { text: qsTr("Contraseña") }
                    TextField {
                        id: miniPassword
                        objectName: "publishPasswordField"
                        Layout.fillWidth: true
                        echoMode: TextInput.Password
                        onAccepted: miniLoginPage.submit()
                    }
                    Label {
                        objectName: "publishLoginError"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        visible: text !== ""
                        text: view.loginErrorText
                        color: view.danger
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Button {
                            objectName: "publishLoginCancel"
                            text: qsTr("Cancelar")
                            onClicked: view.close()
                        }
                        Item { Layout.fillWidth: true }
                        BusyIndicator {
                            running: view.busy
                            visible: running
                            implicitWidth: 28
                            implicitHeight: 28
                        }
                        Button {
                            id: miniLoginButton
                            objectName: "publishLoginButton"
                            text: qsTr("Iniciar sesión")
                            highlighted: true
                            enabled: !view.busy && miniUrl.text.length > 4 && miniUser.text !== ""
                                     && miniPassword.text !== ""
                            onClicked: miniLoginPage.submit()
                        }
                    }
                }
            }

            // ---- Form
            ScrollView {
                id: formScroll
                objectName: "publishFormPage"
                clip: true
                contentWidth: availableWidth

                ColumnLayout {
                    x: 18
                    width: formScroll.availableWidth - 36
                    spacing: 8

                    Item { Layout.preferredHeight: 10 }
                    Label {
                        text: qsTr("Podcast destino")
                        font.bold: true
                        color: view.textPri
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        TextField {
                            id: podcastField
                            objectName: "publishPodcastField"
                            Layout.fillWidth: true
                            readOnly: true
                        }
                        Button {
                            objectName: "publishChangePodcast"
                            text: qsTr("Cambiar…")
                            onClicked: podcastPopup.open()
                        }
                    }
                    Caption { text: qsTr("Título") }
                    TextField {
                        id: titleField
                        objectName: "publishTitleField"
                        Layout.fillWidth: true
                    }
                    Caption { text: qsTr("Descripción / notas") }
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 100
                        TextArea {
                            id: descriptionArea
                            objectName: "publishDescriptionArea"
                            wrapMode: TextEdit.Wrap
                            background: Rectangle {
                                color: "#ffffff"
                                border.color: descriptionArea.activeFocus ? "#3498db" : "#3c4146"
                                radius: 2
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        ColumnLayout {
                            Caption { text: qsTr("Episodio") }
                            SpinBox {
                                id: episodeBox
                                objectName: "publishEpisodeBox"
                                from: 0
                                to: 99999
                                editable: true
                            }
                        }
                        ColumnLayout {
                            Caption { text: qsTr("Temporada") }
                            SpinBox {
                                id: seasonBox
                                objectName: "publishSeasonBox"
                                from: 0
                                to: 99
                                editable: true
                            }
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Caption { text: qsTr("Tipo de episodio") }
                    ComboBox {
                        id: typeBox
                        objectName: "publishTypeBox"
                        Layout.fillWidth: true
                        model: view.episodeTypes
                        textRole: "text"
                        valueRole: "value"
                    }
                    Caption { text: qsTr("Autor / podcaster") }
                    TextField {
                        id: authorField
                        objectName: "publishAuthorField"
                        Layout.fillWidth: true
                    }
                    CheckBox {
                        id: scheduleBox
                        objectName: "publishScheduleBox"
                        text: qsTr("Programar publicación")
                        contentItem: Text {
                            text: scheduleBox.text
                            font: scheduleBox.font
                            color: view.textPri
                            leftPadding: scheduleBox.indicator.width + scheduleBox.spacing
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        visible: scheduleBox.checked
                        spacing: 8
                        Caption { text: qsTr("Fecha y hora") }
                        TextField {
                            id: scheduleField
                            objectName: "publishScheduleField"
                            Layout.fillWidth: true
                            placeholderText: "YYYY-MM-DD HH:MM"
                        }
                        Caption {
                            objectName: "publishOffsetText"
                            text: "UTC" + rules.offsetText(rules.offsetAt(scheduleField.text))
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        spacing: 16
                        ColumnLayout {
                            Layout.alignment: Qt.AlignTop
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            spacing: 6
                            Caption { text: qsTr("Portada del episodio (opcional)") }
                            RowLayout {
                                spacing: 8
                                Rectangle {
                                    objectName: "publishCoverPreview"
                                    Layout.preferredWidth: 54
                                    Layout.preferredHeight: 54
                                    radius: 4
                                    color: "#1f2226"
                                    border.color: "#3c4146"
                                    clip: true
                                    Image {
                                        anchors.fill: parent
                                        anchors.margins: 1
                                        fillMode: Image.PreserveAspectCrop
                                        visible: view.customEpisodeCoverPath !== ""
                                        source: view.customEpisodeCoverPath !== ""
                                                ? FileHelper.pathToUrl(view.customEpisodeCoverPath) : ""
                                    }
                                    Label {
                                        anchors.centerIn: parent
                                        visible: view.customEpisodeCoverPath === ""
                                        horizontalAlignment: Text.AlignHCenter
                                        text: qsTr("Por defecto\ndel podcast")
                                        font.pixelSize: 9
                                        color: view.textSec
                                    }
                                    MouseArea {
                                        id: coverHover
                                        anchors.fill: parent
                                        hoverEnabled: true
                                    }
                                    ToolTip.visible: coverHover.containsMouse
                                    ToolTip.delay: 500
                                    ToolTip.text: qsTr("Asigna una portada exclusiva para este episodio. Si no seleccionas ninguna, se usará la portada por defecto del podcast o las portadas de los capítulos.")
                                }
                                ColumnLayout {
                                    spacing: 4
                                    Button {
                                        objectName: "publishCoverButton"
                                        text: view.customEpisodeCoverPath === "" ? qsTr("Seleccionar portada…")
                                                                                 : qsTr("Cambiar portada…")
                                        onClicked: {
                                            const f = FileHelper.getOpenFileName(qsTr("Seleccionar portada del episodio"),
                                                                                 FileHelper.homeDir() + "/Pictures",
                                                                                 qsTr("Imágenes (*.jpg *.jpeg *.png *.webp)"))
                                            if (f === "")
                                                return
                                            view.coverErrorText = FileHelper.coverError(f)
                                            if (view.coverErrorText === "")
                                                view.customEpisodeCoverPath = f
                                        }
                                    }
                                    Button {
                                        objectName: "publishCoverRemove"
                                        visible: view.customEpisodeCoverPath !== ""
                                        flat: true
                                        palette.buttonText: view.textPri
                                        text: qsTr("Quitar")
                                        onClicked: {
                                            view.customEpisodeCoverPath = ""
                                            view.coverErrorText = ""
                                        }
                                    }
                                }
                            }
                            Caption {
                                objectName: "publishCoverName"
                                Layout.fillWidth: true
                                elide: Text.ElideMiddle
                                visible: view.customEpisodeCoverPath !== ""
                                text: view.customEpisodeCoverPath !== ""
                                      ? FileHelper.fileName(view.customEpisodeCoverPath) : ""
                            }
                            Label {
                                objectName: "publishCoverError"
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: view.coverErrorText
                                wrapMode: Text.Wrap
                                color: "#e74c3c"
                                font.pixelSize: 11
                            }
                        }
                        ColumnLayout {
                            Layout.alignment: Qt.AlignTop
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            spacing: 6
                            Caption { text: qsTr("Adjuntos detectados") }
                            RowLayout {
                                visible: FeatureWhisper
                                Label {
                                    text: ChapterModel.count > 0 ? "✓" : "—"
                                    color: ChapterModel.count > 0 ? "#2ecc71" : view.textSec
                                }
                                Caption {
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    text: ChapterModel.count > 0
                                          ? qsTr("%1 capítulos (con imágenes locales se suben al servidor)").arg(ChapterModel.count)
                                          : qsTr("Sin capítulos")
                                }
                            }
                            RowLayout {
                                visible: FeatureWhisper
                                Label {
                                    text: view.transcriptPath !== "" ? "✓" : "—"
                                    color: view.transcriptPath !== "" ? "#2ecc71" : view.textSec
                                }
                                Caption {
                                    Layout.fillWidth: true
                                    elide: Text.ElideMiddle
                                    text: view.transcriptPath !== ""
                                          ? qsTr("Transcripción adjunta: %1").arg(FileHelper.fileName(view.transcriptPath))
                                          : qsTr("Sin transcripción")
                                }
                            }
                            Button {
                                visible: FeatureWhisper
                                text: view.transcriptPath === "" ? qsTr("Adjuntar transcripción…")
                                                                 : qsTr("Cambiar transcripción…")
                                onClicked: {
                                    const f = FileHelper.getOpenFileName(qsTr("Seleccionar transcripción"),
                                                                         FileHelper.homeDir() + "/Documents",
                                                                         qsTr("Subtítulos (*.srt *.vtt)"))
                                    if (f !== "")
                                        view.transcriptPath = f
                                }
                            }
                        }
                    }
                    Item { Layout.preferredHeight: 12 }
                }
            }

            // ---- Progress
            Item {
                objectName: "publishProgressPage"
                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 36, 460)
                    spacing: 12
                    Label {
                        objectName: "publishProgressHeading"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        font.pixelSize: 16
                        font.bold: true
                        text: view._publishing ? qsTr("Publicando episodio…")
                                               : view._errorMsg !== "" ? qsTr("Error al publicar")
                                                                       : qsTr("Publicado correctamente")
                        color: !view._publishing && view._errorMsg !== "" ? view.danger : view.textPri
                    }
                    Label {
                        objectName: "publishStatusText"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: view._statusMsg
                        visible: text !== ""
                        color: view.textPri
                    }
                    ProgressBar {
                        objectName: "publishProgressBar"
                        Layout.fillWidth: true
                        from: 0
                        to: 100
                        value: view._progress
                        visible: view._publishing
                    }
                    Label {
                        objectName: "publishErrorText"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: view._errorMsg
                        visible: text !== ""
                        color: view.danger
                    }
                    Label {
                        objectName: "publishUrlText"
                        Layout.fillWidth: true
                        wrapMode: Text.WrapAnywhere
                        visible: view._episodeUrl !== "" && !view._publishing
                        text: qsTr("Disponible en: %1").arg(view._episodeUrl)
                        color: view.textPri
                    }
                    Button {
                        objectName: "publishProgressClose"
                        Layout.alignment: Qt.AlignHCenter
                        text: view._publishing ? qsTr("Cancelar") : qsTr("Cerrar")
                        onClicked: view.close()
                    }
                }
            }
        }

        Rectangle {
            objectName: "publishFooter"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            visible: view.footerShown
            color: "#2a2d32"
            RowLayout {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "publishCancelButton"
                    text: qsTr("Cancelar")
                    onClicked: view.close()
                }
                Button {
                    objectName: "publishButton"
                    text: qsTr("Publicar")
                    highlighted: true
                    onClicked: view.publish()
                }
            }
        }
    }

    Popup {
        id: podcastPopup
        objectName: "publishPodcastPopup"
        modal: true
        width: 400
        height: Math.min(300, popupColumn.implicitHeight + 24)
        x: Math.round((view.width - width) / 2)
        y: 60
        padding: 12
        Overlay.modal: Rectangle { color: "#99000000" }
        ColumnLayout {
            id: popupColumn
            anchors.fill: parent
            spacing: 8
            Label {
                text: qsTr("Seleccionar podcast")
                font.bold: true
                color: view.textPri
            }
            ListView {
                objectName: "publishPodcastList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: contentHeight
                clip: true
                model: view.podcasts
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    objectName: "publishPodcastChoice_" + index
                    width: ListView.view.width
                    text: rules.podcastName(modelData)
                    highlighted: String(modelData.id) === view._selectedPodcastId
                    onClicked: {
                        view.selectPodcast(modelData, true, true)
                        podcastPopup.close()
                    }
                }
            }
        }
    }
}
