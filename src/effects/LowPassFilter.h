/*
 * A biquad effect with a single setting, the cutoff frequency in hertz, kept in an atomic field
 * that starts at 8000.
 */
#pragma once

#include "BiquadEffect.h"

class LowPassFilter : public BiquadEffect
{
    Q_OBJECT
    Q_PROPERTY(float cutoffHz READ cutoffHz WRITE setCutoffHz NOTIFY changed)
public:
    explicit LowPassFilter(QObject* parent = nullptr);

    float cutoffHz() const { return fx::ld(m_cutoffHz); }
    Q_INVOKABLE void setCutoffHz(float v);

protected:
    void design(int sampleRate) override;

private:
    fx::AFloat m_cutoffHz{8000.0f};
};
