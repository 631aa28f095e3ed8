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
        if (!s.denoisedSamples)
            s.denoisedSamples = std::make_shared<QList<float>>();
        const DenoiseJobKey key{t, s.version.get()};
        if (m_rnnoiseWorkers.contains(key))
            continue;
        const quint64 version = s.currentVersion();
        auto* worker = new RNNoiseWorker(this);
        m_rnnoiseWorkers.insert(key, worker);
        connect(worker, &RNNoiseWorker::processingFinished, this,
                [this, key, version](int, int, const QList<float>& out) { finishRNNoiseJob(key, version, out); });
        const QList<float> samples = s.isMapped()
                                         ? QList<float>(s.mappedSamples->data(), s.mappedSamples->data() + s.sampleCount())
                                         : *s.samples;
        worker->processOffline(trackIndex, int(i), samples, s.sampleRate, s.channels);
        started = true;
    }
    if (!started)
        invalidateFlatCache(*t);
}

void TrackModel::finishRNNoiseJob(DenoiseJobKey key, quint64 version, const QList<float>& samples)
{
    // The result belongs to the source it was started for: found by identity,
    // wherever its track now stands, and only while its samples are unchanged.
    int trackIndex = -1, sourceIdx = -1;
    {
        QMutexLocker lock(&m_mutex);
        for (size_t ti = 0; ti < m_tracks.size() && trackIndex < 0; ++ti) {
            if (m_tracks[ti].get() != key.track)
                continue;
            const QList<AudioSource>& sources = m_tracks[ti]->sources;
            for (qsizetype si = 0; si < sources.size(); ++si) {
                if (sources[si].version.get() == key.source && sources[si].currentVersion() == version
                    && sources[si].sampleCount() == samples.size()) {
                    trackIndex = int(ti);
                    sourceIdx = int(si);
                    break;
                }
            }
        }
        if (trackIndex >= 0) {
            AudioSource& s = m_tracks[size_t(trackIndex)]->sources[sourceIdx];
            s.denoisedSamples = std::make_shared<QList<float>>(samples);
            s.denoisedVersion = version;
            invalidateFlatCache(*m_tracks[size_t(trackIndex)]);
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
    finishRNNoiseJob({t, t->sources[sourceIdx].version.get()}, t->sources[sourceIdx].currentVersion(), processedSamples);
}
