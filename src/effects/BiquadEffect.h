#pragma once

#include "Biquad.h"
#include "EffectMath.h"
#include "MasterEffect.h"

// Shared body of the single-section filters: the coefficient check at the top
// of every block and the per-channel run over left and right.
class BiquadEffect : public MasterEffect
{
    Q_OBJECT
public:
    explicit BiquadEffect(QObject* parent = nullptr);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;

protected:
    virtual void design(int sampleRate) = 0;
    void markStale() { fx::markStale(m_stale); }

    Biquad m_bq;

private:
    fx::ABool m_stale{true};
    int m_rate = 0;
};
