#pragma once

#include <complex>
#include <vector>

struct kiss_fft_state;
struct kiss_fftr_state;

// The program's one discrete Fourier transform, over kissfft in single
// precision. Forward transforms are unscaled; every inverse divides by the
// size, so a forward and an inverse give the input back.
//
// A plan allocates everything at construction: the transforms themselves
// allocate nothing and may run on the audio thread. One plan is used by one
// thread at a time (it keeps scratch space).
class Fft
{
public:
    using Complex = std::complex<float>;

    // n must be even and at least 2.
    explicit Fft(int n);
    ~Fft();
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    int size() const { return m_n; }
    int bins() const { return m_n / 2 + 1; }

    // Real signal of n samples to its bins 0 .. n/2.
    void forward(const float* in, Complex* out);
    // Bins 0 .. n/2 of a real signal back to its n samples, divided by n.
    // Imaginary parts of bins 0 and n/2 are ignored, as for any real signal.
    void inverse(const Complex* in, float* out);

    // Complex transform in place on separate real and imaginary arrays of n
    // values; the inverse divides both by n.
    void transform(float* re, float* im, bool inverse);

private:
    int m_n;
    kiss_fftr_state* m_realFwd = nullptr;
    kiss_fftr_state* m_realInv = nullptr;
    kiss_fft_state* m_cpxFwd = nullptr;
    kiss_fft_state* m_cpxInv = nullptr;
    std::vector<Complex> m_scratch;
    std::vector<Complex> m_scratchOut;
};

// The 2048-point complex transform of the offline clean-up on separate real
// and imaginary arrays; the inverse divides by 2048. Each thread keeps its
// own plan, made at its first call.
void fft2048(float* re, float* im, bool inverse);
