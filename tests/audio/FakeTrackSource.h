#pragma once

#include "AudioTrackSource.h"
#include "TrackFxChain.h"

#include <QMutexLocker>
#include <QVector>

#include <atomic>
#include <mutex>

// A small in-memory track document for the engine tests: each track is one
// stereo clip at a timeline frame, plus an open take when recording.
class FakeTrackSource : public AudioTrackSource
{
public:
    struct Track
    {
        QVector<float> clip; // interleaved stereo
        qint64 clipStart = 0;
        float gain = 1.0f;
        float pan = 0.0f;
        bool muted = false;
        bool solo = false;
        bool armed = false;
        QString device;
        int mode = 0;
        int channel = 0;
        TrackFxChain* chain = nullptr;
        float levelL = 0, levelR = 0;
        bool recording = false;
        qint64 takeStart = -1;
        QVector<float> take;
        int begun = 0;
    };

    QList<Track> tracks;
    // The standard library's: QRecursiveMutex locks inside Qt's library,
    // where ThreadSanitizer does not see it, so every track read under it on
    // the engine's threads looked unguarded.
    mutable std::recursive_mutex mutex;
    std::atomic<int> writes{0};

    int addTrack(const QVector<float>& clip = {}, qint64 start = 0)
    {
        Track t;
        t.clip = clip;
        t.clipStart = start;
        t.chain = new TrackFxChain(this);
        tracks.append(t);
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

    bool valid(int t) const { return t >= 0 && t < tracks.size(); }
    int trackCount() const override { return int(tracks.size()); }
    bool anyTrackInSolo() const override
    {
        return std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.solo; });
    }
    Mixer mixerSnapshot(int t) const override
    {
        if (!valid(t))
            return {};
        const Track& k = tracks[t];
        return {true, k.muted, k.solo, k.armed, k.gain, k.pan};
    }
    float trackPan(int t) const override { return valid(t) ? tracks[t].pan : 0.0f; }
    qint64 trackFrameCount(int t) const override
    {
        QMutexLocker l(&mutex);
        if (!valid(t))
            return 0;
        const Track& k = tracks[t];
        qint64 end = k.clip.isEmpty() ? 0 : k.clipStart + k.clip.size() / 2;
        if (k.takeStart >= 0)
            end = std::max(end, k.takeStart + k.take.size() / 2);
        return end;
    }
    void readMixSegment(int t, qint64 start, int frames, float* out) override
    {
        QMutexLocker l(&mutex);
        std::fill(out, out + 2 * frames, 0.0f);
        if (!valid(t))
            return;
        const Track& k = tracks[t];
        const qint64 n = k.clip.size() / 2;
        for (int f = 0; f < frames; ++f) {
            const qint64 at = start + f - k.clipStart;
            if (at >= 0 && at < n) {
                out[2 * f] = k.clip[2 * at];
                out[2 * f + 1] = k.clip[2 * at + 1];
            }
        }
    }
    TrackFxChain* trackFxChain(int t) override { return valid(t) ? tracks[t].chain : nullptr; }
    // The levels are atomics, as the track document's are: the input's
    // meters never wait for a test that holds the document.
    static float level(const float& v) { return std::atomic_ref<float>(const_cast<float&>(v)).load(std::memory_order_relaxed); }
    float trackLevelLeft(int t) const override { return valid(t) ? level(tracks[t].levelL) : 0; }
    float trackLevelRight(int t) const override { return valid(t) ? level(tracks[t].levelR) : 0; }
    void updateTrackLevel(int t, float left, float right) override
    {
        if (valid(t)) {
            std::atomic_ref<float>(tracks[t].levelL).store(left, std::memory_order_relaxed);
            std::atomic_ref<float>(tracks[t].levelR).store(right, std::memory_order_relaxed);
        }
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
        QMutexLocker l(&mutex);
        if (!valid(t))
            return -1;
        tracks[t].recording = true;
        tracks[t].takeStart = start;
        tracks[t].take.clear();
        ++tracks[t].begun;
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
        QMutexLocker l(&mutex);
        if (valid(t))
            tracks[t].recording = false;
    }
    QVariantMap trackData(int t) const override
    {
        if (!valid(t))
            return {};
        const Track& k = tracks[t];
        return {{QStringLiteral("inputDevice"), k.device},
                {QStringLiteral("inputMode"), k.mode},
                {QStringLiteral("inputChannelIndex"), k.channel},
                {QStringLiteral("gain"), k.gain}};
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
};
