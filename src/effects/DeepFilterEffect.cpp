#include "DeepFilterEffect.h"

DeepFilterEffect::DeepFilterEffect(QObject* parent) : MasterEffect(parent) {}

void DeepFilterEffect::setReductionDb(float v)
{
    fx::st(m_reductionDb, std::clamp(v, 0.0f, 100.0f));
    emit changed();
}

void DeepFilterEffect::retryDownload() {}

void DeepFilterEffect::process(float*, int, int, int) {}

void DeepFilterEffect::reset() {}
