/*
 * Turns one audio file into interleaved floats by pulling packets through FFmpeg's demuxer,
 * decoder and sample converter. open() assembles an Impl and hands it to the object only once
 * every step has worked; read() then empties the frames held there and calls decodeMore() whenever
 * none are left. decodeMore() leaves its result either in `pending` or directly in the caller's
 * buffer, and read() tells the two apart by `directGot`. The flags flushing, finished and failed
 * carry the end state from one call to the next. countFrames() works on a second opening of the
 * same file, so it does not move the reading position.
 */
#include "AudioFileDecoder.h"

#include "LibavSetup.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bounds for what a container may claim before it sizes anything.
constexpr int kMaxChannels = 64;
constexpr int kMaxSampleRate = 1'536'000;
constexpr qint64 kMaxLengthFrames = qint64(1) << 40;

} // namespace

// Owns every FFmpeg object of an open file. Members start out null or empty and the free functions
// accept that, so open() can return at any stage and a half-built Impl is still released in full.
struct AudioFileDecoder::Impl
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    QByteArray url;

    // What the converter was set up for; a frame that differs rebuilds it.
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout{};
    AVChannelLayout outLayout{};

    // Converted frames not yet handed out.
    std::vector<float> pending;
    // Moves by whole frames, so it stays a multiple of the channel count.
    size_t pendingPos = 0; // in floats
    // The caller's buffer, when a whole decoded frame fits there: converted
    // straight into it instead of through `pending`.
    float* direct = nullptr;
    qint64 directRoom = 0;  // frames
    qint64 directGot = 0;   // frames

    bool flushing = false; // the decoder was sent the end of the stream
    bool finished = false;
    bool failed = false;
    // Counts packets the decoder refuses as well as errors it reports when asked for a frame.
    qint64 rejectedPackets = 0;
    bool reported = false;

    ~Impl()
    {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_channel_layout_uninit(&swrLayout);
        av_channel_layout_uninit(&outLayout);
    }
};

AudioFileDecoder::AudioFileDecoder() = default;
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
AudioFileDecoder::~AudioFileDecoder() = default;

bool AudioFileDecoder::isOpen() const
{
    return d != nullptr;
}

void AudioFileDecoder::close()
{
    d.reset();
    m_sampleRate = 0;
    m_channels = 0;
    m_lengthFrames = 0;
    m_framesRead = 0;
}

// Returns false so that a caller can set the text and give up in one expression. It does not touch
// Impl::failed; decodeMore() sets that itself.
bool AudioFileDecoder::fail(const QString& text)
{
    m_error = text;
    return false;
}

bool AudioFileDecoder::open(const QString& path, QString* error)
{
    // The previous file is gone from here on, even if opening the new one fails.
    close();
    m_error.clear();
    codec::installLibavLog();
    auto impl = std::make_unique<Impl>();
    auto done = [&](bool ok) {
        if (!ok && error)
            *error = m_error;
        return ok;
    };

    const QFileInfo info(path);
    if (!info.isFile())
        return done(fail(QStringLiteral("not a readable file: %1").arg(path)));
    // The "file:" prefix and an absolute path keep a colon in the name from
    // being taken for a protocol; the whitelist keeps a playlist-like input
    // from reaching anything but local files.
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // Kept so that countFrames() can open the same file again.
    impl->url = url;
    int rc = avformat_open_input(&impl->format, url.constData(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it has to be freed on success
    // and on failure alike.
    av_dict_free(&options);
    if (rc < 0)
        return done(fail(QStringLiteral("cannot open %1: %2").arg(path, codec::libavError(rc))));
    rc = avformat_find_stream_info(impl->format, nullptr);
    if (rc < 0)
        return done(fail(QStringLiteral("cannot read the streams of %1: %2").arg(path, codec::libavError(rc))));

    const AVCodec* decoder = nullptr;
    impl->stream = av_find_best_stream(impl->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (impl->stream < 0 || !decoder)
        return done(fail(QStringLiteral("no decodable audio stream in %1").arg(path)));
    AVStream* st = impl->format->streams[impl->stream];
    for (unsigned i = 0; i < impl->format->nb_streams; ++i) {
        if (int(i) != impl->stream)
            impl->format->streams[i]->discard = AVDISCARD_ALL;
    }

    impl->codec = avcodec_alloc_context3(decoder);
    if (!impl->codec)
        return done(fail(QStringLiteral("out of memory")));
    rc = avcodec_parameters_to_context(impl->codec, st->codecpar);
    if (rc >= 0)
        rc = avcodec_open2(impl->codec, decoder, nullptr);
    if (rc < 0)
        return done(fail(QStringLiteral("cannot decode %1 in %2: %3")
                             .arg(QString::fromUtf8(decoder->name), path, codec::libavError(rc))));

    // Taken from the opened decoder, not the container, because opening the codec may correct both
    // values. They later size the sample buffers, hence the bounds.
    const int rate = impl->codec->sample_rate;
    const int channels = impl->codec->ch_layout.nb_channels;
    if (rate < 1 || rate > kMaxSampleRate || channels < 1 || channels > kMaxChannels)
        return done(fail(QStringLiteral("unsupported audio format in %1: %2 Hz, %3 channels")
                             .arg(path)
                             .arg(rate)
                             .arg(channels)));
    // An unspecified layout carries only a channel count, so the usual layout for that count
    // stands in: 2 channels become stereo.
    if (impl->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&impl->outLayout, channels);
    else
        av_channel_layout_copy(&impl->outLayout, &impl->codec->ch_layout);

    // The stream's own duration is preferred to the container's, which covers all streams. With a
    // time base of 1/1000, a duration of 2500 at 48000 Hz gives 120000 frames.
    qint64 length = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        length = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
    else if (impl->format->duration != AV_NOPTS_VALUE && impl->format->duration > 0)
        length = av_rescale_q(impl->format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, rate});
    m_lengthFrames = std::clamp<qint64>(length, 0, kMaxLengthFrames);

    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (!impl->packet || !impl->frame)
        return done(fail(QStringLiteral("out of memory")));

    m_sampleRate = rate;
    m_channels = channels;
    // Last on purpose: isOpen() looks only at `d`, so each early return above leaves the decoder
    // closed.
    d = std::move(impl);
    return done(true);
}

qint64 AudioFileDecoder::countFrames() const
{
    if (!d)
        return -1;
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int rc = avformat_open_input(&format, d->url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        return -1;
    qint64 result = -1;
    AVPacket* packet = av_packet_alloc();
    if (packet && avformat_find_stream_info(format, nullptr) >= 0 && d->stream < int(format->nb_streams)) {
        AVStream* st = format->streams[d->stream];
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (int(i) != d->stream)
                format->streams[i]->discard = AVDISCARD_ALL;
        }
        int64_t duration = 0;
        int64_t trimmed = 0;
        // The trim counts below are in samples at the stream's declared rate. If the decoder
        // settled on another rate, they could not be subtracted from frames at m_sampleRate, so
        // the answer is -1.
        bool known = st->codecpar->sample_rate == m_sampleRate;
        while (known && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == d->stream) {
                // One packet without a duration ends the walk, since the sum would be too small.
                known = packet->duration > 0;
                duration += packet->duration;
                // The side data opens with two little-endian 32-bit counts: samples to drop at the
                // start and at the end.
                size_t size = 0;
                const uint8_t* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                if (skip && size >= 8)
                    trimmed += int64_t(AV_RL32(skip)) + int64_t(AV_RL32(skip + 4));
            }
            av_packet_unref(packet);
        }
        // Durations summing to 2500 in a 1/1000 time base at 44100 Hz make 110250 frames; with
        // 1105 and 895 samples trimmed, 108250 remain.
        if (known)
            result = std::max<int64_t>(0, av_rescale_q(duration, st->time_base, AVRational{1, m_sampleRate}) - trimmed);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return result;
}

// Decodes until converted frames are pending or the stream is over. False at
// the end or on an error (d->failed tells which).
bool AudioFileDecoder::decodeMore()
{
    Impl& s = *d;
    // Each pass asks for a frame first and feeds a packet only when there is none, because one
    // packet may yield several frames and the decoder must be emptied before it takes more.
    for (;;) {
        int rc = avcodec_receive_frame(s.codec, s.frame);
        if (rc == 0) {
            AVFrame* f = s.frame;
            const bool sameInput = f->format == s.swrFormat && f->sample_rate == s.swrRate
                                   && av_channel_layout_compare(&f->ch_layout, &s.swrLayout) == 0;
            if (!s.swr || !sameInput) {
                // A stream whose format changes midway keeps the rate and the
                // channels it started with; the converter adapts the rest.
                swr_free(&s.swr);
                av_channel_layout_uninit(&s.swrLayout);
                AVChannelLayout in{};
                if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels < 1)
                    av_channel_layout_default(&in, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels
                                                                              : m_channels);
                else
                    av_channel_layout_copy(&in, &f->ch_layout);
                rc = swr_alloc_set_opts2(&s.swr, &s.outLayout, AV_SAMPLE_FMT_FLT, m_sampleRate, &in,
                                         AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
                if (rc >= 0)
                    rc = swr_init(s.swr);
                av_channel_layout_uninit(&in);
                if (rc < 0 || f->sample_rate < 1 || f->sample_rate > kMaxSampleRate) {
                    s.failed = true;
                    fail(QStringLiteral("cannot convert the decoded audio: %1").arg(codec::libavError(rc)));
                    return false;
                }
                s.swrFormat = f->format;
                s.swrRate = f->sample_rate;
                // Remembers the layout as the frame gave it, not the substitute in `in`. Otherwise
                // a frame with an unspecified layout would never compare equal and the converter
                // would be rebuilt each time.
                av_channel_layout_copy(&s.swrLayout, &f->ch_layout);
            }
            // An upper bound that includes samples the converter still holds. The direct path
            // needs room for this bound, not for the likely count: a bound of 1024 goes direct
            // with 1024 frames of room, but through `pending` with 1000.
            const int room = std::max(swr_get_out_samples(s.swr, f->nb_samples), 0);
            const bool direct = s.direct && s.directRoom >= room;
            if (!direct)
                s.pending.resize(size_t(room) * size_t(m_channels));
            s.pendingPos = 0;
            uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(direct ? s.direct : s.pending.data())};
            // extended_data, because planar audio with more than eight channels has more planes
            // than the frame's `data` array can list.
            const int got = swr_convert(s.swr, outPlanes, room, const_cast<const uint8_t**>(f->extended_data),
                                        f->nb_samples);
            av_frame_unref(f);
            if (got < 0) {
                s.failed = true;
                fail(QStringLiteral("cannot convert the decoded audio: %1").arg(codec::libavError(got)));
                return false;
            }
            if (direct) {
                // What is left here was already handed out, but pendingPos is back at 0; without
                // the clear, read() would deliver it again.
                s.pending.clear();
                s.directGot = got;
            } else {
                s.pending.resize(size_t(got) * size_t(m_channels));
            }
            // The converter may keep a short input to itself; in that case decoding goes on.
            if (got > 0)
                return true;
            continue;
        }
        if (rc == AVERROR_EOF) {
            // What a rate-changing converter still holds.
            if (s.swr && s.swrRate != m_sampleRate) {
                const int room = swr_get_out_samples(s.swr, 0);
                if (room > 0) {
                    // The tail goes through `pending` even when a direct buffer is set; directGot
                    // stays 0, so read() copies it.
                    s.pending.resize(size_t(room) * size_t(m_channels));
                    s.pendingPos = 0;
                    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(s.pending.data())};
                    const int got = swr_convert(s.swr, outPlanes, room, nullptr, 0);
                    s.pending.resize(size_t(std::max(got, 0)) * size_t(m_channels));
                    // With the converter gone, the next call skips this block and marks the stream
                    // finished.
                    swr_free(&s.swr);
                    if (got > 0)
                        return true;
                }
            }
            s.finished = true;
            return false;
        }
        if (rc != AVERROR(EAGAIN)) {
            // A frame the codec could not make: skip it, like a damaged packet.
            ++s.rejectedPackets;
            // No packets are left to get past the error, so the stream ends here.
            if (s.flushing) {
                s.finished = true;
                return false;
            }
        }
        if (s.flushing)
            continue;

        rc = av_read_frame(s.format, s.packet);
        if (rc < 0) {
            // Some demuxers report the end of a file with another error code, so the I/O layer is
            // asked too before this counts as a read error.
            if (rc != AVERROR_EOF && !(s.format->pb && avio_feof(s.format->pb))) {
                s.failed = true;
                fail(QStringLiteral("read error: %1").arg(codec::libavError(rc)));
                return false;
            }
            s.flushing = true;
            // A null packet makes the decoder give out the frames it still holds and then report
            // the end.
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (s.packet->stream_index == s.stream) {
            rc = avcodec_send_packet(s.codec, s.packet);
            if (rc < 0 && rc != AVERROR(EAGAIN))
                ++s.rejectedPackets;
        }
        av_packet_unref(s.packet);
    }
}

qint64 AudioFileDecoder::read(float* out, qint64 maxFrames)
{
    if (!d) {
        m_error = QStringLiteral("no file open");
        return -1;
    }
    Impl& s = *d;
    const size_t ch = size_t(m_channels);
    qint64 done = 0;
    while (done < maxFrames) {
        if (s.pendingPos >= s.pending.size()) {
            s.direct = out + size_t(done) * ch;
            s.directRoom = maxFrames - done;
            s.directGot = 0;
            const bool more = !s.failed && !s.finished && decodeMore();
            // The buffer belongs to the caller, so the pointer must not outlive this step.
            s.direct = nullptr;
            done += s.directGot;
            if (!more)
                break;
            if (s.directGot > 0)
                continue;
        }
        // In frames: 2304 floats of stereo with pendingPos at 512 leave 896. If the caller has
        // room for 500, pendingPos moves to 1512 and 396 wait for the next call.
        const qint64 avail = qint64((s.pending.size() - s.pendingPos) / ch);
        const qint64 n = std::min(avail, maxFrames - done);
        std::memcpy(out + size_t(done) * ch, s.pending.data() + s.pendingPos, size_t(n) * ch * sizeof(float));
        s.pendingPos += size_t(n) * ch;
        done += n;
    }
    m_framesRead += done;
    // Frames obtained before an error are delivered first; `failed` stays set, so the next call
    // returns -1.
    if (done > 0)
        return done;
    if (s.failed)
        return -1;
    if (s.finished && m_framesRead == 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("no audio could be decoded (%1 packets rejected)").arg(s.rejectedPackets);
        return -1;
    }
    if (s.rejectedPackets > 0 && s.finished && !s.reported) {
        s.reported = true;
        qWarning() << "[AudioFileDecoder] packets skipped as undecodable:" << s.rejectedPackets;
    }
    return 0;
}
