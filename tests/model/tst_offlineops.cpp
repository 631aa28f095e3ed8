/*
 * Runs a track model's offline audio operations on synthetic samples and checks both the returned
 * values and the samples left behind. The helpers generate interleaved audio, store it as a source
 * under a clip, and read that source back after the operation. Most operations finish inside the
 * call, so their effect is checked at once. Noise reduction only starts there: its result arrives
 * later, so those tests wait for clipsChanged or drain the thread pool and then let the event loop
 * run. It also needs a captured noise profile first.
 */
#include "TrackModel.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Gives every channel the same value in a frame, with the phase starting at zero. At 1000 Hz and
// 48000 frames a second a period is 48 frames, so frame 12 lands on the crest and the sampled peak
// equals amp.
QList<float> sine(qint64 frames, int channels, double hz, double amp, int rate = 48000)
{
    QList<float> v(frames * channels);
    for (qint64 f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[f * channels + c] = float(amp * std::sin(kTwoPi * hz * double(f) / rate));
    return v;
}

QList<float> noise(qint64 n, float amp, quint32 seed = 7)
{
    QList<float> v(n);
    quint32 x = seed;
    for (float& s : v) {
        // The unsigned product wraps modulo 2^32, which is well defined, so a given seed repeats
        // the same noise on every run. Dropping the low 8 bits leaves 24, which a float holds
        // exactly; the next line maps them to the range from -amp up to just below amp.
        x = x * 1664525u + 1013904223u;
        s = amp * (float(x >> 8) / float(1u << 24) * 2.0f - 1.0f);
    }
    return v;
}

// A track with one source and one clip over all of it.
int trackWith(TrackModel& m, const QList<float>& samples, int channels, int rate = 48000)
{
    m.addTrack(QStringLiteral("T%1").arg(m.count()));
    const int t = m.count() - 1;
    const int s = m.addSourceToTrack(t, samples, rate, channels);
    // Clip lengths count frames, while the list holds one value per channel per frame, hence the
    // division: 9600 stereo samples make a clip of 4800 frames.
    m.addClipRaw(t, s, 0, 0, samples.size() / channels);
    return t;
}

QList<float> sourceSamples(const TrackModel& m, int t, int s = 0)
{
    int rate = 0, ch = 0;
    return m.trackSourceSamples(t, s, &rate, &ch);
}

// The bounds index samples, not frames, and a negative end means the end of the list. An empty
// range gives 0.
float absMax(const QList<float>& v, qsizetype from = 0, qsizetype to = -1)
{
    float p = 0;
    for (qsizetype i = from; i < (to < 0 ? v.size() : to); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

// The caller must pass a range with to above from, since the sum is divided by its length.
double rms(const QList<float>& v, qsizetype from, qsizetype to)
{
    double s = 0;
    for (qsizetype i = from; i < to; ++i)
        s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

} // namespace

// Each slot ending in _data supplies rows for the slot of the same name, which runs once per row.
// The tests build their own model, so none depends on what another left behind.
class TestOfflineOps : public QObject
{
    Q_OBJECT
private slots:
    // Test mode redirects the standard paths to separate locations, so a run does not touch the
    // user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void measurements_data()
    {
        QTest::addColumn<QList<float>>("samples");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("peakDb");
        QTest::addColumn<double>("rmsDb");
        QTest::addColumn<double>("lufs");
        // Silence has no finite level in dB, so the measurements stop at floors: -120 for peak and
        // RMS, -100 for loudness. Bad indexes give the same values.
        QTest::newRow("silence") << QList<float>(96000, 0.0f) << 2 << -120.0 << -120.0 << -100.0;
        // A full-scale sine has an RMS of 1/√2, which is -3.0103 dB, whatever the channel count.
        // Loudness adds up the power of the channels, so two equal ones read 3.01 higher than the
        // mono row below.
        QTest::newRow("stereo sine") << sine(96000, 2, 1000, 1.0) << 2 << 0.0 << -3.0103 << -0.04;
        QTest::newRow("mono sine") << sine(96000, 1, 1000, 1.0) << 1 << 0.0 << -3.0103 << -3.05;
        // One frame short of half a second at 48000: loudness falls back to its floor while peak
        // and RMS are still measured. halfSecondIsMeasured covers the other side of the limit with
        // 24000 frames.
        QTest::newRow("23999 frames") << sine(23999, 1, 1000, 0.5) << 1 << -6.0206 << -9.0309 << -100.0;
    }
    void measurements()
    {
        QFETCH(QList<float>, samples);
        QFETCH(int, channels);
        QFETCH(double, peakDb);
        QFETCH(double, rmsDb);
        QFETCH(double, lufs);
        TrackModel m;
        const int t = trackWith(m, samples, channels);
        QVERIFY(std::fabs(m.computeClipPeakDb(t, 0) - peakDb) < 0.01);
        QVERIFY(std::fabs(m.computeTrackLoudnessDb(t) - rmsDb) < 0.01);
        QVERIFY2(std::fabs(m.computeClipLoudnessLufs(t, 0) - lufs) < 0.02,
                 qPrintable(QString::number(m.computeClipLoudnessLufs(t, 0))));
        // Bad indexes give the neutral values.
        QCOMPARE(m.computeClipPeakDb(t, 1), -120.0);
        QCOMPARE(m.computeClipLoudnessLufs(t + 1, 0), -100.0);
        QCOMPARE(m.computeTrackLoudnessDb(-1), -120.0);
    }

    void halfSecondIsMeasured()
    {
        TrackModel m;
        const int t = trackWith(m, sine(24000, 1, 1000, 0.5), 1);
        QVERIFY(m.computeClipLoudnessLufs(t, 0) > -20.0);
    }

    void bakeClipGain_data()
    {
        QTest::addColumn<float>("factor");
        QTest::addColumn<float>("returned");
        QTest::addColumn<float>("peak");
        QTest::addColumn<int>("signalCount");
        // The 0.95 sample doubled would be 1.9, so it is held at 0.8912509, which is -1 dB. The
        // returned factor is still the 2.0 asked for, not the smaller rise that sample got.
        QTest::newRow("boost clips at ceiling") << 2.0f << 2.0f << 0.8912509f << 1;
        QTest::newRow("cut never clips") << 0.5f << 0.5f << 0.475f << 1;
        // A bake that does nothing must not clip either: the 0.95 sample stays above the ceiling,
        // the factor returned is exactly 1 and no signal is sent.
        QTest::newRow("near unity does nothing") << 1.0000005f << 1.0f << 0.95f << 0;
        QTest::newRow("not a number does nothing") << float(NAN) << 1.0f << 0.95f << 0;
    }
    void bakeClipGain()
    {
        QFETCH(float, factor);
        QFETCH(float, returned);
        QFETCH(float, peak);
        QFETCH(int, signalCount);
        TrackModel m;
        QList<float> v = sine(4800, 2, 440, 0.6);
        v[100] = 0.95f; // above the ceiling before the bake
        const int t = trackWith(m, v, 2);
        QSignalSpy spy(&m, &TrackModel::clipsChanged);
        // QtTest fails the test if an expected message never comes, so this also checks that the
        // clip is logged. The exact float comparison holds because both sides come from the same
        // literal.
        if (peak == 0.8912509f) // the log names the hard clip for what it is
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[DynNorm\\] Hard clip at the ceiling \\(not a limiter\\)"));
        QCOMPARE(m.bakeClipGain(t, 0, factor), returned);
        QCOMPARE(spy.count(), signalCount);
        QVERIFY(std::fabs(absMax(sourceSamples(m, t)) - peak) < 1e-6f);
    }

    void bakeChangesOnlyItsOwnTrack()
    {
        TrackModel m;
        const QList<float> v = sine(9600, 2, 440, 0.25);
        const int a = trackWith(m, QList<float>(v.cbegin(), v.cend()), 2); // v stays apart from the model
        m.addTrack(QStringLiteral("B"));
        QCOMPARE(m.copyClipToTrack(a, {0}, 1, 0.0), 1); // shares A's buffer
        // The state is saved before the bake and must keep the old samples, although the bake then
        // rewrites the track's audio. The restore below depends on that.
        const QVariant saved = m.saveTrackAudioState(a);
        QCOMPARE(m.bakeClipGain(a, 0, 2.0f), 2.0f);
        QVERIFY(std::fabs(absMax(sourceSamples(m, a)) - 0.5f) < 1e-6f);
        QCOMPARE(sourceSamples(m, 1), v);
        QVERIFY(m.restoreTrackAudioState(a, saved));
        QCOMPARE(sourceSamples(m, a), v);
    }

    void bakeGainIntoSamples()
    {
        TrackModel m;
        const QList<float> v = sine(4800, 1, 440, 0.5);
        const int t = trackWith(m, v, 1);
        m.addSourceToTrack(t, v, 48000, 1); // a source no clip shows is baked too
        QCOMPARE(m.bakeGainIntoSamples(t), 1.0f);
        QCOMPARE(sourceSamples(m, t), v);
        m.updateGain(t, 0.5f);
        // Returns the gain it applied, then sets the track's gain back to 1; otherwise the halving
        // would be heard twice, once in the samples and once in the mixer.
        QCOMPARE(m.bakeGainIntoSamples(t), 0.5f);
        QCOMPARE(m.readTrack(t)->gain.load(), 1.0f);
        for (int s = 0; s < 2; ++s) {
            const QList<float> out = sourceSamples(m, t, s);
            for (qsizetype i = 0; i < v.size(); ++i)
                QCOMPARE(out[i], v[i] * 0.5f);
        }
    }

    void autoLevel_data()
    {
        QTest::addColumn<double>("levelDb");
        QTest::addColumn<float>("gain");
        QTest::addColumn<float>("newGain");
        // Going from -26 to -20 dB takes 6 dB, a factor of 10^(6/20) = 1.9953.
        QTest::newRow("-26 dB to -20") << -26.0 << 1.0f << 1.9953f;
        // Bringing -40 dB up to -20 takes a gain of 10, which is cut to the limit of 8.
        QTest::newRow("clamped at 8") << -40.0 << 6.0f << 8.0f;
    }
    void autoLevel()
    {
        QFETCH(double, levelDb);
        QFETCH(float, gain);
        QFETCH(float, newGain);
        TrackModel m;
        // A square wave's RMS equals its amplitude.
        const float amp = float(std::pow(10.0, levelDb / 20.0));
        QList<float> v(4800);
        // The sign flips every 24 samples but the magnitude is amp throughout, so the expected
        // gain follows from levelDb without any rounding at a sine's crest.
        for (qsizetype i = 0; i < v.size(); ++i)
            v[i] = (i / 24) % 2 ? amp : -amp;
        const int t = trackWith(m, v, 1);
        trackWith(m, QList<float>(4800, 0.0f), 1); // silent: skipped
        m.updateGain(t, gain);
        QCOMPARE(m.autoLevelTracks(-20.0), 1);
        QVERIFY(std::fabs(m.readTrack(t)->gain.load() - newGain) < 1e-3f);
    }

    void truncateBetweenClips()
    {
        TrackModel m;
        m.addTrack(QStringLiteral("T"));
        const int s = m.addSourceToTrack(0, sine(96000, 1, 440, 0.5), 48000, 1);
        m.addClipRaw(0, s, 0, 0, 48000);
        m.addClipRaw(0, s, 48000 + 144000, 48000, 48000); // 3 s of nothing between
        QCOMPARE(m.truncateSilence(0, -50.0f, 0.5, 0.5), 1);
        // The gap ran from 48000 to 192000. Half a second of it is kept, 24000 frames, so the
        // second clip moves from 192000 to 72000.
        QCOMPARE(m.readTrack(0)->clips[1].timelineStart, 48000 + 24000);
        // Nothing left to shorten, and a keep longer than every silence shortens none.
        QCOMPARE(m.truncateSilence(0, -50.0f, 0.5, 0.5), 0);
        QCOMPARE(m.truncateSilence(0, -50.0f, 0.1, 5.0), 0);
        QCOMPARE(m.truncateSilence(5, -50.0f, 0.1, 0.0), 0);
    }

    void truncateSplitKeepsClipSettings()
    {
        TrackModel m;
        QList<float> v(48000 * 5, 0.5f);
        std::fill(v.begin() + 96000, v.begin() + 192000, 0.0f); // 2 s pause at 2 s
        m.addTrack(QStringLiteral("T"));
        const int s = m.addSourceToTrack(0, v, 48000, 1);
        // The clip has a fade-out of 4800 frames, a gain of 0.5 and one envelope node on each side
        // of the pause, so the split shows which half each setting ends up in.
        m.addClipRaw(0, s, 0, 0, v.size(), 0, 4800, 0.5f,
                     {QVariantMap{{"x", 1.0}, {"y", 0.8}}, QVariantMap{{"x", 4.5}, {"y", 0.3}}});
        QCOMPARE(m.truncateSilence(0, -40.0f, 0.5, 0.5), 1);
        const auto& clips = m.readTrack(0)->clips;
        QCOMPARE(clips.size(), 2);
        // The head keeps its 96000 frames before the pause plus 24000 of the pause itself. The
        // tail starts on the timeline right there, but reads the source from 192000, where sound
        // resumes.
        QCOMPARE(clips[0].length, 96000 + 24000);
        // The fade belongs to the end of the original clip, so it goes with the tail; left on the
        // head it would dip at the cut.
        QCOMPARE(clips[0].fadeOutLen, 0);
        QCOMPARE(clips[1].timelineStart, 96000 + 24000);
        QCOMPARE(clips[1].sourceOffset, 192000);
        QCOMPARE(clips[1].fadeOutLen, 4800);
        // The tail plays as the clip it came from did, its envelope with it.
        QCOMPARE(clips[1].gain, 0.5f);
        QCOMPARE(clips[1].envelope.size(), 1);
        // Envelope times count from the clip's start. The tail begins 4.0 s into the old clip
        // (192000 / 48000), so the node at 4.5 s moves to 0.5 s.
        QVERIFY(std::fabs(clips[1].envelope[0].timeSec - 0.5) < 1e-9);
        QCOMPARE(clips[1].envelope[0].gain, 0.3);
        QCOMPARE(clips[0].envelope.size(), 2);
    }

    void humFrequency_data()
    {
        QTest::addColumn<QList<float>>("mix");
        QTest::addColumn<double>("startSec");
        QTest::addColumn<double>("endSec");
        QTest::addColumn<double>("hz");
        // The expected values are what detection returns, 59.8 and 49.8, pinned to within 1e-9.
        // That keeps a real 50 Hz find distinct from the 50.0 given when nothing can be measured.
        // The end at 10 s also lies past the 2 s of material.
        QTest::newRow("60 Hz") << sine(96000, 1, 60, 0.3) << 0.0 << 10.0 << 59.8;
        QTest::newRow("50 Hz") << sine(96000, 1, 50, 0.3) << 0.0 << 2.0 << 49.8;
        QTest::newRow("silence") << QList<float>(96000, 0.0f) << 0.0 << 2.0 << 50.0;
        QTest::newRow("too short") << sine(96000, 1, 60, 0.3) << 0.0 << 0.005 << 50.0;
        QTest::newRow("reversed") << sine(96000, 1, 60, 0.3) << 1.0 << 0.5 << 50.0;
    }
    void humFrequency()
    {
        QFETCH(QList<float>, mix);
        QFETCH(double, startSec);
        QFETCH(double, endSec);
        QFETCH(double, hz);
        TrackModel m;
        const int t = trackWith(m, mix, 1);
        QVERIFY(std::fabs(m.detectHumFrequency(t, startSec, endSec) - hz) < 1e-9);
        QCOMPARE(m.detectHumFrequency(t + 1, 0, 2), 50.0);
    }

    void deClick()
    {
        TrackModel m;
        QList<float> v(4800, 0.0f);
        v[1000] = 0.5f;
        m.addTrack(QStringLiteral("T"));
        const int s = m.addSourceToTrack(0, v, 48000, 1);
        // Two clips over the same material: it is repaired once.
        m.addClipRaw(0, s, 0, 0, 4800);
        m.addClipRaw(0, s, 4800, 0, 4800);
        m.addTrack(QStringLiteral("B"));
        QCOMPARE(m.copyClipToTrack(0, {0}, 1, 0.0), 1);
        QSignalSpy spy(&m, &TrackModel::clipsChanged);
        // The range ends at frame 720 (0.015 × 48000) and the spike sits at 1000. No repair means
        // no signal, and the reversed range below behaves the same way.
        QCOMPARE(m.deClickSelection(0, 0.0, 0.015, -30.0f, 0.5), 0); // before the spike
        QCOMPARE(spy.count(), 0);
        QCOMPARE(m.deClickSelection(0, 0.2, 0.1, -30.0f, 0.5), 0);
        QCOMPARE(m.deClickSelection(0, 0.0, 1.0, -30.0f, 0.5), 1);
        QCOMPARE(spy.count(), 1);
        QVERIFY(absMax(sourceSamples(m, 0)) < 1e-6f);
        // B's clip was copied before the repair, so the repair must write to samples of A's own
        // rather than to ones B still reads.
        QCOMPARE(sourceSamples(m, 1), v); // the copy on B keeps its spike
    }

    void offlineWritesRefusedWhileRecording()
    {
        TrackModel m;
        const int t = trackWith(m, sine(9600, 2, 440, 0.4), 2);
        QVERIFY(m.beginRecording(t, 20000, 48000, 2) >= 0);
        const QList<float> before = sourceSamples(m, t);
        QCOMPARE(m.bakeClipGain(t, 0, 2.0f), 1.0f);
        // Gives the next bake real work, so its result of 1 means it was refused and not that the
        // gain was already 1.
        m.updateGain(t, 0.5f);
        QCOMPARE(m.bakeGainIntoSamples(t), 1.0f);
        QCOMPARE(m.truncateSilence(t, -20.0f, 0.01, 0.0), 0);
        QCOMPARE(sourceSamples(m, t), before);
        m.finishRecording(t);
    }

    void noiseProfileCapture()
    {
        TrackModel m;
        const int t = trackWith(m, noise(480000, 0.1f), 1);
        QVERIFY(!m.noiseReduce(t, 0, 12.0f, 6.0f)); // no profile yet
        QVERIFY(!m.hasNoiseProfile());
        // 0.04 s is 1920 frames.
        QVERIFY(!m.noiseProfileCapture(t, 0, 1.0, 1.04)); // under 2048 frames
        QVERIFY(!m.noiseProfileCapture(t, 3, 0, 0));
        QSignalSpy spy(&m, &TrackModel::noiseProfileChanged);
        QVERIFY(m.noiseProfileCapture(t, 0, 0, 0)); // the first half second
        QCOMPARE(spy.count(), 1);
        QVERIFY(m.hasNoiseProfile());
        QCOMPARE(m.noiseProfileMagnitudes().size(), 257);
        QVERIFY(!m.noiseProfileCapture(t, 0, 1.0, 1.04)); // keeps the profile
        QVERIFY(m.hasNoiseProfile());
    }

    void noiseReduceClipInLongerSource()
    {
        TrackModel m;
        const QList<float> v = noise(480000, 0.1f);
        m.addTrack(QStringLiteral("T"));
        const int s = m.addSourceToTrack(0, v, 48000, 1);
        // The clip shows frames 96000 to 336000 of a longer source, so noise reduction has to
        // leave material on both sides alone.
        m.addClipRaw(0, s, 0, 96000, 240000);
        QVERIFY(m.noiseProfileCapture(0, 0, 0, 1));
        QSignalSpy spy(&m, &TrackModel::clipsChanged);
        QVERIFY(m.noiseReduce(0, 0, 20.0f, 6.0f));
        // noiseReduce returns true once the work has started; the new samples are in place only
        // when clipsChanged arrives, so the source is read after this wait.
        QTRY_COMPARE(spy.count(), 1);
        const QList<float> out = sourceSamples(m, 0);
        QCOMPARE(out.size(), v.size());
        // The outermost frames of the source and the two that touch the clip: 95999 is the last
        // before it and 336000 the first after. An offset wrong by one frame would show here.
        for (qsizetype i : {qsizetype(0), qsizetype(95999), qsizetype(336000), qsizetype(479999)})
            QCOMPARE(out[i], v[i]);
        QVERIFY2(rms(out, 110000, 320000) < rms(v, 110000, 320000) * 0.5,
                 qPrintable(QString::number(rms(out, 110000, 320000) / rms(v, 110000, 320000))));
    }

    void modelGoneBeforeNoiseReduceEnds()
    {
        auto* m = new TrackModel;
        const int t = trackWith(*m, noise(240000, 0.1f), 1);
        QVERIFY(m->noiseProfileCapture(t, 0, 0, 1));
        QVERIFY(m->noiseReduce(t, 0, 20.0f, 6.0f));
        // The model goes while its noise reduction may still be running. The worker is then waited
        // for and pending events delivered, so a late result has its chance to reach a deleted
        // object.
        delete m;
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void outOfRangeSeconds()
    {
        TrackModel m;
        QList<float> v(4800, 0.0f);
        v[1000] = 0.5f;
        const int t = trackWith(m, v, 1);
        // Converting NaN or 1e300 straight to an integer is undefined in C++, so such times have
        // to be dealt with first. Here the range still covers the spike, and it is repaired.
        QCOMPARE(m.deClickSelection(t, qQNaN(), 1e300, -30.0f, 0.5), 1);
        QCOMPARE(m.truncateSilence(t, -40.0f, qQNaN(), 1e300), 0);
        QCOMPARE(m.detectHumFrequency(t, -1e300, qQNaN()), 50.0);
        QVERIFY(m.noiseProfileCapture(t, 0, qQNaN(), 1e300)); // the whole clip
    }

    // A result whose source went or changed meanwhile is dropped, even when
    // another source now stands at its index.
    void staleNoiseReduceDropped_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("source replaced at its index") << 0;
        QTest::newRow("source edited") << 1;
        QTest::newRow("track removed") << 2;
    }
    void staleNoiseReduceDropped()
    {
        QFETCH(int, change);
        TrackModel m;
        const int t = trackWith(m, noise(240000, 0.1f), 1);
        QVERIFY(m.noiseProfileCapture(t, 0, 0, 1));
        QVERIFY(m.noiseReduce(t, 0, 20.0f, 6.0f));
        const QList<float> fresh = sine(240000, 1, 440, 0.3);
        // The new source has the same index, rate, channel count and length as the old one, so
        // none of these can tell the late result that its source is gone.
        if (change == 0) {
            QVERIFY(m.clearAudio(t));
            m.addSourceToTrack(t, fresh, 48000, 1);
            m.addClipRaw(t, 0, 0, 0, 240000);
        } else if (change == 1) {
            m.clearRegion(t, 0.0, 0.5);
        } else {
            QVERIFY(m.removeTrack(t));
        }
        // Taken after the change, so it holds what must survive. A removed track has nothing to
        // read; that row only checks that the late result does no harm.
        const QList<float> before = change == 2 ? QList<float>() : sourceSamples(m, t);
        // The worker has to finish before the event loop runs. Otherwise the comparison could pass
        // merely because the result had not arrived yet.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        QCoreApplication::processEvents();
        if (change != 2)
            QCOMPARE(sourceSamples(m, t), before);
    }
};

// Provides an application object without a GUI, which the event processing in the noise reduction
// tests needs.
QTEST_GUILESS_MAIN(TestOfflineOps)
#include "tst_offlineops.moc"
