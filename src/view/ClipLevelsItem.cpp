#include "ClipLevelsItem.h"

#include "ColouredStrip.h"

#include <QSGGeometryNode>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr double kHalfWidth = 0.75; // a line 1.5 pixels wide
constexpr double kFeather = 0.5;    // and a pixel of fading edge around its core

// The shade (black at 40 %) and the line (white at 90 %), premultiplied as
// the vertex colour material takes them.
constexpr uchar kShadeAlpha = 102;
constexpr uchar kLineAlpha = 230;
// The handle: a white dot at 80 % (lit: opaque) ringed in black.
constexpr double kDotRadius = 5.0;
constexpr uchar kDotAlpha = 204;
constexpr int kDotSegments = 12;

class StripWriter
{
public:
    explicit StripWriter(std::vector<QSGGeometry::ColoredPoint2D>& out) : m_out(out) {}

    // Pieces of one strip joined by two repeated vertices, which make the
    // triangles between the pieces empty.
    void begin() { m_joinNext = !m_out.empty(); }
    void vertex(double x, double y, uchar grey, uchar alpha)
    {
        QSGGeometry::ColoredPoint2D v;
        v.set(float(x), float(y), grey, grey, grey, alpha);
        if (m_joinNext) {
            m_out.push_back(m_out.back());
            m_out.push_back(v);
            m_joinNext = false;
        }
        m_out.push_back(v);
    }

private:
    std::vector<QSGGeometry::ColoredPoint2D>& m_out;
    bool m_joinNext = false;
};

QPointF unit(const QPointF& d)
{
    const double l = std::hypot(d.x(), d.y());
    return l > 0 ? d / l : QPointF(1, 0);
}

} // namespace

ClipLevelsItem::ClipLevelsItem(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void ClipLevelsItem::setClipItem(ClipItemBase* clip)
{
    if (!m_clip.setClip(clip))
        return;
    m_clip.on(this, &ClipLevelsItem::follow, &ClipItemBase::liveEnvelopeChanged, &ClipItemBase::fadePxChanged,
              &ClipItemBase::gainYChanged, &ClipItemBase::waveHeightChanged, &ClipItemBase::mapValuesChanged,
              &ClipItemBase::gainHandleActiveChanged, &ClipItemBase::waveHoveredChanged,
              &ClipItemBase::isGainModifiedChanged);
    follow();
    emit clipItemChanged();
}

void ClipLevelsItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        follow();
}

// The line is worked out here, on the interface thread, where the clip's
// envelope (a script array) may be read; the render thread only writes it
// out.
void ClipLevelsItem::follow()
{
    m_line.clear();
    m_handleShown = false;
    const ClipItemBase* c = m_clip.clip();
    const double w = width(), h = height();
    if (c && w > 0 && h > 0) {
        const QList<QPointF> points = c->liveEnvelopePoints();
        if (points.isEmpty()) {
            const double y = c->gainY();
            m_line = {{0, h}, {c->fadeInPx(), y}, {w - c->fadeOutPx(), y}, {w, h}};
            m_handleCentre = c->gainHandleCentre();
            m_handleShown = c->gainHandleShown() && std::isfinite(m_handleCentre.x());
            m_handleLit = c->gainHandleActive();
        } else {
            const double top = ClipItemBase::kHeaderHeight, wave = c->waveHeight(), length = c->mapLengthSec();
            auto py = [&](double gain) { return top + wave * (1 - gain / 2); };
            m_line.push_back({0, py(points.first().y())});
            for (const QPointF& p : points)
                m_line.push_back({length > 0 ? p.x() / length * w : 0, py(p.y())});
            m_line.push_back({w, py(points.last().y())});
        }
        // Points on top of each other give a segment without a direction.
        m_line.erase(std::unique(m_line.begin(), m_line.end(),
                                 [](const QPointF& a, const QPointF& b) {
                                     return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
                                 }),
                     m_line.end());
        // A point made of NaN or infinity (an envelope from a damaged file)
        // would spoil the whole strip.
        for (QPointF& p : m_line)
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                p = QPointF(std::clamp(std::isfinite(p.x()) ? p.x() : 0.0, 0.0, w), h);
    }
    m_dirty = true;
    update();
}

QSGNode* ClipLevelsItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    const double h = height();
    if (m_line.size() < 2 || !(h > 0)) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGGeometryNode*>(old);
    if (!node) {
        node = newColouredStrip(0);
        m_dirty = true;
    }
    if (!m_dirty)
        return node;
    m_dirty = false;

    std::vector<QSGGeometry::ColoredPoint2D> v;
    v.reserve(m_line.size() * 8 + 8);
    StripWriter out(v);

    // The shade: from each point of the line straight down to the bottom.
    out.begin();
    for (const QPointF& p : m_line) {
        out.vertex(p.x(), p.y(), 0, kShadeAlpha);
        out.vertex(p.x(), h, 0, kShadeAlpha);
    }

    // The line: three bands along it, a faded edge, the core and the other
    // faded edge, each point moved along the bisector of its two segments
    // (a mitred join, its length capped at sharp turns).
    const size_t n = m_line.size();
    std::vector<QPointF> normals(n);
    for (size_t i = 0; i < n; ++i) {
        const QPointF in = unit(m_line[i > 0 ? i : 1] - m_line[i > 0 ? i - 1 : 0]);
        const QPointF outDir = unit(m_line[i + 1 < n ? i + 1 : i] - m_line[i + 1 < n ? i : i - 1]);
        const QPointF along = unit(in + outDir);
        const QPointF normal(-along.y(), along.x());
        const double cosHalf = normal.x() * -in.y() + normal.y() * in.x();
        normals[i] = normal / std::max(0.25, cosHalf);
    }
    const double offsets[4] = {-(kHalfWidth + kFeather), -(kHalfWidth - kFeather), kHalfWidth - kFeather,
                               kHalfWidth + kFeather};
    const uchar alphas[4] = {0, kLineAlpha, kLineAlpha, 0};
    for (int band = 0; band < 3; ++band) {
        out.begin();
        for (size_t i = 0; i < n; ++i)
            for (int side = band; side <= band + 1; ++side) {
                const QPointF q = m_line[i] + normals[i] * offsets[side];
                out.vertex(q.x(), q.y(), alphas[side], alphas[side]);
            }
    }

    // The handle's dot: the disc, a pixel of black ring fading in from it,
    // and half a pixel fading out to the outside. Every clip of a shaped lane
    // shows one, so it is cut to few triangles: twelve sides are a circle to
    // a fifth of a pixel at this size, and the disc zigzags across its
    // polygon rather than fanning from a centre.
    if (m_handleShown) {
        const uchar a = m_handleLit ? 255 : kDotAlpha;
        const struct
        {
            double radius;
            uchar grey, alpha;
        } rings[] = {{kDotRadius - 1.5, a, a}, {kDotRadius - 0.5, 0, 255}, {kDotRadius, 0, 255}, {kDotRadius + 0.5, 0, 0}};
        const QPointF c = m_handleCentre;
        QPointF d[kDotSegments];
        for (int k = 0; k < kDotSegments; ++k) {
            const double t = 2 * M_PI * k / kDotSegments;
            d[k] = QPointF(std::cos(t), std::sin(t));
        }
        out.begin();
        for (int i = 0; i < kDotSegments; ++i) {
            // 0, 1, n-1, 2, n-2, ...: each new point closes a triangle with
            // the two before it.
            const int k = i % 2 == 1 ? (i + 1) / 2 : (kDotSegments - i / 2) % kDotSegments;
            const QPointF q = c + d[k] * rings[0].radius;
            out.vertex(q.x(), q.y(), rings[0].grey, rings[0].alpha);
        }
        for (size_t r = 0; r + 1 < std::size(rings); ++r) {
            out.begin();
            for (int k = 0; k <= kDotSegments; ++k)
                for (size_t side = r; side <= r + 1; ++side) {
                    const QPointF q = c + d[k % kDotSegments] * rings[side].radius;
                    out.vertex(q.x(), q.y(), rings[side].grey, rings[side].alpha);
                }
        }
    }

    QSGGeometry* g = node->geometry();
    g->allocate(int(v.size()));
    std::copy(v.begin(), v.end(), g->vertexDataAsColoredPoint2D());
    node->markDirty(QSGNode::DirtyGeometry);
    // Handed to the interface thread, where the item lives.
    QMetaObject::invokeMethod(this, [this] { emit painted(); }, Qt::QueuedConnection);
    return node;
}
