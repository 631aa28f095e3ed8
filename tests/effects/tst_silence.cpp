/*
 * Tests the two steps of silence removal: finding silent regions in a mix and cutting them out of
 * a list of clips. Tables with exact numbers fix the edge cases of each step alone. A random test
 * then chains them: it renders clips to a mix, finds the silences, truncates the clips, renders
 * again and compares the result with the mix after deleting the same frames from it. Regions are
 * half-open, so end is the first frame after the silence.
 */
#include "SilenceTruncation.h"

#include <QTest>
#include <random>

using silence::ClipSpan;
using silence::Region;

// The test tables store their cells by meta type, so these vectors have to be declared before they
// can be used as columns.
Q_DECLARE_METATYPE(std::vector<Region>)
Q_DECLARE_METATYPE(std::vector<ClipSpan>)

namespace {

constexpr qint64 kRate = 48000;

// A mono mix of the spans over a source whose frame f holds 1 + f (so every
// played frame tells where it came from), or 0 where `quiet` marks it; 0
// where nothing plays.
std::vector<float> render(const std::vector<ClipSpan>& clips, const std::vector<bool>& quiet = {})
{
    qint64 end = 0;
    for (const auto& c : clips)
        end = std::max(end, c.start + c.length);
    std::vector<float> mix(static_cast<size_t>(end), 0.0f);
    for (const auto& c : clips)
        for (qint64 i = 0; i < c.length; ++i) {
            const qint64 f = c.sourceOffset + i;
            const bool q = f < qint64(quiet.size()) && quiet[static_cast<size_t>(f)];
            // Clips overwrite rather than add, so where two overlap the later one in the list
            // wins. Fades are ignored; only the position and source of each frame count.
            mix[static_cast<size_t>(c.start + i)] = q ? 0.0f : float(1 + f);
        }
    return mix;
}

// Makes mixes of different length comparable when they differ only in silence at the end.
void dropTrailingZeros(std::vector<float>& v)
{
    while (!v.empty() && v.back() == 0.0f)
        v.pop_back();
}

} // namespace

class TestSilence : public QObject
{
    Q_OBJECT
private slots:
    void regions_data();
    void regions();
    void truncation_data();
    void truncation();
    void randomLayoutsMatchCuttingTheMix();
};

void TestSilence::regions_data()
{
    QTest::addColumn<QString>("pattern"); // one character per frame: '.' silent, 'x' loud, 't' at the threshold
    QTest::addColumn<qint64>("minFrames");
    QTest::addColumn<std::vector<Region>>("expected");
    // Cells have to match the column type exactly, hence the qint64 casts. Four silent frames meet
    // a minimum of four, so the limit is inclusive.
    QTest::newRow("exactly minFrames") << "xx....xx" << qint64(4) << std::vector<Region>{{2, 6}};
    QTest::newRow("one shorter") << "xx...xxx" << qint64(4) << std::vector<Region>{};
    QTest::newRow("from frame 0") << "....xx" << qint64(3) << std::vector<Region>{{0, 4}};
    QTest::newRow("open at the end") << "x.....x...." << qint64(4) << std::vector<Region>{{1, 6}, {7, 11}};
    // Were 't' silent, frames 1 to 5 would form one region of five. As it is loud, two runs of two
    // remain, both below the minimum of three.
    QTest::newRow("at the threshold is loud") << "x..t..x" << qint64(3) << std::vector<Region>{};
    QTest::newRow("all silent") << "......" << qint64(2) << std::vector<Region>{{0, 6}};
    QTest::newRow("never silent") << "xxtx" << qint64(1) << std::vector<Region>{};
}

void TestSilence::regions()
{
    QFETCH(QString, pattern);
    QFETCH(qint64, minFrames);
    QFETCH(std::vector<Region>, expected);
    // Stereo: the loud sample sits in the right channel, so the frame's
    // largest channel decides.
    const float threshold = 0.1f;
    std::vector<float> mix;
    for (QChar ch : pattern) {
        mix.push_back(0.05f);
        // The left channel stays below the threshold, so reading it alone would find silence
        // everywhere. The loud sample is negative, so the level has to be taken as an absolute
        // value.
        mix.push_back(ch == 'x' ? -0.5f : ch == 't' ? threshold : -0.05f);
    }
    const auto got = silence::findSilentRegions(mix.data(), qint64(pattern.size()), 2, threshold, minFrames);
    QCOMPARE(got, expected);
    // A null buffer, no frames or no channels give an empty result instead of a read.
    QVERIFY(silence::findSilentRegions(nullptr, 10, 2, threshold, 1).empty());
    QVERIFY(silence::findSilentRegions(mix.data(), 0, 2, threshold, 1).empty());
    QVERIFY(silence::findSilentRegions(mix.data(), 4, 0, threshold, 1).empty());
}

void TestSilence::truncation_data()
{
    QTest::addColumn<std::vector<ClipSpan>>("clips");
    QTest::addColumn<std::vector<Region>>("regions");
    QTest::addColumn<qint64>("keep");
    QTest::addColumn<int>("count");
    QTest::addColumn<std::vector<ClipSpan>>("expected");
    // Being qint64, r keeps expressions such as r / 2 in the type of the keep column.
    const qint64 r = kRate;
    // {origin, start, sourceOffset, length, fadeIn, fadeOut, headTrim}
    QTest::newRow("3 s gap between two clips, keep 0.5 s")
        << std::vector<ClipSpan>{{0, 0, 0, 2 * r, 100, 200, 0}, {1, 5 * r, 0, 2 * r, 300, 400, 0}}
        << std::vector<Region>{{2 * r, 5 * r}} << r / 2 << 1
        << std::vector<ClipSpan>{{0, 0, 0, 2 * r, 100, 200, 0}, {1, 5 * r - 5 * r / 2, 0, 2 * r, 300, 400, 0}};
    // The cut runs from 2.5 s to 4 s. The first piece keeps the fade-in and the second the
    // fade-out, so no fade appears at the seam. The second piece also records in headTrim the 4 s
    // of source that now lie before it.
    QTest::newRow("2 s pause inside one clip: split")
        << std::vector<ClipSpan>{{0, 0, 1000, 6 * r, 500, 700, 0}}
        << std::vector<Region>{{2 * r, 4 * r}} << r / 2 << 1
        << std::vector<ClipSpan>{{0, 0, 1000, 2 * r + r / 2, 500, 0, 0},
                                 {0, 2 * r + r / 2, 1000 + 4 * r, 2 * r, 0, 700, 4 * r}};
    QTest::newRow("silence before the first clip")
        << std::vector<ClipSpan>{{0, 3 * r, 0, r, 0, 0, 0}, {1, 5 * r, 0, r, 0, 0, 0}}
        << std::vector<Region>{{0, 3 * r}} << r / 2 << 1
        << std::vector<ClipSpan>{{0, r / 2, 0, r, 0, 0, 0}, {1, 2 * r + r / 2, 0, r, 0, 0, 0}};
    QTest::newRow("keep 0 removes the silence")
        << std::vector<ClipSpan>{{0, 0, 0, r, 0, 0, 0}, {1, 2 * r, 0, r, 0, 0, 0}}
        << std::vector<Region>{{r, 2 * r}} << qint64(0) << 1
        << std::vector<ClipSpan>{{0, 0, 0, r, 0, 0, 0}, {1, r, 0, r, 0, 0, 0}};
    // Unless keep is limited to 0, the cut would begin before the silence and take sound with it.
    QTest::newRow("negative keep keeps nothing")
        << std::vector<ClipSpan>{{0, 0, 0, r, 0, 0, 0}, {1, 2 * r, 0, r, 0, 0, 0}}
        << std::vector<Region>{{r, 2 * r}} << qint64(-5 * r) << 1
        << std::vector<ClipSpan>{{0, 0, 0, r, 0, 0, 0}, {1, r, 0, r, 0, 0, 0}};
    QTest::newRow("keep longer than every silence")
        << std::vector<ClipSpan>{{0, 0, 0, r, 0, 0, 0}, {1, 2 * r, 0, r, 0, 0, 0}}
        << std::vector<Region>{{r, 2 * r}} << 2 * r << 0
        << std::vector<ClipSpan>{{0, 0, 0, r, 0, 0, 0}, {1, 2 * r, 0, r, 0, 0, 0}};
    // Muted clips in the silence: one ends in the removed part, one lies
    // inside it and one starts in it.
    QTest::newRow("clips reaching into the removed part")
        << std::vector<ClipSpan>{{0, 0, 0, 1500, 0, 1200, 0}, {1, 1200, 0, 300, 0, 0, 0},
                                 {2, 1900, 50, 500, 400, 0, 0}}
        << std::vector<Region>{{900, 2000}} << qint64(200) << 1
        << std::vector<ClipSpan>{{0, 0, 0, 1100, 0, 1100, 0}, {2, 1100, 150, 400, 400, 0, 100}};
}

void TestSilence::truncation()
{
    QFETCH(std::vector<ClipSpan>, clips);
    QFETCH(std::vector<Region>, regions);
    QFETCH(qint64, keep);
    QFETCH(int, count);
    QFETCH(std::vector<ClipSpan>, expected);
    // truncate() edits clips in place and returns the number of cuts, not of regions: a silence no
    // longer than keep counts as none.
    QCOMPARE(silence::truncate(clips, regions, keep), count);
    // In the row with clips reaching into the removed part, frames 1100 to 2000 go. Clip 0 shrinks
    // to 1100 and its fade-out with it, clip 1 vanishes, and clip 2 loses its first 100 frames,
    // which moves its source offset from 50 to 150.
    QCOMPARE(clips, expected);
}

void TestSilence::randomLayoutsMatchCuttingTheMix()
{
    // Clips laid out with random gaps over a source with silent stretches of
    // its own; the silences are found in the mix and cut. The clips must then
    // play exactly the mix with each removed part taken out of it.
    std::mt19937 rng(42);
    auto uni = [&](qint64 lo, qint64 hi) { return std::uniform_int_distribution<qint64>(lo, hi)(rng); };
    for (int round = 0; round < 500; ++round) {
        std::vector<bool> quiet(600, false);
        for (int k = 0; k < 4; ++k) {
            const qint64 a = uni(0, 560);
            // The latest start is 560 and the longest stretch 40, so the end stays within the 600
            // entries.
            for (qint64 f = a, b = a + uni(1, 40); f < b; ++f)
                quiet[static_cast<size_t>(f)] = true;
        }
        std::vector<ClipSpan> clips;
        qint64 t = uni(0, 40);
        for (int i = 0, n = int(uni(1, 6)); i < n; ++i) {
            const qint64 len = uni(1, 60);
            clips.push_back({i, t, uni(0, 500), len, uni(0, 10), uni(0, 10), 0});
            // Advancing by at least the length keeps the clips in order and free of overlap; a gap
            // of 0 makes them touch.
            t += len + uni(0, 50);
        }
        const auto original = clips;
        const auto mix = render(clips, quiet);
        const qint64 minFrames = uni(1, 20), keep = uni(0, 15);
        // Played frames are 1 or more and silent ones 0, so a threshold of 0.5 separates them
        // cleanly.
        const auto regions = silence::findSilentRegions(mix.data(), qint64(mix.size()), 1, 0.5f, minFrames);

        std::vector<float> expected = mix;
        int cuts = 0;
        // Going from the last region to the first keeps the earlier indices valid while frames are
        // erased.
        for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
            // With a region of 10 to 18 and keep 5, m is 15 and frames 15 to 17 go. With keep 9, m
            // is limited to 18 and nothing is cut or counted.
            const qint64 m = it->start + std::min(keep, it->end - it->start);
            if (m < it->end) {
                expected.erase(expected.begin() + m, expected.begin() + it->end);
                ++cuts;
            }
        }
        QCOMPARE(silence::truncate(clips, regions, keep), cuts);
        auto got = render(clips, quiet);
        // Silence after the last sound is not played either way.
        dropTrailingZeros(got);
        dropTrailingZeros(expected);
        QCOMPARE(got, expected);
        for (size_t i = 0; i < clips.size(); ++i) {
            const ClipSpan& c = clips[i];
            // Splits and removals shift the indices, so the source clip is looked up by origin,
            // which was set to its index.
            const ClipSpan& o = original[static_cast<size_t>(c.origin)];
            QVERIFY(c.length > 0);
            QVERIFY(i == 0 || clips[i - 1].start <= c.start);
            // The envelope moves with the source offset.
            QCOMPARE(c.sourceOffset - o.sourceOffset, c.headTrim);
        }
    }
}

QTEST_GUILESS_MAIN(TestSilence)
#include "tst_silence.moc"
