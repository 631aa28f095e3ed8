// Spectral noise reduction of a clip against a captured noise profile: the
// capture on the GUI thread, the reduction on the global thread pool.
#include "TrackModel.h"

#include "NoiseProfileReduction.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <cmath>

bool TrackModel::noiseProfileCapture(int trackIndex, int clipIndex, double startSec, double endSec)
{
    spectral::NoiseProfile profile;
    {
        QMutexLocker lock(&m_mutex);
        const Track* t = track(trackIndex);
        if (!t || clipIndex < 0 || clipIndex >= t->clips.size())
            return false;
        const Clip& c = t->clips[clipIndex];
        if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size())
            return false;
        const AudioSource& s = t->sources[c.sourceIdx];
        if (s.sampleRate < 1 || s.channels < 1 || !s.data())
            return false;
        const double rate = s.sampleRate;
        const qint64 n = c.length;
        const qint64 a = offlineFrame(startSec, rate), b = offlineFrame(endSec, rate);
        qint64 from = 0, to = 0;
        if (a < b) {
            from = std::clamp<qint64>(a, 0, n);
            to = std::clamp<qint64>(b, from, n);
        } else {
            to = std::min<qint64>(n, qint64(rate * 0.5));
        }
        // Only frames the source holds: a clip reaching past its source's
        // end has nothing there to measure.
        const qint64 first = std::max<qint64>(0, c.sourceOffset + from);
        const qint64 end = std::min(c.sourceOffset + to, s.frameCount());
        if (end - first < spectral::kFrameSize)
            return false;
        profile = spectral::captureNoiseProfile(s.data() + first * s.channels, end - first, s.channels);
    }
    if (profile.magnitudes.empty())
        return false;
    m_noiseProfile = QList<float>(profile.magnitudes.begin(), profile.magnitudes.end());
    emit noiseProfileChanged();
    qDebug() << "[NoiseReduction] Perfil capturado:" << profile.windows << "ventanas de" << spectral::kFrameSize
             << "muestras";
    return true;
}

bool TrackModel::noiseReduce(int trackIndex, int clipIndex, float reductionDb, float sensitivity)
{
    if (m_noiseProfile.size() != spectral::kBins)
        return false;
    if (!std::isfinite(reductionDb) || !std::isfinite(sensitivity))
        return false;
    StagedSource st;
    qint64 first = 0, end = 0;
    {
        QMutexLocker lock(&m_mutex);
        const Track* t = track(trackIndex);
        if (!t || t->isRecording() || clipIndex < 0 || clipIndex >= t->clips.size())
            return false;
        const Clip& c = t->clips[clipIndex];
        if (c.sourceIdx < 0 || c.sourceIdx >= t->sources.size())
            return false;
        const AudioSource& s = t->sources[c.sourceIdx];
        if (s.channels < 1 || s.sampleRate < 1 || !s.data())
            return false;
        first = std::max<qint64>(c.sourceOffset, 0);
        end = std::min(c.sourceOffset + c.length, s.frameCount());
        if (end <= first)
            return false;
        st = stageSource(*t, c.sourceIdx);
    }
    const std::vector<float> profile(m_noiseProfile.cbegin(), m_noiseProfile.cend());
    const spectral::Settings settings{reductionDb, sensitivity};
    // The copy of the source is made on the pool thread too: the staged
    // buffer keeps the content of this moment whatever is written meanwhile.
    auto* watcher = new QFutureWatcher<BuiltSamples>(this);
    // The source stays in place while the job reads it, so its result has
    // somewhere to land even if its last clip goes meanwhile.
    const void* reads = st.identity.lock().get();
    ++m_noiseJobReads[reads];
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, st, reads, reductionDb, sensitivity] {
        if (--m_noiseJobReads[reads] <= 0)
            m_noiseJobReads.remove(reads);
        BuiltSamples result = watcher->result();
        watcher->deleteLater();
        finishNoiseReduce(st, std::move(result), reductionDb, sensitivity);
    });
    // A mapped buffer is written in place when nobody else holds the record's
    // identity; holding it makes such a write copy first instead of changing
    // the input under the job.
    std::shared_ptr<std::atomic<quint64>> hold = st.mapped ? st.identity.lock() : nullptr;
    watcher->setFuture(QtConcurrent::run([st, first, end, profile, settings, hold] {
        // The peaks and the pyramid are made here too: landing the result
        // only swaps it in.
        BuiltSamples out;
        out.list = std::make_shared<QList<float>>(st.data(), st.data() + st.sampleCount());
        spectral::reduceNoise(out.list->data() + first * st.channels, end - first, st.channels, profile, settings);
        measureBuilt(out, st.channels);
        return out;
    }));
    return true;
}

void TrackModel::finishNoiseReduce(const StagedSource& staged, BuiltSamples&& processed, float reductionDb,
                                   float sensitivity)
{
    int trackIndex = -1;
    // A new buffer of the record's own: the holders of the old one (saved
    // states, the clipboard, copies on other tracks) keep the old audio, so
    // the record takes a new identity as a private copy would.
    std::shared_ptr<AudioMipmap> pyramid = pyramidOf(processed, staged.channels, staged.sampleRate);
    QList<AudioSource> dead;
    QList<QList<float>> deadCaches;
    {
        QMutexLocker lock(&m_mutex);
        AudioSource* s = stagedTarget(staged, &trackIndex);
        if (!s || s->sampleCount() != processed.count()) {
            qDebug() << "[NoiseReduction] Result dropped: its source changed or went while it was processed";
            return;
        }
        installBuiltLocked(*s, std::move(processed), std::move(pyramid), dead);
        retireFlatCache(*m_tracks[size_t(trackIndex)], deadCaches);
    }
    emit trackPeaksUpdated(trackIndex);
    emit clipsChanged(trackIndex);
    qDebug() << "[NoiseReduction] Applied in background successfully. Reduction:" << reductionDb
             << "dB, Sensitivity:" << sensitivity;
}
