// A whole document put in place at once (opening a project, a new project).
#include "TrackModel.h"

#include <algorithm>

// Builds a complete list of tracks apart from the live one, then exchanges the two in a single
// model reset. Each prepared track passes through its settings, its sources and its clips, in that
// order, since clips are checked against the sources they index. The lock is held just for the
// exchange, and the old tracks are destroyed after it is released.
std::unique_ptr<TrackModel::Track> TrackModel::trackFromSnapshot(const QVariantMap& snap)
{
    auto t = makeTrack(snap.value("name", QStringLiteral("Pista")).toString(),
                       QColor(snap.value("color", QStringLiteral("#3498db")).toString()));
    t->inputDevice = snap.value("inputDeviceId").toString();
    t->inputDeviceName = snap.value("inputDeviceName").toString();
    t->inputMode = snap.value("inputMode", 0).toInt();
    t->inputChannelIndex = snap.value("inputChannelIndex", -1).toInt();
    t->gain.store(snap.value("gain", 1.0f).toFloat(), std::memory_order_relaxed);
    // Pan is the one value forced into range here: a stored -1.7 becomes -1.0, while gain is taken
    // as it stands.
    t->pan.store(std::clamp(snap.value("pan", 0.0f).toFloat(), -1.0f, 1.0f), std::memory_order_relaxed);
    t->muted.store(snap.value("muted", false).toBool(), std::memory_order_relaxed);
    t->solo.store(snap.value("solo", false).toBool(), std::memory_order_relaxed);
    return t;
}

// Consumes the prepared source. Both branches leave samples non-null; a mapped source gets an
// empty list there and keeps its audio in mappedSamples.
TrackModel::AudioSource TrackModel::sourceFromPrepared(PreparedSource&& p) const
{
    AudioSource src = makeSource(p.sampleRate, p.channels);
    const bool built = !p.levels.isEmpty();
    if (p.mapped && p.mapped->data()) {
        src.samples = std::make_shared<QList<float>>();
        src.mappedSamples = p.mapped;
        // Read before the calls below move p.mapped away.
        const qint64 count = p.mapped->count();
        if (built)
            src.mipmap->loadBuiltMapped(std::move(p.mapped), count, p.channels, p.sampleRate, std::move(p.levels));
        else
            src.mipmap->loadFromMapped(std::move(p.mapped), count, p.channels, p.sampleRate);
    } else {
        src.samples = std::make_shared<QList<float>>(std::move(p.samples));
        if (built)
            src.mipmap->loadBuilt(*src.samples, p.channels, p.sampleRate, std::move(p.levels));
        else
            src.mipmap->loadFromVector(*src.samples, p.channels, p.sampleRate);
    }
    src.peaks = std::move(p.peaks);
    return src;
}

// On false the current tracks stay and nothing in prepared has been consumed.
bool TrackModel::replaceTracks(QList<PreparedTrack>&& prepared)
{
    // Only the GUI thread begins takes, so none can start between this check
    // and the swap below.
    if (isAnyTrackRecording())
        return false;
    std::vector<std::unique_ptr<Track>> fresh;
    fresh.reserve(size_t(prepared.size()));
    for (PreparedTrack& p : prepared) {
        auto t = trackFromSnapshot(p.snapshot);
        t->sources.reserve(p.sources.size());
        for (PreparedSource& ps : p.sources) {
            // Counted before sourceFromPrepared moves the buffers out of ps.
            const qsizetype expected = ps.channels > 0 ? (ps.mapped ? ps.mapped->count() : ps.samples.size()) / ps.channels : 0;
            // One peak entry covers 1024 frames, rounded up: 2500 frames need (2500 + 1023) / 1024
            // = 3.
            const bool peaksFit = ps.peaks.size() == (expected + 1023) / 1024;
            // Appended even when empty, because clips refer to sources by position.
            t->sources.append(sourceFromPrepared(std::move(ps)));
            if (!peaksFit) {
                AudioSource& s = t->sources.last();
                s.peaks.clear();
                updateSourcePeaksInRange(s, 0, s.frameCount());
            }
        }
        t->clips.reserve(p.clips.size());
        for (Clip& c : p.clips) {
            if (c.length <= 0 || c.sourceIdx < 0 || c.sourceIdx >= t->sources.size())
                continue;
            c.fadeInLen = std::clamp<qint64>(c.fadeInLen, 0, c.length);
            // The fade-in has priority: with length 100 and fades of 80 and 50, the fade-out is
            // cut to 20.
            c.fadeOutLen = std::clamp<qint64>(c.fadeOutLen, 0, c.length - c.fadeInLen);
            if (!clipFitsSource(c, t->sources[c.sourceIdx]))
                continue;
            t->clips.append(std::move(c));
        }
        sortTrackClips(*t);
        fresh.push_back(std::move(t));
    }

    swapTracks(std::move(fresh));
    return true;
}

bool TrackModel::reset()
{
    // Only the GUI thread begins takes, so none can start between this check
    // and the swap below.
    if (isAnyTrackRecording())
        return false;
    swapTracks({});
    return true;
}

void TrackModel::swapTracks(std::vector<std::unique_ptr<Track>>&& fresh)
{
    // Keeps the old tracks alive past the lock and the views' reset, until their chains are
    // retired.
    std::vector<std::unique_ptr<Track>> gone;
    beginResetModel();
    {
        QMutexLocker lock(&m_mutex);
        gone.swap(m_tracks);
        m_tracks = std::move(fresh);
        m_trackCount.store(int(m_tracks.size()), std::memory_order_relaxed);
    }
    // Runs with the lock released, as connected views react inside this call.
    endResetModel();
    // The views have followed the reset by now, and the lock taken above
    // waited for any output block inside the old chains.
    retireChains(gone);
    gone.clear();
    emit countChanged();
    emit armedChanged();
}
