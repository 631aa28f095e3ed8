#pragma once

#include <QObject>
#include <atomic>

// Base of every effect. Parameters live in std::atomic fields read with relaxed
// order: the GUI thread writes them, the audio thread picks them up at the next
// block, and no lock is ever taken on either side.
class MasterEffect : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(float gainReduction READ gainReduction NOTIFY grChanged)
public:
    explicit MasterEffect(QObject* parent = nullptr);
    ~MasterEffect() override;

    bool isEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    bool enabled() const { return isEnabled(); }

    // The order of these four virtuals is part of the contract with the mixers.
    Q_INVOKABLE virtual void setEnabled(bool v);
    // Processes `frames` interleaved frames of `channels` samples in place.
    virtual void process(float* buffer, int frames, int channels, int sampleRate) = 0;
    // Clears filter memories, envelopes and meters; parameters stay.
    virtual void reset() = 0;
    // Current gain-reduction reading in dB for meters (0 in the base).
    virtual float gainReduction() const;

    // Takes the enabled flag and every setting of an effect of the same
    // class: a copy that renders, from its reset state, what `other` renders
    // from its own. Every setting of an effect is a writable property and
    // everything else it holds is what reset() clears, so the properties are
    // all there is to copy. False, with nothing changed, for another class.
    // GUI thread; `other` may be running meanwhile on an audio thread.
    bool copySettingsFrom(const MasterEffect& other);

signals:
    void changed();
    // Declared as the notifier of gainReduction; the value moves on the audio
    // thread, so nothing emits it and readers poll.
    void grChanged();

protected:
    std::atomic<bool> m_enabled{false};
};
