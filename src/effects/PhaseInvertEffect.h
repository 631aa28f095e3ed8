/*
 * Sign inversion for the left and the right channel, with a flag for each as the only state.
 */
#pragma once

#include "EffectMath.h"
#include "MasterEffect.h"

class PhaseInvertEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(bool invertLeft READ invertLeft WRITE setInvertLeft NOTIFY changed)
    Q_PROPERTY(bool invertRight READ invertRight WRITE setInvertRight NOTIFY changed)
public:
    explicit PhaseInvertEffect(QObject* parent = nullptr);

    bool invertLeft() const { return fx::ld(m_invertLeft); }
    bool invertRight() const { return fx::ld(m_invertRight); }
    Q_INVOKABLE void setInvertLeft(bool v);
    Q_INVOKABLE void setInvertRight(bool v);

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;

private:
    /* Both start true, so the two channels keep their relation to each other until one flag is
       cleared. */
    fx::ABool m_invertLeft{true};
    fx::ABool m_invertRight{true};
};
