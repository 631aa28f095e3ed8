// Offline denoised copies of a track's sources, blended in by the mix.
#include "TrackModel.h"

#include "RNNoiseWorker.h"
#include "TrackFxChain.h"

void TrackModel::checkRNNoiseProcessing(int trackIndex)
{
    QMutexLocker lock(&m_mutex);
    Track* t = track(trackIndex);
    if (!t)
        return;
    RNNoiseEffect* dn = t->fxChain ? t->fxChain->deNoiser : nullptr;
    if (!dn || !dn->isEnabled() || !(dn->reduction() > 0.0f)) {
        for (AudioSource& s : t->sources)
            s.denoisedSamples.reset();
        invalidateFlatCache(*t);
        return;
    }
    bool started = false;
    for (qsizetype i = 0; i < t->sources.size(); ++i) {
        AudioSource& s = t->sources[i];
        if (s.sampleCount() == 0)
            continue;
        if (s.denoisedCurrent())
            continue;
        // An open take changes with every block, so its copy could never
        // land, and copying it here would hold the lock its input thread
        // needs for as long as the copy takes.
        if (t->isRecording() && t->clips[t->recordingClipIndex].sourceIdx == int(i))
            continue;
        if (!s.denoisedSamples)
            s.denoisedSamples = std::make_shared<QList<float>>();
        const DenoiseJobKey key{t, s.version.get()};
        if (m_rnnoiseWorkers.contains(key))
            continue;
        const quint64 version = s.currentVersion();
        const std::weak_ptr<std::atomic<quint64>> identity = s.version;
        auto* worker = new RNNoiseWorker(this);
        m_rnnoiseWorkers.insert(key, worker);
        connect(worker, &RNNoiseWorker::processingFinished, this,
                [this, key, identity, version](int, int, const QList<float>& out) {
                    finishRNNoiseJob(key, identity, version, out);
                });
        // The records are shared, not copied: a mapped source's copy is made
        // on the pool thread, without the lock. A change meanwhile changes
        // the version, and the result is then dropped on arrival.
        std::function<QList<float>()> take;
        if (s.isMapped())
            take = [mapped = s.mappedSamples, count = s.sampleCount()] {
                return QList<float>(mapped->data(), mapped->data() + count);
            };
        else
            take = [heap = *s.samples] { return heap; };
        worker->processOffline(trackIndex, int(i), std::move(take), s.sampleRate, s.channels);
        started = true;
    }
    if (!started)
        invalidateFlatCache(*t);
}

void TrackModel::finishRNNoiseJob(DenoiseJobKey key, const std::weak_ptr<std::atomic<quint64>>& identity,
                                  quint64 version, const QList<float>& samples)
{
    // The result belongs to the source it was started for: found by identity
    // (a source that is gone matches nothing, whatever now has its address),
    // wherever its track now stands, and only while its samples are unchanged.
    int trackIndex = -1;
    if (const auto id = identity.lock()) {
        QMutexLocker lock(&m_mutex);
        for (size_t ti = 0; ti < m_tracks.size() && trackIndex < 0; ++ti) {
            if (m_tracks[ti].get() != key.track)
                continue;
            Track& t = *m_tracks[ti];
            auto shared = std::make_shared<QList<float>>(samples);
            for (AudioSource& s : t.sources) {
                if (s.version == id && s.currentVersion() == version && s.sampleCount() == samples.size()) {
                    s.denoisedSamples = shared;
                    s.denoisedVersion = version;
                    trackIndex = int(ti);
                }
            }
            if (trackIndex >= 0)
                invalidateFlatCache(t);
        }
    }
    if (trackIndex >= 0)
        emit trackPeaksUpdated(trackIndex);
    if (RNNoiseWorker* w = m_rnnoiseWorkers.take(key))
        w->deleteLater();
}

void TrackModel::onRNNoiseFinished(int trackIndex, int sourceIdx, const QList<float>& processedSamples)
{
    // Index-addressed entry point: lands only on a source whose samples match
    // the result in length and carry no newer copy.
    Track* t = track(trackIndex);
    if (!t || sourceIdx < 0 || sourceIdx >= t->sources.size())
        return;
    const AudioSource& s = t->sources[sourceIdx];
    finishRNNoiseJob({t, s.version.get()}, s.version, s.currentVersion(), processedSamples);
}
