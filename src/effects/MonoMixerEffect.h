/*
 * Declares an effect that adds no settings and no state between blocks.
 */
#pragma once

#include "MasterEffect.h"

class MonoMixerEffect : public MasterEffect
{
    Q_OBJECT
public:
    explicit MonoMixerEffect(QObject* parent = nullptr);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;
};
