pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MorvLibrary
import MorvServices

// The start screen: the local library of podcasts, one folder per podcast
// holding "podcast.json", its cover and its template project, and one folder
// per episode holding the episode's project. Names typed here become folder
// names, so they are checked first; an operation that is refused leaves its
// reason in `lastError` and in the dialog that asked for it.
Rectangle {
    id: library
    objectName: "library"
    property string projectsDir: ""
    property var currentPodcast: null
    property var podcasts: []
    property var episodes: []
    property int podcastListRevision: 0
    property int coverRevision: 0
    property string lastError: ""
    // Why the last file chosen as the shown podcast's cover was refused; the
    // cover stayed.
    property string coverErrorText: ""

    signal openEpisode(string path)
    signal skipLibrary()
    signal podcastCreated()
    signal recoverSessionRequested()

    color: "#1a1d21"

    // ---- Folders and records

    function getBaseDir() {
        const dir = projectsDir !== "" ? FileHelper.urlToLocalFile(projectsDir) : ""
        return dir !== "" ? dir : defaultBaseDir()
    }
    // Where the podcasts live while no projects folder is chosen.
    function defaultBaseDir() {
        return FileHelper.homeDir() + "/MorvProjects"
    }

    function safeName(name) {
        return String(name).replace(/[\/\\:*?"<>|]/g, "_")
    }

    readonly property var _coverExtensions: [".jpg", ".jpeg", ".png", ".webp"]

    function _readJson(path) {
        if (!FileHelper.fileExists(path))
            return null
        try {
            const v = JSON.parse(FileHelper.readTextFile(path))
            return v !== null && typeof v === "object" && !Array.isArray(v) ? v : null
        } catch (e) {
            return null
        }
    }

    function _readPodcast(base, folder) {
        const path = base + "/" + folder
        const rec = { name: folder, author: "", created: "", rememberPrefs: false,
                      lastEpisode: 0, lastSeason: 1, lastTracks: [] }
        const data = _readJson(path + "/podcast.json")
        if (data) {
            for (const key of ["name", "author", "created"])
                if (typeof data[key] === "string" && data[key] !== "")
                    rec[key] = data[key]
            if (data.rememberPrefs !== undefined) rec.rememberPrefs = data.rememberPrefs === true
            if (typeof data.lastEpisode === "number") rec.lastEpisode = data.lastEpisode
            if (typeof data.lastSeason === "number") rec.lastSeason = data.lastSeason
            if (Array.isArray(data.lastTracks)) rec.lastTracks = data.lastTracks
        }
        rec.folder = folder
        rec.path = path
        rec.hasCover = false
        rec.coverPath = ""
        for (const ext of _coverExtensions) {
            if (FileHelper.fileExists(path + "/cover" + ext)) {
                rec.hasCover = true
                rec.coverPath = path + "/cover" + ext
                break
            }
        }
        return rec
    }

    function refreshPodcasts() {
        const base = getBaseDir()
        FileHelper.ensureDir(base)
        const list = []
        for (const folder of FileHelper.listDirs(base))
            if (LibraryFiles.isPodcastFolder(base + "/" + folder))
                list.push(_readPodcast(base, folder))
        podcasts = list
        ++podcastListRevision
    }

    function openPodcast(podcast) {
        currentPodcast = podcast
        coverErrorText = ""
        refreshEpisodes()
    }

    function refreshEpisodes() {
        if (!currentPodcast) {
            episodes = []
            return
        }
        const list = []
        for (const folder of FileHelper.listDirs(currentPodcast.path)) {
            const dir = currentPodcast.path + "/" + folder
            const files = FileHelper.listFiles(dir, "*.morvproj")
            if (files.length === 0)
                continue
            const path = dir + "/" + files[0]
            list.push({ name: folder, folder: folder, path: path, mtime: FileHelper.lastModified(path) })
        }
        list.sort((a, b) => b.mtime - a.mtime)
        episodes = list
    }

    function _refuse(message) {
        lastError = message
        return message
    }

    function _projectJson(title, podcastName, author, episode, season, coverPath, tracks) {
        return JSON.stringify({
            version: 1,
            sampleRate: 48000,
            metadata: { title: title, podcast: podcastName, podcaster: author, description: "",
                        episode: episode, season: season, coverPath: coverPath },
            tracks: tracks
        }, null, 2)
    }

    // Each returns "" on success, otherwise the message that says why not.
    function createPodcast(name, author) {
        lastError = ""
        name = String(name || "").trim()
        author = String(author || "").trim()
        const problem = LibraryFiles.nameError(name)
        if (problem !== "")
            return _refuse(problem)
        const folder = getBaseDir() + "/" + name
        if (LibraryFiles.isPodcastFolder(folder))
            return _refuse(qsTr("Ya existe un podcast con ese nombre."))
        FileHelper.ensureDir(folder)
        const meta = { name: name, author: author, created: new Date().toISOString(), rememberPrefs: true,
                       lastEpisode: 0, lastSeason: 1, lastTracks: [] }
        if (!LibraryFiles.createTextFile(folder + "/podcast.json", JSON.stringify(meta)))
            return _refuse(qsTr("No se pudo crear el podcast."))
        // A template already there (a folder made by hand) is kept.
        LibraryFiles.createTextFile(folder + "/" + safeName(name) + ".morvproj",
                                    _projectJson("", name, author, 0, 1, "", []))
        refreshPodcasts()
        podcastCreated()
        return ""
    }

    function createEpisode(episodeName) {
        lastError = ""
        episodeName = String(episodeName || "").trim()
        if (!currentPodcast)
            return _refuse(qsTr("No hay ningún podcast abierto."))
        const problem = LibraryFiles.nameError(episodeName)
        if (problem !== "")
            return _refuse(problem)
        const p = currentPodcast
        const folder = p.path + "/" + episodeName
        const projectFile = folder + "/" + safeName(p.name) + ".morvproj"
        if (FileHelper.listFiles(folder, "*.morvproj").length > 0)
            return _refuse(qsTr("Ya existe un episodio con ese nombre."))
        let number = episodes.length + 1
        let season = 1
        let tracks = []
        if (p.rememberPrefs === true) {
            number = (Number(p.lastEpisode) || 0) + 1
            season = Number(p.lastSeason) || 1
            if (Array.isArray(p.lastTracks) && p.lastTracks.length > 0)
                tracks = p.lastTracks
        }
        FileHelper.ensureDir(folder)
        const json = _projectJson(episodeName, p.name, p.author || "", number, season,
                                  p.hasCover ? p.coverPath : "", tracks)
        if (!LibraryFiles.createTextFile(projectFile, json))
            return _refuse(qsTr("No se pudo crear el episodio."))
        refreshEpisodes()
        return ""
    }

    function renameEpisode(episode, newName) {
        lastError = ""
        newName = String(newName || "").trim()
        if (!currentPodcast || !episode)
            return _refuse(qsTr("No hay ningún episodio elegido."))
        const problem = LibraryFiles.nameError(newName)
        if (problem !== "")
            return _refuse(problem)
        const oldPath = episode.path
        const newPath = currentPodcast.path + "/" + newName + "/" + FileHelper.fileName(oldPath)
        if (newName !== episode.folder
                && !LibraryFiles.renameFolder(currentPodcast.path, episode.folder, newName)) {
            return _refuse(FileHelper.exists(currentPodcast.path + "/" + newName)
                           ? qsTr("Ya existe un episodio con ese nombre.")
                           : qsTr("No se pudo renombrar el episodio."))
        }
        ProjectIO.updateProjectPathAndTitle(oldPath, newPath, newName)
        refreshEpisodes()
        return ""
    }

    function deletePodcast(podcast) {
        if (!podcast || !LibraryFiles.isPodcastFolder(podcast.path))
            return false
        const ok = LibraryFiles.removeFolder(getBaseDir(), podcast.folder)
        refreshPodcasts()
        return ok
    }

    function deleteEpisode(episode) {
        if (!currentPodcast || !episode)
            return false
        const ok = LibraryFiles.removeFolder(currentPodcast.path, episode.folder)
        refreshEpisodes()
        return ok
    }

    function savePodcastMeta(podcast) {
        if (!podcast || !podcast.path)
            return false
        const meta = {
            name: podcast.name || podcast.folder || "",
            author: podcast.author || "",
            created: podcast.created || "",
            rememberPrefs: podcast.rememberPrefs || false,
            lastEpisode: podcast.lastEpisode || 0,
            lastSeason: podcast.lastSeason || 1,
            lastTracks: podcast.lastTracks || []
        }
        return FileHelper.writeTextFile(podcast.path + "/podcast.json", JSON.stringify(meta, null, 2))
    }

    function changeCover(chosenFile) {
        if (!currentPodcast || !chosenFile)
            return false
        coverErrorText = FileHelper.coverError(chosenFile)
        if (coverErrorText !== "")
            return false
        const cover = LibraryFiles.replaceCover(currentPodcast.path, chosenFile)
        if (cover === "") {
            coverErrorText = qsTr("No se pudo copiar «%1» a la carpeta del podcast: la portada sigue como estaba.")
                             .arg(FileHelper.fileName(chosenFile))
            return false
        }
        const rec = Object.assign({}, currentPodcast)
        rec.hasCover = true
        rec.coverPath = cover
        currentPodcast = rec
        refreshPodcasts()
        ++coverRevision
        return true
    }

    function chooseCover() {
        const file = FileHelper.getOpenFileName(qsTr("Seleccionar portada"), FileHelper.homeDir() + "/Pictures",
                                                qsTr("Imágenes (*.jpg *.jpeg *.png *.webp)"))
        if (file !== "")
            changeCover(file)
    }

    function updatePodcastAfterExport(podcastPath, episodeNum, seasonNum, trackConfigs) {
        if (!podcastPath)
            return false
        const file = podcastPath + "/podcast.json"
        if (!FileHelper.fileExists(file))
            return false
        const data = _readJson(file)
        if (!data || data.rememberPrefs !== true)
            return false
        data.lastEpisode = episodeNum
        data.lastSeason = seasonNum
        data.lastTracks = trackConfigs
        return FileHelper.writeTextFile(file, JSON.stringify(data, null, 2))
    }

    function _hexColor(c) {
        const s = c === undefined || c === null ? "" : String(c)
        return /^#[0-9a-fA-F]{6,8}$/.test(s) ? "#" + s.slice(-6).toLowerCase() : "#e74c3c"
    }

    // After a successful export: the podcast the exported project belongs to
    // remembers the document's episode, season and track setup.
    function rememberExportedProject() {
        const projectPath = ProjectIO.currentPath
        if (!projectPath)
            return false
        const podcastPath = LibraryFiles.podcastFolderOfProject(projectPath)
        if (podcastPath === "")
            return false
        const tracks = []
        for (let i = 0; i < TrackModel.count; ++i) {
            const d = TrackModel.getTrackData(i)
            tracks.push({
                name: d.name !== undefined ? String(d.name) : "",
                color: _hexColor(d.color),
                inputDeviceId: d.inputDevice !== undefined ? String(d.inputDevice) : "",
                inputDeviceName: d.inputDeviceName !== undefined ? String(d.inputDeviceName) : "",
                inputMode: d.inputMode !== undefined ? Number(d.inputMode) : 0,
                inputChannelIndex: d.inputChannelIndex !== undefined ? Number(d.inputChannelIndex) : -1,
                gain: d.gain !== undefined ? Number(d.gain) : 1.0
            })
        }
        const meta = ProjectIO.metadata || {}
        return updatePodcastAfterExport(podcastPath, Number(meta.episode) || 0, Number(meta.season) || 1, tracks)
    }

    function showPodcastList() {
        currentPodcast = null
        episodes = []
        refreshPodcasts()
        if (stack.depth > 1)
            stack.pop(null, StackView.Immediate)
    }

    function showPodcast(podcast) {
        openPodcast(podcast)
        if (stack.depth === 1)
            stack.push(episodePage, {}, StackView.Immediate)
    }

    Component.onCompleted: refreshPodcasts()

    // ---- Screens

    readonly property bool onlineOffered: typeof FeatureMorvPod !== "undefined" && FeatureMorvPod

    TabBar {
        id: tabs
        x: 20
        y: 12
        background: Item {}
        LibraryTab { id: localTab; text: qsTr("Local") }
        LibraryTab {
            id: onlineTab
            objectName: "onlineTab"
            text: qsTr("Online (MorvPod)")
            width: library.onlineOffered ? 150 : 0
            visible: library.onlineOffered
        }
    }

    component LibraryTab: TabButton {
        id: tab
        width: 150
        contentItem: Text {
            text: tab.text
            color: "#ecf0f1"
            font.pixelSize: 13
            font.bold: tab.checked
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: 32
            color: tab.checked ? "#2a2d31" : "transparent"
            radius: 4
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 2
                color: "#3498db"
                visible: tab.checked
            }
        }
    }

    // While nobody is logged in, the local tab leads to the online one.
    Rectangle {
        id: loginBanner
        objectName: "loginBanner"
        readonly property bool wanted: library.onlineOffered && localTab.checked
                                       && !(typeof MorvPod !== "undefined" && MorvPod && MorvPod.loggedIn)
        visible: wanted
        x: 20
        y: tabs.y + tabs.height + 8
        width: library.width - 40
        height: wanted ? Math.max(46, bannerRow.implicitHeight + 12) : 0
        radius: 4
        color: Qt.rgba(0.204, 0.596, 0.859, 0.12)
        border.color: "#2980b9"
        Row {
            id: bannerRow
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            spacing: 8
            Text {
                width: loginBanner.width - loginButton.width - 40
                anchors.verticalCenter: parent.verticalCenter
                text: "ℹ️  " + qsTr("No has iniciado sesión en MorvPod. Conéctate para sincronizar y publicar episodios en tu instancia remota.")
                color: "#ecf0f1"
                font.pixelSize: 12
                elide: Text.ElideRight
            }
            Button {
                id: loginButton
                objectName: "loginBannerButton"
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: qsTr("Iniciar sesión")
                font.bold: true
                palette.buttonText: "#3498db"
                onClicked: tabs.currentIndex = 1
            }
        }
    }

    StackView {
        id: stack
        objectName: "libraryStack"
        anchors.fill: parent
        anchors.topMargin: loginBanner.y + loginBanner.height + (loginBanner.visible ? 8 : 0)
        initialItem: podcastListPage
        clip: true
        visible: localTab.checked
    }

    Loader {
        id: onlineLoader
        objectName: "onlineLibraryLoader"
        anchors.fill: parent
        anchors.topMargin: tabs.y + tabs.height
        active: library.onlineOffered
        visible: onlineTab.checked
        // Loaded from its file: Qt 6.4's Loader cannot make the components of
        // a file declared "pragma ComponentBehavior: Bound", as this one is.
        source: "OnlineLibrary.qml"
    }
    Connections {
        target: onlineLoader.item as OnlineLibrary
        function onBackToLocal() { tabs.currentIndex = 0 }
    }

    Component {
        id: podcastListPage
        LibraryPodcastList { lib: library }
    }
    Component {
        id: episodePage
        LibraryEpisodePage { lib: library }
    }

    // The dialogs are made after the first frame, so the screen shows
    // sooner; a click in the moment before they are there does nothing.
    Loader {
        id: dialogsLoader
        asynchronous: true
        Component.onCompleted: setSource("LibraryDialogs.qml", { lib: library })
    }
    readonly property var dialogs: dialogsLoader.item
}
