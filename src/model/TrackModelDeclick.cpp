// Hum detection on a track's mix and click repair in its sources.
#include "TrackModel.h"

#include "DeClicker.h"
#include "HumDetector.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

double TrackModel::detectHumFrequency(int trackIndex, double startSec, double endSec) const
{
    QList<float> mix;
    int rate = 0, channels = 0;
    {
        QMutexLocker lock(&m_mutex);
        const Track* t = track(trackIndex);
        if (!t)
            return hum::kDefaultHz;
        if (!t->flatCacheValid)
            rebuildFlatCache(*t);
        mix = t->flatCache; // shared, not copied: measured without the lock
        rate = int(referenceRate(*t));
        channels = referenceChannels(*t);
    }
    if (channels < 1)
        return hum::kDefaultHz;
    return hum::detectHumFrequency(mix.constData(), mix.size() / channels, channels, rate, startSec, endSec);
}

int TrackModel::deClickSelection(int trackIndex, double startSec, double endSec, float thresholdDb,
                                 double sensitivity)
{
    struct Work
    {
        StagedSource staged;
        // Source frames [first, end) to scan, disjoint and ascending.
        QList<std::pair<qint64, qint64>> spans;
        QList<QList<float>> repaired; // per span, empty when nothing was repaired
    };
    QList<Work> work;
    {
        QMutexLocker lock(&m_mutex);
        const Track* t = track(trackIndex);
        if (!t || t->clips.isEmpty() || t->sources.isEmpty() || t->isRecording())
            return 0;
        const double rate = t->sources.first().sampleRate;
        const qint64 selStart = std::max<qint64>(0, offlineFrame(startSec, rate));
        const qint64 selEnd = std::max<qint64>(0, offlineFrame(endSec, rate));
        if (selStart >= selEnd)
            return 0;
        const int ch = t->sources.first().channels;
        for (int si = 0; si < t->sources.size(); ++si) {
            const AudioSource& s = t->sources[si];
            if (s.channels != ch || ch < 1 || !s.data())
                continue;
            QList<std::pair<qint64, qint64>> spans;
            for (const Clip& c : t->clips) {
                if (c.sourceIdx != si)
                    continue;
                const qint64 a = std::max(c.timelineStart, selStart);
                const qint64 b = std::min(c.timelineStart + c.length, selEnd);
                const qint64 first = std::max<qint64>(0, c.sourceOffset + (a - c.timelineStart));
                const qint64 end = std::min(c.sourceOffset + (b - c.timelineStart), s.frameCount());
                if (end - first >= declick::kMinRegionFrames)
                    spans.append({first, end});
            }
            if (spans.isEmpty())
                continue;
            // Material shown by two clips is scanned once: repairing it twice
            // would rebuild the rebuilt samples again.
            std::sort(spans.begin(), spans.end());
            QList<std::pair<qint64, qint64>> merged{spans.first()};
            for (const auto& sp : spans) {
                if (sp.first <= merged.last().second)
                    merged.last().second = std::max(merged.last().second, sp.second);
                else
                    merged.append(sp);
            }
            work.append({stageSource(*t, si), merged, {}});
        }
    }

    int count = 0;
    for (Work& w : work) {
        const StagedSource& st = w.staged;
        const declick::Settings settings = declick::settingsFor(thresholdDb, sensitivity, st.sampleRate);
        for (const auto& [first, end] : w.spans) {
            QList<float> region(st.data() + first * st.channels, st.data() + end * st.channels);
            const int n = declick::repairClicks(region.data(), end - first, st.channels, settings);
            count += n;
            w.repaired.append(n > 0 ? std::move(region) : QList<float>());
        }
        w.staged.release();
    }
    if (count <= 0)
        return 0;

    {
        QMutexLocker lock(&m_mutex);
        for (const Work& w : work) {
            AudioSource* s = stagedTarget(w.staged, nullptr);
            const bool any = std::any_of(w.repaired.cbegin(), w.repaired.cend(),
                                         [](const QList<float>& r) { return !r.isEmpty(); });
            if (!any)
                continue;
            float* d = s ? writableSamples(*s) : nullptr;
            if (!d) {
                qDebug() << "[DeClicker] Repairs dropped: their source changed or went while they were computed";
                continue;
            }
            for (qsizetype i = 0; i < w.spans.size(); ++i) {
                if (w.repaired[i].isEmpty())
                    continue;
                const auto [first, end] = w.spans[i];
                std::memcpy(d + first * s->channels, w.repaired[i].constData(),
                            size_t(w.repaired[i].size()) * sizeof(float));
                samplesChanged(*s, first, end);
            }
        }
        if (Track* t = track(trackIndex))
            invalidateFlatCache(*t);
    }
    emit trackPeaksUpdated(trackIndex);
    emit clipsChanged(trackIndex);
    return count;
}
