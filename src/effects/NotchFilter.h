/*
 * A notch with two settings, starting at 50 Hz and Q 10, that overrides only the coefficient
 * design of its biquad base.
 */
#pragma once

#include "BiquadEffect.h"

class NotchFilter : public BiquadEffect
{
    Q_OBJECT
    Q_PROPERTY(float frequency READ frequency WRITE setFrequency NOTIFY changed)
    Q_PROPERTY(float q READ q WRITE setQ NOTIFY changed)
public:
    explicit NotchFilter(QObject* parent = nullptr);

    float frequency() const { return fx::ld(m_frequency); }
    float q() const { return fx::ld(m_q); }
    Q_INVOKABLE void setFrequency(float v);
    Q_INVOKABLE void setQ(float v);

protected:
    void design(int sampleRate) override;

private:
    fx::AFloat m_frequency{50.0f};
    fx::AFloat m_q{10.0f};
};
