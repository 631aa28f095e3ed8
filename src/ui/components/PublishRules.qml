import QtQuick

// The publish panel's rules that need no scene: matching the project to a
// remote podcast, the proposed episode number, the schedule text sent to the
// service and the cache file name of the export.
QtObject {
    function normalizeName(name) {
        if (name === undefined || name === null)
            return ""
        return String(name).toLowerCase().normalize("NFD")
            .replace(/[\u0300-\u036f]/g, "")
            .replace(/[^a-z0-9\s-]/g, "")
            .replace(/-/g, " ")
            .replace(/\s+/g, " ")
            .trim()
    }
    function podcastName(p) {
        return p ? String(p.name || p.title || "") : ""
    }

    // The podcast the project belongs to: its metadata, else the part of the
    // display name before the first "/", else the library's podcast.
    function projectPodcastName(metadata, displayName, localPodcast) {
        if (metadata && metadata.podcast)
            return String(metadata.podcast)
        const dn = String(displayName || "")
        const slash = dn.indexOf("/")
        if (slash >= 0) {
            const head = dn.substring(0, slash).trim()
            if (head !== "")
                return head
        }
        if (localPodcast && (localPodcast.name || localPodcast.title))
            return String(localPodcast.name || localPodcast.title)
        return ""
    }

    // Exact pass, then partial pass, in list order. Empty normalised names
    // and slugs take no part: an empty text is contained in any other, so it
    // would otherwise take the first podcast for anything.
    function matchPodcast(podcasts, name) {
        const target = normalizeName(name)
        if (target === "" || !podcasts || podcasts.length === 0)
            return null
        const keys = []
        for (let i = 0; i < podcasts.length; ++i)
            keys.push([normalizeName(podcastName(podcasts[i])), normalizeName(podcasts[i] ? podcasts[i].slug : "")])
        for (let i = 0; i < podcasts.length; ++i) {
            if (keys[i].indexOf(target) >= 0)
                return podcasts[i]
        }
        for (let i = 0; i < podcasts.length; ++i) {
            for (const k of keys[i]) {
                if (k !== "" && (k.indexOf(target) >= 0 || target.indexOf(k) >= 0))
                    return podcasts[i]
            }
        }
        return null
    }

    // The last chance at publishing: one pass taking the first podcast whose
    // name or slug equals, contains or is contained in the typed text.
    function lastPass(podcasts, text) {
        const target = normalizeName(text)
        if (target === "")
            return null
        for (const p of (podcasts || [])) {
            for (const k of [normalizeName(podcastName(p)), normalizeName(p ? p.slug : "")]) {
                if (k !== "" && (k.indexOf(target) >= 0 || target.indexOf(k) >= 0))
                    return p
            }
        }
        return null
    }

    // Proposed number and season after the newest remote episode.
    function proposeNext(items, total) {
        let best = 0
        let season = 1
        let seen = false
        for (const it of (items || [])) {
            const raw = it.number !== undefined && it.number !== null ? it.number : it.episode
            const n = Number(raw) || 0
            if (!seen || n > best) {
                best = n
                const s = Number(it.season)
                season = it.season !== undefined && it.season !== null && !isNaN(s) ? s : 1
                seen = true
            }
        }
        if (best === 0 && total > 0)
            best = total
        return { episode: best + 1, season: season }
    }

    function _two(n) { return (n < 10 ? "0" : "") + n }
    // "+hh:mm" for an offset in minutes east of UTC.
    function offsetText(minutesEast) {
        const sign = minutesEast >= 0 ? "+" : "-"
        const a = Math.abs(minutesEast)
        return sign + _two(Math.floor(a / 60)) + ":" + _two(a % 60)
    }
    // The local offset in force at a "yyyy-MM-dd[T ]hh:mm[:ss]" text, so a
    // date past a daylight-saving change gets that date's offset; the present
    // one when the text is not a date.
    function offsetAt(text) {
        const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?/.exec(String(text || "").trim())
        const d = m ? new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] || 0)) : new Date()
        return -(isNaN(d.getTime()) ? new Date() : d).getTimezoneOffset()
    }
    // The form's schedule text as sent: first space to "T", seconds added
    // when missing, and the local offset.
    function publishAtText(text) {
        let t = String(text || "").trim()
        if (t === "")
            return ""
        t = t.replace(" ", "T")
        if (t.length === 16)
            t += ":00"
        return t + offsetText(offsetAt(t))
    }

    function exportFileName(title) {
        return String(title).replace(/[\/\\:*?<>|"]/g, "_") + ".mp3"
    }
}
