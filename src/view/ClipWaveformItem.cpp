/*
 * Copies a clip rectangle's live values into the inherited waveform properties whenever one of the
 * followed signals fires, and once when the clip is set.
 */
#include "ClipWaveformItem.h"

#include <algorithm>
#include <cmath>

ClipWaveformItem::ClipWaveformItem(QQuickItem* parent) : WaveformItem(parent) {}

void ClipWaveformItem::setClipItem(ClipItemBase* clip)
{
    if (!m_clip.setClip(clip))
        return;
    m_clip.on(this, &ClipWaveformItem::follow, &QQuickItem::xChanged, &QQuickItem::widthChanged,
              &QQuickItem::heightChanged, &ClipItemBase::trimLeftOffsetChanged,
              &ClipItemBase::trimRightOffsetChanged, &ClipItemBase::mapValuesChanged,
              &ClipItemBase::liveLengthSecChanged, &ClipItemBase::liveGainChanged, &ClipItemBase::trackIndexChanged,
              &ClipItemBase::trackGainChanged, &ClipItemBase::isRecordingClipChanged,
              &ClipItemBase::secPerPixelChanged, &ClipItemBase::viewChanged);
    // Kept apart from follow() because setEnvelope rebuilds its points and repaints without
    // comparing, while the other setters drop unchanged values.
    m_clip.on(this, &ClipWaveformItem::followEnvelope, &ClipItemBase::liveEnvelopeChanged);
    follow();
    followEnvelope();
    emit clipItemChanged();
}

void ClipWaveformItem::follow()
{
    const ClipItemBase* c = m_clip.clip();
    if (!c)
        return;
    const double header = ClipItemBase::kHeaderHeight;
    setX(2 - c->trimLeftOffset());
    setY(2 + header);
    // With width 300, left trim 20 and right trim -10, x is -18 and the width 326.
    const double w = std::max(1.0, c->width() - 4 + c->trimLeftOffset() - c->trimRightOffset());
    setSize(QSizeF(w, std::max(1.0, c->height() - 4 - header)));
    setTrackIndex(c->trackIndex());
    setClipIndex(c->index());
    setSecPerPixel(c->secPerPixel());
    setClipTimelineStart(c->clipStartSec());
    setClipSourceOffset(c->sourceOffsetSec());
    setClipLength(c->liveLengthSec());
    const double screen = std::max(1.0, c->viewWidth());
    // With a view 1000 wide, scroll 2500 and the clip at 398, 2100 pixels are scrolled past:
    // floor(2.1) - 1 gives a start of 1000 and an end of 5000, unchanged until the scroll reaches
    // 3400.
    const double drawnFrom = (std::floor((c->viewScrollX() - c->x() - 2) / screen) - 1) * screen;
    setVisibleStartPx(std::max(0.0, drawnFrom));
    setVisibleEndPx(std::min(w, drawnFrom + 4 * screen));
    setGain(float(c->trackGain() * c->liveGain()));
    setLiveMode(c->isRecordingClip());
}

void ClipWaveformItem::followEnvelope()
{
    if (const ClipItemBase* c = m_clip.clip())
        setEnvelope(c->liveEnvelope());
}
