import QtQuick
import QtQuick.Controls
import QtTest
import MorvServices

// The library screen on a real folder: podcasts and episodes created,
// renamed and deleted through its functions and its dialogs, names that
// would leave the library refused, the remembered settings after an export,
// and the cover.
Item {
    id: top
    width: 1100
    height: 720

    Window {
        id: win
        width: 1100
        height: 720
        visible: true
        Loader {
            id: loader
            anchors.fill: parent
            active: false
            source: "qrc:/src/ui/components/Library.qml"
        }
    }

    Component {
        id: watch
        QuestionWatch {}
    }

    TestCase {
        id: tc
        name: "Library"
        when: windowShown

        property int serial: 0
        property var lib: null
        property string base: ""

        function readJson(path) {
            return JSON.parse(FileHelper.readTextFile(path))
        }

        // A library of its own per case; `dir` "" is the default place.
        function makeLibrary(dir) {
            loader.active = false
            base = typeof dir !== "string" ? TestSupport.tempDir() + "/lib" + (++serial) : dir
            loader.setSource("qrc:/src/ui/components/Library.qml", { projectsDir: base })
            loader.active = true
            tryCompare(loader, "status", Loader.Ready)
            lib = loader.item
            verify(lib)
            tryVerify(() => lib.dialogs !== null)
            if (base === "")
                base = FileHelper.homeDir() + "/MorvProjects"
            compare(lib.getBaseDir(), base)
            return lib
        }

        function init() {
            ProjectIO.discardRecovery()
            ProjectIO.newProject()
            win.requestActivate()
        }
        function cleanup() {
            loader.active = false
            lib = null
        }

        function podcastNamed(name) {
            return lib.podcasts.find(p => p.name === name)
        }

        // Logged out, the local tab's banner leads to the online tab, whose
        // content asks to log in; its way back selects the local tab.
        function test_onlineTabAndBanner() {
            makeLibrary()
            verify(!MorvPod.loggedIn)
            const banner = findChild(lib, "loginBanner")
            tryCompare(banner, "visible", true)
            const online = findChild(lib, "onlineLibraryLoader")
            verify(!online.visible)
            mouseClick(findChild(lib, "loginBannerButton"))
            tryCompare(online, "visible", true)
            verify(!banner.visible)
            verify(online.item)
            online.item.backToLocal()
            tryCompare(online, "visible", false)
            verify(banner.visible)
        }

        function test_createPodcastWritesItsFiles() {
            makeLibrary()
            let created = 0
            lib.podcastCreated.connect(() => ++created)
            compare(lib.createPodcast("  Charla: ¿sí?  ", "  Ana  "), "")
            compare(created, 1)
            compare(lib.podcasts.length, 1)
            const p = lib.podcasts[0]
            compare(p.name, "Charla: ¿sí?")
            compare(p.author, "Ana")
            compare(p.folder, "Charla: ¿sí?")
            compare(p.path, base + "/Charla: ¿sí?")
            compare(p.rememberPrefs, true)
            compare(p.hasCover, false)
            const raw = FileHelper.readTextFile(p.path + "/podcast.json")
            verify(raw.indexOf("\n") < 0, "written without indentation at creation")
            verify(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(readJson(p.path + "/podcast.json").created))
            const template = readJson(p.path + "/Charla_ ¿sí_.morvproj")
            compare(template.metadata.podcast, "Charla: ¿sí?")
            compare(template.metadata.podcaster, "Ana")
            // The same name again changes nothing there.
            verify(lib.createPodcast("Charla: ¿sí?", "Otro") !== "")
            compare(readJson(p.path + "/podcast.json").author, "Ana")
            compare(created, 1)
        }

        function test_hostileNamesAreRefused_data() {
            return [
                { tag: "empty", name: "" },
                { tag: "blank", name: "   " },
                { tag: "slash", name: "a/b" },
                { tag: "up and out", name: "../fuera" },
                { tag: "backslash", name: "a\\b" },
                { tag: "dot dot", name: ".." },
                { tag: "dot", name: "." },
                { tag: "leading dot", name: ".oculto" },
                { tag: "newline", name: "a\nb" },
                { tag: "escape", name: "a\u001bb" },
            ]
        }
        function test_hostileNamesAreRefused(data) {
            makeLibrary()
            compare(lib.createPodcast("Pod", ""), "")
            const before = FileHelper.listDirs(base).concat(FileHelper.listDirs(base + "/.."))
            verify(lib.createPodcast(data.name, "x") !== "", "podcast refused")
            verify(lib.lastError !== "")
            lib.openPodcast(podcastNamed("Pod"))
            verify(lib.createEpisode(data.name) !== "", "episode refused")
            compare(lib.createEpisode("Ep"), "")
            const ep = lib.episodes[0]
            verify(lib.renameEpisode(ep, data.name) !== "", "rename refused")
            lib.refreshEpisodes()
            compare(lib.episodes.map(e => e.folder), ["Ep"])
            compare(FileHelper.listDirs(base + "/Pod"), ["Ep"])
            compare(FileHelper.listDirs(base).concat(FileHelper.listDirs(base + "/..")), before)
        }

        function test_onlyFoldersWithPodcastDataAreListed() {
            makeLibrary()
            FileHelper.ensureDir(base + "/Suelto/Ep")
            TestSupport.writeTextFile(base + "/Suelto/Ep/x.morvproj", "{}")
            FileHelper.ensureDir(base + "/Roto")
            FileHelper.ensureDir(base + "/Vacio")
            TestSupport.writeTextFile(base + "/Roto/podcast.json", "no es json")
            TestSupport.writeTextFile(base + "/Vacio/podcast.json", "{\"name\":\"\",\"lastSeason\":3}")
            lib.refreshPodcasts()
            compare(lib.podcasts.map(p => p.folder), ["Roto", "Vacio"])
            const broken = lib.podcasts[0]
            compare([broken.name, broken.author, broken.rememberPrefs, broken.lastEpisode, broken.lastSeason],
                    ["Roto", "", false, 0, 1])
            compare(lib.podcasts[1].name, "Vacio")
            compare(lib.podcasts[1].lastSeason, 3)
        }

        function test_episodesAreNumberedAndListed() {
            makeLibrary()
            compare(lib.createPodcast("Pod", "Ana"), "")
            const pod = podcastNamed("Pod")
            pod.rememberPrefs = false
            verify(lib.savePodcastMeta(pod))
            lib.openPodcast(pod)
            compare(lib.episodes.length, 0, "the template is not an episode")
            FileHelper.ensureDir(pod.path + "/Sin proyecto")
            compare(lib.createEpisode("Uno"), "")
            wait(20) // distinct modification times
            compare(lib.createEpisode("Dos"), "")
            compare(lib.episodes.map(e => e.name), ["Dos", "Uno"], "newest first, folder without project left out")
            const dos = readJson(lib.episodes[0].path)
            compare([dos.metadata.title, dos.metadata.episode, dos.metadata.season, dos.tracks.length],
                    ["Dos", 2, 1, 0])
            compare(FileHelper.fileName(lib.episodes[0].path), "Pod.morvproj")
            // A taken name never overwrites the episode's project.
            TestSupport.writeTextFile(lib.episodes[0].path, "{\"mine\":1}")
            verify(lib.createEpisode("Dos") !== "")
            compare(readJson(base + "/Pod/Dos/Pod.morvproj").mine, 1)

            // Remembering: the number, season and tracks of the last export.
            const tracks = [{ name: "Voz", color: "#112233", inputDeviceId: "d", inputDeviceName: "Mic",
                              inputMode: 1, inputChannelIndex: 0, gain: 0 }]
            pod.rememberPrefs = true
            verify(lib.savePodcastMeta(pod))
            verify(lib.updatePodcastAfterExport(pod.path, 41, 3, tracks))
            lib.refreshPodcasts()
            lib.openPodcast(podcastNamed("Pod"))
            compare(lib.createEpisode("Tres"), "")
            const tres = readJson(base + "/Pod/Tres/Pod.morvproj")
            compare([tres.metadata.episode, tres.metadata.season], [42, 3])
            compare(tres.tracks, tracks)
        }

        function test_renameEpisode() {
            makeLibrary()
            compare(lib.createPodcast("Pod", ""), "")
            lib.openPodcast(podcastNamed("Pod"))
            compare(lib.createEpisode("Viejo"), "")
            compare(lib.createEpisode("Otro"), "")
            TestSupport.writeTextFile(base + "/Otro/keep.txt", "x")
            const viejo = lib.episodes.find(e => e.folder === "Viejo")
            verify(lib.renameEpisode(viejo, "Otro") !== "", "a taken name is refused")
            verify(FileHelper.fileExists(base + "/Pod/Viejo/Pod.morvproj"))
            compare(lib.renameEpisode(viejo, "  Nuevo  "), "")
            compare(lib.episodes.map(e => e.folder).sort(), ["Nuevo", "Otro"])
            compare(readJson(base + "/Pod/Nuevo/Pod.morvproj").metadata.title, "Nuevo")
            compare(FileHelper.listDirs(base + "/Pod").sort(), ["Nuevo", "Otro"], "no temporary left behind")
        }

        function test_deleteThroughTheDialogs() {
            makeLibrary()
            compare(lib.createPodcast("Pod", ""), "")
            compare(lib.createPodcast("Vecino", ""), "")
            lib.showPodcast(podcastNamed("Pod"))
            compare(lib.createEpisode("Ep"), "")
            compare(lib.createEpisode("Queda"), "")
            waitForRendering(lib)
            const row = findChild(lib, "episodeRow_Ep")
            verify(row)
            mouseClick(findChild(row, "deleteEpisodeButton"))
            const dlg = lib.dialogs.deleteEpisode
            tryCompare(dlg, "opened", true)
            mouseClick(findChild(dlg.contentItem, "confirmButton"))
            tryCompare(dlg, "visible", false)
            // The folder goes once the window has drawn the question closed.
            tryVerify(() => !dlg.answerPending)
            compare(lib.episodes.map(e => e.folder), ["Queda"])
            verify(!FileHelper.exists(base + "/Pod/Ep"))

            mouseClick(findChild(lib, "backButton"))
            compare(lib.currentPodcast, null)
            waitForRendering(lib)
            const card = findChild(lib, "podcastCard_Pod")
            mouseMove(card, 100, 100)
            const cross = findChild(card, "deletePodcastButton")
            tryCompare(cross, "visible", true)
            mouseClick(cross)
            const pdlg = lib.dialogs.deletePodcast
            tryCompare(pdlg, "opened", true)
            mouseClick(findChild(pdlg.contentItem, "confirmButton"))
            tryCompare(pdlg, "visible", false)
            tryVerify(() => !pdlg.answerPending)
            compare(lib.podcasts.map(p => p.folder), ["Vecino"])
            verify(FileHelper.fileExists(base + "/Vecino/podcast.json"))
        }

        function test_questionTakesOneAnswer_data() {
            return [
                { tag: "delete an episode: Sí, eliminar, then No, cancelar", dialog: "deleteEpisode",
                  second: "cancelButton", sign: "episodes" },
                { tag: "delete an episode: Sí, eliminar twice", dialog: "deleteEpisode",
                  second: "confirmButton", sign: "episodes" },
                { tag: "delete a podcast: Sí, eliminar twice", dialog: "deletePodcast",
                  second: "confirmButton", sign: "podcasts" },
                { tag: "rename an episode: Renombrar twice", dialog: "renameEpisode",
                  second: "confirmButton", sign: "episodes" },
                { tag: "restore the backup: Sí, recuperar twice", dialog: "confirmRestore",
                  second: "confirmButton", sign: "restore" },
                { tag: "discard the backup: Sí, descartar, then Cancelar", dialog: "confirmDiscard",
                  second: "cancelButton", sign: "discard" },
            ]
        }

        // A confirmation whose answer starts work: the question is off the
        // screen before the work begins, and a second click 0.2 s later
        // starts nothing more.
        function test_questionTakesOneAnswer(data) {
            makeLibrary()
            compare(lib.createPodcast("Pod", ""), "")
            compare(lib.createPodcast("Vecino", ""), "")
            lib.showPodcast(podcastNamed("Pod"))
            compare(lib.createEpisode("Ep"), "")
            compare(lib.createEpisode("Queda"), "")
            const ep = lib.episodes.find(e => e.folder === "Ep")
            const dlg = lib.dialogs[data.dialog]
            if (data.dialog === "deleteEpisode")
                lib.dialogs.askDeleteEpisode(ep)
            else if (data.dialog === "deletePodcast")
                lib.dialogs.askDeletePodcast(podcastNamed("Pod"))
            else if (data.dialog === "renameEpisode")
                lib.dialogs.askRenameEpisode(ep)
            else
                dlg.open()
            tryCompare(dlg, "opened", true)
            if (data.dialog === "renameEpisode")
                findChild(dlg.contentItem, "renameField").field.text = "Nuevo"
            waitForRendering(lib)

            let signs = 0
            const w = watch.createObject(tc, { question: dlg, frameWindow: win, testCase: tc })
            const begins = () => { ++signs; w.workBegins() }
            const source = data.sign === "episodes" ? lib.episodesChanged
                         : data.sign === "podcasts" ? lib.podcastsChanged
                         : data.sign === "restore" ? lib.recoverSessionRequested : ProjectIO.hasRecoveryChanged
            source.connect(begins)
            let answeredAgain = false
            w.answerAgainLater(findChild(dlg.contentItem, data.second), 200, () => { answeredAgain = true })
            mouseClick(findChild(dlg.contentItem, "confirmButton"))
            tryVerify(() => answeredAgain && !dlg.answerPending, 5000)
            source.disconnect(begins)
            const seen = w.first
            w.destroy()

            verify(seen !== null, "the answer's work began")
            verify(!seen.visible, "the question was up when its work began")
            verify(seen.frames >= 1, "the work began before a frame without the question: " + seen.frames)
            compare(signs, 1)
            verify(!dlg.visible)
            if (data.dialog === "deleteEpisode")
                compare(lib.episodes.map(e => e.folder), ["Queda"])
            else if (data.dialog === "deletePodcast")
                compare(lib.podcasts.map(p => p.folder), ["Vecino"])
            else if (data.dialog === "renameEpisode")
                compare(lib.episodes.map(e => e.folder).sort(), ["Nuevo", "Queda"])
        }

        // A name the library refuses brings the rename back with the reason,
        // and with what was typed.
        function test_renameDialogShowsARefusal() {
            makeLibrary()
            compare(lib.createPodcast("Pod", ""), "")
            lib.showPodcast(podcastNamed("Pod"))
            compare(lib.createEpisode("Viejo"), "")
            compare(lib.createEpisode("Otro"), "")
            lib.dialogs.askRenameEpisode(lib.episodes.find(e => e.folder === "Viejo"))
            const dlg = lib.dialogs.renameEpisode
            tryCompare(dlg, "opened", true)
            const field = findChild(dlg.contentItem, "renameField").field
            field.text = "Otro"
            mouseClick(findChild(dlg.contentItem, "confirmButton"))
            tryVerify(() => dlg.opened && dlg.message !== "", 5000, "the refusal is shown")
            compare(field.text, "Otro", "what was typed stays")
            compare(lib.episodes.map(e => e.folder).sort(), ["Otro", "Viejo"])
            field.text = "Bueno"
            mouseClick(findChild(dlg.contentItem, "confirmButton"))
            tryCompare(dlg, "visible", false)
            tryVerify(() => !dlg.answerPending)
            compare(lib.episodes.map(e => e.folder).sort(), ["Bueno", "Otro"])
        }

        function test_newPodcastDialogShowsARefusal() {
            makeLibrary()
            mouseClick(findChild(lib, "newPodcastButton"))
            const dlg = lib.dialogs.newPodcast
            tryCompare(dlg, "opened", true)
            const field = findChild(dlg.contentItem, "podcastNameField").field
            field.text = "../fuera"
            mouseClick(findChild(dlg.contentItem, "confirmButton"))
            verify(dlg.visible, "stays open")
            verify(dlg.message !== "")
            compare(field.text, "../fuera", "what was typed stays")
            field.text = "Bueno"
            mouseClick(findChild(dlg.contentItem, "confirmButton"))
            tryCompare(dlg, "visible", false)
            compare(lib.podcasts.map(p => p.name), ["Bueno"])
        }

        function test_coverChange() {
            makeLibrary()
            compare(lib.createPodcast("Pod", ""), "")
            lib.showPodcast(podcastNamed("Pod"))
            waitForRendering(lib)
            const png = TestSupport.saveScreenshot(win, "library_cover_source")
            verify(png !== "")
            // Without a cover, the pointer over the square lights up its own
            // "Añadir portada"; the "Cambiar portada" veil is never drawn
            // over it.
            const square = findChild(lib, "coverSquare")
            const veil = findChild(lib, "coverChangeVeil")
            const placeholder = findChild(lib, "coverPlaceholder")
            mouseMove(square, square.width / 2, square.height / 2)
            tryVerify(() => square.border.width > 0)
            verify(placeholder.visible)
            verify(!veil.visible)
            TestSupport.saveScreenshot(win, "library_cover_hover_empty_es")
            LanguageManager.setLanguage("en")
            waitForRendering(lib)
            verify(!veil.visible)
            TestSupport.saveScreenshot(win, "library_cover_hover_empty_en")
            LanguageManager.setLanguage("es")
            TestSupport.answerFileDialog(png)
            mouseClick(findChild(lib, "coverSquare"))
            tryCompare(lib.currentPodcast, "hasCover", true)
            // With one, the veil offers the change and the placeholder is gone.
            mouseMove(square, square.width / 2 + 1, square.height / 2)
            tryVerify(() => veil.visible)
            verify(!placeholder.visible)
            waitForRendering(lib)
            TestSupport.saveScreenshot(win, "library_cover_hover_cover")
            mouseMove(lib, 2, lib.height - 2)
            tryVerify(() => !veil.visible)
            compare(lib.currentPodcast.coverPath, base + "/Pod/cover.png")
            compare(lib.coverRevision, 1)
            verify(podcastNamed("Pod").hasCover)
            // The current cover chosen again stays.
            verify(lib.changeCover(base + "/Pod/cover.png"))
            verify(FileHelper.fileExists(base + "/Pod/cover.png"))
            lib.refreshPodcasts()
            verify(podcastNamed("Pod").hasCover)
        }

        // A file that is no picture is refused with the message every cover
        // chooser gives, and the podcast keeps its cover; a picture whose
        // name has no suffix is taken under the one of its kind.
        function test_coverRefusesWhatIsNoPicture_data() {
            return [
                { tag: "a recording", name: "voz.wav", kind: "wav" },
                { tag: "a GIF", name: "anim.gif", kind: "gif" },
                { tag: "text named as a PNG", name: "notas.png", kind: "text" }
            ]
        }
        function test_coverRefusesWhatIsNoPicture(data) {
            makeLibrary()
            compare(lib.createPodcast("Pod", ""), "")
            lib.showPodcast(podcastNamed("Pod"))
            waitForRendering(lib)
            const png = TestSupport.saveScreenshot(win, "library_cover_source")
            TestSupport.answerFileDialog(png)
            mouseClick(findChild(lib, "coverSquare"))
            tryCompare(lib.currentPodcast, "hasCover", true)
            const cover = base + "/Pod/cover.png"
            const stamp = FileHelper.lastModified(cover)
            const error = findChild(lib, "coverError")
            verify(!error.visible)

            const bad = TestSupport.tempDir() + "/" + data.name
            if (data.kind === "wav")
                verify(TestSupport.writeToneWav(bad, 0.2, 440))
            else
                verify(TestSupport.writeTextFile(bad, data.kind === "gif" ? "GIF89a\u0001\u0000\u0001\u0000" : "hola"))
            TestSupport.answerFileDialog(bad)
            mouseClick(findChild(lib, "coverSquare"))
            tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
            tryVerify(() => error.visible)
            compare(error.text, "«" + data.name + "» no es una imagen JPEG, PNG ni WebP: la portada sigue como estaba.")
            compare(lib.currentPodcast.coverPath, cover)
            compare(FileHelper.listFiles(base + "/Pod").filter(f => f.startsWith("cover")), ["cover.png"])
            compare(FileHelper.lastModified(cover), stamp)
            compare(lib.coverRevision, 1)
            waitForRendering(lib)
            TestSupport.saveScreenshot(win, "library_cover_refused")

            const bare = TestSupport.tempDir() + "/portada"
            verify(FileHelper.copyFile(png, bare))
            TestSupport.answerFileDialog(bare)
            mouseClick(findChild(lib, "coverSquare"))
            tryCompare(lib, "coverRevision", 2)
            verify(!error.visible)
            compare(lib.currentPodcast.coverPath, cover)
            // Shown again, the podcast starts without the message.
            verify(!lib.changeCover(bad))
            verify(error.visible)
            lib.showPodcastList()
            lib.showPodcast(podcastNamed("Pod"))
            verify(!findChild(lib, "coverError").visible)
        }

        // The export belongs to the podcast of the exported project, not to
        // whichever podcast the library shows; a podcast that does not
        // remember is left as it is.
        function test_exportIsRememberedByItsOwnPodcast(dir) {
            makeLibrary(dir)
            compare(lib.createPodcast("Ciencia", "Ana"), "")
            compare(lib.createPodcast("Otro", ""), "")
            const otro = podcastNamed("Otro")
            const otroBefore = FileHelper.readTextFile(otro.path + "/podcast.json")
            const ep1 = base + "/Ciencia/Ep 1/Ciencia.morvproj"
            FileHelper.ensureDir(base + "/Ciencia/Ep 1")
            TestSupport.writeTextFile(ep1, JSON.stringify({
                version: 1, sampleRate: 48000,
                metadata: { title: "Ep 1", podcast: "Ciencia", episode: 7, season: 0 },
                tracks: [
                    { name: "Voz", color: "#3498db", inputMode: 1, inputChannelIndex: 0, gain: 0 },
                    { name: "Invitada", color: "#e67e22", inputChannelIndex: 1, gain: 0.5 }
                ]
            }))
            verify(ProjectIO.open(ep1), ProjectIO.lastError())
            compare(TrackModel.count, 2)
            lib.showPodcast(otro)

            verify(lib.rememberExportedProject())
            compare(FileHelper.readTextFile(otro.path + "/podcast.json"), otroBefore)
            const data = readJson(base + "/Ciencia/podcast.json")
            compare([data.lastEpisode, data.lastSeason, data.lastTracks.length], [7, 1, 2])
            compare(data.lastTracks[0].inputChannelIndex, 0)
            compare(data.lastTracks[0].gain, 0)

            // A podcast that does not remember, and a document without a path.
            const noMemory = JSON.parse(otroBefore)
            noMemory.rememberPrefs = false
            TestSupport.writeTextFile(otro.path + "/podcast.json", JSON.stringify(noMemory))
            verify(!lib.updatePodcastAfterExport(otro.path, 3, 3, []))
            compare(readJson(otro.path + "/podcast.json").lastEpisode, 0)
            ProjectIO.newProject()
            verify(!lib.rememberExportedProject())

            lib.showPodcastList()
            lib.showPodcast(podcastNamed("Ciencia"))
            compare(lib.createEpisode("Ep 2"), "")
        }

        // The main window's listener: every successful export, and only a
        // successful one, updates the exported project's podcast.
        function test_mainWindowRemembersAfterExport() {
            TestSupport.setSettingsValue("app/showLibraryOnStart", false)
            const w = Qt.createComponent("qrc:/src/ui/main.qml").createObject(null)
            verify(w)
            tryCompare(w, "visible", true)
            w.prefProjectsDir = TestSupport.tempDir() + "/lib" + (++serial)
            const lib = w.libraryView
            tryVerify(() => lib.dialogs !== null)
            compare(lib.createPodcast("Pod", ""), "")
            lib.openPodcast(lib.podcasts[0])
            compare(lib.createEpisode("Ep"), "")
            verify(ProjectIO.open(lib.episodes[0].path), ProjectIO.lastError())
            UndoManager.addTrack("Voz")
            const file = lib.currentPodcast.path + "/podcast.json"
            ExportManager.exportFinished(false, "", "fallo")
            compare(readJson(file).lastTracks.length, 0)
            ExportManager.exportFinished(true, TestSupport.tempDir() + "/x.wav", "")
            compare(readJson(file).lastTracks.map(t => t.name), ["Voz"])
            compare(readJson(file).lastEpisode, 1)
            w._forceQuit = true
            w.destroy()
            wait(100)
        }

        // Left at the default place for the Python check after the run.
        function test_layoutForPythonAtDefaultPlace() {
            test_exportIsRememberedByItsOwnPodcast("")
        }

        function test_screenshots() {
            makeLibrary()
            compare(lib.createPodcast("Ciencia para todos", "Ana Pérez"), "")
            compare(lib.createPodcast("Historias del barrio", ""), "")
            compare(lib.createPodcast("Tecnología sin humo", "Luis"), "")
            waitForRendering(lib)
            verify(TestSupport.saveScreenshot(win, "library") !== "")
            lib.showPodcast(podcastNamed("Ciencia para todos"))
            compare(lib.createEpisode("Episodio 1"), "")
            compare(lib.createEpisode("Episodio 2"), "")
            waitForRendering(lib)
            verify(TestSupport.saveScreenshot(win, "library_episodes") !== "")
            lib.showPodcastList()
            lib.dialogs.newPodcast.open()
            tryCompare(lib.dialogs.newPodcast, "opened", true)
            waitForRendering(lib)
            verify(TestSupport.saveScreenshot(win, "library_new_podcast") !== "")
            lib.dialogs.newPodcast.close()
        }
    }
}
