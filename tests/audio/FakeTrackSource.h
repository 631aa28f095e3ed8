#pragma once

#include "AudioTrackSource.h"
#include "PlaybackPlan.h"
#include "TrackFxChain.h"
#include "TrackLive.h"

#include <QMutexLocker>
#include <QTest>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

// One of a track's live values (mixer settings, meter levels) that reads and
// writes like the plain field it stands for. Copying a track copies the
// binding; assigning a value writes the shared atomic, which is what the
// engine's threads see through the published plan.
template <typename T, std::atomic<T> TrackLive::*Member>
class LiveValue
{
public:
    explicit LiveValue(std::shared_ptr<TrackLive> live) : m_live(std::move(live)) {}
    operator T() const { return ((*m_live).*Member).load(std::memory_order_relaxed); }
    // Returns the value, so that a = b = v writes v to both.
    T operator=(T v)
    {
        ((*m_live).*Member).store(v, std::memory_order_relaxed);
        return v;
    }

private:
    std::shared_ptr<TrackLive> m_live;
};

// The tests compare a live value as the plain value it stands for.
namespace QTest {
template <typename T, std::atomic<T> TrackLive::*M>
inline bool qCompare(const LiveValue<T, M>& actual, const T& expected, const char* a, const char* e, const char* file,
                     int line)
{
    return qCompare(T(actual), expected, a, e, file, line);
}
template <typename T, std::atomic<T> TrackLive::*M>
inline bool qTest(const LiveValue<T, M>& actual, const char* elementName, const char* a, const char* e,
                  const char* file, int line)
{
    return qTest(T(actual), elementName, a, e, file, line);
}
} // namespace QTest

// A small in-memory track document for the engine tests: each track is one
// stereo clip at a timeline frame, plus an open take when recording. Like the
// track document it publishes a playback plan, which the engine's threads
// read alone; the mixer values and levels are the tracks' live atomics, so
// they need no new plan. A change of the clips is published by publish().
class FakeTrackSource : public AudioTrackSource
{
public:
    struct Track
    {
        std::shared_ptr<TrackLive> live = std::make_shared<TrackLive>();
        QVector<float> clip; // interleaved stereo
        qint64 clipStart = 0;
        LiveValue<float, &TrackLive::gain> gain{live};
        LiveValue<float, &TrackLive::pan> pan{live};
        LiveValue<bool, &TrackLive::muted> muted{live};
        LiveValue<bool, &TrackLive::solo> solo{live};
        LiveValue<bool, &TrackLive::armed> armed{live};
        QString device;
        int mode = 0;
        int channel = 0;
        TrackFxChain* chain = nullptr;
        LiveValue<float, &TrackLive::levelLeft> levelL{live};
        LiveValue<float, &TrackLive::levelRight> levelR{live};
        bool recording = false;
        qint64 takeStart = -1;
        QVector<float> take;
        int begun = 0;
        quint64 lineage = 0;
    };

    QList<Track> tracks;
    // The standard library's: QRecursiveMutex locks inside Qt's library,
    // where ThreadSanitizer does not see it, so every take write under it on
    // the engine's threads looked unguarded.
    mutable std::recursive_mutex mutex;
    std::atomic<int> writes{0};

    FakeTrackSource()
    {
        // Made before any other connection, so the plan follows the tracks
        // before the engine hears of the change.
        connect(this, &AudioTrackSource::tracksRearranged, this, [this] { publish(); });
        connect(this, &AudioTrackSource::countChanged, this, [this] { publish(); });
    }

    int addTrack(const QVector<float>& clip = {}, qint64 start = 0)
    {
        Track t;
        t.clip = clip;
        t.clipStart = start;
        t.chain = new TrackFxChain(this);
        t.lineage = nextGeneration();
        tracks.append(t);
        publish();
        return int(tracks.size()) - 1;
    }
    static QVector<float> constant(qint64 frames, float l, float r)
    {
        QVector<float> v(frames * 2);
        for (qint64 i = 0; i < frames; ++i) {
            v[2 * i] = l;
            v[2 * i + 1] = r;
        }
        return v;
    }
    void arm(int t, bool on)
    {
        tracks[t].armed = on;
        emit trackArmedChanged(t, on);
    }

    // GUI thread: the tracks' clips and takes as they are now, for the
    // engine's threads.
    void publish()
    {
        auto plan = std::make_shared<PlaybackPlan>();
        {
            QMutexLocker l(&mutex);
            for (const Track& k : std::as_const(tracks))
                plan->tracks.push_back(trackPlan(k));
        }
        m_plans.publish(std::move(plan));
        m_plans.reclaim();
    }

    bool valid(int t) const { return t >= 0 && t < tracks.size(); }
    const PlanPublisher& planPublisher() const override { return m_plans; }
    qint64 totalFrames() const override
    {
        QMutexLocker l(&mutex);
        qint64 total = 0;
        for (const Track& k : tracks)
            total = std::max(total, frameCount(k));
        return total;
    }
    void emitTrackLevelsChanged() override {}
    void freeFlatCaches() override {}
    QList<int> armedTrackIndices() const override
    {
        QList<int> out;
        for (int i = 0; i < tracks.size(); ++i)
            if (tracks[i].armed)
                out << i;
        return out;
    }
    int beginRecording(int t, qint64 start, int, int) override
    {
        {
            QMutexLocker l(&mutex);
            if (!valid(t))
                return -1;
            tracks[t].recording = true;
            tracks[t].takeStart = start;
            tracks[t].take.clear();
            ++tracks[t].begun;
        }
        publish();
        return 0;
    }
    void writeSamplesAt(int t, qint64 at, const float* data, int frames, int, int) override
    {
        QMutexLocker l(&mutex);
        if (!valid(t) || !tracks[t].recording || !data || frames <= 0)
            return;
        Track& k = tracks[t];
        const qint64 end = k.takeStart + k.take.size() / 2;
        if (at > end)
            k.take.resize(k.take.size() + (at - end) * 2, 0.0f);
        k.take.append(QVector<float>(data, data + 2 * frames));
        ++writes;
    }
    void finishRecording(int t) override
    {
        {
            QMutexLocker l(&mutex);
            if (!valid(t) || !tracks[t].recording)
                return;
            tracks[t].recording = false;
        }
        publish();
    }
    QVariantMap trackData(int t) const override
    {
        if (!valid(t))
            return {};
        const Track& k = tracks[t];
        return {{QStringLiteral("inputDevice"), k.device},
                {QStringLiteral("inputMode"), k.mode},
                {QStringLiteral("inputChannelIndex"), k.channel},
                {QStringLiteral("gain"), float(k.gain)}};
    }
    void updateInputDevice(int t, const QString& id, const QString&) override
    {
        if (!valid(t) || tracks[t].device == id)
            return;
        tracks[t].device = id;
        emit trackDeviceChanged(t, id);
    }
    bool tryWriteSamplesAt(int t, qint64 at, const float* data, int frames, int rate, int channels) override
    {
        if (!mutex.try_lock())
            return false;
        writeSamplesAt(t, at, data, frames, rate, channels);
        mutex.unlock();
        return true;
    }

private:
    static quint64 nextGeneration()
    {
        static std::atomic<quint64> generations{0};
        return ++generations;
    }
    static qint64 frameCount(const Track& k)
    {
        qint64 end = k.clip.isEmpty() ? 0 : k.clipStart + k.clip.size() / 2;
        if (k.takeStart >= 0)
            end = std::max(end, k.takeStart + k.take.size() / 2);
        return end;
    }
    // The clip and the take as the plan's two sources, held by the plan.
    static std::shared_ptr<const PlaybackPlan::Track> trackPlan(const Track& k)
    {
        auto hold = std::make_shared<std::pair<QVector<float>, QVector<float>>>(k.clip, k.take);
        auto p = std::make_shared<PlaybackPlan::Track>();
        const auto add = [&](const QVector<float>& samples, qint64 start) {
            const qint64 n = samples.size() / 2;
            if (n < 1)
                return;
            ClipMixer::Source src;
            src.data = samples.constData();
            src.frames = n;
            src.channels = 2;
            ClipRecord clip;
            clip.sourceIdx = int(p->sources.size());
            clip.timelineStart = start;
            clip.length = n;
            p->sources.push_back(src);
            p->clips.append(clip);
        };
        add(hold->first, k.clipStart);
        if (k.takeStart >= 0)
            add(hold->second, k.takeStart);
        p->frames = frameCount(k);
        p->live = k.live;
        p->chain = k.chain;
        p->keep = hold;
        p->generation = nextGeneration();
        p->lineage = k.lineage;
        return p;
    }

    PlanPublisher m_plans;
};
