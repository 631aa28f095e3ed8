/*
 * Drives a waveform item without a window and checks the vertices and colours it would hand to the
 * scene graph. Most tests build a model with toneModel, bind an item to it with place(), take a
 * node from paint() and read its strip through upper() and lower(), with the overlay strip as the
 * node's first child. paint() consumes the node passed in and returns one the caller owns, so a
 * test holds it in a unique_ptr or deletes it at the end. The remaining tests check envelope
 * lookup, change signals and the link to the clip's pyramid without painting.
 */
#include "WaveformFixture.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <cmath>
#include <thread>

using Vertex = QSGGeometry::ColoredPoint2D;
// Lets QList<int> serve as a test data column. The macro specialises a Qt template, so it has to
// stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Gathers the four channel bytes in a list so that one QCOMPARE checks them together and prints
// them all on a mismatch.
QList<int> rgba(const Vertex& v)
{
    return {v.r, v.g, v.b, v.a};
}

const Vertex& upper(QSGGeometryNode* node, int column)
{
    // The strip holds two vertices per column, upper then lower, so column 3 is vertices 6 and 7.
    // Columns count from the first one drawn, not from pixel 0: after a scroll, column 0 may lie
    // at x = 68. The index is not checked, so test the vertex count first.
    return node->geometry()->vertexDataAsColoredPoint2D()[2 * column];
}

const Vertex& lower(QSGGeometryNode* node, int column)
{
    return node->geometry()->vertexDataAsColoredPoint2D()[2 * column + 1];
}

// The default colours as the vertex-colour material blends them: premultiplied.
const QList<int> kFill{140, 140, 140, 140};
// Each channel is already multiplied by alpha / 255, so none can exceed the fourth number. A
// colour property is set unpremultiplied and can't be compared with these directly.
const QList<int> kWarn{157, 131, 35, 160};
const QList<int> kClip{171, 54, 43, 180};
const QList<int> kRms{85, 99, 120, 120};

// A 1 s clip over a 100 × 100 item at 100 pixels per second.
void place(WaveformItem& item, TrackModel* model)
{
    // Tests declare the model before the item, so the item is destroyed first. A test that needs
    // another size, clip index or zoom sets it after this call, which would otherwise overwrite
    // it.
    item.setModel(model);
    item.setTrackIndex(0);
    item.setClipIndex(0);
    item.setSecPerPixel(0.01);
    item.setSize(QSizeF(100, 100));
}

} // namespace

// Qt Test runs the private slots in declared order, calling each X once per row that X_data adds.
// A new test therefore needs its slot declared here, and a data slot must carry the exact _data
// suffix to be paired.
class TestWaveformItem : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the other slots and points the standard paths at Qt's test locations, so
    // the user's own files are left alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); } // a take writes a recovery copy
    void columns_data();
    void columns();
    void visibleRange_data();
    void visibleRange();
    void nothingToDraw_data();
    void nothingToDraw();
    void pastSourceEnd();
    void coarseColumnsTileTheClip_data();
    void coarseColumnsTileTheClip();
    void notReadyLine_data();
    void notReadyLine();
    void envelopeScales_data();
    void envelopeScales();
    void envelopeGainAt_data();
    void envelopeGainAt();
    void snapsToTimelinePixels_data();
    void snapsToTimelinePixels();
    void geometryReusedAndOverlayToggled();
    void changeRules_data();
    void changeRules();
    void followsReplacedPyramid();
    void repaintsWhileTakeGrows();
};

void TestWaveformItem::columns_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("gain");
    QTest::addColumn<bool>("unipolar");
    QTest::addColumn<QList<int>>("colour");
    QTest::addColumn<float>("top");
    QTest::addColumn<float>("bottom");
    QTest::addColumn<float>("rmsTop");
    QTest::addColumn<float>("rmsBottom");

    // Silence keeps a minimum bar: 2 pixels, 1 for the overlay.
    QTest::newRow("silent unipolar") << 0.0f << 1.0f << true << kFill << 98.0f << 100.0f << 99.0f << 100.0f;
    // The minimum bar is split around the middle line: one pixel on each side for the bar, half a
    // pixel for the overlay.
    QTest::newRow("silent centred") << 0.0f << 1.0f << false << kFill << 49.0f << 51.0f << 49.5f << 50.5f;
    QTest::newRow("half unipolar") << 0.5f << 1.0f << true << kFill << 50.0f << 100.0f << 67.5f << 100.0f;
    QTest::newRow("half centred") << 0.5f << 1.0f << false << kFill << 25.0f << 75.0f << 33.75f << 66.25f;
    // 0.4 * 0.5 = 0.2 gives a bar of 20 pixels and an overlay of 13, so the tops are 80 and 87.
    QTest::newRow("gain scales") << 0.4f << 0.5f << true << kFill << 80.0f << 100.0f << 87.0f << 100.0f;
    // Both colour limits are exclusive, and this row and the 0.95 one pin that: a level equal to
    // the limit keeps the milder colour. A gain of 1 leaves the float value unchanged, so the
    // comparison is exact.
    QTest::newRow("0.7 exactly stays fill") << 0.7f << 1.0f << true << kFill << 30.0f << 100.0f << 54.5f << 100.0f;
    QTest::newRow("above 0.7 warns") << 0.8f << 1.0f << true << kWarn << 20.0f << 100.0f << 48.0f << 100.0f;
    QTest::newRow("0.95 exactly warns") << 0.95f << 1.0f << true << kWarn << 5.0f << 100.0f << 38.25f << 100.0f;
    QTest::newRow("above 0.95 clips") << 0.96f << 1.0f << true << kClip << 4.0f << 100.0f << 37.6f << 100.0f;
    // The level of 1.6 is cut to full scale before the overlay is taken from it: 0.65 * 100 = 65
    // gives a top of 35, where 1.6 * 0.65 would have filled the whole height.
    QTest::newRow("beyond full scale unipolar") << 0.8f << 2.0f << true << kClip << 0.0f << 100.0f << 35.0f << 100.0f;
    QTest::newRow("beyond full scale centred") << 0.8f << 2.0f << false << kClip << 0.0f << 100.0f << 17.5f << 82.5f;
}

void TestWaveformItem::columns()
{
    QFETCH(float, value);
    QFETCH(float, gain);
    QFETCH(bool, unipolar);
    QFETCH(QList<int>, colour);
    QFETCH(float, top);
    QFETCH(float, bottom);
    QFETCH(float, rmsTop);
    QFETCH(float, rmsBottom);

    auto model = toneModel(1.0, value);
    ProbeWaveform item;
    place(item, model.get());
    item.setGain(gain);
    item.setUnipolar(unipolar);
    std::unique_ptr<QSGGeometryNode> node(item.paint());
    QVERIFY(node);
    // 100 pixels need 101 columns, because the strip is closed by a last one on the right edge.
    QCOMPARE(node->geometry()->vertexCount(), 2 * 101);
    QCOMPARE(node->geometry()->drawingMode(), QSGGeometry::DrawTriangleStrip);
    QSGGeometryNode* rms = rmsChild(node.get());
    QVERIFY(rms);
    QCOMPARE(rms->geometry()->vertexCount(), 2 * 101);
    // Inner columns only: the closing column stands at the clip's end, where there is no more
    // audio to show.
    for (int column : {1, 50, 98}) {
        QCOMPARE(upper(node.get(), column).x, float(column));
        // QCOMPARE on floats is a relative comparison, so the rows that expect 0 need exactly 0.
        QCOMPARE(upper(node.get(), column).y, top);
        QCOMPARE(lower(node.get(), column).y, bottom);
        QCOMPARE(rgba(upper(node.get(), column)), colour);
        QCOMPARE(rgba(lower(node.get(), column)), colour);
        QCOMPARE(upper(rms, column).y, rmsTop);
        QCOMPARE(lower(rms, column).y, rmsBottom);
        QCOMPARE(rgba(upper(rms, column)), kRms);
    }
}

void TestWaveformItem::coarseColumnsTileTheClip_data()
{
    QTest::addColumn<qint64>("spike");
    // A column is a second (48,000 frames) of a 100-second clip: far more
    // than the 64 of the pyramid's finest entries (256 frames) from which a
    // column is then drawn whole.
    // Columns at odd seconds begin half an entry into one, which the
    // drawing moves to the entry's end.
    QTest::newRow("inside a column") << qint64(10 * 48000 + 20000);
    // A column spans 48000 / 256 = 187.5 entries, so column 21 begins at entry 3937.5, in the
    // middle of one.
    QTest::newRow("first frame of a column") << qint64(21 * 48000);
    // Column 31 begins at entry 5812.5, so this frame is number 127 of entry 5812, which lies
    // across the edge between columns 30 and 31.
    QTest::newRow("last frame of a column") << qint64(31 * 48000 - 1);
    // Column 41 nominally begins at entry 7687.5. With its start moved to entry 7688, this frame,
    // number 228 of entry 7687, belongs to column 40 although it lies in second 41.
    QTest::newRow("in the half entry moved") << qint64(41 * 48000 + 100);
    // Even seconds fall on whole entries: 50 * 187.5 = 9375, and this is the last of that entry's
    // 256 frames.
    QTest::newRow("last frame of an entry") << qint64(50 * 48000 + 255);
    QTest::newRow("first frame of the clip") << qint64(0);
    QTest::newRow("last frame of the clip") << qint64(100 * 48000 - 1);
}

void TestWaveformItem::coarseColumnsTileTheClip()
{
    // One loud sample in silence shows in exactly one column, the one it
    // lies in or, at most half an entry away from its edge, the next: the
    // columns neither leave frames out between them nor share any.
    QFETCH(qint64, spike);
    // The fixture flips the sign of odd frames, so a spike such as 31 * 48000 - 1 is -1 and not
    // +1. The bar has to rise by magnitude for both signs to be found.
    auto model = toneModel(100.0, [spike](qint64 f) { return f == spike ? 1.0f : 0.0f; });
    ProbeWaveform item;
    item.setModel(model.get());
    item.setTrackIndex(0);
    item.setClipIndex(0);
    item.setSecPerPixel(1.0);
    item.setSize(QSizeF(100, 100));
    std::unique_ptr<QSGGeometryNode> node(item.paint());
    QVERIFY(node);
    QList<int> loud;
    // Silence puts the top at 98 and a full-scale sample at 0, so 40 separates them clearly. The
    // closing column is left out, as it stands for no second of its own.
    for (int column = 0; column < 100; ++column)
        if (upper(node.get(), column).y < 40.0f)
            loud << column;
    // Two loud columns would mean that neighbours share frames, and none that the frame fell
    // between them.
    QCOMPARE(loud.size(), 1);
    QVERIFY2(std::abs(loud.first() - int(spike / 48000)) <= 1, qPrintable(QString::number(loud.first())));
}

void TestWaveformItem::visibleRange_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("visibleStart");
    QTest::addColumn<double>("visibleEnd");
    QTest::addColumn<int>("firstColumn"); // -1: no node
    QTest::addColumn<int>("columns");

    QTest::newRow("whole item") << 100.0 << 0.0 << 1e9 << 0 << 101;
    QTest::newRow("start of 20 draws from 0") << 100.0 << 20.0 << 50.0 << 0 << 83;
    // 100 - 32 = 68 and 120 + 32 = 152, both included, make 85 columns. In the row above, 20 - 32
    // is negative and is held at 0, so columns 0 to 82 remain.
    QTest::newRow("margin of 32 on each side") << 200.0 << 100.0 << 120.0 << 68 << 85;
    QTest::newRow("end beyond the width stops at ceil") << 100.5 << 0.0 << 5000.0 << 0 << 102;
    // The range is rounded outwards: from floor(100.4 - 32) = 68 to ceil(150.2 + 32) = 183, which
    // is 116 columns.
    QTest::newRow("fractional range") << 300.0 << 100.4 << 150.2 << 68 << 116;
    // Even with the margin the range starts at 168, beyond the width of 100, so no column is left
    // and no node is expected.
    QTest::newRow("range right of the item") << 100.0 << 200.0 << 300.0 << -1 << 0;
    QTest::newRow("empty range") << 100.0 << 50.0 << -100.0 << -1 << 0;
}

void TestWaveformItem::visibleRange()
{
    QFETCH(double, width);
    QFETCH(double, visibleStart);
    QFETCH(double, visibleEnd);
    QFETCH(int, firstColumn);
    QFETCH(int, columns);

    // Four seconds make 400 pixels at this zoom, more than the widest row, so the column count is
    // limited by the item and its range and not by the audio.
    auto model = toneModel(4.0, 0.5f);
    ProbeWaveform item;
    place(item, model.get());
    item.setWidth(width);
    item.setVisibleStartPx(visibleStart);
    item.setVisibleEndPx(visibleEnd);
    std::unique_ptr<QSGGeometryNode> node(item.paint());
    // A null node can't be read by the helpers, so these rows end here.
    if (firstColumn < 0) {
        QVERIFY(!node);
        return;
    }
    QVERIFY(node);
    QCOMPARE(node->geometry()->vertexCount(), 2 * columns);
    QCOMPARE(upper(node.get(), 0).x, float(firstColumn));
    QCOMPARE(upper(node.get(), columns - 1).x, float(firstColumn + columns - 1));
}

void TestWaveformItem::nothingToDraw_data()
{
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("clipIndex");
    QTest::addColumn<double>("ownLength");

    // The length of 1 s shows that a length alone is not enough: without a model not even the thin
    // line is drawn.
    QTest::newRow("no model") << false << QSizeF(100, 100) << 0 << 1.0;
    QTest::newRow("zero width") << true << QSizeF(0, 100) << 0 << 0.0;
    QTest::newRow("zero height") << true << QSizeF(100, 0) << 0 << 0.0;
    // Clip 7 does not exist. With a length above zero the same item would draw the thin line that
    // notReadyLine checks, so the zero is what makes this row empty.
    QTest::newRow("no clip and no length of its own") << true << QSizeF(100, 100) << 7 << 0.0;
}

void TestWaveformItem::nothingToDraw()
{
    QFETCH(bool, withModel);
    QFETCH(QSizeF, size);
    QFETCH(int, clipIndex);
    QFETCH(double, ownLength);

    auto model = toneModel(1.0, 0.5f);
    ProbeWaveform item;
    place(item, withModel ? model.get() : nullptr);
    // The row's values come after place(), which sets clip 0 and a size of 100 by 100.
    item.setClipIndex(clipIndex);
    item.setClipLength(ownLength);
    item.setSize(size);
    QVERIFY(!item.paint());
    // A drawing shown before goes: the old node is dropped, none comes back.
    ProbeWaveform before;
    place(before, model.get());
    // The old node comes from a second item that can draw, since this one never produces a node of
    // its own to pass back.
    QVERIFY(!item.paint(before.paint()));
}

void TestWaveformItem::pastSourceEnd()
{
    // Half a second of audio in an item a second wide: the right half is
    // transparent and lies on the bottom edge, in both strips.
    auto model = toneModel(0.5, 0.5f);
    ProbeWaveform item;
    place(item, model.get());
    std::unique_ptr<QSGGeometryNode> node(item.paint());
    QVERIFY(node);
    QSGGeometryNode* rms = rmsChild(node.get());
    QVERIFY(rms);
    // Column 49 covers 0.49 to 0.5 s, the last of the audio; column 50 starts exactly at the
    // source's end.
    QCOMPARE(upper(node.get(), 49).y, 50.0f);
    for (int column = 50; column <= 100; ++column) {
        for (QSGGeometryNode* n : {node.get(), rms}) {
            QCOMPARE(upper(n, column).y, 100.0f);
            QCOMPARE(lower(n, column).y, 100.0f);
            QCOMPARE(rgba(upper(n, column)), (QList<int>{0, 0, 0, 0}));
        }
    }
}

void TestWaveformItem::notReadyLine_data()
{
    QTest::addColumn<bool>("unipolar");
    QTest::addColumn<float>("top");
    QTest::addColumn<float>("bottom");
    QTest::newRow("unipolar") << true << 98.0f << 100.0f;
    QTest::newRow("centred") << false << 49.0f << 51.0f;
}

void TestWaveformItem::notReadyLine()
{
    QFETCH(bool, unipolar);
    QFETCH(float, top);
    QFETCH(float, bottom);

    // No such clip: the item's own window, drawn as the thin line in the fill
    // colour at alpha 100, without the overlay.
    auto model = toneModel(1.0, 0.5f);
    ProbeWaveform item;
    place(item, model.get());
    item.setClipIndex(3);
    item.setClipLength(0.5);
    // With no zoom set, the item fits its length to its width: 0.5 s over 100 pixels is 0.005 s
    // per pixel.
    item.setSecPerPixel(0);
    item.setUnipolar(unipolar);
    item.setFillColor(QColor(255, 0, 51, 200));
    std::unique_ptr<QSGGeometryNode> node(item.paint());
    QVERIFY(node);
    QCOMPARE(node->childCount(), 0);
    for (int column : {0, 50, 99}) {
        QCOMPARE(upper(node.get(), column).y, top);
        QCOMPARE(lower(node.get(), column).y, bottom);
        // The colour's own alpha of 200 gives way to 100, and the channels are premultiplied by
        // it: 255 becomes 100 and 51 becomes 51 * 100 / 255 = 20.
        QCOMPARE(rgba(upper(node.get(), column)), (QList<int>{100, 0, 20, 100}));
    }
    QCOMPARE(upper(node.get(), 100).y, 100.0f); // 0.5 s fitted to the width: the last column is the end
}

void TestWaveformItem::envelopeScales_data()
{
    QTest::addColumn<QVariantList>("envelope");
    QTest::addColumn<QList<float>>("tops"); // at columns 10, 50, 90

    const auto pt = [](double x, double y) { return QVariantMap{{"x", x}, {"y", y}}; };
    QTest::newRow("empty") << QVariantList{} << QList<float>{20, 20, 20};
    QTest::newRow("one point scales all") << QVariantList{pt(0.3, 0.5)} << QList<float>{60, 60, 60};
    // The tone of 0.8 puts the top at 100 - 80 * gain. Column 10 is at 0.1 s, so its gain is 0.1
    // and its top 92. The gain is taken at the column's start; at its middle, 0.105 s, the top
    // would be 91.6.
    QTest::newRow("ramp") << QVariantList{pt(0, 0), pt(1, 1)} << QList<float>{92, 60, 28};
    // Column 10 lies before the first point and takes that point's gain of 1; columns 50 and 90
    // fall on the level stretch at 0.25, and 100 - 20 = 80.
    QTest::newRow("three points") << QVariantList{pt(0.2, 1), pt(0.5, 0.25), pt(0.9, 0.25)}
                                  << QList<float>{20, 80, 80};
    QTest::newRow("not a map reads (0, 1)") << QVariantList{QVariant(3)} << QList<float>{20, 20, 20};
}

void TestWaveformItem::envelopeScales()
{
    QFETCH(QVariantList, envelope);
    QFETCH(QList<float>, tops);

    auto model = toneModel(1.0, 0.8f);
    ProbeWaveform item;
    place(item, model.get());
    item.setEnvelope(envelope);
    std::unique_ptr<QSGGeometryNode> node(item.paint());
    QVERIFY(node);
    const int columns[] = {10, 50, 90};
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::abs(upper(node.get(), columns[i]).y - tops[i]) < 1e-3f,
                 qPrintable(QString("column %1: %2").arg(columns[i]).arg(upper(node.get(), columns[i]).y)));
}

void TestWaveformItem::envelopeGainAt_data()
{
    QTest::addColumn<QVariantList>("envelope");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("gain");

    const auto pt = [](double x, double y) { return QVariantMap{{"x", x}, {"y", y}}; };
    const QVariantList ramp{pt(1, 0.5), pt(3, 1.5)};
    QTest::newRow("no points") << QVariantList{} << 2.0f << 1.0f;
    QTest::newRow("before the first") << ramp << 0.0f << 0.5f;
    QTest::newRow("after the last") << ramp << 9.0f << 1.5f;
    // 2.5 is three quarters of the way from 1 to 3, so the gain is 0.5 + 0.75 * 1.0 = 1.25.
    QTest::newRow("interpolated") << ramp << 2.5f << 1.25f;
    // The empty map stands for the point (0, 1); halfway from there to (2, 3) the gain is 2.
    QTest::newRow("missing keys read 0 and 1") << QVariantList{QVariantMap{}, pt(2, 3)} << 1.0f << 2.0f;
    // Two points share x = 1, and interpolating between them would divide by zero. The earlier
    // one's 0.2 is expected.
    QTest::newRow("zero-length segment takes its start")
        << QVariantList{pt(0, 1), pt(1, 0.2), pt(1, 0.8), pt(2, 1)} << 1.0f << 0.2f;
}

void TestWaveformItem::envelopeGainAt()
{
    QFETCH(QVariantList, envelope);
    QFETCH(float, x);
    QFETCH(float, gain);
    WaveformItem item;
    item.setEnvelope(envelope);
    QCOMPARE(item.envelopeGainAt(x), gain);
}

void TestWaveformItem::snapsToTimelinePixels_data()
{
    QTest::addColumn<qint64>("startFrame");
    QTest::addColumn<double>("itemX");
    QTest::addColumn<float>("firstX");

    // origin = start / secPerPixel + x; columns sit at floor(c + origin) - origin.
    QTest::newRow("on a pixel") << qint64(0) << 0.0 << 0.0f;
    QTest::newRow("inset of 2") << qint64(0) << 2.0 << 0.0f;
    // 240 frames at 48000 Hz are 0.005 s, half a pixel at this zoom: floor(0 + 0.5) - 0.5 = -0.5.
    QTest::newRow("start half a pixel in") << qint64(240) << 0.0 << -0.5f;
    // The origin is 0.5 + 2.25 = 2.75, and floor(2.75) - 2.75 = -0.75.
    QTest::newRow("start and inset fractional") << qint64(240) << 2.25 << -0.75f;
}

void TestWaveformItem::snapsToTimelinePixels()
{
    QFETCH(qint64, startFrame);
    QFETCH(double, itemX);
    QFETCH(float, firstX);

    auto model = toneModel(1.0, 0.5f);
    // Taken before the clip is removed, because it supplies the source index and the length needed
    // to put the same audio back at another start.
    const QVariantMap clip = model->clipSnapshot(0, 0);
    model->removeClips(0, {0});
    model->addClipRaw(0, clip["sourceIdx"].toInt(), startFrame, 0, clip["length"].toLongLong());
    ProbeWaveform item;
    place(item, model.get());
    item.setX(itemX);
    std::unique_ptr<QSGGeometryNode> node(item.paint());
    QVERIFY(node);
    for (int column = 0; column < 100; ++column)
        QCOMPARE(upper(node.get(), column).x, firstX + column);
}

void TestWaveformItem::geometryReusedAndOverlayToggled()
{
    auto model = toneModel(2.0, 0.5f);
    ProbeWaveform item;
    place(item, model.get());
    // Raw pointers here, because each paint() takes the old node over and may return it or another
    // one. A unique_ptr would still claim the node it had given away.
    QSGGeometryNode* node = item.paint();
    QVERIFY(rmsChild(node));
    QSGGeometry* geometry = node->geometry();

    QCOMPARE(item.paint(node), node);
    QCOMPARE(node->geometry(), geometry);

    // 150 pixels are 1.5 s, still within the 2 s clip. The node must stay the same while both
    // strips grow to 151 columns.
    item.setWidth(150);
    QCOMPARE(item.paint(node), node);
    QCOMPARE(node->geometry()->vertexCount(), 2 * 151);
    QCOMPARE(rmsChild(node)->geometry()->vertexCount(), 2 * 151);

    item.setShowRms(false);
    QCOMPARE(item.paint(node), node);
    QCOMPARE(node->childCount(), 0);
    item.setShowRms(true);
    QCOMPARE(item.paint(node), node);
    QCOMPARE(node->childCount(), 1);
    delete node;
}

void TestWaveformItem::changeRules_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("from");
    QTest::addColumn<QVariant>("to");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<bool>("emitted");

    const QByteArray viewport = SIGNAL(viewportChanged());
    // The tolerance is relative: 1e-4 on 1e9 is a change of 1e-13, below the limit, while the 1 of
    // the next row is 1e-9 and above it.
    QTest::newRow("double within 1e-12") << QByteArray("visibleEndPx") << QVariant(1e9) << QVariant(1e9 + 1e-4)
                                         << viewport << false;
    QTest::newRow("double beyond") << QByteArray("visibleEndPx") << QVariant(1e9) << QVariant(1e9 + 1)
                                   << viewport << true;
    // Next to zero a relative tolerance shrinks to nothing, so even 1e-300 counts as a change.
    QTest::newRow("zero to tiny") << QByteArray("clipLength") << QVariant(0.0) << QVariant(1e-300) << viewport
                                  << true;
    QTest::newRow("secPerPixel has its own") << QByteArray("secPerPixel") << QVariant(0.0) << QVariant(0.5)
                                             << QByteArray(SIGNAL(secPerPixelChanged())) << true;
    QTest::newRow("gain within 1e-5") << QByteArray("gain") << QVariant(1.0f) << QVariant(1.000001f)
                                      << QByteArray(SIGNAL(gainChanged())) << false;
    QTest::newRow("gain beyond") << QByteArray("gain") << QVariant(1.0f) << QVariant(1.001f)
                                 << QByteArray(SIGNAL(gainChanged())) << true;
    // 0.0625 and 0.125 are exact in binary, so the two rates lie on either side of the limit
    // without rounding.
    QTest::newRow("rate within 0.1 Hz") << QByteArray("sampleRate") << QVariant(48000.0) << QVariant(48000.0625)
                                        << QByteArray(SIGNAL(sampleRateChanged())) << false;
    QTest::newRow("rate beyond 0.1 Hz") << QByteArray("sampleRate") << QVariant(48000.0) << QVariant(48000.125)
                                    << QByteArray(SIGNAL(sampleRateChanged())) << true;
    // Lists are not compared: setting an envelope emits each time, even when both are empty.
    QTest::newRow("same envelope still emits") << QByteArray("envelope") << QVariant(QVariantList{})
                                               << QVariant(QVariantList{}) << QByteArray(SIGNAL(envelopeChanged()))
                                               << true;
    QTest::newRow("showRms shares colours") << QByteArray("showRms") << QVariant(true) << QVariant(false)
                                            << QByteArray(SIGNAL(colorsChanged())) << true;
    QTest::newRow("same colour") << QByteArray("rmsColor") << QVariant(QColor(1, 2, 3)) << QVariant(QColor(1, 2, 3))
                                 << QByteArray(SIGNAL(colorsChanged())) << false;
}

void TestWaveformItem::changeRules()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, from);
    QFETCH(QVariant, to);
    QFETCH(QByteArray, signal);
    QFETCH(bool, emitted);

    WaveformItem item;
    // setProperty returns false for a name that is not a declared property, so a misspelt row
    // fails here. The spy is made afterwards, so that the step to the starting value is not
    // counted.
    QVERIFY(item.setProperty(property, from));
    QSignalSpy spy(&item, signal.constData());
    QVERIFY(item.setProperty(property, to));
    QCOMPARE(spy.count(), emitted ? 1 : 0);
}

void TestWaveformItem::followsReplacedPyramid()
{
    // An edit of a source that another holder shares gives the source a new
    // pyramid; the item must then wait for that one's readiness to repaint.
    auto model = toneModel(1.0, 0.5f);
    WaveformItem item;
    place(item, model.get());
    const auto old = model->clipMipmap(0, 0);
    QCOMPARE(item.connectedMipmap(), old);

    // Not read again, but it has to live past the bake: this second hold on the source is what
    // leads to a new pyramid.
    const QVariant saved = model->saveTrackAudioState(0); // shares the source
    QCOMPARE(model->bakeClipGain(0, 0, 0.5f), 0.5f);
    const auto renewed = model->clipMipmap(0, 0);
    QVERIFY(renewed && renewed != old);
    QCOMPARE(item.connectedMipmap(), renewed);
}

void TestWaveformItem::repaintsWhileTakeGrows()
{
    // A take recorded on another thread while the item repaints over and over:
    // the item reads only through the pyramid, which never sees the take's
    // buffer move.
    TrackModel model;
    model.addTrack(QStringLiteral("T"));
    const int clip = model.beginRecording(0, 0, 48000, 1);
    QCOMPARE(clip, 0);
    ProbeWaveform item;
    place(item, &model);
    // 400 pixels of 0.0005 s show the first 0.2 s, or 9600 frames, which ten blocks of the take
    // fill.
    item.setSecPerPixel(0.0005);
    item.setWidth(400);

    std::atomic<bool> stop{false};
    std::thread input([&] {
        std::vector<float> block(1024);
        // The block has an even length, so the signs go on alternating across block borders and
        // each span reads 0.5 and -0.5.
        for (int i = 0; i < 1024; ++i)
            block[i] = (i % 2 ? -0.5f : 0.5f);
        // The take ends after 30 s of audio even if the flag is never seen, which bounds the
        // memory it uses.
        for (qint64 at = 0; !stop.load() && at < 48000 * 30; at += 1024)
            model.writeSamplesAt(0, at, block.data(), 1024, 48000, 1);
    });
    QSGGeometryNode* node = nullptr;
    int drawn = 0;
    QElapsedTimer timer;
    timer.start();
    // No QVERIFY may stand between the thread's start and its join: a failed one returns from the
    // function, and destroying a std::thread that is still joinable ends the program. Hence drawn
    // is only counted here and checked later.
    while (timer.elapsed() < 300) {
        node = item.paint(node);
        // The thin not-ready line has no overlay child, so one child means that this paint showed
        // audio.
        if (node && node->childCount() == 1)
            ++drawn;
    }
    stop = true;
    // The writer uses the local model, so it has to be finished before the take is closed and
    // before the model goes out of scope.
    input.join();
    model.finishRecording(0);
    QVERIFY(drawn > 0);
    node = item.paint(node);
    QVERIFY(node);
    // Column 10 is at 0.005 s, well inside the recorded part, and a level of 0.5 puts its top at
    // 50.
    QCOMPARE(upper(node, 10).y, 50.0f);
    delete node;
}

// The Q_OBJECT class is declared in this source file, so its moc output must be included after it
// for the test to link.
QTEST_MAIN(TestWaveformItem)
#include "tst_waveformitem.moc"
