#pragma once

#include "EffectMath.h"
#include "MasterEffect.h"

// Placeholder for a model-based denoiser that this build does not ship: it
// holds its setting so projects keep it, and passes audio through untouched.
class DeepFilterEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float reductionDb READ reductionDb WRITE setReductionDb NOTIFY changed)
    Q_PROPERTY(bool isReady READ isReady NOTIFY readyChanged)
    Q_PROPERTY(float downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
public:
    explicit DeepFilterEffect(QObject* parent = nullptr);

    float reductionDb() const { return fx::ld(m_reductionDb); }
    Q_INVOKABLE void setReductionDb(float v);
    bool isReady() const { return false; }
    float downloadProgress() const { return 0.0f; }
    Q_INVOKABLE void retryDownload();

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;

signals:
    void readyChanged();
    void downloadProgressChanged();
    void errorOccurred(QString msg);

private:
    fx::AFloat m_reductionDb{40.0f};
};
