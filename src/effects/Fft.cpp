/*
 * Wraps kissfft plans for real and complex transforms and evens out their scaling: kissfft leaves
 * an inverse unscaled, so the inverses here multiply by 1/n. transform() gathers its two arrays
 * into scratch, runs a plan and splits the result back over the inputs.
 */
#include "Fft.h"

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <QtGlobal>

#include <algorithm>

// kissfft's complex type is a pair of floats laid out as std::complex<float>
// is, so bins pass without copying.
static_assert(sizeof(kiss_fft_cpx) == sizeof(Fft::Complex));
// kiss() only casts pointers, so kissfft's type must not need stricter alignment than the Complex
// it is given.
static_assert(alignof(kiss_fft_cpx) <= alignof(Fft::Complex));

namespace {
kiss_fft_cpx* kiss(Fft::Complex* p) { return reinterpret_cast<kiss_fft_cpx*>(p); }
const kiss_fft_cpx* kiss(const Fft::Complex* p) { return reinterpret_cast<const kiss_fft_cpx*>(p); }
} // namespace

Fft::Fft(int n) : m_n(n)
{
    Q_ASSERT(n >= 2 && n % 2 == 0);
    m_realFwd = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    m_realInv = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    m_cpxFwd = kiss_fft_alloc(n, 0, nullptr, nullptr);
    m_cpxInv = kiss_fft_alloc(n, 1, nullptr, nullptr);
    // kissfft returns null when memory runs out or it rejects the size. qFatal ends the program
    // here, so the other methods use the plans unchecked.
    if (!m_realFwd || !m_realInv || !m_cpxFwd || !m_cpxInv)
        qFatal("[Fft] cannot allocate a transform of %d points", n);
    m_scratch.resize(static_cast<size_t>(n));
    m_scratchOut.resize(static_cast<size_t>(n));
}

Fft::~Fft()
{
    kiss_fftr_free(m_realFwd);
    kiss_fftr_free(m_realInv);
    kiss_fft_free(m_cpxFwd);
    kiss_fft_free(m_cpxInv);
}

void Fft::forward(const float* in, Complex* out)
{
    kiss_fftr(m_realFwd, in, kiss(out));
}

void Fft::inverse(const Complex* in, float* out)
{
    kiss_fftri(m_realInv, kiss(in), out);
    const float scale = 1.0f / static_cast<float>(m_n);
    for (int i = 0; i < m_n; ++i)
        out[i] *= scale;
}

void Fft::transform(float* re, float* im, bool inverse)
{
    Complex* buf = m_scratch.data();
    for (int i = 0; i < m_n; ++i)
        buf[i] = {re[i], im[i]};
    // The output needs its own buffer: with input and output the same, kiss_fft would allocate a
    // temporary.
    kiss_fft(inverse ? m_cpxInv : m_cpxFwd, kiss(buf), kiss(m_scratchOut.data()));
    const float scale = inverse ? 1.0f / static_cast<float>(m_n) : 1.0f;
    const Complex* out = m_scratchOut.data();
    for (int i = 0; i < m_n; ++i) {
        re[i] = out[i].real() * scale;
        im[i] = out[i].imag() * scale;
    }
}

void fft2048(float* re, float* im, bool inverse)
{
    thread_local Fft plan(2048);
    plan.transform(re, im, inverse);
}
