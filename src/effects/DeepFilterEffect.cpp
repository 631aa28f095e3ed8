/*
 * Stores one clamped setting and signals its changes; processing, reset and retry have empty
 * bodies.
 */
#include "DeepFilterEffect.h"

DeepFilterEffect::DeepFilterEffect(QObject* parent) : MasterEffect(parent) {}

void DeepFilterEffect::setReductionDb(float v)
{
    if (!fx::clampParam(v, 0.0f, 100.0f))
        return;
    fx::st(m_reductionDb, v);
    emit changed();
}

void DeepFilterEffect::retryDownload() {}

void DeepFilterEffect::process(float*, int, int, int) {}

void DeepFilterEffect::reset() {}
