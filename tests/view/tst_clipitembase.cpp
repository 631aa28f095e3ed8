#include "ClipItemBase.h"
#include "ClipLane.h"
#include "ClipLevelsItem.h"
#include "ClipWaveformItem.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSGGeometryNode>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <tuple>

namespace {

// Reaches the protected parts as the scene does: completion, and the
// repaint the render thread runs during synchronisation.
class ProbeClip : public ClipItemBase
{
public:
    void complete() { componentComplete(); }
    void press(const QPointF& at)
    {
        QMouseEvent e(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        mousePressEvent(&e);
    }
    void release(const QPointF& at)
    {
        QMouseEvent e(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        mouseReleaseEvent(&e);
    }
    QSGGeometryNode* paint(QSGNode* old = nullptr)
    {
        return static_cast<QSGGeometryNode*>(updatePaintNode(old, nullptr));
    }
};

class ProbeLevels : public ClipLevelsItem
{
public:
    QSGGeometryNode* paint(QSGNode* old = nullptr)
    {
        return static_cast<QSGGeometryNode*>(updatePaintNode(old, nullptr));
    }
};

QColor premultipliedColor(const QSGGeometry::ColoredPoint2D& v)
{
    return QColor(v.r, v.g, v.b, v.a);
}

QColor premultiplied(const QColor& c)
{
    const double a = c.alphaF();
    return QColor(int(std::lround(c.redF() * a * 255)), int(std::lround(c.greenF() * a * 255)),
                  int(std::lround(c.blueF() * a * 255)), int(std::lround(a * 255)));
}

} // namespace

class TestClipItemBase : public QObject
{
    Q_OBJECT

private slots:
    // The values read from a clip map, as the scene's `map.key || 0` reads
    // them: a missing, zero or not-a-number value gives the default.
    void readsTheMap_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("startSec");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("lengthSec");
        QTest::addColumn<int>("points");
        QTest::newRow("whole") << "({clipIndex: 3, startSec: 2.5, endSec: 4, startFrame: 120000, lengthFrame: 72000,"
                                  " sampleRate: 44100, lengthSec: 1.5, sourceOffsetSec: 0.25,"
                                  " envelope: [{x: 0, y: 1}, {x: 1, y: 0.5}]})"
                               << 3 << 2.5 << 44100.0 << 1.5 << 2;
        QTest::newRow("empty") << "({})" << 0 << 0.0 << 48000.0 << 0.0 << 0;
        QTest::newRow("zero rate, NaN start") << "({clipIndex: 1, startSec: NaN, sampleRate: 0, lengthSec: 2})" << 1
                                              << 0.0 << 48000.0 << 2.0 << 0;
        QTest::newRow("envelope not a list") << "({envelope: 5})" << 0 << 0.0 << 48000.0 << 0.0 << 0;
    }
    void readsTheMap()
    {
        QFETCH(QString, map);
        QJSEngine engine;
        ClipItemBase clip;
        QSignalSpy changed(&clip, &ClipItemBase::clipDataChanged);
        const QJSValue value = engine.evaluate(map);
        clip.setClipData(value);
        QCOMPARE(changed.count(), 1);
        QTEST(clip.index(), "index");
        QTEST(clip.clipStartSec(), "startSec");
        QTEST(clip.clipSampleRate(), "rate");
        QTEST(clip.mapLengthSec(), "lengthSec");
        QTEST(int(clip.liveEnvelope().size()), "points");
        QVERIFY(clip.clipData().strictlyEquals(value));
        // The same map again is no change: the lane tells maps apart by identity.
        clip.setClipData(value);
        QCOMPARE(changed.count(), 1);
    }

    // Whether the gain is shaped, told only when it changes; the envelope
    // as drawn while a point is dragged.
    void followsTheLiveValues()
    {
        QJSEngine engine;
        ClipItemBase clip;
        clip.setSize(QSizeF(200, 122));
        QSignalSpy modified(&clip, &ClipItemBase::isGainModifiedChanged);
        clip.setClipData(engine.evaluate("({lengthSec: 4})"));
        QVERIFY(!clip.isGainModified());
        clip.setLiveGain(0.5);
        clip.setLiveGain(0.25);
        QVERIFY(clip.isGainModified());
        QCOMPARE(modified.count(), 1);
        QCOMPARE(clip.gainY(), 22.0 + 100.0 - 100.0 * 0.25 / 2);
        clip.setLiveGain(1.0);
        QVERIFY(!clip.isGainModified());
        clip.setLiveFadeInSec(1.0);
        QVERIFY(clip.isGainModified());
        QCOMPARE(clip.fadeInPx(), 50.0);
        clip.setLiveFadeInSec(0.0);

        clip.setClipData(engine.evaluate("({lengthSec: 4, envelope: [{x: 0, y: 1}, {x: 2, y: 0.5}]})"));
        QVERIFY(clip.isGainModified());
        clip.setDragNodeSec(3.0);
        clip.setDragNodeGain(1.5);
        clip.setDragNodeIndex(1);
        const QVariantList live = clip.liveEnvelope();
        QCOMPARE(live.size(), 2);
        QCOMPARE(live[0].toMap().value("y").toDouble(), 1.0);
        QCOMPARE(live[1].toMap().value("x").toDouble(), 3.0);
        QCOMPARE(live[1].toMap().value("y").toDouble(), 1.5);
    }

    // The frame is one strip over the clip's bounds (half a pixel beyond
    // them where the edge is smoothed), the body's border in the track's
    // colour, and the header fading to the track's colour while pressed.
    void drawsTheFrame_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("selected");
        QTest::newRow("a few pixels, square") << 4.0 << false;
        QTest::newRow("a few pixels, selected") << 4.0 << true;
        QTest::newRow("narrow") << 10.0 << false;
        QTest::newRow("narrow, selected") << 10.0 << true;
        QTest::newRow("wide, smoothed") << 300.0 << false;
        QTest::newRow("wide, selected") << 300.0 << true;
    }
    void drawsTheFrame()
    {
        QFETCH(double, width);
        QFETCH(bool, selected);
        const QColor track(52, 152, 219);
        ProbeClip clip;
        clip.setTrackColor(track);
        clip.setSelected(selected);
        clip.setSize(QSizeF(width, 180));
        clip.complete();
        QSGGeometryNode* node = clip.paint();
        QVERIFY(node);
        const QSGGeometry* g = node->geometry();
        QCOMPARE(g->drawingMode(), QSGGeometry::DrawTriangleStrip);
        const double slack = clip.smoothCorners() ? 0.5 : 0.0;
        const auto* v = g->vertexDataAsColoredPoint2D();
        const quint16* index = g->indexDataAsUShort();
        QSet<QRgb> colours;
        for (int i = 0; i < g->indexCount(); ++i) {
            QVERIFY(index[i] < g->vertexCount());
            const auto& p = v[index[i]];
            QVERIFY2(p.x >= -slack - 1e-4 && p.x <= width + slack + 1e-4 && p.y >= -slack - 1e-4
                         && p.y <= 180 + slack + 1e-4,
                     qPrintable(QString("vertex %1 at %2, %3").arg(index[i]).arg(p.x).arg(p.y)));
            colours.insert(premultipliedColor(p).rgba());
        }
        QColor body = track;
        body.setAlphaF(selected ? 0.55f : 0.35f);
        QVERIFY(colours.contains(premultiplied(track).rgba()));
        QVERIFY(colours.contains(premultiplied(body).rgba()));
        QVERIFY(colours.contains(premultiplied(track.darker(135)).rgba()));

        clip.setHeaderPressed(true);
        QTRY_COMPARE_WITH_TIMEOUT(clip.headerShownColor(), track, 5000);
        clip.paint(node);
        const auto* pressed = node->geometry()->vertexDataAsColoredPoint2D();
        for (int i = 0; i < node->geometry()->vertexCount(); ++i)
            QVERIFY(premultipliedColor(pressed[i]) != premultiplied(track.darker(135)));
        delete node;
    }

    // The level line: the gain line with its fade ramps down to the bottom
    // corners and the gain handle on it, or the envelope line from edge to
    // edge, following the clip; a point from a damaged file does not spoil
    // the drawing. The handle lies over the other zones, for the left button.
    void drawsTheLevelLine_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QList<QPointF>>("line");
        QTest::addColumn<bool>("handle");
        // 200 x 122: the wave zone is 100 pixels below the 22 of the header.
        QTest::newRow("gain and fades") << "({lengthSec: 4, fadeInSec: 1, fadeOutSec: 2})"
                                        << QList<QPointF>{{0, 122}, {50, 72}, {100, 72}, {200, 122}} << true;
        QTest::newRow("envelope") << "({lengthSec: 4, envelope: [{x: 1, y: 2}, {x: 3, y: 0}]})"
                                  << QList<QPointF>{{0, 22}, {50, 22}, {150, 122}, {200, 122}} << false;
        QTest::newRow("damaged point") << "({lengthSec: 4, envelope: [{x: 2, y: NaN}]})"
                                       << QList<QPointF>{{0, 122}, {100, 122}, {200, 122}} << false;
    }
    void drawsTheLevelLine()
    {
        QFETCH(QString, map);
        QFETCH(QList<QPointF>, line);
        QJSEngine engine;
        ClipItemBase clip;
        clip.setSize(QSizeF(200, 122));
        const QJSValue m = engine.evaluate(map);
        clip.setClipData(m);
        clip.setLiveFadeInSec(m.property("fadeInSec").toNumber());
        clip.setLiveFadeOutSec(m.property("fadeOutSec").toNumber());
        ProbeLevels levels;
        levels.setSize(clip.size());
        levels.setClipItem(&clip);
        const std::vector<QPointF>& drawn = levels.line();
        QCOMPARE(QList<QPointF>(drawn.begin(), drawn.end()), line);
        QTEST(levels.handleShown(), "handle");
        const QPointF handle(75, 72); // midway between the fades, on the line
        QCOMPARE(clip.zoneAt(handle, Qt::LeftButton),
                 levels.handleShown() ? ClipItemBase::GainHandleZone : ClipItemBase::WaveZone);
        QCOMPARE(clip.zoneAt(handle, Qt::RightButton), ClipItemBase::WaveZone);
        if (levels.handleShown()) {
            QCOMPARE(levels.handleCentre(), handle);
            QCOMPARE(clip.zoneAt(handle + QPointF(0, 9), Qt::LeftButton), ClipItemBase::WaveZone);
        }

        QSGGeometryNode* node = levels.paint();
        QVERIFY(node);
        const QSGGeometry* g = node->geometry();
        QCOMPARE(g->drawingMode(), QSGGeometry::DrawTriangleStrip);
        const auto* v = g->vertexDataAsColoredPoint2D();
        for (int i = 0; i < g->vertexCount(); ++i)
            QVERIFY2(std::isfinite(v[i].x) && std::isfinite(v[i].y) && v[i].x > -2 && v[i].x < 202 && v[i].y > 20
                         && v[i].y < 124,
                     qPrintable(QString("vertex %1 at %2, %3").arg(i).arg(v[i].x).arg(v[i].y)));

        // A drag of the gain moves the line and asks for a new drawing.
        clip.setLiveGain(2.0);
        if (m.property("envelope").isUndefined()) {
            QCOMPARE(levels.line()[1].y(), 22.0);
            clip.setSize(QSizeF(400, 122));
            levels.setSize(clip.size());
            QCOMPARE(levels.line().back(), QPointF(400, 122));
        }
        delete levels.paint(node);
    }

    // The waveform sits in the wave zone, widened by the trims, and draws the
    // visible part widened by a view's width each side, moved in whole
    // widths as the view scrolls.
    void waveformFollowsItsClip()
    {
        QJSEngine engine;
        ClipItemBase clip;
        clip.setClipData(engine.evaluate("({clipIndex: 2, startSec: 10, sourceOffsetSec: 1.5})"));
        clip.setTrackIndex(1);
        clip.setPosition(QPointF(5000, 0));
        clip.setSize(QSizeF(4000, 150));
        clip.setViewWidth(800);
        clip.setViewScrollX(5200);
        clip.setSecPerPixel(0.01);
        clip.setTrackGain(0.5);
        clip.setLiveGain(0.8);
        clip.setLiveLengthSec(40);

        ClipWaveformItem wave;
        wave.setClipItem(&clip);
        QCOMPARE(wave.x(), 2.0);
        QCOMPARE(wave.y(), 24.0);
        QCOMPARE(wave.width(), 3996.0);
        QCOMPARE(wave.height(), 124.0);
        QCOMPARE(wave.trackIndex(), 1);
        QCOMPARE(wave.clipIndex(), 2);
        QCOMPARE(wave.clipTimelineStart(), 10.0);
        QCOMPARE(wave.clipSourceOffset(), 1.5);
        QCOMPARE(wave.clipLength(), 40.0);
        QCOMPARE(wave.gain(), 0.4f);
        QCOMPARE(wave.visibleStartPx(), 0.0); // floor(198 / 800) - 1 = -1 width
        QCOMPARE(wave.visibleEndPx(), 2400.0);

        clip.setViewScrollX(5900); // still the same whole width
        QCOMPARE(wave.visibleStartPx(), 0.0);
        clip.setViewScrollX(6900);
        QCOMPARE(wave.visibleStartPx(), 800.0);
        QCOMPARE(wave.visibleEndPx(), 3996.0);

        clip.setTrimLeftOffset(30);
        QCOMPARE(wave.x(), -28.0);
        QCOMPARE(wave.width(), 4026.0);
        clip.setRecordingClip(true);
        QVERIFY(wave.liveMode());
    }

    // The rectangle follows its lane's view, track and zoom through the
    // lane's signals, places itself from the lane's timeline width, and
    // lets go of a lane it was taken from.
    void followsItsLane()
    {
        QJSEngine engine;
        ClipLane lane;
        lane.setScrollX(120);
        lane.setViewWidth(900);
        lane.setViewHeight(106);
        lane.setTrackIndex(3);
        lane.setTrackColor(QColor("#336699"));
        lane.setSecPerPixel(0.05);
        lane.setInnerWidth(1000);
        lane.setDisplaySec(100);
        ClipItemBase clip;
        clip.setClipData(engine.evaluate("({startFrame: 480000, lengthFrame: 96000, sampleRate: 48000})"));
        clip.setLiveLengthFrame(96000);
        clip.setLane(&lane);
        QCOMPARE(clip.viewScrollX(), 120.0);
        QCOMPARE(clip.viewWidth(), 900.0);
        QCOMPARE(clip.height(), 100.0);
        QCOMPARE(clip.trackIndex(), 3);
        QCOMPARE(clip.trackColor(), QColor("#336699"));
        QCOMPARE(clip.secPerPixel(), 0.05);

        lane.setScrollX(300);
        lane.setViewHeight(86);
        lane.setTrackIndex(4);
        QCOMPARE(clip.viewScrollX(), 300.0);
        QCOMPARE(clip.height(), 80.0);
        QCOMPARE(clip.trackIndex(), 4);

        clip.place();
        QCOMPARE(clip.x(), clip.clipStartFrame() / (100.0 * 48000) * 1000);
        QCOMPARE(clip.width(), 96000 / (100.0 * 48000) * 1000);

        clip.setLane(nullptr);
        lane.setScrollX(10);
        QCOMPARE(clip.viewScrollX(), 300.0);
    }

    // A press and its release go out through the lane, the rectangle first,
    // where a handler listens; none reaches a lane without one.
    void gesturesGoThroughTheLane()
    {
        QJSEngine engine;
        ClipLane lane;
        lane.setViewHeight(106);
        ProbeClip clip;
        clip.setClipData(engine.evaluate("({lengthSec: 4})"));
        clip.setWidth(200);
        clip.setLane(&lane);
        QCOMPARE(clip.height(), 100.0);

        // Unheard, the press and its release go nowhere: the lane stays
        // quiet, and the rectangle looks for no function of its own by name.
        QVERIFY(!lane.handlesGestures());
        QTest::failOnWarning(QRegularExpression("No such method"));
        clip.press(QPointF(40, 60));
        clip.release(QPointF(40, 60));

        QList<std::tuple<QString, ClipItemBase*, int, double>> heard;
        connect(&lane, &ClipLane::zonePressed, &lane, [&](ClipItemBase* c, int zone, const QVariantMap& p) {
            heard.append({QStringLiteral("pressed"), c, zone, p.value("y").toDouble()});
        });
        connect(&lane, &ClipLane::zoneReleased, &lane, [&](ClipItemBase* c, int zone, const QVariantMap& p) {
            heard.append({QStringLiteral("released"), c, zone, p.value("y").toDouble()});
        });
        QVERIFY(lane.handlesGestures());
        clip.press(QPointF(40, 60));
        QCOMPARE(clip.pressedZone(), int(ClipItemBase::WaveZone));
        clip.release(QPointF(40, 60));
        QCOMPARE(heard.size(), 2);
        // The wave zone's y counts from under the header.
        const double y = 60.0 - ClipItemBase::kHeaderHeight;
        QCOMPARE(heard[0], std::make_tuple(QStringLiteral("pressed"), (ClipItemBase*)&clip,
                                           int(ClipItemBase::WaveZone), y));
        QCOMPARE(heard[1], std::make_tuple(QStringLiteral("released"), (ClipItemBase*)&clip,
                                           int(ClipItemBase::WaveZone), y));
        QCOMPARE(clip.pressedZone(), int(ClipItemBase::NoZone));
    }
};

QTEST_MAIN(TestClipItemBase)
#include "tst_clipitembase.moc"
