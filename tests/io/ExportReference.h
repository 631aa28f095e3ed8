#pragma once

#include "AudioEngine.h"
#include "ExportManager.h"
#include "TrackFxChain.h"
#include "TrackModel.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The export computed the plain way, as the exporter did when it held the
// whole episode in memory: every track's rendered mix cache from the model,
// summed over the whole length in one buffer, then converted and normalised
// as whole buffers. What the streaming exporter writes must equal it sample
// for sample.

// The mix rules read independently of the exporter: one track after the
// other over the whole length in blocks of 1024, each chained track and the
// master auto-duck's target rebuilt from a fresh chain.
inline QList<float> referenceMix(TrackModel& m, AudioEngine& e)
{
    const int n = m.count();
    const bool anySolo = m.anyTrackInSolo();
    struct T
    {
        QList<float> cache;
        qint64 frames = 0;
        int ch = 0;
        TrackModel::MixerSnapshot s;
        bool audible = false;
    };
    std::vector<T> ts(static_cast<size_t>(n));
    qint64 total = 0;
    for (int i = 0; i < n; ++i) {
        int fr = 0, ch = 0, rate = 0;
        ts[i].cache = m.trackSamplesData(i, &fr, &ch, &rate);
        ts[i].ch = ch;
        ts[i].frames = ch ? ts[i].cache.size() / ch : 0;
        ts[i].s = m.mixerSnapshot(i);
        ts[i].audible = ts[i].s.valid && !ts[i].s.muted && (!anySolo || ts[i].s.solo);
        total = std::max(total, ts[i].frames);
    }
    auto sample = [&](int i, qint64 f, int side) {
        const T& t = ts[i];
        return t.ch == 2 ? t.cache[f * 2 + side] : t.cache[f * t.ch];
    };
    auto key = [&](int c, qint64 o, int len) {
        std::vector<float> k(size_t(2 * len), 0.0f);
        for (qint64 f = o; f < std::min(o + len, ts[c].frames); ++f) {
            k[2 * (f - o)] = sample(c, f, 0);
            k[2 * (f - o) + 1] = sample(c, f, 1);
        }
        return k;
    };
    auto contribution = [&](int i) {
        std::vector<float> b(size_t(total * 2), 0.0f);
        const float th = (ts[i].s.pan + 1.0f) * 0.25f * float(M_PI);
        const float gl = std::cos(th) * ts[i].s.gain;
        const float gr = std::sin(th) * ts[i].s.gain;
        const qint64 run = std::min(total, ts[i].frames);
        for (qint64 f = 0; f < run; ++f) {
            b[2 * f] = sample(i, f, 0) * gl;
            b[2 * f + 1] = sample(i, f, 1) * gr;
        }
        TrackFxChain* chain = m.trackFxChain(i);
        if (!chain->hasActiveEffects())
            return b;
        chain->reset();
        AutoDuckEffect* d = chain->autoDuck;
        for (qint64 o = 0; o < run; o += 1024) {
            const int len = int(std::min<qint64>(1024, run - o));
            if (d->isEnabled()) {
                const int c = d->controlTrack();
                if (c < 0 || c == i || c >= n || !ts[c].audible || ts[c].frames <= o)
                    d->reset();
                else
                    d->analyzeKey(key(c, o, len).data(), len, 2, 48000);
            }
            chain->process(&b[2 * o], len, 2, 48000);
            if (d->isEnabled())
                d->applyDuck(&b[2 * o], len, 2, 48000);
        }
        return b;
    };

    QList<float> out(total * 2, 0.0f);
    for (int i = 0; i < n; ++i) {
        if (!ts[i].audible || ts[i].frames == 0)
            continue;
        const std::vector<float> b = contribution(i);
        for (qint64 k = 0; k < total * 2; ++k)
            out[k] += b[k];
    }
    AutoDuckEffect* md = e.autoDuck();
    const int c = md->controlTrack(), t = md->targetTrack();
    if (md->isEnabled() && c >= 0 && t >= 0 && c != t) {
        md->reset();
        if (c < n && t < n && ts[c].audible && ts[t].audible && ts[t].frames > 0) {
            std::vector<float> tb = contribution(t);
            for (qint64 o = 0; o < total; o += 1024) {
                const int len = int(std::min<qint64>(1024, total - o));
                if (ts[c].frames > o) {
                    md->analyzeKey(key(c, o, len).data(), len, 2, 48000);
                    for (int k = 0; k < 2 * len; ++k)
                        out[2 * o + k] -= tb[2 * o + k];
                    md->applyDuck(&tb[2 * o], len, 2, 48000);
                    for (int k = 0; k < 2 * len; ++k)
                        out[2 * o + k] += tb[2 * o + k];
                } else {
                    md->reset();
                }
            }
        }
    }
    for (MasterEffect* fx : e.masterChain)
        fx->reset();
    for (qint64 o = 0; o < total; o += 1024) {
        const int len = int(std::min<qint64>(1024, total - o));
        for (MasterEffect* fx : e.masterChain)
            if (fx->isEnabled())
                fx->process(&out[2 * o], len, 2, 48000);
    }
    for (float& v : out)
        v = std::max(std::min(v, 1.0f), -1.0f);
    return out;
}

// The samples of a whole export: the mix above, then the rate conversion
// and the loudness normalisation of the exporter's whole-buffer operations.
inline QList<float> referenceExport(TrackModel& m, AudioEngine& e, int rate, double lufsTarget, bool normalise)
{
    QList<float> out = referenceMix(m, e);
    if (rate != ExportManager::kMixRate) {
        QList<float> converted;
        ExportManager::resampleLinear(out, ExportManager::kMixRate, converted, rate, 2);
        out = std::move(converted);
    }
    if (normalise)
        ExportManager::applyLUFSNormalization(out, rate, 2, lufsTarget);
    return out;
}

// The float samples of a 32-bit float WAV file as the exporter writes it
// (44-byte header); empty when it is not one.
inline QList<float> wavFloats(const QByteArray& f, int* rate = nullptr)
{
    if (f.size() < 44 || f.left(4) != "RIFF" || qFromLittleEndian<quint16>(f.constData() + 20) != 3
        || qFromLittleEndian<quint16>(f.constData() + 34) != 32)
        return {};
    if (rate)
        *rate = int(qFromLittleEndian<quint32>(f.constData() + 24));
    const qsizetype n = qsizetype(qFromLittleEndian<quint32>(f.constData() + 40)) / 4;
    if (44 + 4 * n > f.size())
        return {};
    QList<float> s(n);
    for (qsizetype i = 0; i < n; ++i)
        s[i] = qFromLittleEndian<float>(f.constData() + 44 + 4 * i);
    return s;
}
