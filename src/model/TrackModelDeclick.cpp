// Hum detection on a track's mix and click repair in its sources.
#include "TrackModel.h"

#include "DeClicker.h"
#include "HumDetector.h"
#include "JobRunner.h"
#include "ProgressShares.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace {

// Repaired samples written in place under the lock at most (a millisecond of
// copying); more, and the repaired copy is swapped in instead.
constexpr qint64 kInPlaceFloats = qint64(1) << 18;

// What the steps of a repair cost, about, per sample, for its progress: a
// copy into fresh pages costs more than the scan of what it copied.
constexpr double kRegionCopyWeight = 7.0;
constexpr double kScanWeight = 5.2;
constexpr double kCompareWeight = 1.2;
constexpr double kSpanWeight = kRegionCopyWeight + kScanWeight + kCompareWeight;
constexpr double kCopyWeight = 6.0;
constexpr double kOverviewWeight = 1.0;
constexpr double kRepairedWeight = kCopyWeight + kOverviewWeight;

} // namespace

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

TrackModel::OfflineEditPtr TrackModel::declickEdit(int trackIndex, double startSec, double endSec,
                                                   float thresholdDb, double sensitivity)
{
    struct Work
    {
        int source = -1;
        // Source frames [first, end) to scan, disjoint and ascending.
        QList<std::pair<qint64, qint64>> spans;
        BuiltSamples repaired; // the whole source with its repairs, when it has any
        // The samples the repairs changed, as (first sample, samples): what
        // an in-place write needs, a few hundred per click.
        QList<std::pair<qint64, QList<float>>> runs;
    };
    struct State
    {
        AudioSnapshot snap;
        QList<Work> work;
    };
    auto st = std::make_shared<State>();
    st->snap = snapshotAudio({trackIndex});
    const AudioSnapshot::Part* p = st->snap.part(trackIndex);
    if (!p || p->clips.isEmpty() || p->sources.isEmpty() || p->recording)
        return nullptr;
    const double rate = p->sources.first().sampleRate;
    const qint64 selStart = std::max<qint64>(0, offlineFrame(startSec, rate));
    const qint64 selEnd = std::max<qint64>(0, offlineFrame(endSec, rate));
    if (selStart >= selEnd)
        return nullptr;
    const int ch = p->sources.first().channels;
    for (int si = 0; si < p->sources.size(); ++si) {
        const AudioSource& s = p->sources[si];
        if (s.channels != ch || ch < 1 || !s.data())
            continue;
        QList<std::pair<qint64, qint64>> spans;
        for (const Clip& c : p->clips) {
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
        st->work.append({si, merged, {}, {}});
    }
    if (st->work.isEmpty())
        return nullptr;

    auto edit = std::make_shared<OfflineEdit>();
    edit->tracks = {trackIndex};
    OfflineEdit* e = edit.get();
    edit->compute = [st, e, thresholdDb, sensitivity](const OfflineEdit::Progress& progress) {
        const AudioSnapshot::Part& part = st->snap.tracks.first();
        // The progress counts the copies, the scans and the comparisons of
        // the spans, and, for a source with repairs, its copy and overview
        // (counted for every source: one without repairs skips them).
        double total = 0;
        for (const Work& work : std::as_const(st->work)) {
            const AudioSource& s = part.sources[work.source];
            for (const auto& [first, end] : work.spans)
                total += kSpanWeight * double((end - first) * s.channels);
            total += kRepairedWeight * double(s.sampleCount());
        }
        ProgressShares shares(progress, total);
        int count = 0;
        for (qsizetype w = 0; w < st->work.size(); ++w) {
            Work& work = st->work[w];
            const AudioSource& s = part.sources[work.source];
            const declick::Settings settings = declick::settingsFor(thresholdDb, sensitivity, s.sampleRate);
            QList<QList<float>> regions;
            int found = 0;
            for (const auto& [first, end] : work.spans) {
                const qint64 count = (end - first) * s.channels;
                const double floats = double(count);
                QList<float> region =
                    copiedList(s.data() + first * s.channels, count, shares.step(kRegionCopyWeight * floats));
                shares.done(kRegionCopyWeight * floats);
                const int n = declick::repairClicks(region.data(), end - first, s.channels, settings, nullptr,
                                                    shares.step(kScanWeight * floats));
                shares.done(kScanWeight * floats);
                found += n;
                regions.append(n > 0 ? std::move(region) : QList<float>());
                if (n == 0)
                    shares.done(kCompareWeight * floats);
            }
            count += found;
            if (found == 0)
                shares.done(kRepairedWeight * double(s.sampleCount()));
            if (found > 0) {
                for (qsizetype i = 0; i < work.spans.size(); ++i) {
                    if (regions[i].isEmpty())
                        continue;
                    shares.done(kCompareWeight * double(regions[i].size()));
                    const qint64 base = work.spans[i].first * s.channels;
                    const float* was = s.data() + base;
                    const float* now = regions[i].constData();
                    const qint64 n = regions[i].size();
                    for (qint64 k = 0; k < n;) {
                        if (was[k] == now[k]) {
                            ++k;
                            continue;
                        }
                        qint64 end = k + 1;
                        // Runs closer than a peak entry go as one.
                        for (qint64 same = 0; end < n && same < 1024; ++end)
                            same = was[end] == now[end] ? same + 1 : 0;
                        work.runs.append({base + k, QList<float>(now + k, now + end)});
                        k = end;
                    }
                }
                const double copyWork = kCopyWeight * double(s.sampleCount());
                work.repaired = copySamples(s, shares.step(copyWork));
                shares.done(copyWork);
                if (float* d = work.repaired.data()) {
                    for (qsizetype i = 0; i < work.spans.size(); ++i)
                        if (!regions[i].isEmpty())
                            std::memcpy(d + work.spans[i].first * s.channels, regions[i].constData(),
                                        size_t(regions[i].size()) * sizeof(float));
                    const double overviewWork = kOverviewWeight * double(s.sampleCount());
                    measureBuilt(work.repaired, s.channels, shares.step(overviewWork));
                    shares.done(overviewWork);
                } else {
                    shares.done(kOverviewWeight * double(s.sampleCount()));
                }
            }
        }
        e->result = count;
    };
    edit->install = [this, st, e]() -> bool {
        if (e->result <= 0)
            return false;
        const AudioSnapshot::Part& part = st->snap.tracks.first();
        QList<std::shared_ptr<AudioMipmap>> pyramids;
        for (const Work& w : std::as_const(st->work)) {
            const AudioSource& s = part.sources[w.source];
            pyramids << (w.repaired.data() ? pyramidOf(w.repaired, s.channels, s.sampleRate) : nullptr);
        }
        QList<AudioSource> dead;
        QList<QList<float>> deadCaches;
        int index = -1;
        {
            QMutexLocker lock(&m_mutex);
            Track* t = unchangedTrack(part, &index);
            if (!t) {
                qDebug() << "[DeClicker] Repairs dropped: their source changed or went while they were computed";
                e->result = 0;
                return false;
            }
            for (qsizetype k = 0; k < st->work.size(); ++k) {
                Work& w = st->work[k];
                AudioSource& s = t->sources[w.source];
                if (!w.repaired.data() || s.isReleased())
                    continue;
                // A source nobody else holds (beside this edit's own copy of
                // the record) takes the repairs in place, a few samples each,
                // and keeps its buffer: the steps of the history do not hold
                // it, so they stay valid. A shared one takes the repaired copy.
                qint64 runFloats = 0;
                for (const auto& run : std::as_const(w.runs))
                    runFloats += run.second.size();
                if (s.version.use_count() <= 2 && s.isMapped() == bool(w.repaired.mapped)
                    && runFloats <= kInPlaceFloats) {
                    float* d = s.isMapped() ? s.mappedSamples->data() : (s.samples ? s.samples->data() : nullptr);
                    if (d) {
                        for (const auto& [at, run] : std::as_const(w.runs)) {
                            std::memcpy(d + at, run.constData(), size_t(run.size()) * sizeof(float));
                            updateSourcePeaksInRange(s, at / s.channels, (at + run.size()) / s.channels + 1);
                        }
                        s.touch();
                        s.denoisedSamples.reset();
                        s.dirty = true;
                        if (s.mipmap) {
                            if (s.isMapped())
                                s.mipmap->loadFromMapped(s.mappedSamples, s.sampleCount(), s.channels, s.sampleRate);
                            else
                                s.mipmap->loadFromVector(*s.samples, s.channels, s.sampleRate);
                        }
                        continue;
                    }
                }
                installBuiltLocked(s, std::move(w.repaired), pyramids[k], dead);
            }
            retireFlatCache(*t, deadCaches);
        }
        emit trackPeaksUpdated(index);
        emit clipsChanged(index);
        return true;
    };
    return edit;
}

void TrackModel::setJobRunner(JobRunner* runner)
{
    m_jobRunner = runner;
}

int TrackModel::deClickSelection(int trackIndex, double startSec, double endSec, float thresholdDb,
                                 double sensitivity)
{
    const OfflineEditPtr e = declickEdit(trackIndex, startSec, endSec, thresholdDb, sensitivity);
    if (!e)
        return 0;
    if (!m_jobRunner) {
        e->compute({});
        return e->install() ? int(e->result) : 0;
    }
    JobRunner::Job job;
    job.label = tr("Eliminar clics (De-Clicker)");
    job.tracks = e->tracks;
    job.work = [e](JobContext& ctx) { e->compute([&ctx](double f) { ctx.setProgress(f); }); };
    job.finish = [self = QPointer<TrackModel>(this), e, trackIndex] {
        if (!self)
            return;
        const bool done = e->install();
        emit self->deClickDone(trackIndex, done ? int(e->result) : 0);
    };
    return m_jobRunner->start(std::move(job)) ? -1 : 0;
}
