/*
 * Tests that AudioMipmap, a pyramid of min/max peaks over interleaved samples, answers as the raw
 * samples would. Seeded noise is loaded as a list, through a mapped buffer or block by block as a
 * live take, and the answers are held against brute(), which walks the samples, or against entry
 * counts worked out by hand. Loads build in the background, so the tests call waitForBuilds()
 * before they look at built levels. The rest covers which load wins when several overlap, and
 * destruction while builds run.
 */
#include "AudioMipmap.h"
#include "MmapAudioBuffer.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

QList<float> noise(qint64 frames, int channels, quint32 seed, float scale = 1.0f)
{
    QRandomGenerator rng(seed);
    QList<float> v(frames * channels);
    for (float& s : v)
        s = float(rng.generateDouble() * 2.0 - 1.0) * scale;
    return v;
}

// The peak rule applied straight to the samples.
AudioPeak brute(const QList<float>& s, int channels, qint64 b, qint64 e, int c)
{
    const qint64 total = s.size() / channels;
    b = std::max<qint64>(b, 0);
    e = std::min(e, total);
    // The start values lie outside -1 to 1, so the return line can tell that nothing replaced
    // them: an empty span gives 0 and 0. Samples wholly below -1 leave mx under -1 as well, and
    // max then reads 0 while min keeps the true value.
    float mx = -2, mn = 2;
    for (qint64 f = b; f < e; ++f) {
        mx = std::max(mx, s[f * channels + c]);
        mn = std::min(mn, s[f * channels + c]);
    }
    return {mx < -1 ? 0.f : mx, mn > 1 ? 0.f : mn};
}

QList<int> levelSizes(const AudioMipmap& m)
{
    QList<int> sizes;
    for (const auto& l : m.levels())
        sizes << int(l.peaks.size() / m.channels());
    return sizes;
}

} // namespace

class TestAudioMipmap : public QObject
{
    Q_OBJECT
private slots:
    // Level 0 has an entry per 256 frames, rounded up, and a further level takes four entries into
    // one: 2050 frames give 9, then 3. In these rows a level of 8 entries or fewer is the last, so
    // 2048 frames stop at 8. 600000 frames run 2344, 586, 147, 37, 10, 3.
    void ladder_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("empty") << qint64(0) << QList<int>{0};
        QTest::newRow("1000") << qint64(1000) << QList<int>{4};
        QTest::newRow("2048") << qint64(2048) << QList<int>{8};
        QTest::newRow("2050") << qint64(2050) << QList<int>{9, 3};
        QTest::newRow("600000") << qint64(600000) << QList<int>{2344, 586, 147, 37, 10, 3};
    }
    void ladder()
    {
        QFETCH(qint64, frames);
        QFETCH(QList<int>, sizes);
        AudioMipmap m;
        QSignalSpy ready(&m, &AudioMipmap::ready);
        m.loadFromVector(noise(frames, 2, 1), 2, 48000);
        m.waitForBuilds();
        QCOMPARE(ready.count(), 1);
        QVERIFY(m.isReady());
        QCOMPARE(levelSizes(m), sizes);
    }

    void queriesMatchTheSamples()
    {
        const QList<float> s = noise(300000, 2, 7);
        auto buffer = std::make_shared<MmapAudioBuffer>();
        QVERIFY(buffer->fromVector(s.constData(), s.size()));
        AudioMipmap listed, mapped;
        listed.loadFromVector(s, 2, 48000);
        mapped.loadFromMapped(buffer, s.size(), 2, 48000);
        listed.waitForBuilds();
        mapped.waitForBuilds();
        // Spans of every size around the level boundaries, at odd offsets.
        QList<qint64> starts, ends;
        QRandomGenerator rng(3);
        for (qint64 len : {1, 255, 511, 512, 513, 1023, 2048, 5000, 9000, 40000, 130000, 262144, 299999}) {
            for (int k = 0; k < 4; ++k) {
                const qint64 b = rng.bounded(int(300000 - len + 1));
                starts << b;
                ends << b + len;
            }
        }
        // Spans that reach past the samples or hold none: -10 to 100 counts as 0 to 100, 299990 to
        // 400000 stops at 300000, 500 to 500 is empty, and the last two lie wholly outside and
        // must read 0 and 0.
        starts << -10 << 299990 << 500 << 400000 << -300;
        ends << 100 << 400000 << 500 << 500000 << -100;
        QList<AudioPeak> a(starts.size()), m(starts.size());
        for (int c = 0; c < 2; ++c) {
            listed.getPeaksBatch(starts.constData(), ends.constData(), int(starts.size()), c, a.data());
            mapped.getPeaksBatch(starts.constData(), ends.constData(), int(starts.size()), c, m.data());
            for (int i = 0; i < starts.size(); ++i) {
                const AudioPeak want = starts[i] >= ends[i] ? AudioPeak{} : brute(s, 2, starts[i], ends[i], c);
                QCOMPARE(a[i].max, want.max);
                QCOMPARE(a[i].min, want.min);
                QCOMPARE(m[i].max, want.max);
                QCOMPARE(m[i].min, want.min);
            }
        }
    }

    void rawOnlyWithinTheEndEntries()
    {
        // Marks written into the samples behind the built pyramid show which
        // frames a query reads raw: only within the level-0 entry at each end
        // of the span, never the rest of a coarse entry's worth (a column of an
        // hour-long clip would read millions of samples).
        constexpr qint64 kFrames = 1 << 21;
        auto buffer = std::make_shared<MmapAudioBuffer>();
        QVERIFY(buffer->create(kFrames));
        std::fill(buffer->data(), buffer->data() + kFrames, 0.0f);
        AudioMipmap m;
        m.loadFromMapped(buffer, kFrames, 1, 48000);
        m.waitForBuilds();
        const qint64 b = 1000, e = 3 * 262144 + 5000; // level 262144, ragged at both ends
        // Both marks sit in ragged coarse entries yet in whole level-0 entries, so the answer must
        // come from the levels, built while the samples were zero. The span ends at 791432, in the
        // level-0 entry that starts at 791296; 789432 is well before it.
        const qint64 inside[] = {100000, 262144 * 3 + 3000};
        const qint64 ends[] = {1010, e - 10};
        for (qint64 f : inside)
            buffer->data()[f] = 0.9f;
        AudioPeak p;
        m.getPeaksBatch(&b, &e, 1, 0, &p);
        QCOMPARE(p.max, 0.0f);
        // 1010 shares the entry 768 to 1023 with b, and e - 10 shares the last one with e, so
        // these are read raw. A result of 0.5 also shows that the 0.9 marks still go unread.
        for (qint64 f : ends)
            buffer->data()[f] = 0.5f;
        m.getPeaksBatch(&b, &e, 1, 0, &p);
        QCOMPARE(p.max, 0.5f);
    }

    void clampRule()
    {
        QList<float> below(4096, -1.5f), above(4096, 1.5f);
        for (const auto& [s, expectMax, expectMin] :
             {std::tuple{below, 0.0f, -1.5f}, std::tuple{above, 1.5f, 0.0f}}) {
            AudioMipmap m;
            m.loadFromVector(s, 1, 48000);
            m.waitForBuilds();
            // 100 frames are less than one level-0 entry and come from raw samples; 4096 fill 16
            // entries and can come from the levels. Both paths must apply the same rule.
            for (qint64 len : {100, 4096}) {
                const qint64 b = 0, e = len;
                AudioPeak p;
                m.getPeaksBatch(&b, &e, 1, 0, &p);
                QCOMPARE(p.max, expectMax);
                QCOMPARE(p.min, expectMin);
            }
        }
    }

    // The largest magnitude of a span over every channel, as the levels give
    // it, is the samples' own, past full scale on either side too; levels
    // that are not those of these samples' latest load give no answer.
    void peakMagnitudeIsTheSamples()
    {
        QList<float> s = noise(300000, 2, 21, 1.4f);
        for (qint64 i = 40000; i < 90000; ++i)
            s[i] = -1.2f - float(i % 7) * 0.01f; // a stretch wholly below -1
        for (qint64 i = 150000; i < 190000; ++i)
            s[i] = 1.1f + float(i % 5) * 0.01f; // and one wholly above 1
        AudioMipmap m;
        m.loadFromVector(s, 2, 48000);
        m.waitForBuilds();
        // A non-const access would detach s and move it to new storage. peakMagnitude() goes by
        // the pointer, so it would then refuse to answer.
        const QList<float>& held = s; // shared with the pyramid: read, never detached
        QRandomGenerator rng(3);
        for (int k = 0; k < 300; ++k) {
            const qint64 b = rng.bounded(150000), e = b + 1 + rng.bounded(150000 - b);
            float got = -1;
            QVERIFY(m.peakMagnitude(held.constData(), b, e, &got));
            float want = 0;
            for (qint64 i = b * 2; i < e * 2; ++i)
                want = std::max(want, std::fabs(held[i]));
            QCOMPARE(got, want);
        }
        float got = 0;
        // Built from iterators, the list gets storage of its own; plain assignment would share the
        // samples and the pointer would match.
        const QList<float> copy(held.cbegin(), held.cend());
        QVERIFY(!m.peakMagnitude(copy.constData(), 0, 100, &got)); // other samples
        QVERIFY(!m.peakMagnitude(held.constData(), 0, 300001, &got)); // past the end
        m.setLiveParams(2, 48000);
        QVERIFY(!m.peakMagnitude(held.constData(), 0, 100, &got));
    }

    void liveGrowthEqualsABuild_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::newRow("own copy") << false;
        QTest::newRow("shared buffer") << true;
    }
    void liveGrowthEqualsABuild()
    {
        QFETCH(bool, shared);
        const QList<float> s = noise(200000, 2, 11);
        auto buffer = std::make_shared<MmapAudioBuffer>();
        QVERIFY(buffer->createGrowable(s.size()));
        AudioMipmap live;
        if (shared)
            live.setLiveBuffer(buffer, 2, 48000);
        else
            live.setLiveParams(2, 48000);
        QCOMPARE(levelSizes(live), QList<int>(6, 0));
        QVERIFY(live.isReady());
        // append() counts floats and appendSamples() counts frames, hence the factor of 2 in one
        // and not in the other; mixing them up would shift the buffer against the pyramid.
        const auto feed = [&](qint64 at, int frames) {
            if (shared) // the model appends to the take before the pyramid sees it
                buffer->append(s.constData() + at * 2, qint64(frames) * 2);
            live.appendSamples(s.constData() + at * 2, frames);
        };
        feed(0, 300);
        // 300 frames touch two level-0 entries, the second partly filled; a live take carries all
        // six levels from the start, each further one holding a partial entry.
        QCOMPARE(levelSizes(live), (QList<int>{2, 1, 1, 1, 1, 1}));
        qint64 at = 300;
        // Uneven blocks make appends stop and resume at changing places inside an entry, which is
        // where a growing pyramid could drift from a built one.
        const int blocks[] = {1, 211, 1024, 777, 5000, 256};
        for (int i = 0; at < 200000; ++i) {
            const int n = int(std::min<qint64>(blocks[i % 6], 200000 - at));
            feed(at, n);
            at += n;
        }
        AudioMipmap built;
        built.loadFromVector(s, 2, 48000);
        built.waitForBuilds();
        const auto a = live.levels();
        const auto b = built.levels();
        QCOMPARE(live.totalFrames(), qint64(200000));
        // The loop follows the built levels, since a live pyramid has six while 200000 frames
        // build just five: 782, 196, 49, 13, 4.
        for (int k = 0; k < b.size(); ++k) {
            QCOMPARE(a[k].peaks.size(), b[k].peaks.size());
            for (int i = 0; i < b[k].peaks.size(); ++i) {
                QCOMPARE(a[k].peaks[i].max, b[k].peaks[i].max);
                QCOMPARE(a[k].peaks[i].min, b[k].peaks[i].min);
            }
        }
    }

    void newestLoadWins()
    {
        AudioMipmap m;
        const QList<float> big = noise(20'000'000, 1, 5);
        const QList<float> small(5000, 0.25f);
        m.loadFromVector(big, 1, 48000);
        m.loadFromVector(small, 1, 48000);
        m.waitForBuilds();
        QCOMPARE(levelSizes(m), (QList<int>{20, 5}));

        // A take begun while an older build still runs keeps its live levels.
        m.loadFromVector(big, 1, 48000);
        m.setLiveParams(1, 48000);
        m.appendSamples(small.constData(), 1000);
        m.waitForBuilds();
        // 1000 frames give 4 entries and then one in each further level; the late result of the
        // big build must not replace them.
        QCOMPARE(levelSizes(m), (QList<int>{4, 1, 1, 1, 1, 1}));
        QCOMPARE(m.totalFrames(), qint64(1000));
    }

    void destroyedWhileBuilding()
    {
        const QList<float> big = noise(20'000'000, 1, 9);
        for (int i = 0; i < 3; ++i) {
            auto m = std::make_unique<AudioMipmap>();
            m->loadFromVector(big, 1, 48000);
            m->loadFromVector(big, 1, 48000);
            m.reset(); // waits for both builds; nothing may touch the freed object
        }
    }
};

QTEST_GUILESS_MAIN(TestAudioMipmap)
#include "tst_audiomipmap.moc"
