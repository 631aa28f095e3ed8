/*
 * Mid/side width control with one setting, from 0 to 2; it starts at 1, where the side signal is
 * left at its own level.
 */
#pragma once

#include "EffectMath.h"
#include "MasterEffect.h"

class StereoWidener : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float width READ width WRITE setWidth NOTIFY changed)
public:
    explicit StereoWidener(QObject* parent = nullptr);

    float width() const { return fx::ld(m_width); }
    Q_INVOKABLE void setWidth(float v);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;

private:
    fx::AFloat m_width{1.0f};
};
