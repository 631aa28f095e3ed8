#include "ClipItemBase.h"

#include "ClipLane.h"
#include "ClipWaveformItem.h"
#include "ColouredStrip.h"
#include "TrackModel.h"

#include <QCursor>
#include <QJSEngine>
#include <QSGGeometryNode>
#include <QVariantAnimation>
#include <QVariantMap>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kRadius = 3.0;
constexpr int kCornerSegments = 3;
constexpr int kContourPoints = 4 * (kCornerSegments + 1);
constexpr int kHeaderFadeMs = 100;

// A number of the map under `key`, read as the scene reads `map.key || 0`:
// missing, zero and not-a-number all give the fallback.
double mapNumber(const QJSValue& map, const QString& key, double fallback = 0.0)
{
    const QJSValue v = map.property(key);
    if (!v.isNumber())
        return fallback;
    const double d = v.toNumber();
    return std::isfinite(d) && d != 0.0 ? d : fallback;
}

struct Rgba
{
    uchar r, g, b, a;
};

// The colour as the vertex colour material takes it: premultiplied.
Rgba premultiplied(const QColor& c, double alphaScale = 1.0)
{
    const double a = std::clamp(c.alphaF() * alphaScale, 0.0, 1.0);
    auto byte = [](double v) { return uchar(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return {byte(c.redF() * a), byte(c.greenF() * a), byte(c.blueF() * a), byte(a)};
}

QColor interpolate(const QColor& from, const QColor& to, double t)
{
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

// Writes the frame as one strip of triangles over shared vertices: rounded
// outlines of the same number of points, rings between two of them, fills
// as bands from the top row to the bottom one, the pieces joined by
// degenerate triangles. One strip rather than separate triangles: the
// renderer merges strips of many clips into one draw that the software
// rasteriser bins cheaply, where indexed triangles cost it some 30 KB a clip.
class FrameWriter
{
public:
    static constexpr int kMaxVertices = 6 * kContourPoints + 4;
    static constexpr int kMaxIndices = 4 * (2 * kContourPoints + 2) + 2 * (4 * kCornerSegments + 4) + 4 + 12;

    // Rounded outlines, or plain rectangles of four points: a clip a few
    // pixels wide shows no rounding, and a zoomed-out lane draws hundreds.
    explicit FrameWriter(bool rounded) : m_segments(rounded ? kCornerSegments : 0), m_points(4 * (m_segments + 1)) {}

    // The outline of the rectangle grown by `grow` (shrunk where negative),
    // its corner radius grown with it, clockwise from the top edge's right
    // end: the top-right, bottom-right, bottom-left and top-left corners.
    // Returns its first vertex.
    int outline(double w, double h, double grow, const Rgba& c)
    {
        const double x0 = -grow, y0 = -grow, x1 = w + grow, y1 = h + grow;
        const double r = m_segments == 0
                             ? 0.0
                             : std::clamp(kRadius + grow, 0.0, std::max(0.0, std::min(x1 - x0, y1 - y0) / 2));
        const double cx[4] = {x1 - r, x1 - r, x0 + r, x0 + r};
        const double cy[4] = {y0 + r, y1 - r, y1 - r, y0 + r};
        // The corners' directions, once: a zoom step redraws every frame.
        static const auto directions = [] {
            std::array<QPointF, kContourPoints> d;
            for (int corner = 0, k = 0; corner < 4; ++corner) {
                const double start = -M_PI / 2 + corner * (M_PI / 2);
                for (int s = 0; s <= kCornerSegments; ++s, ++k) {
                    const double a = start + s * (M_PI / 2) / kCornerSegments;
                    d[size_t(k)] = QPointF(std::cos(a), std::sin(a));
                }
            }
            return d;
        }();
        const int first = m_vertices;
        if (m_segments == 0) {
            for (int corner = 0; corner < 4; ++corner)
                vertex(cx[corner], cy[corner], c);
            return first;
        }
        for (int k = 0; k < kContourPoints; ++k) {
            const int corner = k / (kCornerSegments + 1);
            const QPointF& d = directions[size_t(k)];
            vertex(cx[corner] + d.x() * r, cy[corner] + d.y() * r, c);
        }
        return first;
    }
    int vertex(double x, double y, const Rgba& c)
    {
        m_v[m_vertices].set(float(x), float(y), c.r, c.g, c.b, c.a);
        return m_vertices++;
    }
    // The ring between two outlines.
    void ring(int outer, int inner)
    {
        for (int k = 0; k <= m_points; ++k) {
            strip(outer + k % m_points);
            strip(inner + k % m_points);
        }
        m_pieceEnded = true;
    }
    // Inside an outline, row by row: each row joins a point of a left corner
    // to the point of the right corner at the same height.
    void fill(int outline)
    {
        const int n = m_segments;
        const int topRight = outline, bottomRight = outline + (n + 1), bottomLeft = outline + 2 * (n + 1),
                  topLeft = outline + 3 * (n + 1);
        for (int s = 0; s <= n; ++s) {
            strip(topLeft + n - s);
            strip(topRight + s);
        }
        for (int s = 0; s <= n; ++s) {
            strip(bottomLeft + n - s);
            strip(bottomRight + s);
        }
        m_pieceEnded = true;
    }
    void rect(double x0, double y0, double x1, double y1, const Rgba& c)
    {
        const int a = vertex(x0, y0, c), b = vertex(x1, y0, c), d = vertex(x0, y1, c), e = vertex(x1, y1, c);
        strip(a);
        strip(b);
        strip(d);
        strip(e);
        m_pieceEnded = true;
    }
    void copyTo(QSGGeometry* g) const
    {
        g->allocate(m_vertices, m_indices);
        std::copy(m_v, m_v + m_vertices, g->vertexDataAsColoredPoint2D());
        std::copy(m_i, m_i + m_indices, g->indexDataAsUShort());
    }

private:
    // The next index of the strip; the first of a new piece repeats the last
    // of the one before and itself, which makes the triangles between them
    // empty.
    void strip(int index)
    {
        if (m_pieceEnded && m_indices > 0) {
            m_i[m_indices] = m_i[m_indices - 1];
            ++m_indices;
            m_i[m_indices++] = quint16(index);
        }
        m_pieceEnded = false;
        m_i[m_indices++] = quint16(index);
    }

    QSGGeometry::ColoredPoint2D m_v[kMaxVertices];
    quint16 m_i[kMaxIndices];
    const int m_segments;
    const int m_points;
    int m_vertices = 0;
    int m_indices = 0;
    bool m_pieceEnded = false;
};

} // namespace

ClipItemBase::ClipItemBase(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
    updateStacking();
    m_headerShown = headerTargetColor();
}

ClipItemBase::~ClipItemBase() = default;

void ClipItemBase::setClipData(const QJSValue& map)
{
    if (map.strictlyEquals(m_clipData))
        return;
    m_clipData = map;
    m_index = int(mapNumber(map, QStringLiteral("clipIndex")));
    m_startSec = mapNumber(map, QStringLiteral("startSec"));
    m_endSec = mapNumber(map, QStringLiteral("endSec"));
    m_startFrame = mapNumber(map, QStringLiteral("startFrame"));
    m_lengthFrame = mapNumber(map, QStringLiteral("lengthFrame"));
    const double rate = mapNumber(map, QStringLiteral("sampleRate"));
    m_sampleRate = rate > 0 ? rate : 48000.0;
    m_mapLengthSec = mapNumber(map, QStringLiteral("lengthSec"));
    m_sourceOffsetSec = mapNumber(map, QStringLiteral("sourceOffsetSec"));
    const QJSValue envelope = map.property(QStringLiteral("envelope"));
    const bool hadPoints = m_envelopeCount > 0;
    m_envelope = envelope.isArray() ? envelope : QJSValue();
    m_envelopeCount = envelope.isArray() ? envelope.property(QStringLiteral("length")).toInt() : 0;

    emit mapValuesChanged();
    updateStacking();
    if (hadPoints || m_envelopeCount > 0) {
        emit envelopePointsChanged();
        emit liveEnvelopeChanged();
        emit partsWanted();
    }
    emit fadePxChanged();
    updateGainModified();
    emit clipDataChanged();
}

QJSValue ClipItemBase::envelopePoints() const
{
    if (m_envelope.isArray())
        return m_envelope;
    QJSEngine* engine = qjsEngine(this);
    return engine ? engine->newArray(0) : QJSValue();
}

void ClipItemBase::setLiveLengthSec(double v)
{
    if (v == m_liveLengthSec)
        return;
    m_liveLengthSec = v;
    emit liveLengthSecChanged();
}

void ClipItemBase::setLiveLengthFrame(double v)
{
    if (v == m_liveLengthFrame)
        return;
    m_liveLengthFrame = v;
    emit liveLengthFrameChanged();
    updateStacking();
    emit placeWanted();
}

void ClipItemBase::setLiveGain(double v)
{
    if (v == m_liveGain)
        return;
    m_liveGain = v;
    emit liveGainChanged();
    emit gainYChanged();
    updateGainModified();
}

void ClipItemBase::setLiveMuted(bool v)
{
    if (v == m_liveMuted)
        return;
    m_liveMuted = v;
    emit liveMutedChanged();
    emit partsWanted();
}

void ClipItemBase::setLiveFadeInSec(double v)
{
    if (v == m_liveFadeInSec)
        return;
    m_liveFadeInSec = v;
    emit liveFadeInSecChanged();
    emit fadePxChanged();
    updateGainModified();
}

void ClipItemBase::setLiveFadeOutSec(double v)
{
    if (v == m_liveFadeOutSec)
        return;
    m_liveFadeOutSec = v;
    emit liveFadeOutSecChanged();
    emit fadePxChanged();
    updateGainModified();
}

void ClipItemBase::setDragNodeIndex(int v)
{
    if (v == m_dragNodeIndex)
        return;
    m_dragNodeIndex = v;
    emit dragNodeChanged();
    emit liveEnvelopeChanged();
}

void ClipItemBase::setDragNodeSec(double v)
{
    if (v == m_dragNodeSec)
        return;
    m_dragNodeSec = v;
    emit dragNodeChanged();
    if (m_dragNodeIndex >= 0)
        emit liveEnvelopeChanged();
}

void ClipItemBase::setDragNodeGain(double v)
{
    if (v == m_dragNodeGain)
        return;
    m_dragNodeGain = v;
    emit dragNodeChanged();
    if (m_dragNodeIndex >= 0)
        emit liveEnvelopeChanged();
}

void ClipItemBase::setTrimLeftOffset(double v)
{
    if (v == m_trimLeft)
        return;
    m_trimLeft = v;
    emit trimLeftOffsetChanged();
    emit placeWanted();
}

void ClipItemBase::setTrimRightOffset(double v)
{
    if (v == m_trimRight)
        return;
    m_trimRight = v;
    emit trimRightOffsetChanged();
    emit placeWanted();
}

QList<QPointF> ClipItemBase::liveEnvelopePoints() const
{
    QList<QPointF> out;
    out.reserve(m_envelopeCount);
    for (int i = 0; i < m_envelopeCount; ++i) {
        if (i == m_dragNodeIndex) {
            out.append(QPointF(m_dragNodeSec, m_dragNodeGain));
        } else {
            const QJSValue point = m_envelope.property(quint32(i));
            out.append(QPointF(point.property(QStringLiteral("x")).toNumber(),
                               point.property(QStringLiteral("y")).toNumber()));
        }
    }
    return out;
}

QVariantList ClipItemBase::liveEnvelope() const
{
    QVariantList out;
    const QList<QPointF> points = liveEnvelopePoints();
    out.reserve(points.size());
    for (const QPointF& p : points)
        out.append(QVariantMap{{QStringLiteral("x"), p.x()}, {QStringLiteral("y"), p.y()}});
    return out;
}

double ClipItemBase::gainY() const
{
    const double wave = waveHeight();
    return kHeaderHeight + std::clamp(wave - wave * m_liveGain / 2, 0.0, wave);
}

double ClipItemBase::fadeInPx() const
{
    return m_mapLengthSec > 0 ? m_liveFadeInSec / m_mapLengthSec * width() : 0.0;
}

double ClipItemBase::fadeOutPx() const
{
    return m_mapLengthSec > 0 ? m_liveFadeOutSec / m_mapLengthSec * width() : 0.0;
}

void ClipItemBase::updateGainModified()
{
    const bool modified = m_envelopeCount > 0 || m_liveFadeInSec > 0 || m_liveFadeOutSec > 0
                          || std::abs(m_liveGain - 1.0) > 1e-4;
    if (modified == m_gainModified)
        return;
    m_gainModified = modified;
    emit isGainModifiedChanged();
    emit partsWanted();
}

ClipLane* ClipItemBase::lane() const
{
    return m_lane;
}

void ClipItemBase::setLane(ClipLane* lane)
{
    if (lane == m_lane)
        return;
    for (const QMetaObject::Connection& c : std::as_const(m_laneConnections))
        disconnect(c);
    m_laneConnections.clear();
    m_lane = lane;
    if (lane) {
        m_laneConnections << connect(lane, &ClipLane::scrollChanged, this, &ClipItemBase::followLaneScroll)
                          << connect(lane, &ClipLane::sizeChanged, this, &ClipItemBase::followLaneSize)
                          << connect(lane, &ClipLane::laneChanged, this, &ClipItemBase::followLaneTrack);
        followLaneTrack();
        followLaneSize();
        followLaneScroll();
    }
    emit laneChanged();
}

TrackModel* ClipItemBase::model() const
{
    return m_model;
}

void ClipItemBase::setModel(TrackModel* model)
{
    if (model == m_model)
        return;
    m_model = model;
    if (m_wave)
        m_wave->setModel(model);
    emit modelChanged();
}

void ClipItemBase::followLaneScroll()
{
    if (m_lane)
        setViewScrollX(m_lane->scrollX());
}

// The rectangle stands 3 pixels inside the lane's top and bottom.
void ClipItemBase::followLaneSize()
{
    if (!m_lane)
        return;
    setViewWidth(m_lane->viewWidth());
    setHeight(std::max(0.0, m_lane->viewHeight() - 6));
}

void ClipItemBase::followLaneTrack()
{
    if (!m_lane)
        return;
    setSecPerPixel(m_lane->secPerPixel());
    setTrackIndex(m_lane->trackIndex());
    setTrackColor(m_lane->trackColor());
}

void ClipItemBase::updateVisibleRange()
{
    const double w = width(), left = x(), scroll = m_viewScrollX, view = m_viewWidth;
    const double from = std::max(0.0, scroll - left);
    const double to = std::min(w, scroll + view - left);
    if (from != m_visibleLeft || to != m_visibleRight) {
        m_visibleLeft = from;
        m_visibleRight = to;
        emit visibleRangeChanged();
    }
    const bool shown = w > 35 && left < scroll + view && left + w > scroll;
    if (shown != m_onScreen) {
        m_onScreen = shown;
        emit onScreenChanged();
        if (shown)
            emit partsWanted();
    }
}

// Selected clips above the others, and among equals later clips above
// earlier ones whichever rectangle was made first; a take not yet begun
// hidden, a dragged clip faint (its ghost shows where it goes).
void ClipItemBase::updateStacking()
{
    setZ((m_selected ? 2 : 1) + m_index / 1e6);
    setOpacity(m_recording && m_liveLengthFrame <= 0 ? 0.0
               : m_dragging                          ? 0.15
               : m_headerPressed                     ? 0.85
               : m_selected                          ? 0.9
                                                     : 0.7);
}

void ClipItemBase::setTrackIndex(int v)
{
    if (v == m_trackIndex)
        return;
    m_trackIndex = v;
    emit trackIndexChanged();
}

void ClipItemBase::setTrackGain(double v)
{
    if (v == m_trackGain)
        return;
    m_trackGain = v;
    emit trackGainChanged();
}

void ClipItemBase::setRecordingClip(bool v)
{
    if (v == m_recording)
        return;
    m_recording = v;
    emit isRecordingClipChanged();
    updateStacking();
}

void ClipItemBase::setSecPerPixel(double v)
{
    if (v == m_secPerPixel)
        return;
    m_secPerPixel = v;
    emit secPerPixelChanged();
}

void ClipItemBase::setViewScrollX(double v)
{
    if (v == m_viewScrollX)
        return;
    m_viewScrollX = v;
    emit viewChanged();
    updateVisibleRange();
}

void ClipItemBase::setViewWidth(double v)
{
    if (v == m_viewWidth)
        return;
    m_viewWidth = v;
    emit viewChanged();
    updateVisibleRange();
}

void ClipItemBase::setTrackColor(const QColor& c)
{
    if (c == m_trackColor)
        return;
    m_trackColor = c;
    emit trackColorChanged();
    frameChanged();
    headerTargetChanged();
}

void ClipItemBase::setSelected(bool v)
{
    if (v == m_selected)
        return;
    m_selected = v;
    emit isSelectedChanged();
    updateStacking();
    frameChanged();
}

void ClipItemBase::setHeaderPressed(bool v)
{
    if (v == m_headerPressed)
        return;
    m_headerPressed = v;
    emit headerPressedChanged();
    updateStacking();
    headerTargetChanged();
}

void ClipItemBase::setDragging(bool v)
{
    if (v == m_dragging)
        return;
    m_dragging = v;
    emit draggingChanged();
    updateStacking();
    headerTargetChanged();
}

QColor ClipItemBase::bodyColor() const
{
    QColor c = m_trackColor;
    c.setAlphaF(m_selected ? 0.55f : 0.35f);
    return c;
}

QColor ClipItemBase::headerTargetColor() const
{
    return m_headerPressed || m_dragging ? m_trackColor : m_trackColor.darker(135);
}

// The header fades to a new colour in a tenth of a second, from the colour it
// shows, as a press or a drag starts and ends; a rectangle being made takes
// its colour at once.
void ClipItemBase::headerTargetChanged()
{
    const QColor target = headerTargetColor();
    if (!isComponentComplete()) {
        m_headerShown = target;
        return;
    }
    if (!m_headerFade) {
        m_headerFade = new QVariantAnimation(this);
        m_headerFade->setDuration(kHeaderFadeMs);
        m_headerFade->setStartValue(0.0);
        m_headerFade->setEndValue(1.0);
        connect(m_headerFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
            m_headerShown = interpolate(m_headerFrom, m_headerTo, t.toDouble());
            frameChanged();
        });
    }
    m_headerFade->stop();
    m_headerFrom = m_headerShown;
    m_headerTo = target;
    m_headerFade->start();
}

void ClipItemBase::frameChanged()
{
    m_frameDirty = true;
    update();
}

void ClipItemBase::componentComplete()
{
    QQuickItem::componentComplete();
    m_headerShown = headerTargetColor();
    m_wave = new ClipWaveformItem(this);
    m_wave->setModel(m_model);
    m_wave->setFillColor(QColor(255, 255, 255, 0x8c));
    m_wave->setWarnColor(QColor(0xfa, 0xd1, 0x38, 0xa0));
    m_wave->setClipColor(QColor(0xf2, 0x4d, 0x3d, 0xb4));
    m_wave->setClipItem(this);
    emit waveItemChanged();
}

// In frames rather than seconds, so a clip sits on the same pixel as the
// audio it holds whatever rounding the seconds carry; in the order of
// operations of the lane's own formulas, so a clip exactly at a width
// threshold stays on the same side of it.
void ClipItemBase::place()
{
    const double innerWidth = m_lane ? m_lane->innerWidth() : 0;
    const double displaySec = m_lane ? m_lane->displaySec() : 0;
    const double total = innerWidth > 0 ? displaySec * m_sampleRate : 0;
    const double left = (total > 0 ? m_startFrame / total * innerWidth : 0) + m_trimLeft;
    const double w = std::max(m_recording ? 1.0 : 10.0,
                              (total > 0 ? m_liveLengthFrame / total * innerWidth : 0) - m_trimLeft + m_trimRight);
    setX(left);
    setWidth(w);
}

QQuickItem* ClipItemBase::waveItem() const
{
    return m_wave;
}

void ClipItemBase::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.x() != oldGeometry.x() || newGeometry.width() != oldGeometry.width())
        updateVisibleRange();
    const bool widthChanged = newGeometry.width() != oldGeometry.width();
    const bool heightChanged = newGeometry.height() != oldGeometry.height();
    if (!widthChanged && !heightChanged)
        return;
    frameChanged();
    if (heightChanged) {
        emit waveHeightChanged();
        emit gainYChanged();
    }
    if (widthChanged) {
        emit fadePxChanged();
        if ((newGeometry.width() > 40) != (oldGeometry.width() > 40))
            emit smoothCornersChanged();
    }
    // The parts that show by size show above 0, 35 and 60 pixels: a zoom step
    // that crosses none of them asks for none.
    auto crosses = [](double a, double b, double at) { return (a > at) != (b > at); };
    const double nw = newGeometry.width(), ow = oldGeometry.width();
    if (crosses(nw, ow, 0) || crosses(nw, ow, 35) || crosses(nw, ow, 60)
        || crosses(newGeometry.height(), oldGeometry.height(), 0))
        emit partsWanted();
}

QSGNode* ClipItemBase::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    const double w = width(), h = height();
    if (!(w > 0) || !(h > 0)) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGGeometryNode*>(old);
    if (!node) {
        node = newColouredStrip(0, true);
        m_frameDirty = true;
    }
    if (!m_frameDirty)
        return node;
    m_frameDirty = false;

    const bool smooth = smoothCorners();
    // Narrower than its two corners, a clip's rounding is a pixel or two at
    // most.
    FrameWriter out(w >= 2 * kRadius);

    // The body: its border inside its edge, its fill inside the border; the
    // header lies over the border's top, as one rectangle over another.
    const double border = m_selected ? 2.0 : 1.0;
    const Rgba edge = premultiplied(m_trackColor);
    const Rgba clear = {0, 0, 0, 0};
    const Rgba fill = premultiplied(bodyColor());
    int outer;
    if (smooth) {
        const int fringe = out.outline(w, h, 0.5, clear);
        outer = out.outline(w, h, -0.5, edge);
        out.ring(fringe, outer);
    } else {
        outer = out.outline(w, h, 0.0, edge);
    }
    out.ring(outer, out.outline(w, h, -border, edge));
    out.fill(out.outline(w, h, -border, fill));

    const Rgba header = premultiplied(m_headerShown);
    const double hh = kHeaderHeight;
    int headerEdge;
    if (smooth) {
        const int fringe = out.outline(w, hh, 0.5, clear);
        headerEdge = out.outline(w, hh, -0.5, header);
        out.ring(fringe, headerEdge);
    } else {
        headerEdge = out.outline(w, hh, 0.0, header);
    }
    out.fill(headerEdge);
    out.rect(0, hh - 1, w, hh, premultiplied(QColor(0, 0, 0, 128)));

    out.copyTo(node->geometry());
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

ClipItemBase::Zone ClipItemBase::zoneAt(const QPointF& p, Qt::MouseButton button) const
{
    const double w = width();
    if (p.x() < 0 || p.x() >= w || p.y() < 0 || p.y() >= std::max(height(), double(kHeaderHeight)))
        return NoZone;
    // The handle lies over every other zone; the right button passes it by.
    if (button != Qt::RightButton && gainHandleShown()) {
        const QPointF c = gainHandleCentre();
        const double half = kGainHandleSize / 2.0;
        if (p.x() >= c.x() - half && p.x() < c.x() + half && p.y() >= c.y() - half && p.y() < c.y() + half)
            return GainHandleZone;
    }
    if (p.y() < kHeaderHeight)
        return HeaderZone;
    if (button == Qt::RightButton)
        return WaveZone;
    // The right handle lies over the left one where a clip is narrower than
    // both.
    if (p.x() >= w - kTrimWidth)
        return RightTrimZone;
    if (p.x() < kTrimWidth)
        return LeftTrimZone;
    return WaveZone;
}

QPointF ClipItemBase::gainHandleCentre() const
{
    const double in = fadeInPx();
    return QPointF(in + (width() - fadeOutPx() - in) / 2, gainY());
}

void ClipItemBase::setPressZone(Zone zone)
{
    if (zone == m_pressZone)
        return;
    const bool hovered = waveHovered(), handle = gainHandleActive();
    m_pressZone = zone;
    emit pressedZoneChanged();
    if (gainHandleActive() != handle)
        emit gainHandleActiveChanged();
    if (waveHovered() != hovered) {
        emit waveHoveredChanged();
        emit partsWanted();
    }
}

QVariantMap ClipItemBase::pointer(Zone zone, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons buttons,
                                  Qt::KeyboardModifiers modifiers) const
{
    const double y = zone == HeaderZone ? p.y() : p.y() - kHeaderHeight;
    return {{QStringLiteral("x"), p.x()},
            {QStringLiteral("y"), y},
            {QStringLiteral("button"), int(button)},
            {QStringLiteral("buttons"), int(buttons)},
            {QStringLiteral("modifiers"), int(modifiers)}};
}

void ClipItemBase::gesture(Gesture kind, Zone zone, const QVariantMap& pointer)
{
    if (!m_lane)
        return;
    switch (kind) {
    case Pressed: emit m_lane->zonePressed(this, zone, pointer); break;
    case Moved: emit m_lane->zoneMoved(this, zone, pointer); break;
    case Released: emit m_lane->zoneReleased(this, zone, pointer); break;
    case Canceled: emit m_lane->zoneCanceled(this, zone); break;
    case DoubleClicked: emit m_lane->zoneDoubleClicked(this, zone, pointer); break;
    }
}

void ClipItemBase::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    const Zone zone = zoneAt(p, event->button());
    if (zone == NoZone || m_pressZone != NoZone) {
        event->setAccepted(m_pressZone != NoZone);
        return;
    }
    event->accept();
    setPressZone(zone);
    hoverAt(p, true);
    gesture(Pressed, zone, pointer(zone, p, event->button(), event->buttons(), event->modifiers()));
}

void ClipItemBase::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressZone == NoZone) {
        event->ignore();
        return;
    }
    const QPointF p = event->position();
    hoverAt(p, contains(p));
    gesture(Moved, m_pressZone, pointer(m_pressZone, p, Qt::NoButton, event->buttons(), event->modifiers()));
}

void ClipItemBase::mouseReleaseEvent(QMouseEvent* event)
{
    const Zone zone = m_pressZone;
    if (zone == NoZone) {
        event->ignore();
        return;
    }
    // Released before the gesture's function runs, as a mouse area is.
    setPressZone(NoZone);
    const QPointF p = event->position();
    gesture(Released, zone, pointer(zone, p, event->button(), event->buttons(), event->modifiers()));
    hoverAt(p, contains(p));
}

void ClipItemBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    const Zone zone = zoneAt(p, event->button());
    if (zone == NoZone) {
        event->ignore();
        return;
    }
    gesture(DoubleClicked, zone, pointer(zone, p, event->button(), event->buttons(), event->modifiers()));
}

void ClipItemBase::mouseUngrabEvent()
{
    const Zone zone = m_pressZone;
    if (zone == NoZone)
        return;
    setPressZone(NoZone);
    gesture(Canceled, zone);
}

void ClipItemBase::wheelEvent(QWheelEvent* event)
{
    QJSEngine* engine = qjsEngine(this);
    if (!engine) {
        event->ignore();
        return;
    }
    // An object of the script's own, so what the handler sets in it is read
    // back here.
    QJSValue wheel = engine->newObject();
    const QPointF p = event->position();
    wheel.setProperty(QStringLiteral("x"), p.x());
    wheel.setProperty(QStringLiteral("y"), p.y());
    QJSValue angle = engine->newObject();
    angle.setProperty(QStringLiteral("x"), event->angleDelta().x());
    angle.setProperty(QStringLiteral("y"), event->angleDelta().y());
    wheel.setProperty(QStringLiteral("angleDelta"), angle);
    QJSValue pixel = engine->newObject();
    pixel.setProperty(QStringLiteral("x"), event->pixelDelta().x());
    pixel.setProperty(QStringLiteral("y"), event->pixelDelta().y());
    wheel.setProperty(QStringLiteral("pixelDelta"), pixel);
    wheel.setProperty(QStringLiteral("modifiers"), int(event->modifiers()));
    wheel.setProperty(QStringLiteral("accepted"), true);
    if (m_lane)
        emit m_lane->zoneWheel(this, wheel);
    event->setAccepted(wheel.property(QStringLiteral("accepted")).toBool());
}

void ClipItemBase::hoverEnterEvent(QHoverEvent* event)
{
    hoverAt(event->position(), true);
}

void ClipItemBase::hoverMoveEvent(QHoverEvent* event)
{
    hoverAt(event->position(), true);
}

void ClipItemBase::hoverLeaveEvent(QHoverEvent*)
{
    hoverAt(QPointF(-1, -1), false);
}

// The wave zone's and the gain handle's hover, and the cursor of the zone
// under the pointer (of the zone pressed, while a press lasts): a text cursor
// over the wave zone, a resize cursor over the trim handles and the gain
// handle.
void ClipItemBase::hoverAt(const QPointF& p, bool inside)
{
    const Zone under = inside ? zoneAt(p, Qt::LeftButton) : NoZone;
    const bool overWave = under == WaveZone || under == LeftTrimZone || under == RightTrimZone;
    const bool overHandle = under == GainHandleZone;
    if (overHandle != m_hoverHandle) {
        const bool active = gainHandleActive();
        m_hoverHandle = overHandle;
        if (gainHandleActive() != active)
            emit gainHandleActiveChanged();
    }
    if (overWave != m_hoverWave) {
        const bool hovered = waveHovered();
        m_hoverWave = overWave;
        if (waveHovered() != hovered) {
            emit waveHoveredChanged();
            emit partsWanted();
        }
    }
    const Zone shaped = m_pressZone != NoZone ? m_pressZone : under;
    if (shaped == m_cursorZone)
        return;
    m_cursorZone = shaped;
    if (shaped == WaveZone)
        setCursor(Qt::IBeamCursor);
    else if (shaped == LeftTrimZone || shaped == RightTrimZone)
        setCursor(Qt::SizeHorCursor);
    else if (shaped == GainHandleZone)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
}
