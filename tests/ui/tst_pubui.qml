import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import MorvServices
import "qrc:/src/ui/components"

// The online library tab and the publish panel against a stand-in of the
// hosting-service client (same properties, signals and invokables), with the
// real project service, chapters and exporter behind the publish panel.
Item {
    id: top
    width: 200
    height: 100

    // The stand-in client: records every call, and the test plays the
    // service's answers through its signals.
    component FakeClient: QtObject {
        property string baseUrl: ""
        property string currentUser: ""
        property bool loggedIn: false
        property bool busy: false
        property var podcasts: []
        property var calls: []
        signal sessionChanged()
        signal sessionExpired(string message)
        signal loginSuccess(string user)
        signal loginFailed(string reason)
        signal podcastsLoaded(var items)
        signal podcastsFailed(string reason)
        signal episodesLoaded(string podcastId, var items, int total, int page, int pages)
        signal episodesFailed(string podcastId, string reason)
        signal publishProgress(int percent)
        signal publishFinished(bool success, string episodeUrl, string errorMessage)
        signal episodeUpdateFinished(bool success, string episodeUrl, string errorMessage)
        function _call(c) { calls = calls.concat([c]) }
        function callsOf(name) { return calls.filter(c => c[0] === name) }
        function login(url, user, password) { _call(["login", url, user, password]) }
        function logout() { _call(["logout"]); loggedIn = false; podcasts = []; sessionChanged() }
        function restoreSession() {}
        function fetchPodcasts() { _call(["fetchPodcasts"]) }
        function cachedPodcasts() { return podcasts }
        function fetchEpisodes(id, page, perPage, query) { _call(["fetchEpisodes", id, page, perPage, query]) }
        function publishEpisode(id, data) { _call(["publishEpisode", id, data]) }
        function updateEpisode(id, episodeId, data) { _call(["updateEpisode", id, episodeId, data]) }
        function lastError() { return "" }
    }
    // The editor state, with the tab requests recorded instead of kept.
    component FakeRoot: EditorState {
        property var tabs: []
        function openRightTab(t) { tabs = tabs.concat(["open:" + t]) }
        function closeRightTab(t) { tabs = tabs.concat(["close:" + t]) }
    }

    Component { id: fakeClientComp; FakeClient {} }
    Component { id: fakeRootComp; FakeRoot {} }

    Window {
        id: host
        width: 900
        height: 640
        visible: true
        color: "#1a1d21"
    }

    readonly property var samplePodcasts: [
        { id: 7, name: "Café Tertulia", slug: "cafe-tertulia", author: "Ana", cover: "" },
        { id: "p2", title: "Historias de Radio", slug: "historias", author: "Luis" }
    ]

    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const kids = item.children || []
        for (let i = 0; i < kids.length; ++i) {
            const f = findByName(kids[i], name)
            if (f)
                return f
        }
        if (item.contentItem && item.contentItem !== item) {
            const f = findByName(item.contentItem, name)
            if (f)
                return f
        }
        return null
    }

    TestCase {
        id: onlineCase
        name: "OnlineLibrary"
        when: windowShown

        property var client: null
        property var lib: null

        function make(props) {
            client = createTemporaryObject(fakeClientComp, onlineCase, props || {})
            const comp = Qt.createComponent("qrc:/src/ui/components/OnlineLibrary.qml")
            compare(comp.status, Component.Ready, comp.errorString())
            lib = createTemporaryObject(comp, host.contentItem,
                                        { client: client, width: host.width, height: host.height })
            verify(lib)
            tryVerify(() => lib.stack.currentItem && !lib.stack.busy)
            host.requestActivate()
            return lib
        }
        function item(name) {
            const it = findByName(lib.stack.currentItem, name)
            verify(it, name)
            return it
        }
        function typeInto(field, text) {
            field.forceActiveFocus()
            field.selectAll()
            if (text === "")
                keyClick(Qt.Key_Delete)
            else
                keySequence(text.split("").join(","))
            compare(field.text, text)
        }
        function setField(field, text) { field.text = text }

        function test_loginButtonEnabled_data() {
            return [
                { tag: "complete", url: "http:", user: "ana", pass: "x", busy: false, enabled: true },
                { tag: "address of four characters", url: "http", user: "ana", pass: "x", busy: false, enabled: false },
                { tag: "no user", url: "https://a.b", user: "", pass: "x", busy: false, enabled: false },
                { tag: "no password", url: "https://a.b", user: "ana", pass: "", busy: false, enabled: false },
                { tag: "busy", url: "https://a.b", user: "ana", pass: "x", busy: true, enabled: false }
            ]
        }
        function test_loginButtonEnabled(data) {
            make({ busy: data.busy })
            compare(lib.pageName, "login")
            setField(item("onlineUrlField"), data.url)
            setField(item("onlineUserField"), data.user)
            setField(item("onlinePasswordField"), data.pass)
            compare(item("onlineLoginButton").enabled, data.enabled)
        }

        function test_loginFlow() {
            make({ baseUrl: "", currentUser: "" })
            compare(item("onlineUrlField").text, "https://")
            compare(item("onlineNoticeText").text, "No has iniciado sesión en MorvPod")
            setField(item("onlineUrlField"), "  pod.example.org/  ")
            setField(item("onlineUserField"), " ana ")
            setField(item("onlinePasswordField"), " s3cret ")
            mouseClick(item("onlineLoginButton"))
            compare(client.callsOf("login"), [["login", "pod.example.org/", "ana", " s3cret "]])

            client.loginFailed("Credenciales incorrectas")
            compare(item("onlineNoticeText").text, "Credenciales incorrectas")
            wait(50)
            TestSupport.saveScreenshot(host, "online_login_error")
            // A new press clears the old failure before the answer comes.
            mouseClick(item("onlineLoginButton"))
            compare(lib.loginErrorText, "")
            compare(item("onlineNoticeText").text, "No has iniciado sesión en MorvPod")

            // Enter in the password field logs in too.
            item("onlinePasswordField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(client.callsOf("login").length, 3)

            client.loggedIn = true
            client.loginSuccess("ana")
            tryCompare(lib, "pageName", "podcasts")
            compare(client.callsOf("fetchPodcasts").length, 1)
        }

        function test_backToLocal() {
            make()
            const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'backToLocal' }", onlineCase)
            spy.target = lib
            mouseClick(item("onlineBackButton"))
            compare(spy.count, 1)
        }

        function test_storedSessionAsksForPodcastsAtCreation() {
            make({ loggedIn: true, baseUrl: "https://pod.example.org", currentUser: "ana" })
            compare(lib.pageName, "podcasts")
            compare(client.callsOf("fetchPodcasts").length, 1)
            compare(item("onlineSessionText").text, "ana  ·  https://pod.example.org")
        }

        function test_podcastPage_data() {
            return [
                { tag: "empty and idle", podcasts: [], busy: false, emptyShown: true, cards: 0 },
                { tag: "empty and loading", podcasts: [], busy: true, emptyShown: false, cards: 0 },
                { tag: "two podcasts", podcasts: top.samplePodcasts, busy: false, emptyShown: false, cards: 2 }
            ]
        }
        function test_podcastPage(data) {
            make({ loggedIn: true, busy: data.busy, podcasts: data.podcasts, currentUser: "ana",
                   baseUrl: "https://pod.example.org" })
            compare(item("onlineNoPodcasts").visible, data.emptyShown)
            compare(item("onlineRefreshButton").enabled, !data.busy)
            for (let i = 0; i < data.cards; ++i)
                verify(item("podcastCard_" + i))
            if (data.cards > 0) {
                // Neither "cover" nor "cover_url": the globe.
                verify(findByName(item("podcastCard_1"), "podcastGlobe").visible)
                wait(50)
                TestSupport.saveScreenshot(host, "online_podcasts")
            }
        }

        function test_logoutShowsLogin() {
            make({ loggedIn: true, podcasts: top.samplePodcasts })
            mouseClick(item("onlineLogoutButton"))
            compare(client.callsOf("logout").length, 1)
            tryCompare(lib, "pageName", "login")
        }

        function openFirstPodcast() {
            make({ loggedIn: true, podcasts: top.samplePodcasts, baseUrl: "https://pod.example.org/" })
            mouseClick(item("podcastCard_0"))
            tryCompare(lib, "pageName", "episodes")
            tryVerify(() => !lib.stack.busy)
        }
        readonly property var sampleEpisodes: [
            { title: "Piloto", season: 1, episode: 1, published_at: "2025-03-01T10:00:00Z", duration: 3725, slug: "piloto" },
            { title: "Borrador", number: 2, status: "draft", duration: 65, id: 99 },
            { title: "Sin datos" }
        ]

        function test_episodePage() {
            openFirstPodcast()
            compare(client.callsOf("fetchEpisodes"), [["fetchEpisodes", "7", 1, 9, ""]])
            compare(item("episodesEmptyText").text, "Este podcast no tiene episodios todavía.")

            // A page for a podcast that is not open changes nothing.
            client.episodesLoaded("p2", sampleEpisodes, 3, 1, 1)
            compare(lib.episodesData.items.length, 0)

            client.episodesFailed("7", "Error de red: tiempo agotado")
            compare(item("episodesErrorLabel").text, "Error de red: tiempo agotado")
            verify(item("episodesErrorLabel").visible)

            client.episodesLoaded("7", sampleEpisodes, 21, 2, 3)
            compare(lib.episodesErrorText, "")
            verify(!item("episodesErrorLabel").visible)
            compare(item("episodeResultsText").text, "21 resultados")
            compare(item("episodePageText").text, "Página 2 de 3")
            waitForRendering(lib)
            const rows = [item("episodeRow_0"), item("episodeRow_1"), item("episodeRow_2")]
            compare(findByName(rows[0], "episodeDetail").text, "S1 · E1 · 2025-03-01")
            compare(findByName(rows[0], "episodeDuration").text, "1:02:05")
            compare(findByName(rows[1], "episodeDetail").text, "E2 · borrador")
            compare(findByName(rows[1], "episodeDuration").text, "1:05")
            verify(!findByName(rows[2], "episodeDuration").visible)
            wait(50)
            TestSupport.saveScreenshot(host, "online_episodes")

            mouseClick(item("episodeNextButton"))
            mouseClick(item("episodePrevButton"))
            const calls = client.callsOf("fetchEpisodes")
            compare(calls.slice(1), [["fetchEpisodes", "7", 3, 9, ""], ["fetchEpisodes", "7", 1, 9, ""]])

            mouseClick(item("onlineBackToPodcasts"))
            tryCompare(lib, "pageName", "podcasts")
            compare(lib.currentPodcast, null)
        }

        function test_searchWaitsForTyping() {
            openFirstPodcast()
            const field = item("episodeSearchField")
            field.forceActiveFocus()
            keyClick("a"); keyClick("b")
            wait(100)
            keyClick("c"); keyClick(Qt.Key_Space)
            tryCompare(lib, "lastQuery", "abc", 2000)
            wait(400)
            const calls = client.callsOf("fetchEpisodes")
            compare(calls, [["fetchEpisodes", "7", 1, 9, ""], ["fetchEpisodes", "7", 1, 9, "abc"]])
            client.episodesLoaded("7", [], 0, 1, 1)
            compare(item("episodesEmptyText").text, "Sin resultados para «abc».")
            verify(!item("episodeResultsText").visible)

            // Another podcast starts with no search in force.
            mouseClick(item("onlineBackToPodcasts"))
            tryCompare(lib, "pageName", "podcasts")
            tryVerify(() => !lib.stack.busy)
            mouseClick(item("podcastCard_1"))
            tryCompare(lib, "pageName", "episodes")
            compare(lib.lastQuery, "")
            compare(client.callsOf("fetchEpisodes").pop(), ["fetchEpisodes", "p2", 1, 9, ""])
        }

        function test_sessionEndsOnEpisodePage_data() {
            return [
                { tag: "expired", expire: true, notice: "Tu sesión ha caducado" },
                { tag: "logged out elsewhere", expire: false, notice: "No has iniciado sesión en MorvPod" }
            ]
        }
        function test_sessionEndsOnEpisodePage(data) {
            openFirstPodcast()
            client.loggedIn = false
            if (data.expire)
                client.sessionExpired(data.notice)
            else
                client.sessionChanged()
            tryCompare(lib, "pageName", "login")
            tryVerify(() => !lib.stack.busy)
            compare(item("onlineNoticeText").text, data.notice)
        }

        function test_durationText_data() {
            return [
                { tag: "hours", s: 3725, text: "1:02:05" },
                { tag: "minutes", s: 65, text: "1:05" },
                { tag: "ten minutes", s: 600, text: "10:00" },
                { tag: "fraction", s: 59.9, text: "0:59" },
                { tag: "zero", s: 0, text: "" },
                { tag: "missing", s: undefined, text: "" }
            ]
        }
        function test_durationText(data) {
            make()
            compare(lib.durationText(data.s), data.text)
        }

        function test_links_data() {
            return [
                { tag: "slugs", base: "https://pod.example.org//", podcast: { id: 7, slug: "cafe" },
                  item: { slug: "ep 1/á" },
                  view: "https://pod.example.org/@cafe/ep%201%2F%C3%A1",
                  edit: "https://pod.example.org/admin/new-episode?id=ep%201%2F%C3%A1&podcast=cafe" },
                { tag: "ids", base: "https://pod.example.org", podcast: { id: 7 }, item: { id: 12 },
                  view: "https://pod.example.org/@7/12",
                  edit: "https://pod.example.org/admin/new-episode?id=12&podcast=7" },
                { tag: "no episode slug", base: "https://pod.example.org", podcast: { id: 7 }, item: {},
                  view: "", edit: "" },
                { tag: "no address", base: "", podcast: { id: 7 }, item: { id: 1 }, view: "", edit: "" }
            ]
        }
        function test_links(data) {
            make({ baseUrl: data.base })
            lib.currentPodcast = data.podcast
            compare(lib.episodeViewUrl(data.item), data.view)
            compare(lib.episodeEditUrl(data.item), data.edit)
        }
    }

    TestCase {
        id: publishCase
        name: "PublishWindow"
        when: windowShown

        property var client: null
        property var appRoot: null
        property var panel: null
        property var rules: null

        function initTestCase() {
            const comp = Qt.createComponent("qrc:/src/ui/components/PublishRules.qml")
            compare(comp.status, Component.Ready, comp.errorString())
            rules = comp.createObject(publishCase)
            verify(rules)
        }
        function init() {
            ProjectIO.discardRecovery()
            ProjectIO.newProject()
            ChapterModel.clear()
        }
        function cleanup() {
            ProjectIO.newProject()
            while (TrackModel.count > 0)
                TrackModel.removeTrack(0)
        }
        function make(clientProps, panelProps) {
            client = createTemporaryObject(fakeClientComp, publishCase, clientProps || {})
            appRoot = createTemporaryObject(fakeRootComp, publishCase)
            const comp = Qt.createComponent("qrc:/src/ui/components/PublishWindow.qml")
            compare(comp.status, Component.Ready, comp.errorString())
            const props = Object.assign({ client: client, appRoot: appRoot, width: 480, height: host.height },
                                        panelProps || {})
            panel = createTemporaryObject(comp, host.contentItem, props)
            verify(panel)
            host.requestActivate()
            return panel
        }
        function item(name) {
            const it = findByName(panel, name)
            verify(it, name)
            return it
        }
        function setMetadata(extra) {
            ProjectIO.metadata = Object.assign({}, ProjectIO.metadata, extra)
        }

        function test_normalizeName_data() {
            return [
                { tag: "accents and case", name: "Café Tertulia", out: "cafe tertulia" },
                { tag: "hyphens and runs of space", name: "  cafe--tertulia\t ya ", out: "cafe tertulia ya" },
                { tag: "punctuation", name: "¡Hola, Mundo! 2", out: "hola mundo 2" },
                { tag: "eñe", name: "Año Ñu", out: "ano nu" },
                { tag: "missing", name: undefined, out: "" }
            ]
        }
        function test_normalizeName(data) {
            compare(rules.normalizeName(data.name), data.out)
        }

        function test_matchPodcast_data() {
            const cafeSlug = { id: 1, name: "Otro", slug: "cafe tertulia" }
            const cafeName = { id: 2, name: "cafe-tertulia" }
            const noSlug = { id: 3, name: "Noticias" }
            const slugOnly = { id: 4, slug: "" , title: "" }
            return [
                { tag: "exact by name", list: [cafeName], name: "Café Tertulia", id: 2 },
                { tag: "exact by slug", list: [cafeSlug], name: "Café Tertulia", id: 1 },
                { tag: "exact beats an earlier partial", list: [{ id: 5, name: "Café Tertulia Extra" }, cafeName],
                  name: "Café Tertulia", id: 2 },
                { tag: "partial", list: [noSlug, cafeName], name: "Café", id: 2 },
                { tag: "contained in the name", list: [noSlug], name: "Noticias de hoy", id: 3 },
                // Empty names and slugs take no part.
                { tag: "podcast without slug or name", list: [slugOnly, cafeName], name: "Radio", id: -1 },
                { tag: "project name of punctuation only", list: [noSlug, cafeName], name: "¿?", id: -1 },
                { tag: "empty list", list: [], name: "Café", id: -1 }
            ]
        }
        function test_matchPodcast(data) {
            const p = rules.matchPodcast(data.list, data.name)
            compare(p ? p.id : -1, data.id)
        }

        function test_projectPodcastName_data() {
            return [
                { tag: "metadata", md: { podcast: "Café Tertulia" }, dn: "Otro / Ep", local: { name: "L" }, out: "Café Tertulia" },
                { tag: "display name", md: {}, dn: "Mi Podcast / Episodio 3", local: { name: "L" }, out: "Mi Podcast" },
                { tag: "library podcast", md: {}, dn: "Episodio 3", local: { title: "Local" }, out: "Local" },
                { tag: "none", md: {}, dn: "Episodio 3", local: null, out: "" }
            ]
        }
        function test_projectPodcastName(data) {
            compare(rules.projectPodcastName(data.md, data.dn, data.local), data.out)
        }

        function test_proposeNext_data() {
            return [
                { tag: "newest numbered", items: [{ number: 41, season: 2 }], total: 50, ep: 42, season: 2 },
                { tag: "episode member", items: [{ episode: 9 }], total: 9, ep: 10, season: 1 },
                { tag: "no numbers, total", items: [{ title: "x" }], total: 7, ep: 8, season: 1 },
                { tag: "nothing yet", items: [], total: 0, ep: 1, season: 1 }
            ]
        }
        function test_proposeNext(data) {
            const n = rules.proposeNext(data.items, data.total)
            compare(n.episode, data.ep)
            compare(n.season, data.season)
        }

        // The test runs in Europe/Madrid: winter +01:00, summer +02:00.
        function test_publishAtText_data() {
            return [
                { tag: "winter date", text: "2026-01-15 10:00", out: "2026-01-15T10:00:00+01:00" },
                { tag: "summer date", text: "2026-07-15 10:00", out: "2026-07-15T10:00:00+02:00" },
                { tag: "seconds kept", text: " 2026-05-21 00:30:15 ", out: "2026-05-21T00:30:15+02:00" },
                { tag: "blank", text: "   ", out: "" }
            ]
        }
        function test_publishAtText(data) {
            compare(rules.publishAtText(data.text), data.out)
        }

        function test_exportFileName_data() {
            return [
                { tag: "separators", title: "A/B: test?", out: "A_B_ test_.mp3" },
                { tag: "all replaced", title: "a\\b*c<d>e|f\"g", out: "a_b_c_d_e_f_g.mp3" },
                { tag: "plain", title: "Episodio 3", out: "Episodio 3.mp3" }
            ]
        }
        function test_exportFileName(data) {
            compare(rules.exportFileName(data.title), data.out)
        }

        function test_miniLogin() {
            setMetadata({ podcast: "Café Tertulia", title: "Ep 1" })
            make({ baseUrl: "https://pod.example.org", currentUser: "ana" })
            panel.open()
            compare(panel.page, "login")
            compare(appRoot.tabs, ["open:publish"])
            verify(!panel.footerShown)
            compare(item("publishUrlField").text, "https://pod.example.org")
            item("publishPasswordField").text = "pw"
            mouseClick(item("publishLoginButton"))
            compare(client.callsOf("login"), [["login", "https://pod.example.org", "ana", "pw"]])
            client.loginFailed("Credenciales incorrectas")
            compare(item("publishLoginError").text, "Credenciales incorrectas")
            wait(50)
            TestSupport.saveScreenshot(host, "publish_login")

            client.loggedIn = true
            client.podcasts = top.samplePodcasts
            client.loginSuccess("ana")
            compare(panel.page, "form")
            compare(client.callsOf("fetchPodcasts").length, 1)
            compare(panel._selectedPodcastId, "7")
            compare(panel.titleField.text, "Ep 1")
            verify(panel.footerShown)

            mouseClick(item("publishCancelButton"))
            compare(appRoot.tabs.pop(), "close:publish")
        }

        function test_openFillsFormAndProposesNumbers() {
            setMetadata({ podcast: "Café", title: "Ep 5", description: "Notas", podcaster: "Ana",
                          episodeType: "bonus", season: 3, episode: 5, publishAt: "" })
            make({ loggedIn: true, podcasts: top.samplePodcasts })
            panel.open()
            compare(panel.page, "form")
            compare(client.callsOf("fetchPodcasts").length, 1)
            // Partial match on "Café"; the field shows the remote name.
            compare(panel._selectedPodcastId, "7")
            compare(panel.podcastField.text, "Café Tertulia")
            compare(client.callsOf("fetchEpisodes"), [["fetchEpisodes", "7", 1, 1, ""]])
            compare(panel.episodeBox.value, 5)
            compare(panel.seasonBox.value, 3)
            compare(panel.typeBox.currentValue, "bonus")
            compare(panel.authorField.text, "Ana")
            verify(!panel.scheduleBox.checked)

            // The newest episode of another podcast proposes nothing.
            client.episodesLoaded("p2", [{ number: 80, season: 4 }], 80, 1, 80)
            compare(panel.episodeBox.value, 5)
            client.episodesLoaded("7", [{ number: 41, season: 2 }], 41, 1, 41)
            compare(panel.episodeBox.value, 42)
            compare(panel.seasonBox.value, 2)
            wait(50)
            TestSupport.saveScreenshot(host, "publish_form")

            // Choosing by hand asks for that podcast's newest episode.
            mouseClick(item("publishChangePodcast"))
            tryVerify(() => panel.podcastPopup.opened)
            let choice = null
            tryVerify(() => (choice = findByName(panel.podcastPopup.contentItem, "publishPodcastChoice_1")) !== null
                      && choice.width > 0)
            TestSupport.saveScreenshot(host, "publish_choose_podcast")
            mouseClick(choice)
            compare(panel._selectedPodcastId, "p2")
            compare(panel.podcastField.text, "Historias de Radio")
            compare(client.callsOf("fetchEpisodes").pop(), ["fetchEpisodes", "p2", 1, 1, ""])
        }

        function test_podcastsArriveLater() {
            setMetadata({ podcast: "Historias" })
            make({ loggedIn: true, podcasts: [] })
            panel.open()
            compare(panel._selectedPodcastId, "")
            verify(panel.retryTimer.running)
            client.podcasts = top.samplePodcasts
            compare(panel._selectedPodcastId, "p2")
            verify(!panel.retryTimer.running)
        }

        function test_refusedBeforeExport_data() {
            return [
                { tag: "no target podcast", md: { podcast: "Desconocido", title: "Ep" },
                  error: "Selecciona un podcast destino primero." },
                { tag: "blank title", md: { podcast: "Café Tertulia", title: "  " },
                  error: "Falta el título del episodio." }
            ]
        }
        function test_refusedBeforeExport(data) {
            setMetadata(data.md)
            make({ loggedIn: true, podcasts: top.samplePodcasts })
            panel.open()
            mouseClick(item("publishButton"))
            compare(panel.page, "progress")
            compare(item("publishErrorText").text, data.error)
            compare(item("publishProgressHeading").text, "Error al publicar")
            compare(item("publishProgressClose").text, "Cerrar")
            verify(!panel.footerShown)
            compare(client.callsOf("publishEpisode").length, 0)
            // Opening again starts afresh.
            panel.open()
            compare(panel.page, "form")
            compare(panel._errorMsg, "")
        }

        function test_exportFailureShown() {
            // No tracks: the exporter has nothing to mix.
            setMetadata({ podcast: "Café Tertulia", title: "Vacío" })
            make({ loggedIn: true, podcasts: top.samplePodcasts })
            panel.open()
            mouseClick(item("publishButton"))
            verify(!panel._publishing)
            verify(panel._errorMsg.indexOf("No se pudo exportar: ") === 0, panel._errorMsg)
            compare(item("publishProgressHeading").text, "Error al publicar")
            compare(client.callsOf("publishEpisode").length, 0)
        }

        // An exporter that refuses at once (another export is under way)
        // never reports an end; the panel must not wait for one.
        function test_exportRefusedAtOnce() {
            setMetadata({ podcast: "Café Tertulia", title: "Ep" })
            const busyExporter = createTemporaryQmlObject(
                        "import QtQuick; QtObject { signal exportFinished(bool s, string p, string e);"
                        + " function exportWithOptions(p, o) { return false }"
                        + " function lastError() { return 'Ya hay una exportación en curso' } }", publishCase)
            make({ loggedIn: true, podcasts: top.samplePodcasts }, { exporter: busyExporter })
            panel.open()
            mouseClick(item("publishButton"))
            verify(!panel._publishing)
            compare(panel._errorMsg, "No se pudo exportar: Ya hay una exportación en curso")
            compare(panel._pendingPayload, null)
        }

        // The export panel shares the exporter: its end is not this panel's.
        function test_otherExportLeavesPanelAlone() {
            setMetadata({ podcast: "Café Tertulia", title: "Ep" })
            make({ loggedIn: true, podcasts: top.samplePodcasts })
            panel.open()
            verify(!ExportManager.exportWithOptions(TestSupport.tempDir() + "/other.mp3", { format: "mp3" }))
            compare(panel._errorMsg, "")
            compare(panel.page, "form")
            verify(panel.footerShown)
        }

        function test_coverChoice() {
            make({ loggedIn: true, podcasts: top.samplePodcasts })
            panel.open()
            const png = TestSupport.saveScreenshot(host, "publish_cover_fixture")
            verify(png !== "")
            TestSupport.answerFileDialog(png)
            mouseClick(item("publishCoverButton"))
            tryCompare(panel, "customEpisodeCoverPath", png)
            compare(TestSupport.fileDialogTitles().pop(), "Seleccionar portada del episodio")
            compare(item("publishCoverButton").text, "Cambiar portada…")
            compare(item("publishCoverName").text, "publish_cover_fixture.png")
            mouseClick(item("publishCoverRemove"))
            compare(panel.customEpisodeCoverPath, "")
            compare(item("publishCoverButton").text, "Seleccionar portada…")
        }

        // A file that is no picture is refused with the message every cover
        // chooser gives, and the episode's cover chosen before stays.
        function test_coverRefusesWhatIsNoPicture_data() {
            return [
                { tag: "a recording", name: "voz.wav", kind: "wav" },
                { tag: "a GIF", name: "anim.gif", kind: "gif" },
                { tag: "text named as a PNG", name: "notas.png", kind: "text" }
            ]
        }
        function test_coverRefusesWhatIsNoPicture(data) {
            make({ loggedIn: true, podcasts: top.samplePodcasts })
            panel.open()
            const png = TestSupport.saveScreenshot(host, "publish_cover_fixture")
            TestSupport.answerFileDialog(png)
            mouseClick(item("publishCoverButton"))
            tryCompare(panel, "customEpisodeCoverPath", png)
            const error = item("publishCoverError")
            verify(!error.visible)
            // The button's text changed: the next click lands on it once
            // the row is laid out again.
            waitForRendering(host.contentItem)

            const bad = TestSupport.tempDir() + "/" + data.name
            if (data.kind === "wav")
                verify(TestSupport.writeToneWav(bad, 0.2, 440))
            else
                verify(TestSupport.writeTextFile(bad, data.kind === "gif" ? "GIF89a\u0001\u0000\u0001\u0000" : "hola"))
            TestSupport.answerFileDialog(bad)
            mouseClick(item("publishCoverButton"))
            tryVerify(() => TestSupport.pendingFileDialogAnswers() === 0)
            tryVerify(() => error.visible)
            compare(error.text, "«" + data.name + "» no es una imagen JPEG, PNG ni WebP: la portada sigue como estaba.")
            compare(panel.customEpisodeCoverPath, png)
            compare(item("publishCoverName").text, "publish_cover_fixture.png")
            waitForRendering(host.contentItem)
            TestSupport.saveScreenshot(host, "publish_cover_refused")

            // Removing the cover takes the message away; opening again too.
            mouseClick(item("publishCoverRemove"))
            verify(!error.visible)
            waitForRendering(host.contentItem)
            TestSupport.answerFileDialog(bad)
            mouseClick(item("publishCoverButton"))
            tryVerify(() => error.visible)
            compare(panel.customEpisodeCoverPath, "")
            panel.open()
            verify(!item("publishCoverError").visible)
        }

        SignalSpy { id: clipsSpy; target: TrackModel; signalName: "clipsChanged" }

        function test_publishFlow() {
            const wav = TestSupport.tempDir() + "/pub_tone.wav"
            verify(TestSupport.writeToneWav(wav, 3.4, 330, 48000, 1, 0.4))
            TrackModel.addTrack("")
            clipsSpy.clear()
            verify(TrackModel.importAudioFile(0, wav, 0))
            tryVerify(() => clipsSpy.count > 0 && AudioEngine.totalTime > 3.3, 10000)
            ChapterModel.addChapterAtSec(0, "Intro")
            ChapterModel.addChapterAtSec(1.5, "Tema")
            const cover = TestSupport.saveScreenshot(host, "publish_chapter_fixture")
            ChapterModel.setChapterArtwork(1, cover)
            setMetadata({ podcast: "Café Tertulia", title: "A/B: test?", description: "Notas",
                          podcaster: "Ana", publishAt: "2026-07-01 09:30" })

            // A link planted in the program's cache is replaced, never
            // written through.
            const expected = FileHelper.homeDir() + "/.cache/morv/publish/A_B_ test_.mp3"
            const outside = TestSupport.tempDir() + "/not_the_cache.txt"
            verify(FileHelper.ensureDir(FileHelper.homeDir() + "/.cache/morv/publish"))
            TestSupport.removeFile(expected)
            verify(TestSupport.writeTextFile(outside, "precious"))
            verify(TestSupport.makeLink(outside, expected))

            make({ loggedIn: true, podcasts: top.samplePodcasts })
            panel.open()
            verify(panel.scheduleBox.checked)
            mouseClick(item("publishButton"))

            compare(panel._tmpExportPath, expected)
            verify(TestSupport.fileExists(expected))
            verify(!TestSupport.isLink(expected))
            compare(FileHelper.readTextFile(outside), "precious")
            const calls = client.callsOf("publishEpisode")
            compare(calls.length, 1)
            compare(calls[0][1], "7")
            const data = calls[0][2]
            compare(data.audioPath, expected)
            compare(data.title, "A/B: test?")
            compare(data.author, "Ana")
            compare(data.episodeType, "full")
            compare(data.publishAt, "2026-07-01T09:30:00+02:00")
            compare(data.duration, 3)
            compare(data.duration_secs, 3)
            compare(data.coverPath, "")
            verify(!("explicit" in data))
            compare(data.chapters.length, 2)
            verify(!data.chapters[0].img)
            compare(data.chapters[1].img, cover)
            compare(data.chapters[1].title, "Tema")
            compare(panel._pendingPayload, null)

            compare(panel._statusMsg, "Subiendo a MorvPod…")
            compare(item("publishProgressHeading").text, "Publicando episodio…")
            compare(item("publishProgressClose").text, "Cancelar")
            client.publishProgress(40)
            compare(item("publishProgressBar").value, 40)
            wait(50)
            TestSupport.saveScreenshot(host, "publish_progress")

            // Closing the tab stops nothing: the end still reaches the panel.
            mouseClick(item("publishProgressClose"))
            compare(appRoot.tabs.pop(), "close:publish")
            client.publishFinished(true, "https://pod.example.org/@cafe/a-b", "")
            compare(item("publishProgressHeading").text, "Publicado correctamente")
            compare(item("publishStatusText").text, "Episodio publicado.")
            compare(item("publishUrlText").text, "Disponible en: https://pod.example.org/@cafe/a-b")
            verify(!item("publishProgressBar").visible)
            wait(50)
            TestSupport.saveScreenshot(host, "publish_done")
        }

        function test_uploadFailure() {
            setMetadata({ podcast: "Café Tertulia", title: "Ep" })
            make({ loggedIn: true, podcasts: top.samplePodcasts })
            panel.open()
            // As the upload stage would leave it.
            panel._publishing = true
            panel._statusMsg = "Subiendo a MorvPod…"
            panel.page = "progress"
            client.publishFinished(false, "", "Tu sesión en MorvPod ha expirado. Por favor, inicia sesión de nuevo.")
            compare(item("publishProgressHeading").text, "Error al publicar")
            compare(item("publishErrorText").text,
                    "Tu sesión en MorvPod ha expirado. Por favor, inicia sesión de nuevo.")
            verify(!item("publishUrlText").visible)
            wait(50)
            TestSupport.saveScreenshot(host, "publish_failed")
            client.loggedIn = false
            panel.open()
            compare(panel.page, "login")
        }
    }
}
