#include "MasterEffect.h"

MasterEffect::MasterEffect(QObject* parent) : QObject(parent) {}

MasterEffect::~MasterEffect() = default;

void MasterEffect::setEnabled(bool v)
{
    if (m_enabled.load(std::memory_order_relaxed) == v)
        return;
    m_enabled.store(v, std::memory_order_relaxed);
    emit changed();
}

float MasterEffect::gainReduction() const
{
    return 0.0f;
}
