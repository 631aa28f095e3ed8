/*
 * Keeps a track's effects in one list whose order is at once the processing order, the index used
 * by the interface and the position in the name table. Audio runs in place through the enabled
 * ones. Settings travel through Qt's meta-object system: toJson reads the properties of each
 * effect, and apply writes them back after converting each value to the property's type. Changes
 * of the single effects are passed on as the chain's own signal.
 */
#include "TrackFxChain.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QMetaProperty>

#include <cmath>
#include <limits>

namespace {

// Display names double as the keys of the effect object and as the names the
// interface dispatches on, so they are never translated.
const char* const kNames[TrackFxChain::kEffectCount] = {
    "Ganancia (Trim)",
    "Inversión de fase",
    "Filtro paso alto",
    "Filtro paso bajo",
    "Filtro Notch",
    "Reductor de ruido",
    "Deep Denoise",
    "Puerta de ruido",
    "Expansor",
    "Compresor",
    "De-esser (Sibilantes)",
    "Ecualizador",
    "Ganancia automática",
    "Auto Duck",
    "Ensanchador estéreo",
    "Mezcla mono",
    "Limitador",
};

// toJson stores the enabled flag itself before its property loop, so the loop must not write it
// again.
bool skippedOnWrite(const char* name)
{
    return qstrcmp(name, "objectName") == 0 || qstrcmp(name, "enabled") == 0
        || qstrcmp(name, "gainReduction") == 0 || qstrcmp(name, "currentGainDb") == 0;
}

// Converts a stored value to the property's type. Values that would not
// survive as that type (null, arrays, objects, text that is no number, numbers
// beyond the type's range) are refused, so a damaged file leaves the setting
// as it was instead of writing a default-constructed value.
bool toPropertyValue(const QMetaProperty& prop, const QJsonValue& v, QVariant& out)
{
    // Every accepted value passes through a double first: true becomes 1, and the text " 2.5 "
    // becomes 2.5.
    const int type = prop.metaType().id();
    double d = 0.0;
    if (v.isDouble()) {
        d = v.toDouble();
    } else if (v.isBool()) {
        d = v.toBool() ? 1.0 : 0.0;
    } else if (v.isString()) {
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            return false;
    } else {
        return false;
    }
    // Text such as "nan" or "inf" parses as a number. NaN would also slip through the range checks
    // below, as its comparisons are false.
    if (!std::isfinite(d))
        return false;
    switch (type) {
    case QMetaType::Bool:
        out = QVariant(d != 0.0);
        return true;
    case QMetaType::Int:
        // The range is tested before the cast because converting an out-of-range double to int is
        // undefined. Fractions are cut off: 2.9 becomes 2.
        if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return false;
        out = QVariant(static_cast<int>(d));
        return true;
    case QMetaType::Float:
        if (std::fabs(d) > std::numeric_limits<float>::max())
            return false;
        out = QVariant(static_cast<float>(d));
        return true;
    case QMetaType::Double:
        out = QVariant(d);
        return true;
    default:
        return false;
    }
}

} // namespace

TrackFxChain::TrackFxChain(QObject* parent)
    : QObject(parent)
    , trimGain(new TrimGainEffect(this))
    , phaseInvert(new PhaseInvertEffect(this))
    , highPassFilter(new HighPassFilter(this))
    , lowPassFilter(new LowPassFilter(this))
    , notchFilter(new NotchFilter(this))
    , deNoiser(new RNNoiseEffect(this))
    , deepFilter(new DeepFilterEffect(this))
    , noiseGate(new NoiseGateEffect(this))
    , expander(new ExpanderEffect(this))
    , compressor(new CompressorEffect(this))
    , deEsser(new DeEsserEffect(this))
    , equalizer(new EqualizerEffect(this))
    , autoGain(new AutoGainEffect(this))
    , autoDuck(new AutoDuckEffect(this))
    , stereoWidener(new StereoWidener(this))
    , monoMixer(new MonoMixerEffect(this))
    , limiter(new LimiterEffect(this))
{
    // Must follow the order of kNames: names and effects are matched by index alone, so a swap
    // here would store settings under another effect's name and change the order of processing.
    m_effects = {trimGain, phaseInvert, highPassFilter, lowPassFilter, notchFilter, deNoiser,
                 deepFilter, noiseGate, expander, compressor, deEsser, equalizer, autoGain,
                 autoDuck, stereoWidener, monoMixer, limiter};
    // The names hold accented letters, hence UTF-8; they must match the stored keys exactly.
    for (const char* n : kNames)
        m_names << QString::fromUtf8(n);
    for (MasterEffect* e : m_effects)
        connect(e, &MasterEffect::changed, this, &TrackFxChain::changed);
}

// The effects are children of this object, so QObject deletes them.
TrackFxChain::~TrackFxChain() = default;

bool TrackFxChain::hasActiveEffects() const
{
    for (MasterEffect* e : m_effects)
        if (e->isEnabled())
            return true;
    return false;
}

int TrackFxChain::activeCount() const
{
    int n = 0;
    for (MasterEffect* e : m_effects)
        n += e->isEnabled() ? 1 : 0;
    return n;
}

int TrackFxChain::effectCount() const
{
    return static_cast<int>(m_effects.size());
}

QString TrackFxChain::effectName(int i) const
{
    // An index outside the list gives an empty name; the other index-based methods likewise answer
    // false or null, or do nothing.
    return i >= 0 && i < m_names.size() ? m_names.at(i) : QString();
}

bool TrackFxChain::effectEnabled(int i) const
{
    return i >= 0 && i < m_effects.size() && m_effects.at(i)->isEnabled();
}

void TrackFxChain::setEffectEnabled(int i, bool v)
{
    if (i >= 0 && i < m_effects.size())
        m_effects.at(i)->setEnabled(v);
}

MasterEffect* TrackFxChain::effectAt(int i) const
{
    return i >= 0 && i < m_effects.size() ? m_effects.at(i) : nullptr;
}

QStringList TrackFxChain::activeEffectNames() const
{
    QStringList out;
    for (int i = 0; i < m_effects.size(); ++i)
        if (m_effects.at(i)->isEnabled())
            out << m_names.at(i);
    return out;
}

QJsonObject TrackFxChain::toJson() const
{
    QJsonObject out;
    for (int i = 0; i < m_effects.size(); ++i) {
        const MasterEffect* e = m_effects.at(i);
        QJsonObject o;
        o.insert(QStringLiteral("enabled"), e->isEnabled());
        const QMetaObject* mo = e->metaObject();
        // Starting at propertyOffset leaves out inherited properties: for NotchFilter the loop
        // sees frequency and q.
        for (int p = mo->propertyOffset(); p < mo->propertyCount(); ++p) {
            const QMetaProperty prop = mo->property(p);
            if (skippedOnWrite(prop.name()))
                continue;
            // Read-only properties are stored too; apply passes over them when loading.
            o.insert(QString::fromLatin1(prop.name()), QJsonValue::fromVariant(prop.read(e)));
        }
        out.insert(m_names.at(i), o);
    }
    return out;
}

int TrackFxChain::fromJson(const QJsonObject& obj)
{
    return apply(obj, false);
}

int TrackFxChain::mergeJson(const QJsonObject& obj)
{
    return apply(obj, true);
}

// Shared by both loads. An effect whose name is absent from obj keeps its flag and settings, and
// unknown names in obj are ignored.
int TrackFxChain::apply(const QJsonObject& obj, bool merge)
{
    int applied = 0;
    for (int i = 0; i < m_effects.size(); ++i) {
        const auto it = obj.constFind(m_names.at(i));
        if (it == obj.constEnd())
            continue;
        // A stored value that is no object yields an empty one, so nothing is taken from it.
        const QJsonObject e = it->toObject();
        MasterEffect* fx = m_effects.at(i);
        const QJsonValue en = e.value(QStringLiteral("enabled"));
        bool touched = false;
        if (merge) {
            // A preset only adds what it switches on.
            if (!(en.isBool() && en.toBool()))
                continue;
            // Reached only for a literal true; an effect stored with the number 1 or without the
            // flag is skipped whole.
            fx->setEnabled(true);
            touched = true;
        } else if (!en.isUndefined()) {
            // In a full load a missing flag leaves the effect as it is, while a present one that
            // is not a boolean switches it off.
            fx->setEnabled(en.isBool() && en.toBool());
            touched = true;
        }
        const QMetaObject* mo = fx->metaObject();
        for (int p = mo->propertyOffset(); p < mo->propertyCount(); ++p) {
            const QMetaProperty prop = mo->property(p);
            if (!prop.isWritable() || qstrcmp(prop.name(), "enabled") == 0
                || qstrcmp(prop.name(), "objectName") == 0)
                continue;
            const auto v = e.constFind(QString::fromLatin1(prop.name()));
            QVariant value;
            if (v == e.constEnd() || !toPropertyValue(prop, *v, value))
                continue;
            // The write stands on the left of the || so that it runs even when touched is already
            // true; the other way round, only the first setting would be restored.
            touched = prop.write(fx, value) || touched;
        }
        applied += touched ? 1 : 0;
    }
    // Sent even when nothing was applied, in addition to the signals forwarded from the setters.
    emit changed();
    return applied;
}

void TrackFxChain::process(float* buffer, int frames, int channels, int sampleRate)
{
    // Each enabled effect receives what the previous one left in the buffer, so list order shapes
    // the sound.
    for (MasterEffect* e : m_effects)
        if (e->isEnabled())
            e->process(buffer, frames, channels, sampleRate);
}

void TrackFxChain::reset()
{
    for (MasterEffect* e : m_effects)
        e->reset();
}

std::unique_ptr<TrackFxChain> TrackFxChain::settingsCopy() const
{
    // The copy builds its own effects in the same constructor, so equal indices mean equal types
    // and the settings can be paired by position.
    auto copy = std::make_unique<TrackFxChain>();
    for (qsizetype i = 0; i < m_effects.size(); ++i)
        copy->m_effects.at(i)->copySettingsFrom(*m_effects.at(i));
    return copy;
}
