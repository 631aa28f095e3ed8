// Hum detection on a track's mix and click repair in its sources.
#include "TrackModel.h"

#include "ClipMixer.h"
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
    std::shared_ptr<const PlaybackPlan::Track> snap;
    int rate = 0;
    {
        QMutexLocker lock(&m_mutex);
        const Track* t = track(trackIndex);
        if (!t || t->clips.isEmpty() || t->sources.isEmpty())
            return hum::kDefaultHz;
        snap = trackSnapshot(*t);
        rate = int(referenceRate(*t));
    }
    // Only the stretch measured is rendered, without the lock.
    const hum::Span span = hum::measuredSpan(snap->frames, rate, startSec, endSec);
    if (span.frames < hum::kMinSamples)
        return hum::kDefaultHz;
    const int channels = ClipMixer::mixChannels(snap->channels);
    std::vector<float> mix(size_t(span.frames) * size_t(channels));
    snap->render(span.first, span.frames, mix.data(), channels, snap->blendShare());
    return hum::humOfStretch(mix.data(), span.frames, channels, rate);
}

// Click repair in the sources a selection shows: taken from a snapshot of
// the track, scanned and repaired into new buffers on the runner's worker,
// installed under the lock (in place when few samples changed).
class TrackModel::DeclickJob
{
public:
    // Null when the selection shows nothing to scan.
    static std::shared_ptr<DeclickJob> take(const TrackModel& model, int trackIndex, double startSec, double endSec,
                                            float thresholdDb, double sensitivity)
    {
        auto job = std::shared_ptr<DeclickJob>(new DeclickJob(thresholdDb, sensitivity));
        job->m_snap = model.snapshotAudio({trackIndex});
        const AudioSnapshot::Part* p = job->m_snap.part(trackIndex);
        if (!p || p->clips().isEmpty() || p->sources().isEmpty() || p->recording)
            return nullptr;
        const double rate = p->sources().first().sampleRate;
        const qint64 selStart = std::max<qint64>(0, offlineFrame(startSec, rate));
        const qint64 selEnd = std::max<qint64>(0, offlineFrame(endSec, rate));
        if (selStart >= selEnd)
            return nullptr;
        const int ch = p->sources().first().channels;
        for (int si = 0; si < p->sources().size(); ++si) {
            const AudioSource& s = p->sources()[si];
            if (s.channels != ch || ch < 1 || !s.data())
                continue;
            QList<std::pair<qint64, qint64>> spans = spansOf(p->clips(), si, s.frameCount(), selStart, selEnd);
            if (!spans.isEmpty())
                job->m_work.append({si, std::move(spans), {}, {}});
        }
        return job->m_work.isEmpty() ? nullptr : job;
    }

    // Any thread, without the lock.
    void compute(const OfflineEdit::Progress& progress)
    {
        ProgressShares shares(progress, totalWeight());
        m_found = 0;
        for (Work& work : m_work)
            m_found += repair(work, part().sources()[work.source], shares);
    }

    // GUI thread. False when nothing was repaired, or the source changed or
    // went while the repairs were computed (then found() is 0).
    bool install(TrackModel& model)
    {
        if (m_found <= 0)
            return false;
        QList<std::shared_ptr<AudioMipmap>> pyramids;
        for (const Work& w : std::as_const(m_work)) {
            const AudioSource& s = part().sources()[w.source];
            pyramids << (w.repaired.data() ? pyramidOf(w.repaired, s.channels, s.sampleRate) : nullptr);
        }
        QList<AudioSource> dead;
        QList<QList<float>> deadCaches;
        int index = -1;
        {
            QMutexLocker lock(&model.m_mutex);
            Track* t = model.unchangedTrack(part(), &index);
            if (!t) {
                qDebug() << "[DeClicker] Repairs dropped: their source changed or went while they were computed";
                m_found = 0;
                return false;
            }
            for (qsizetype k = 0; k < m_work.size(); ++k) {
                Work& w = m_work[k];
                AudioSource& s = t->sources[w.source];
                if (!w.repaired.data() || s.isReleased())
                    continue;
                if (!patchInPlace(model, s, w))
                    installBuiltLocked(s, std::move(w.repaired), pyramids[k], dead);
            }
            retireFlatCache(*t, deadCaches);
        }
        emit model.trackPeaksUpdated(index);
        emit model.clipsChanged(index);
        return true;
    }

    // The clicks repaired.
    int found() const { return m_found; }

private:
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

    DeclickJob(float thresholdDb, double sensitivity) : m_thresholdDb(thresholdDb), m_sensitivity(sensitivity) {}

    const AudioSnapshot::Part& part() const { return m_snap.tracks.first(); }

    // The source frames the clips of source `si` show inside the selection.
    // Material shown by two clips is scanned once: repairing it twice would
    // rebuild the rebuilt samples again.
    static QList<std::pair<qint64, qint64>> spansOf(const QList<Clip>& clips, int si, qint64 frameCount,
                                                    qint64 selStart, qint64 selEnd)
    {
        QList<std::pair<qint64, qint64>> spans;
        for (const Clip& c : clips) {
            if (c.sourceIdx != si)
                continue;
            const qint64 a = std::max(c.timelineStart, selStart);
            const qint64 b = std::min(c.timelineStart + c.length, selEnd);
            const qint64 first = std::max<qint64>(0, c.sourceOffset + (a - c.timelineStart));
            const qint64 end = std::min(c.sourceOffset + (b - c.timelineStart), frameCount);
            if (end - first >= declick::kMinRegionFrames)
                spans.append({first, end});
        }
        if (spans.isEmpty())
            return spans;
        std::sort(spans.begin(), spans.end());
        QList<std::pair<qint64, qint64>> merged{spans.first()};
        for (const auto& sp : spans) {
            if (sp.first <= merged.last().second)
                merged.last().second = std::max(merged.last().second, sp.second);
            else
                merged.append(sp);
        }
        return merged;
    }

    // The progress counts the copies, the scans and the comparisons of the
    // spans, and, for a source with repairs, its copy and overview (counted
    // for every source: one without repairs skips them).
    double totalWeight() const
    {
        double total = 0;
        for (const Work& work : m_work) {
            const AudioSource& s = part().sources()[work.source];
            for (const auto& [first, end] : work.spans)
                total += kSpanWeight * double((end - first) * s.channels);
            total += kRepairedWeight * double(s.sampleCount());
        }
        return total;
    }

    // Scans the spans of one source and, when it has clicks, builds its
    // repaired copy; the clicks found.
    int repair(Work& work, const AudioSource& s, ProgressShares& shares) const
    {
        const declick::Settings settings = declick::settingsFor(m_thresholdDb, m_sensitivity, s.sampleRate);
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
        if (found == 0) {
            shares.done(kRepairedWeight * double(s.sampleCount()));
            return 0;
        }
        collectRuns(work, s, regions, shares);
        buildRepaired(work, s, regions, shares);
        return found;
    }

    // The changed samples of each repaired region, for an in-place install.
    static void collectRuns(Work& work, const AudioSource& s, const QList<QList<float>>& regions,
                            ProgressShares& shares)
    {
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
    }

    // The whole source with the repaired regions in it, and its overview.
    static void buildRepaired(Work& work, const AudioSource& s, const QList<QList<float>>& regions,
                              ProgressShares& shares)
    {
        const double copyWork = kCopyWeight * double(s.sampleCount());
        work.repaired = copySamples(s, shares.step(copyWork));
        shares.done(copyWork);
        float* d = work.repaired.data();
        if (!d) {
            shares.done(kOverviewWeight * double(s.sampleCount()));
            return;
        }
        for (qsizetype i = 0; i < work.spans.size(); ++i)
            if (!regions[i].isEmpty())
                std::memcpy(d + work.spans[i].first * s.channels, regions[i].constData(),
                            size_t(regions[i].size()) * sizeof(float));
        const double overviewWork = kOverviewWeight * double(s.sampleCount());
        measureBuilt(work.repaired, s.channels, shares.step(overviewWork));
        shares.done(overviewWork);
    }

    // Under the lock. A source nobody else holds (beside this job's own copy
    // of the record) takes the repairs in place, a few samples each, and
    // keeps its buffer: the steps of the history do not hold it, so they
    // stay valid. False for a shared one, which takes the repaired copy.
    static bool patchInPlace(TrackModel& model, AudioSource& s, const Work& w)
    {
        qint64 runFloats = 0;
        for (const auto& run : std::as_const(w.runs))
            runFloats += run.second.size();
        if (s.version.use_count() > 2 || s.isMapped() != bool(w.repaired.mapped) || runFloats > kInPlaceFloats)
            return false;
        float* d = s.isMapped() ? s.mappedSamples->data() : (s.samples ? s.samples->data() : nullptr);
        if (!d)
            return false;
        for (const auto& [at, run] : std::as_const(w.runs)) {
            std::memcpy(d + at, run.constData(), size_t(run.size()) * sizeof(float));
            model.updateSourcePeaksInRange(s, at / s.channels, (at + run.size()) / s.channels + 1);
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
        return true;
    }

    const float m_thresholdDb;
    const double m_sensitivity;
    AudioSnapshot m_snap;
    QList<Work> m_work;
    int m_found = 0;
};

TrackModel::OfflineEditPtr TrackModel::declickEdit(int trackIndex, double startSec, double endSec,
                                                   float thresholdDb, double sensitivity)
{
    const std::shared_ptr<DeclickJob> job =
        DeclickJob::take(*this, trackIndex, startSec, endSec, thresholdDb, sensitivity);
    if (!job)
        return nullptr;
    auto edit = std::make_shared<OfflineEdit>();
    edit->tracks = {trackIndex};
    OfflineEdit* e = edit.get();
    edit->compute = [job, e](const OfflineEdit::Progress& progress) {
        job->compute(progress);
        e->result = job->found();
    };
    edit->install = [this, job, e] {
        const bool done = job->install(*this);
        e->result = job->found();
        return done;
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
