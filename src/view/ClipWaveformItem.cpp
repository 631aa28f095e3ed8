#include "ClipWaveformItem.h"

#include <algorithm>
#include <cmath>

ClipWaveformItem::ClipWaveformItem(QQuickItem* parent) : WaveformItem(parent) {}

void ClipWaveformItem::setClipItem(ClipItemBase* clip)
{
    if (clip == m_clip)
        return;
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_clip = clip;
    if (clip) {
        auto on = [this, clip](auto signal) {
            m_connections << connect(clip, signal, this, &ClipWaveformItem::follow);
        };
        on(&QQuickItem::xChanged);
        on(&QQuickItem::widthChanged);
        on(&QQuickItem::heightChanged);
        on(&ClipItemBase::_trimLeftOffsetChanged);
        on(&ClipItemBase::_trimRightOffsetChanged);
        on(&ClipItemBase::mapValuesChanged);
        on(&ClipItemBase::liveLengthSecChanged);
        on(&ClipItemBase::_liveGainChanged);
        on(&ClipItemBase::trackIndexChanged);
        on(&ClipItemBase::trackGainChanged);
        on(&ClipItemBase::isRecordingClipChanged);
        on(&ClipItemBase::secPerPixelChanged);
        on(&ClipItemBase::viewChanged);
        m_connections << connect(clip, &ClipItemBase::liveEnvelopeChanged, this,
                                 &ClipWaveformItem::followEnvelope);
        follow();
        followEnvelope();
    }
    emit clipItemChanged();
}

void ClipWaveformItem::follow()
{
    const ClipItemBase* c = m_clip;
    if (!c)
        return;
    const double header = ClipItemBase::kHeaderHeight;
    setX(2 - c->trimLeftOffset());
    setY(2 + header);
    const double w = std::max(1.0, c->width() - 4 + c->trimLeftOffset() - c->trimRightOffset());
    setSize(QSizeF(w, std::max(1.0, c->height() - 4 - header)));
    setTrackIndex(c->trackIndex());
    setClipIndex(c->index());
    setSecPerPixel(c->secPerPixel());
    setClipTimelineStart(c->clipStartSec());
    setClipSourceOffset(c->sourceOffsetSec());
    setClipLength(c->liveLengthSec());
    const double screen = std::max(1.0, c->viewWidth());
    const double drawnFrom = (std::floor((c->viewScrollX() - c->x() - 2) / screen) - 1) * screen;
    setVisibleStartPx(std::max(0.0, drawnFrom));
    setVisibleEndPx(std::min(w, drawnFrom + 4 * screen));
    setGain(float(c->trackGain() * c->liveGain()));
    setLiveMode(c->isRecordingClip());
}

void ClipWaveformItem::followEnvelope()
{
    if (m_clip)
        setEnvelope(m_clip->liveEnvelope());
}
