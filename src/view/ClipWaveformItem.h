#pragma once

#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "ClipItemBase.h"
#include "WaveformItem.h"

// The waveform of a clip rectangle, following the rectangle's live values
// through its signals rather than through some twenty bindings of its own.
//
// It sits inside the rectangle's wave zone, shifted back by the left trim and
// widened by the trims, so the audio stays where it is on the timeline while
// an edge is dragged. The scroll is not followed as such (the drawing uses
// neither the scroll nor the zoom; the zoom reaches it through secPerPixel):
// the drawn range is the visible part widened by a view's width on each side
// and moved in whole widths, so scrolling leaves the item's values alone, and
// its geometry for the zoom level is reused, until the view has moved a whole
// width.
class ClipWaveformItem : public WaveformItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ClipItemBase* clipItem READ clipItem WRITE setClipItem NOTIFY clipItemChanged)

public:
    explicit ClipWaveformItem(QQuickItem* parent = nullptr);

    ClipItemBase* clipItem() const { return m_clip.clip(); }
    void setClipItem(ClipItemBase* clip);

signals:
    void clipItemChanged();

private:
    void follow();
    void followEnvelope();

    ClipFollowing m_clip;
};
