/*
 * Checks the samples a TrackModel produces from its clips, by value and by comparing the ways of
 * getting them. The same timeline can be read in windows through readMixSegment, as a whole from
 * the rendered cache, from a playback plan's track, or stretch by stretch from a MixCopy with
 * renderMix. Windows and plan segments are stereo, while the cache and the copy take their channel
 * count from the track's first source, at most two. The tests set up sources, clips and a denoised
 * copy of a source, then require these readings to agree, also after the model has been edited.
 */
#include "AudioTestFiles.h"
#include "ChannelTones.h"
#include "MmapAudioBuffer.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads stereo frames whatever the sources' channel counts are. The start may be negative or past
// the last clip.
QList<float> readWindow(const TrackModel& m, int track, qint64 start, int frames)
{
    // The fill is far outside the test signals, so a sample that the reading fails to write,
    // silence included, does not pass as audio or as zero.
    QList<float> out(2 * frames, -99.0f);
    m.readMixSegment(track, start, frames, out.data());
    return out;
}

// Samples in [-1, 1) that repeat only every 2001 floats, so a frame read
// from the wrong place shows.
QList<float> patterned(qsizetype floats)
{
    QList<float> s(floats);
    // 7919 and 2001 share no factor, so the remainders run through all 2001 values before
    // repeating. The list starts -1.0, 0.916, 0.831, which also makes neighbouring samples easy to
    // tell apart.
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = float((i * 7919) % 2001) / 1000.0f - 1.0f;
    return s;
}

// Builds the list form that addClipRaw takes: x is the time in seconds from the clip's start, y
// the gain there.
QVariantList envelope(std::initializer_list<std::pair<double, double>> pts)
{
    QVariantList l;
    for (auto [x, y] : pts)
        l << QVariantMap{{"x", x}, {"y", y}};
    return l;
}

} // namespace

class TestTrackMix : public QObject
{
    Q_OBJECT
private slots:
    // Keeps the run away from the user's own settings and data by switching Qt's standard
    // locations to test directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Clip gain per frame over a source of ones: fades, gain and envelope.
    void gainRule_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("fadeIn");
        QTest::addColumn<qint64>("fadeOut");
        QTest::addColumn<float>("gain");
        QTest::addColumn<QVariantList>("env");
        QTest::addColumn<QList<qint64>>("frames");
        QTest::addColumn<QList<float>>("gains");
        const QList<qint64> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // The fade-in counts from one: frame 0 has 1/4 and frame 3 already 4/4. The fade-out
        // mirrors it, so the last frame still sounds at 1/4 and neither end is fully silent.
        QTest::newRow("fades 4+4 of 10") << qint64(10) << qint64(4) << qint64(4) << 1.0f << QVariantList() << ten
                                         << QList<float>{0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f};
        // Where the fades overlap, the fade-in decides. Frame 3 gets 4/4 = 1, although the
        // fade-out alone would give 3/4 there; frames 4 and 5 then follow the fade-out with 2/4
        // and 1/4.
        QTest::newRow("overlapping fades") << qint64(6) << qint64(4) << qint64(4) << 1.0f << QVariantList()
                                           << QList<qint64>{0, 1, 2, 3, 4, 5}
                                           << QList<float>{0.25f, 0.5f, 0.75f, 1, 0.5f, 0.25f};
        // A gain above one is applied as it is, so the mix can leave the range of -1 to 1.
        QTest::newRow("clip gain") << qint64(10) << qint64(0) << qint64(0) << 2.0f << QVariantList()
                                   << QList<qint64>{0, 9} << QList<float>{2, 2};
        // With an envelope present, neither the gain of 3 nor the fades count. A single point
        // holds for the whole clip.
        QTest::newRow("one point replaces fades") << qint64(10) << qint64(4) << qint64(4) << 3.0f
                                                  << envelope({{0.0, 0.5}}) << QList<qint64>{0, 5, 9}
                                                  << QList<float>{0.5f, 0.5f, 0.5f};
        // Frame 24000 is 0.5 s and lies halfway between the points. After the last point, at frame
        // 48000, its gain is held to the clip's end.
        QTest::newRow("ramp 0 to 1 over 1 s") << qint64(60000) << qint64(0) << qint64(0) << 1.0f
                                              << envelope({{0.0, 0.0}, {1.0, 1.0}})
                                              << QList<qint64>{0, 24000, 48000, 59999}
                                              << QList<float>{0, 0.5f, 1, 1};
        // Before the first point, at 0.5 s, that point's gain holds. Frame 36000 is 0.75 s,
        // halfway from 0.2 to 0.6, hence 0.4.
        QTest::newRow("envelope starts late") << qint64(60000) << qint64(0) << qint64(0) << 1.0f
                                              << envelope({{0.5, 0.2}, {1.0, 0.6}})
                                              << QList<qint64>{0, 24000, 36000, 59999}
                                              << QList<float>{0.2f, 0.2f, 0.4f, 0.6f};
    }
    void gainRule()
    {
        QFETCH(qint64, length);
        QFETCH(qint64, fadeIn);
        QFETCH(qint64, fadeOut);
        QFETCH(float, gain);
        QFETCH(QVariantList, env);
        QFETCH(QList<qint64>, frames);
        QFETCH(QList<float>, gains);
        TrackModel m;
        m.addTrack("A");
        // With a source of ones, each output sample is the gain itself.
        m.addSourceToTrack(0, QList<float>(2 * length, 1.0f), 48000, 2);
        // Starting the clip at frame 100 shows that gains are counted from the clip's start and
        // not from the timeline's.
        m.addClipRaw(0, 0, 100, 0, length, 0, 0, gain, env);
        // addClipRaw fits the fades; set them raw to test the mix's own clamp.
        QVariantMap snap = m.clipSnapshot(0, 0);
        // Insertion from a snapshot takes the fades as they stand, so the clip has to be removed
        // and put back with them.
        snap["fadeInLen"] = fadeIn;
        snap["fadeOutLen"] = fadeOut;
        m.removeClips(0, {0});
        m.insertClipSnapshots(0, {snap});
        const QList<float> cache = m.trackSamples(0);
        for (int i = 0; i < frames.size(); ++i) {
            // Reading one frame at a time means the gain has to come from the position in the
            // clip; nothing can carry over from the frame before.
            const QList<float> w = readWindow(m, 0, 100 + frames[i], 1);
            QVERIFY2(qAbs(w[0] - gains[i]) < 1e-5f, qPrintable(QString("frame %1: %2").arg(frames[i]).arg(w[0])));
            QCOMPARE(w[1], w[0]);
            // The cache starts at timeline frame 0 and is interleaved stereo here, so the left
            // sample of a frame is at twice its number. It must match the window exactly, without
            // a tolerance.
            QCOMPARE(cache[(100 + frames[i]) * 2], w[0]);
        }
    }

    void channelMapping()
    {
        TrackModel m;
        m.addTrack("mono first");
        QList<float> mono{0.2f, 0.4f, 0.6f, 0.8f};
        QList<float> stereo{1.0f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f, 0.2f, 0.4f};
        QList<float> quad{1, 2, 3, 4, 5, 6, 7, 8};
        // The mono source comes first on purpose: it makes the track's cache mono, while window
        // reading stays stereo.
        m.addSourceToTrack(0, mono, 48000, 1);
        m.addSourceToTrack(0, stereo, 48000, 2);
        m.addSourceToTrack(0, quad, 48000, 4);
        m.addClipRaw(0, 0, 0, 0, 4);
        m.addClipRaw(0, 1, 10, 0, 4);
        m.addClipRaw(0, 2, 20, 0, 2);
        // The clips start at frames 0, 10 and 20, which are floats 0, 20 and 40 of a stereo
        // window.
        const QList<float> w = readWindow(m, 0, 0, 22);
        QCOMPARE(w.mid(0, 4), (QList<float>{0.2f, 0.2f, 0.4f, 0.4f}));    // mono doubled
        QCOMPARE(w.mid(20, 4), (QList<float>{1.0f, 0.0f, 0.5f, 0.5f}));   // stereo as is
        // (1 + 2 + 3 + 4) / 4 = 2.5 and (5 + 6 + 7 + 8) / 4 = 6.5, the same on both sides.
        QCOMPARE(w.mid(40, 4), (QList<float>{2.5f, 2.5f, 6.5f, 6.5f}));   // four folded to their mean
        int frames = 0, ch = 0, rate = 0;
        const QList<float> cache = m.trackSamplesData(0, &frames, &ch, &rate);
        QCOMPARE(ch, 1);
        QCOMPARE(frames, 22);
        // The cache has one float per frame, so the stereo clip starts at index 10. Its last frame
        // is (0.2 + 0.4) / 2 = 0.3.
        QCOMPARE(cache.mid(10, 4), (QList<float>{0.5f, 0.5f, 0.5f, 0.3f})); // stereo averaged
        QCOMPARE(cache.mid(20, 2), (QList<float>{2.5f, 6.5f}));             // four folded to their mean
    }

    // A source wider than stereo is heard by the fold's rule in playback
    // reading, in the rendered mix and in a merge, whatever the track's
    // first source is: a 5.1 file by the downmix (its LFE left out), a
    // recorder's four inputs as their mean.
    void wideSourceFolds_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("firstChannels"); // 0: the wide file is the first source
        // Each width is tried as the first source and behind a stereo or mono one, because the
        // first source sets the layout of the cache and the merge.
        for (int c : {6, 4}) {
            const QByteArray name = c == 6 ? "5.1" : "four inputs";
            QTest::newRow(name + " first") << c << 0;
            QTest::newRow(name + " after a stereo take") << c << 2;
            QTest::newRow(name + " after a mono take") << c << 1;
        }
    }
    void wideSourceFolds()
    {
        QFETCH(int, channels);
        QFETCH(int, firstChannels);
        using namespace channeltones;
        const int C = channels;
        constexpr qint64 N = kRate;
        QTemporaryDir dir;
        const QString wav = dir.filePath("surround.wav");
        const QList<float> wide = tones(C, N);
        QVERIFY(testaudio::writeFloatWav(wav, wide, kRate, C));
        TrackModel m;
        m.addTrack("wide");
        if (firstChannels > 0) {
            // A short silent take claims the place of first source. It ends well before the wide
            // file starts, so it adds nothing to the frames compared.
            m.addSourceToTrack(0, QList<float>(480 * firstChannels, 0.0f), kRate, firstChannels);
            m.addClipRaw(0, 0, 0, 0, 480);
        }
        // The file goes in at 1.0 s, which is frame kRate. The clip appears later, so the test
        // waits for the clip count before reading.
        QVERIFY(m.importAudioFile(0, wav, 1.0));
        QTRY_COMPARE_WITH_TIMEOUT(m.clipsOf(0).size(), firstChannels > 0 ? 2 : 1, 20000);

        // Playback reading: each side by the rule, sample for sample.
        const QList<float> w = readWindow(m, 0, kRate, int(N));
        // Sample checks at the start, inside and at the last frame catch a shift of the clip; the
        // comparison below covers the whole stretch.
        for (qint64 f : {qint64(0), qint64(1), qint64(777), N - 1})
            for (int side = 0; side < 2; ++side)
                QVERIFY(std::fabs(w[2 * f + side] - foldedSide(wide.constData() + f * C, C, side)) < 1e-6f);
        for (int side = 0; side < 2; ++side) {
            const QString wrong = foldMismatch(w.constData(), 2, side, 0, N, C);
            QVERIFY2(wrong.isEmpty(), qPrintable("read: " + wrong));
        }

        // The rendered mix: never wider than stereo.
        int frames = 0, ch = 0, rate = 0;
        const QList<float> cache = m.trackSamplesData(0, &frames, &ch, &rate);
        // A mono first source makes the cache mono. A stereo one makes it stereo, and so does a
        // wide one, since the cache is folded down to two channels.
        QCOMPARE(ch, firstChannels == 1 ? 1 : 2);
        // The cache runs from frame 0 to the end of the last clip, including the gap before the
        // wide file.
        QCOMPARE(frames, int(kRate + N));
        for (int side = 0; side < ch; ++side) {
            const QString wrong = foldMismatch(cache.constData(), ch, side, kRate, N, C);
            QVERIFY2(wrong.isEmpty(), qPrintable("cache: " + wrong));
        }

        // A merge renders by the same rule.
        m.splitClipsAt(0, 1.5);
        QVERIFY(m.mergeAllClips(0) > 0);
        QCOMPARE(m.clipsOf(0).size(), 1);
        // The merge writes a new source, so its index is taken from the clip that remains.
        const int merged = m.clipsOf(0).first().toMap().value("sourceIdx").toInt();
        int mergedRate = 0, mergedChannels = 0;
        const QList<float> take = m.trackSourceSamples(0, merged, &mergedRate, &mergedChannels);
        QCOMPARE(mergedChannels, firstChannels == 1 ? 1 : 2);
        // The merged take begins where the first clip did. With the short take at 0 the wide audio
        // sits kRate frames in; without it the wide audio is at the very start.
        const qint64 wideAt = firstChannels > 0 ? kRate : 0;
        QCOMPARE(take.size() / mergedChannels, wideAt + N);
        for (int side = 0; side < mergedChannels; ++side) {
            const QString wrong = foldMismatch(take.constData(), mergedChannels, side, wideAt, N, C);
            QVERIFY2(wrong.isEmpty(), qPrintable("merge: " + wrong));
        }
    }

    // A 5.1 file whose dialogue is on its centre alone, imported from a WAV
    // (read by the program itself) and from a FLAC (through the decoding
    // library): the playback plan's reader, the mix reading and the mix
    // cache all carry the centre on each side at -3 dB, and nothing of what
    // sits on the LFE alone.
    void fiveOneDialogueOnTheCentre_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("dialogue");
        // Every suffix gets both contents, so the LFE's silence and the centre's level are checked
        // for each way of reading a file.
        for (const char* suffix : {"wav", "flac"}) {
            QTest::newRow(QByteArray(suffix) + ", dialogue on the centre") << QString(suffix) << true;
            QTest::newRow(QByteArray(suffix) + ", LFE alone") << QString(suffix) << false;
        }
    }
    void fiveOneDialogueOnTheCentre()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, dialogue);
        using namespace channeltones;
        constexpr qint64 N = 2 * kRate;
        QTemporaryDir dir;
        const QString file = writeFiveOne(dir.path(), suffix, dialogue, N);
        QVERIFY(!file.isEmpty());
        TrackModel m;
        m.addTrack("5.1");
        QVERIFY(m.importAudioFile(0, file, 0.0));
        QTRY_COMPARE_WITH_TIMEOUT(m.clipsOf(0).size(), 1, 20000);
        int rate = 0, channels = 0;
        // Importing keeps all six channels. The fold to stereo happens when the track is read, so
        // the source can still be compared channel by channel.
        const QList<float> source = m.trackSourceSamples(0, 0, &rate, &channels);
        QCOMPARE(channels, 6);
        QCOMPARE(source.size(), 6 * N);
        // What was imported: the rumble on the LFE, the speech on the centre.
        QVERIFY(amplitude(source.constData() + 3, 6, 0, N, 45.0) > 0.39);
        // In this interleaving index 2 is the centre and index 3 the LFE. The centre may come
        // within 20 dB of the LFE's level in the dialogue rows alone.
        QCOMPARE(levelDb(source.constData() + 2, 6, source.constData() + 3, 6, N) > -20.0, dialogue);

        QList<float> planned(2 * N, -9.0f);
        {
            // The shared pointer keeps this plan alive for as long as the segment is being read.
            const std::shared_ptr<const PlaybackPlan> plan = m.playbackPlan();
            QVERIFY(plan && plan->track(0));
            plan->track(0)->readSegment(0, int(N), planned.data());
        }
        const QList<float> read = readWindow(m, 0, 0, int(N));
        int frames = 0, ch = 0;
        const QList<float> cache = m.trackSamplesData(0, &frames, &ch, &rate);
        QCOMPARE(ch, 2);
        QCOMPARE(qint64(frames), N);
        // The three readings go through the same checks, and the name tells in a failure which one
        // was wrong.
        const std::pair<const char*, const QList<float>*> mixes[] = {
            {"plan", &planned}, {"read", &read}, {"cache", &cache}};
        for (const auto& [name, mix] : mixes) {
            for (int side = 0; side < 2; ++side) {
                const float* got = mix->constData() + side;
                // Exact zeros are required, as even a faint share of the LFE in the fold would
                // break the rule.
                if (!dialogue) {
                    for (qint64 f = 0; f < N; ++f)
                        QVERIFY2(got[2 * f] == 0.0f,
                                 qPrintable(QString("%1 side %2 frame %3").arg(name).arg(side).arg(f)));
                    continue;
                }
                // The level is measured against the source's centre: 20 * log10(0.7071) is about
                // -3.01 dB, the same on both sides.
                const double db = levelDb(got, 2, source.constData() + 2, 6, N);
                QVERIFY2(std::fabs(db - 20.0 * std::log10(M_SQRT1_2)) < 0.05,
                         qPrintable(QString("%1 side %2: %3 dB").arg(name).arg(side).arg(db)));
                // A level says nothing about sign or timing, so samples are compared too, every
                // 97th frame to keep it quick.
                for (qint64 f = 0; f < N; f += 97)
                    QVERIFY(std::fabs(got[2 * f] - source[f * 6 + 2] * float(M_SQRT1_2)) < 1e-6f);
            }
        }
    }

    void windowsAndSilence()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, QList<float>(2 * 2048, 1.0f), 48000, 2);
        m.addClipRaw(0, 0, 0, 0, 2048);
        m.addClipRaw(0, 0, 1000, 0, 500);      // overlaps the first: summed
        m.addClipRaw(0, 0, 5000, 0, 100);
        m.addClipRaw(0, 0, 6000, 0, 100);
        m.setClipMuted(0, 3, true);
        // Offset past the source end: silent. Clips from outside are refused
        // that way, so it comes in through a saved state.
        auto state = m.saveTrackAudioState(0).value<TrackModel::TrackAudioState>();
        // The source has 2048 frames, so an offset of 4096 leaves this clip nothing to read.
        state.clips[2].sourceOffset = 4096;
        QVERIFY(m.restoreTrackAudioState(0, QVariant::fromValue(state)));
        // The window starts 512 frames before the timeline. Those are 1024 silent floats, and
        // index 1024 is the left sample of frame 0.
        QList<float> w = readWindow(m, 0, -512, 1024);
        QVERIFY(std::all_of(w.begin(), w.begin() + 1024, [](float v) { return v == 0.0f; }));
        QCOMPARE(w[1024], 1.0f);
        // The second clip covers frames 1000 to 1499. Up to window frame 499 two ones add up to 2,
        // and from frame 500 the first clip sounds alone.
        w = readWindow(m, 0, 1000, 600);
        QCOMPARE(w[0], 2.0f);
        QCOMPARE(w[2 * 499], 2.0f);
        QCOMPARE(w[2 * 500], 1.0f);
        // In turn: the clip read past its source, the muted clip, and a place behind all clips.
        for (qint64 at : {5000, 6000, 9000}) {
            w = readWindow(m, 0, at, 50);
            QVERIFY(std::all_of(w.begin(), w.end(), [](float v) { return v == 0.0f; }));
        }
        // Bad index and a track without clips stay silent too.
        w = readWindow(m, 7, 0, 8);
        QVERIFY(std::all_of(w.begin(), w.end(), [](float v) { return v == 0.0f; }));
        m.addTrack("empty");
        // Starting from -1 proves that the count is written even for an empty track. The null
        // pointers show that a caller may skip the values it does not need.
        int frames = -1;
        QVERIFY(m.trackSamplesData(1, &frames, nullptr, nullptr).isEmpty());
        QCOMPARE(frames, 0);
    }

    void cacheEqualsChunkedReading()
    {
        TrackModel m;
        m.addTrack("A");
        const QList<float> s = patterned(2 * 30000);
        m.addSourceToTrack(0, s, 48000, 2);
        // The clips overlap between 7000 and 9000, leave a gap from 15000 to 20000 and end at
        // 25000, so the chunks meet sums, silence, fades and an envelope.
        m.addClipRaw(0, 0, 0, 100, 9000, 300, 500, 0.8f);
        m.addClipRaw(0, 0, 7000, 20000, 8000, 0, 0, 1.0f, envelope({{0.0, 1.0}, {0.1, 0.3}}));
        m.addClipRaw(0, 0, 20000, 0, 5000, 1000, 1000, 1.2f);
        const QList<float> cache = m.trackSamples(0);
        QCOMPARE(cache.size(), 2 * 25000);
        // The chunk borders fall inside fades and the envelope ramp, and the last chunk has just
        // 424 frames. Equality is exact, so a gain must not depend on where a window begins.
        for (qint64 at = 0; at < 25000; at += 1024) {
            const int n = int(std::min<qint64>(1024, 25000 - at));
            const QList<float> w = readWindow(m, 0, at, n);
            for (int i = 0; i < 2 * n; ++i)
                QCOMPARE(w[i], cache[at * 2 + i]);
        }
    }

    // A track's copy renders, stretch by stretch, exactly what its mix cache
    // holds, in the cache's layout (denoised blend included), and goes on
    // doing so after the track changed; mapped sources are read through the
    // scratch buffer.
    void copyRendersAsTheCache_data()
    {
        QTest::addColumn<int>("firstChannels");
        QTest::addColumn<bool>("mapped");
        QTest::newRow("stereo") << 2 << false;
        QTest::newRow("stereo, mapped file") << 2 << true;
        QTest::newRow("mono first source") << 1 << false;
        QTest::newRow("mono first source, mapped file") << 1 << true;
    }
    void copyRendersAsTheCache()
    {
        QFETCH(int, firstChannels);
        QFETCH(bool, mapped);
        QTemporaryDir dir;
        TrackModel m;
        m.addTrack("A");
        // The seed shifts the pattern, so the first source, the second one and the denoised copy
        // all differ and cannot be mistaken for each other.
        auto samples = [](qint64 n, int seed) {
            QList<float> s(n);
            for (qsizetype i = 0; i < s.size(); ++i)
                s[i] = float((i * 7919 + seed) % 2001) / 1000.0f - 1.0f;
            return s;
        };
        const QList<float> first = samples(firstChannels * 40000, 1);
        if (mapped) {
            QFile f(dir.filePath("first.raw"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char*>(first.constData()), first.size() * 4);
            f.close();
            auto b = std::make_shared<MmapAudioBuffer>();
            // The file holds bare floats without a header, so the mapping starts at offset 0. Its
            // length is given in floats, not in bytes or frames.
            QVERIFY(b->mapFile(f.fileName(), 0, first.size()));
            QCOMPARE(m.addMappedSourceToTrack(0, b, 48000, firstChannels), 0);
        } else {
            QCOMPARE(m.addSourceToTrack(0, first, 48000, firstChannels), 0);
        }
        QCOMPARE(m.addSourceToTrack(0, samples(2 * 30000, 2), 48000, 2), 1);
        m.addClipRaw(0, 0, 0, 100, 9000, 300, 500, 0.8f);
        m.addClipRaw(0, 1, 7000, 20000, 8000, 0, 0, 1.0f, envelope({{0.0, 1.0}, {0.1, 0.3}}));
        m.addClipRaw(0, 0, 20000, 0, 5000, 1000, 1000, 1.2f);
        // This clip will be muted, yet it ends last, at 24000 + 9000 = 33000. The length of the
        // mix still counts it, which the frame count below relies on.
        m.addClipRaw(0, 1, 24000, 100, 9000);
        m.setClipMuted(0, 3, true);
        // Half of the first source blended from its denoised copy.
        m.trackFxChain(0)->deNoiser->setReduction(0.5f);
        m.trackFxChain(0)->deNoiser->setEnabled(true);
        {
            // The source is changed in place through the probe, so the lock is held until the
            // reference is no longer used.
            QMutexLocker lock(TrackModelProbe::mutex(m));
            auto& src = TrackModelProbe::source(m, 0, 0);
            src.denoisedSamples = std::make_shared<QList<float>>(samples(first.size(), 3));
            // The denoised samples count as current while their version equals the source's;
            // without this line the blend would leave them out.
            src.denoisedVersion = src.currentVersion();
        }

        // The copy is taken before the cache is rendered and holds what it needs for itself,
        // including the denoiser's share.
        const TrackModel::MixCopy copy = m.mixCopy(0);
        const QList<float> cache = m.trackSamples(0);
        QCOMPARE(copy.channels, firstChannels);
        QCOMPARE(copy.reduction, 0.5f);
        QVERIFY(copy.track->records[0].denoisedCurrent());
        QCOMPARE(copy.frames, qint64(33000));
        QCOMPARE(cache.size(), firstChannels * copy.frames);
        auto check = [&] {
            std::vector<float> scratch;
            // A stretch is at most 1000 + 2998 = 3998 frames, so 4000 are enough.
            QList<float> out(firstChannels * 4000, -9.0f);
            for (qint64 at = 0; at < copy.frames;) {
                // The uneven lengths, 1000, 2000, 1001, 2002 and so on, put the borders in
                // changing places of the clips. The last stretch is cut to what is left.
                const qint64 n = std::min<qint64>(1000 + at % 2999, copy.frames - at);
                // One scratch buffer serves all stretches, so leftovers from an earlier one must
                // not reach the output.
                TrackModel::renderMix(copy, at, n, out.data(), scratch);
                for (qint64 k = 0; k < n * firstChannels; ++k)
                    if (out[k] != cache[at * firstChannels + k])
                        return false;
                at += n;
            }
            return true;
        };
        QVERIFY(check());
        // Clearing empties the model's track, but the copy still owns its clips and sources, a
        // mapped file included. The second check must give the same samples.
        QVERIFY(m.clearAudio(0));
        QCOMPARE(m.trackFrameCount(0), qint64(0));
        QVERIFY(check());
    }

    void renderedMixOutlivesEdits()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, QList<float>(2 * 100, 0.5f), 48000, 2);
        m.addClipRaw(0, 0, 0, 0, 100);
        int frames = 0;
        // The returned list shares its data with the cache. Holding it keeps the samples alive,
        // and with them the raw pointer taken next.
        const QList<float> handle = m.trackSamplesData(0, &frames, nullptr, nullptr);
        const float* p = handle.constData();
        m.addClipRaw(0, 0, 0, 0, 100); // invalidates and frees the model's cache
        QVERIFY(m.readTrack(0)->flatCache.isEmpty());
        QCOMPARE(frames, 100);
        // Index 199 is the right sample of the last of 100 frames, still from the old mix.
        QCOMPARE(p[199], 0.5f);
        // A fresh rendering sums the two clips lying on each other: 0.5 + 0.5 = 1.0.
        QCOMPARE(m.trackSamples(0)[199], 1.0f);
    }

    void denoisedBlend_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<float>("reduction");
        QTest::addColumn<int>("copyLength");
        QTest::addColumn<float>("expect");
        // The blend goes from the dry 1.0 towards the denoised 0.2 by the reduction: 1.0 + 0.5 *
        // (0.2 - 1.0) = 0.6.
        QTest::newRow("half") << true << 0.5f << 8 << 0.6f;
        QTest::newRow("full") << true << 1.0f << 8 << 0.2f;
        QTest::newRow("disabled") << false << 0.5f << 8 << 1.0f;
        // Six denoised floats do not match the source's eight, so the copy is ignored and the dry
        // signal stays, even with the denoiser on.
        QTest::newRow("other length") << true << 0.5f << 6 << 1.0f;
    }
    void denoisedBlend()
    {
        QFETCH(bool, enabled);
        QFETCH(float, reduction);
        QFETCH(int, copyLength);
        QFETCH(float, expect);
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, QList<float>(8, 1.0f), 48000, 2);
        m.addClipRaw(0, 0, 0, 0, 4);
        {
            QMutexLocker lock(TrackModelProbe::mutex(m));
            auto& src = TrackModelProbe::source(m, 0, 0);
            src.denoisedSamples = std::make_shared<QList<float>>(copyLength, 0.2f);
            src.denoisedVersion = src.currentVersion();
        }
        TrackFxChain* chain = m.trackFxChain(0);
        chain->deNoiser->setReduction(reduction);
        chain->deNoiser->setEnabled(enabled);
        const QList<float> w = readWindow(m, 0, 0, 4);
        QVERIFY(qAbs(w[0] - expect) < 1e-6f);
        // Index 7 is the last float of the four stereo frames, so the cache is checked at its end
        // and the window at its start.
        QVERIFY(qAbs(m.trackSamples(0)[7] - expect) < 1e-6f);
    }

    // Playback and the export read one snapshot of the document: the copy an
    // export takes is the very plan the output plays, and a change of the
    // denoiser's share made while playing reaches both alike. Once taken,
    // the copy keeps the share it started with.
    void exportAndPlaybackReadOneSnapshot()
    {
        TrackModel m;
        m.addTrack("A");
        const QList<float> dry = patterned(2 * 4000);
        m.addSourceToTrack(0, dry, 48000, 2);
        m.addClipRaw(0, 0, 100, 250, 3000);
        {
            QMutexLocker lock(TrackModelProbe::mutex(m));
            auto& src = TrackModelProbe::source(m, 0, 0);
            // A constant denoised copy against a patterned dry source makes any change of the
            // share audible in the samples.
            src.denoisedSamples = std::make_shared<QList<float>>(dry.size(), 0.125f);
            src.denoisedVersion = src.currentVersion();
        }
        TrackFxChain* chain = m.trackFxChain(0);
        chain->deNoiser->setEnabled(true);
        chain->deNoiser->setReduction(0.25f);
        const std::shared_ptr<const PlaybackPlan> plan = m.playbackPlan();
        QVERIFY(plan && plan->track(0));
        // The clip covers frames 100 to 3099, so the window also takes in silence before and after
        // it.
        const int frames = 3200;
        QList<float> played(2 * frames);
        plan->track(0)->readSegment(0, frames, played.data());

        // The plan was fetched before this change and is not fetched again. Its next reading has
        // to pick up the new share by itself.
        chain->deNoiser->setReduction(0.75f);
        const TrackModel::MixCopy copy = m.mixCopy(0);
        // Comparing the pointers proves that the share changed without a new record being made for
        // the track.
        QCOMPARE(copy.track.get(), plan->track(0));
        QList<float> exported(2 * frames), playing(2 * frames);
        std::vector<float> scratch;
        TrackModel::renderMix(copy, 0, frames, exported.data(), scratch);
        plan->track(0)->readSegment(0, frames, playing.data());
        QCOMPARE(exported, playing);
        // Without this, the equality above would also hold if both readings had missed the change
        // to 0.75.
        QVERIFY(exported != played);

        // The live share goes back to 0.25, but the copy must still render with 0.75 and so equal
        // the earlier playback.
        chain->deNoiser->setReduction(0.25f);
        TrackModel::renderMix(copy, 0, frames, exported.data(), scratch);
        QCOMPARE(exported, playing);
    }
};

// Runs the tests under a QCoreApplication without a window system, whose event loop the waiting
// checks for imported clips need.
QTEST_GUILESS_MAIN(TestTrackMix)
#include "tst_trackmix.moc"
