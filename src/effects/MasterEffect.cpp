/*
 * Holds the enabled flag common to the effects and copies settings between two effects of one
 * class through Qt's property system, so a subclass needs no copy code of its own.
 */
#include "MasterEffect.h"

#include <QMetaProperty>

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

bool MasterEffect::copySettingsFrom(const MasterEffect& other)
{
    const QMetaObject* mo = metaObject();
    if (other.metaObject() != mo)
        return false;
    // The subclasses' own properties: the base's are the flag and the meter.
    for (int p = MasterEffect::staticMetaObject.propertyCount(); p < mo->propertyCount(); ++p) {
        const QMetaProperty prop = mo->property(p);
        // Writing runs the property's own setter with its checks and signals; read-only properties
        // are skipped.
        if (prop.isWritable())
            prop.write(this, prop.read(&other));
    }
    setEnabled(other.isEnabled());
    return true;
}
