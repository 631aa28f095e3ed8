#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "ClipItemBase.h"

// The clip's level drawn over its waveform: the gain line with its fade
// ramps down to the bottom corners and the gain handle's dot on it, or, once
// the clip has envelope points, the envelope line from edge to edge; the
// part below the line shaded.
//
// Native geometry rather than a painted canvas: a lane at zoom-to-fit shows
// hundreds of shaped clips at once, and a canvas each is a painter pass and a
// texture each, made on the interface thread as the rectangles appear.
class ClipLevelsItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ClipItemBase* clipItem READ clipItem WRITE setClipItem NOTIFY clipItemChanged)

public:
    explicit ClipLevelsItem(QQuickItem* parent = nullptr);

    ClipItemBase* clipItem() const { return m_clip.clip(); }
    void setClipItem(ClipItemBase* clip);
    // The line in the item's coordinates, left to right.
    const std::vector<QPointF>& line() const { return m_line; }
    // The gain handle's dot, where it shows, and whether it is lit.
    bool handleShown() const { return m_handleShown; }
    QPointF handleCentre() const { return m_handleCentre; }
    bool handleLit() const { return m_handleLit; }

signals:
    void clipItemChanged();
    // A new line went into the scene.
    void painted();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void follow();

    ClipFollowing m_clip;
    std::vector<QPointF> m_line;
    bool m_handleShown = false;
    bool m_handleLit = false;
    QPointF m_handleCentre;
    bool m_dirty = true;
};
