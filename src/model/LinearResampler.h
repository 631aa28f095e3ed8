#pragma once

#include <QtGlobal>

#include <vector>

// Linear interpolation of interleaved frames from a file's rate to 48000 Hz:
// trunc(inFrames × 48000 / rate) frames, output frame i taken at input
// position i × rate / 48000 (the weight of the later frame is the fraction),
// its last frames leaning on the last input frame. The whole-buffer form and
// the streaming form give the same floats.

// 0 for a rate that is not positive.
qint64 linearResampledFrames(qint64 inFrames, int rate);
void resampleLinearTo48k(const float* in, qint64 inFrames, int channels, int rate, float* out, qint64 outFrames);

// The streaming form, for input that arrives in pieces: each piece gives the
// output frames it completes, finish() the last ones.
class LinearResampler
{
public:
    LinearResampler(int rate, int channels);

    // Room `out` must have for push() of `frames` input frames.
    qint64 maxOutputFrames(qint64 frames) const;
    // Returns the output frames written to out.
    qint64 push(const float* in, qint64 frames, float* out);
    // The frames that depend on the end of the input.
    qint64 finish(float* out);
    qint64 maxFinishFrames() const;

    // The whole-buffer form: outFrames = linearResampledFrames(inFrames, rate).
    void convertWhole(const float* in, qint64 inFrames, float* out, qint64 outFrames);

    qint64 inputFrames() const { return m_inFrames; }
    qint64 outputFrames() const { return m_next; }

private:
    template <int Channels>
    qint64 run(const float* in, qint64 first, qint64 end, float* out);
    void keepTail(const float* in, qint64 frames);

    int m_rate;
    double m_ratio;
    int m_channels;
    qint64 m_inFrames = 0; // input frames seen so far
    qint64 m_next = 0;     // the next output frame
    // The last input frames seen: an output frame that waits for the end of
    // the input can reach back this far.
    qint64 m_keep;
    std::vector<float> m_tail;
    qint64 m_tailStart = 0; // input index of the tail's first frame
};
