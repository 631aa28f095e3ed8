#pragma once

#include "AudioMipmap.h"
#include "TrackModel.h"
#include "WaveformItem.h"

#include <QSGGeometryNode>

#include <functional>
#include <memory>

// One track holding one mono clip from 0 s whose samples alternate +v and -v,
// so every span reads {v, -v}; the pyramid is built before the model is
// handed out.
inline std::unique_ptr<TrackModel> toneModel(double seconds, const std::function<float(qint64)>& level,
                                             int rate = 48000)
{
    auto model = std::make_unique<TrackModel>();
    model->addTrack(QStringLiteral("T"));
    const qint64 frames = qint64(seconds * rate);
    QList<float> samples(frames);
    for (qint64 f = 0; f < frames; ++f)
        samples[f] = (f % 2 ? -1.0f : 1.0f) * level(f);
    const int src = model->addSourceToTrack(0, samples, rate, 1);
    model->addClipRaw(0, src, 0, 0, frames);
    if (auto m = model->clipMipmap(0, 0))
        m->waitForBuilds();
    return model;
}

inline std::unique_ptr<TrackModel> toneModel(double seconds, float v)
{
    return toneModel(seconds, [v](qint64) { return v; });
}

// Reaches the item's repaint from the test's thread, as the render thread
// does during synchronisation.
class ProbeWaveform : public WaveformItem
{
public:
    QSGGeometryNode* paint(QSGNode* old = nullptr)
    {
        return static_cast<QSGGeometryNode*>(updatePaintNode(old, nullptr));
    }
};

inline QSGGeometryNode* rmsChild(QSGGeometryNode* node)
{
    return node ? static_cast<QSGGeometryNode*>(node->firstChild()) : nullptr;
}
