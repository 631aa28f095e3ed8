// Thousands of seeded random edits on three tracks; after every step the clip
// lists are in start order and the model's two renderings are held against a
// render written here from the clip list the model reports.
#include "TrackModel.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTracks = 3;
// Past this end a track gets its tail deleted, so the timelines stay short.
constexpr double kMaxEndSec = 0.4;

struct Source
{
    QList<float> samples;
    int rate = 48000;
    int channels = 2;
    qint64 frames() const { return channels < 1 ? 0 : samples.size() / channels; }
};

struct Snap
{
    int sourceIdx;
    qint64 start, offset, length, fadeIn, fadeOut;
    float gain;
    bool muted;
    QList<std::pair<double, double>> envelope;
};

Snap snapOf(const TrackModel& m, int track, int clip)
{
    const QVariantMap s = m.clipSnapshot(track, clip);
    Snap c{s.value("sourceIdx").toInt(),         s.value("timelineStart").toLongLong(),
           s.value("sourceOffset").toLongLong(), s.value("length").toLongLong(),
           s.value("fadeInLen").toLongLong(),    s.value("fadeOutLen").toLongLong(),
           s.value("gain").toFloat(),            s.value("muted").toBool(),
           {}};
    for (const QVariant& v : s.value("envelope").toList()) {
        const QVariantMap p = v.toMap();
        c.envelope.append({p.value("x").toDouble(), p.value("y").toDouble()});
    }
    return c;
}

// The gain of clip frame j: the envelope alone when it has points, else gain
// and fades (the fade-in winning where they overlap), in single precision.
float gainOf(const Snap& c, qint64 j, int rate)
{
    const auto& e = c.envelope;
    if (!e.isEmpty()) {
        const double t = double(j) / double(rate > 0 ? rate : 48000);
        if (e.size() == 1 || t <= e.first().first)
            return float(e.first().second);
        if (t >= e.last().first)
            return float(e.last().second);
        qsizetype k = 0;
        while (k + 1 < e.size() && e[k + 1].first <= t)
            ++k;
        const auto& a = e[k];
        const auto& b = e[k + 1];
        if (t == a.first || b.first <= a.first)
            return float(a.second);
        return float(a.second + (b.second - a.second) * (t - a.first) / (b.first - a.first));
    }
    const qint64 fi = std::min(c.fadeIn, c.length), fo = std::min(c.fadeOut, c.length);
    if (j < fi)
        return float(j + 1) / float(fi) * c.gain;
    if (j < c.length - fo)
        return c.gain;
    return float(c.length - j) / float(fo) * c.gain;
}

// Renders clips into `frames` frames of `out` channels from timeline frame 0.
QList<float> render(const QList<Snap>& clips, const QList<Source>& sources, qint64 frames, int out)
{
    QList<float> mix(frames * out, 0.0f);
    for (const Snap& c : clips) {
        if (c.muted || c.sourceIdx < 0 || c.sourceIdx >= sources.size())
            continue;
        const Source& s = sources[c.sourceIdx];
        const int C = s.channels;
        if (C < 1 || c.offset < 0 || c.offset >= s.frames())
            continue;
        const qint64 playable = std::min(c.length, s.frames() - c.offset);
        for (qint64 j = 0; j < playable; ++j) {
            const qint64 f = c.start + j;
            if (f < 0 || f >= frames)
                continue;
            const float g = gainOf(c, j, s.rate);
            const float* x = s.samples.constData() + (c.offset + j) * C;
            float* o = mix.data() + f * out;
            if (out == C) {
                for (int k = 0; k < out; ++k)
                    o[k] += x[k] * g;
            } else if (out == 2 && C == 1) {
                o[0] += x[0] * g;
                o[1] += x[0] * g;
            } else if (out == 1 && C == 2) {
                o[0] += (x[0] + x[1]) * 0.5f * g;
            } else {
                for (int k = 0; k < out; ++k)
                    o[k] += x[std::min(k, C - 1)] * g;
            }
        }
    }
    return mix;
}

QList<float> tone(qint64 frames, int channels, quint32 seed)
{
    QRandomGenerator g(seed);
    QList<float> v(frames * channels);
    for (float& x : v)
        x = float(g.bounded(2000) - 1000) / 1000.0f;
    return v;
}

QByteArray fingerprint(const QList<float>& v)
{
    return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(v.constData()), v.size() * 4),
                                    QCryptographicHash::Md5);
}

// The first sample where two renders part, -1 when none does.
qsizetype firstDifference(const QList<float>& a, const QList<float>& b)
{
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - b[i]) < 1e-5f))
            return i;
    return -1;
}

class Run
{
public:
    explicit Run(quint32 seed)
        : g(seed)
    {
        // Stereo and mono sources at 44.1 and 48 kHz; the first source of each
        // track gives it its reference rate and channel count.
        const struct { int rate, channels; } kinds[kTracks][2] = {
            {{48000, 2}, {44100, 2}}, {{44100, 2}, {48000, 1}}, {{48000, 1}, {44100, 2}}};
        for (int t = 0; t < kTracks; ++t) {
            m.addTrack(QString("T%1").arg(t));
            for (int k = 0; k < 2; ++k) {
                const qint64 frames = 3000 + g.bounded(3000);
                m.addSourceToTrack(t, tone(frames, kinds[t][k].channels, seed * 7 + t * 2 + k), kinds[t][k].rate,
                                   kinds[t][k].channels);
                m.addClipRaw(t, k, g.bounded(8000), g.bounded(1000), 1500 + g.bounded(1500));
            }
            m.sortClips(t);
        }
    }

    QRandomGenerator g;
    TrackModel m;
    QString last;
    // Before a silenced range: the samples of every track it must not reach.
    QList<QList<QByteArray>> guarded;

    QList<QByteArray> prints(int t) const
    {
        QList<QByteArray> out;
        for (int k = 0; k < m.trackSourceCount(t); ++k)
            out << fingerprint(m.trackSourceSamples(t, k, nullptr, nullptr));
        return out;
    }

    int clipCount(int t) const { return int(m.readTrack(t)->clips.size()); }
    int anyTrack() { return g.bounded(kTracks); }
    int trackOrAll() { return g.bounded(8) == 0 ? -1 : anyTrack(); }
    double sec(double most) { return g.bounded(most); }
    QVariantList someClips(int t)
    {
        QVariantList out;
        const int n = clipCount(t);
        for (int i = 0, k = 1 + g.bounded(3); n > 0 && i < k; ++i)
            out << g.bounded(n + 1) - (g.bounded(10) == 0 ? 1 : 0); // now and then one past either end
        return out;
    }
    int someClip(int t) { return clipCount(t) > 0 ? g.bounded(clipCount(t)) : 0; }

    void step()
    {
        const int t = anyTrack();
        const int op = g.bounded(23);
        // Times over the track and a little past its end; short ranges, so
        // deletes do not empty the tracks faster than copies fill them.
        const double a = sec(double(m.trackFrameCount(t)) / m.trackSampleRate(t) + 0.02), b = a + sec(0.03);
        last = QString("op %1 on track %2 (%3..%4 s)").arg(op).arg(t).arg(a).arg(b);
        guarded.clear();
        switch (op) {
        case 0: m.splitClipsAt(trackOrAll(), a); break;
        case 1: m.trimClip(t, someClip(t), sec(0.04) - 0.02, sec(0.04) - 0.02, g.bounded(2) == 0); break;
        case 2: m.moveClips(t, someClips(t), sec(0.1) - 0.05, -1); break;
        case 3: m.moveClips(t, someClips(t), sec(0.1) - 0.05, anyTrack()); break;
        case 4: m.copyClipToTrack(t, someClips(t), anyTrack(), a, g.bounded(2) == 0); break;
        case 5: {
            QVariantList list;
            for (const QVariant& c : someClips(t))
                list << QVariantMap{{"track", t}, {"clip", c}};
            m.copyClips(list);
            break;
        }
        case 6: m.copyRegion(a, b, g.bounded(2) ? QVariantList{} : QVariantList{t}); break;
        case 7: m.copyTrackRegions({{QString::number(t), QVariantMap{{"start", a}, {"end", b}}}}); break;
        case 8: m.copyTracks({t}); break;
        case 9: m.pasteClipboardInternal(t, a, g.bounded(2) == 0); break;
        case 10: m.deleteRegion(trackOrAll(), a, b); break;
        case 11: m.deleteRegionNoRipple(trackOrAll(), a, b); break;
        case 12:
        {
            const int target = trackOrAll();
            guarded.resize(kTracks);
            for (int k = 0; k < kTracks; ++k)
                if (target == -1 ? m.getTrackData(k).value("muted").toBool() : k != target)
                    guarded[k] = prints(k);
            m.clearRegion(target, a, b);
            break;
        }
        case 13: m.mergeClips(t, someClips(t)); break;
        case 14: m.removeGaps(trackOrAll()); break;
        case 15: m.setClipGain(t, someClip(t), float(g.bounded(2.0))); break;
        case 16: m.setClipFades(t, someClip(t), sec(0.06), sec(0.06)); break;
        case 17: m.addEnvelopeNode(t, someClip(t), sec(0.08) - 0.01, float(g.bounded(1.5)), g.bounded(4) != 0); break;
        case 18: m.setEnvelopeNode(t, someClip(t), g.bounded(4), sec(0.08), float(g.bounded(1.5))); break;
        case 19: m.removeEnvelopeNode(t, someClip(t), g.bounded(4)); break;
        case 20:
            if (g.bounded(4) == 0)
                m.toggleMute(t);
            else
                m.setClipMuted(t, someClip(t), g.bounded(3) == 0);
            break;
        case 21: m.removeClips(t, someClips(t), g.bounded(2) == 0); break;
        case 22: break;
        }
        // Many clips make every check slow: a crowded track is merged.
        if (clipCount(t) > 30)
            m.mergeAllClips(t);
        // A track running short of clips gets one more, as an opened project
        // adds them: any of its sources, anywhere on the first 0.3 s.
        if (clipCount(t) < 4 || op == 22) {
            const int k = g.bounded(m.trackSourceCount(t));
            qint64 count = 0;
            int rate = 0, channels = 1;
            m.trackSourceData(t, k, &count, &rate, &channels);
            const qint64 frames = count / channels;
            const qint64 offset = g.bounded(frames / 2);
            m.addClipRaw(t, k, g.bounded(14000), offset, 1 + g.bounded(frames - offset), g.bounded(600), g.bounded(600),
                         float(g.bounded(1.5)));
            m.sortClips(t);
        }
        for (int k = 0; k < kTracks; ++k) {
            const double rate = double(m.trackSampleRate(k));
            if (double(m.trackFrameCount(k)) / rate > kMaxEndSec)
                m.deleteRegion(k, kMaxEndSec * 0.6, 10.0);
        }
    }
};

} // namespace

class TestTrackRandomEdits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLoggingCategory::setFilterRules("*.debug=false"); // thousands of pyramid builds
    }

    void invariantsHoldAfterEveryStep_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        QTest::newRow("seed 1") << 1u << 1250;
        QTest::newRow("seed 2") << 2u << 1250;
    }
    void invariantsHoldAfterEveryStep()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        Run run(seed);
        TrackModel& m = run.m;
        for (int s = 0; s < steps; ++s) {
            run.step();
            const QByteArray where = QString("step %1, %2").arg(s).arg(run.last).toUtf8();
            for (int t = 0; t < kTracks; ++t) {
                QList<Source> sources;
                for (int k = 0; k < m.trackSourceCount(t); ++k) {
                    Source src;
                    src.samples = m.trackSourceSamples(t, k, &src.rate, &src.channels);
                    sources << src;
                }
                QList<Snap> clips;
                for (int i = 0; i < m.readTrack(t)->clips.size(); ++i)
                    clips << snapOf(m, t, i);
                // Every step addresses clips by their place in a list sorted
                // by start; a list left out of order makes a later re-sort
                // move the clips under the indices edits captured.
                for (qsizetype i = 1; i < clips.size(); ++i)
                    QVERIFY2(clips[i - 1].start <= clips[i].start, where.constData());
                qint64 end = 0;
                for (const Snap& c : clips) {
                    QVERIFY2(c.sourceIdx >= 0 && c.sourceIdx < sources.size(), where.constData());
                    QVERIFY2(c.length > 0 && c.offset >= 0 && c.offset + c.length <= sources[c.sourceIdx].frames(),
                             where.constData());
                    for (qsizetype k = 1; k < c.envelope.size(); ++k)
                        QVERIFY2(c.envelope[k - 1].first <= c.envelope[k].first, where.constData());
                    end = std::max(end, c.start + c.length);
                }
                // A silenced range reaches no track it was not made on, even
                // where tracks share a buffer.
                if (t < run.guarded.size() && !run.guarded[t].isEmpty())
                    QVERIFY2(run.prints(t) == run.guarded[t], where.constData());

                const int O = sources.isEmpty() ? 2 : std::max(1, sources.first().channels);
                const QList<float> cache = m.trackSamples(t);
                const QList<float> want = render(clips, sources, end, O);
                QCOMPARE(cache.size(), clips.isEmpty() || sources.isEmpty() ? 0 : want.size());
                QVERIFY2(firstDifference(cache, want) < 0, where.constData());
                if (end > 0) {
                    const QList<float> stereo = render(clips, sources, end, 2);
                    QList<float> read(2 * end);
                    m.readMixSegment(t, 0, int(end), read.data());
                    QVERIFY2(firstDifference(read, stereo) < 0, where.constData());
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestTrackRandomEdits)
#include "tst_trackrandomedits.moc"
