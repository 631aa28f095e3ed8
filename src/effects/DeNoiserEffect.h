#pragma once

#include "EffectMath.h"
#include "Fft.h"
#include "MasterEffect.h"

#include <QVariantList>
#include <array>

// Real-time spectral noise reducer: tracks a noise spectrum per channel on the
// fly and attenuates bins that lie close to it. 2048-point frames every 1024
// samples; the output lags the input by 2048 samples.
class DeNoiserEffect : public MasterEffect
{
    Q_OBJECT
    Q_PROPERTY(float reductionDb READ reductionDb WRITE setReductionDb NOTIFY changed)
    Q_PROPERTY(float smoothing READ smoothing WRITE setSmoothing NOTIFY changed)
    Q_PROPERTY(QVariantList noiseMagnitudes READ noiseMagnitudes NOTIFY noiseMagnitudesChanged)
    Q_PROPERTY(QVariantList inputMagnitudes READ inputMagnitudes NOTIFY spectralDataChanged)
    Q_PROPERTY(QVariantList outputMagnitudes READ outputMagnitudes NOTIFY spectralDataChanged)
public:
    static constexpr int kFftSize = 2048;
    static constexpr int kHop = 1024;
    static constexpr int kBins = kFftSize / 2 + 1;
    static constexpr int kDisplayBins = kFftSize / 8 + 1;

    explicit DeNoiserEffect(QObject* parent = nullptr);

    float reductionDb() const { return fx::ld(m_reductionDb); }
    float smoothing() const { return fx::ld(m_smoothing); }
    Q_INVOKABLE void setReductionDb(float v);
    Q_INVOKABLE void setSmoothing(float v);
    // Channel 0's spectra at every fourth bin; empty until a frame has run.
    QVariantList noiseMagnitudes() const { return listOf(m_noiseSpec); }
    QVariantList inputMagnitudes() const { return listOf(m_inSpec); }
    QVariantList outputMagnitudes() const { return listOf(m_outSpec); }
    Q_INVOKABLE void resetNoiseProfile();

    void process(float* buffer, int frames, int channels, int sampleRate) override;
    void reset() override;

    // In-place complex FFT of a power-of-two size n on separate real and
    // imaginary arrays; the inverse divides by n. Makes a plan for the size
    // at each call, so it is not for the audio thread: the effect's frames
    // run on a plan of their own.
    static void fft(float* re, float* im, int n, bool inverse);

    // Frames run so far on channel 0 (for tests).
    int framesProcessed() const { return m_framesRun; }

signals:
    void noiseMagnitudesChanged();
    void spectralDataChanged();

private:
    void processFrame(int c);
    QVariantList listOf(const std::array<fx::AFloat, kDisplayBins>& a) const;

    fx::AFloat m_reductionDb{12.0f};
    fx::AFloat m_smoothing{0.9f};
    fx::ABool m_profileReset{false};

    std::array<float, kFftSize> m_window{};
    std::array<float, kFftSize> m_inRing[2]{};
    std::array<float, kFftSize> m_outRing[2]{};
    int m_pos[2] = {0, 0};
    int m_hop[2] = {kHop, kHop};
    std::array<float, kBins> m_noise[2]{};
    bool m_ready[2] = {false, false};
    Fft m_fft{kFftSize};
    std::array<float, kFftSize> m_frame{};
    std::array<Fft::Complex, kBins> m_spec{};
    std::array<float, kBins> m_mag{};
    std::array<float, kBins> m_gain{};
    // Display copies, read by the interface while the audio thread writes.
    std::array<fx::AFloat, kDisplayBins> m_inSpec{};
    std::array<fx::AFloat, kDisplayBins> m_outSpec{};
    std::array<fx::AFloat, kDisplayBins> m_noiseSpec{};
    fx::ABool m_displayValid{false};
    int m_framesRun = 0;
};
