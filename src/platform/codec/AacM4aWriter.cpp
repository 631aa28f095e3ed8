/*
 * Encodes float samples to AAC with libavcodec and muxes them, with tags and an optional cover,
 * into an M4A file. writeAacM4a wraps its array in a reader and hands over to writeAacM4aStream,
 * which pulls the samples block by block while the muxer writes through memWrite into a
 * MemoryFile. The trailer then moves the index to the front, reading the bytes through a second
 * cursor while it writes through the first. Last, the finished bytes are copied to the
 * AtomicFileWriter and committed, so the destination is replaced in one final step.
 */
#include "AacM4aWriter.h"

#include "AtomicFileWriter.h"
#include "FullRead.h"
#include "LibavSetup.h"

#include <QDebug>
#include <QDir>
#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Upper limit checked by writeAacM4aStream before anything is opened.
constexpr int kMaxChannels = 8;
// Frames between two progress reports.
constexpr qint64 kProgressFrames = 16384;

// The file as it is built: the container's index goes in front of the audio
// once the audio is done, which needs going back over what was written. The
// first kKeepBytes stay in memory; a longer file moves to an unnamed file of
// the temporary folder (gone with its descriptor), so a long episode's audio
// is not held in memory. Where no such file can be had, or it fills up, the
// bytes stay in (or come back to) memory.
constexpr int64_t kKeepBytes = int64_t(32) << 20;

// The bytes live in one place at a time: in the vector while fd is negative, in the temporary file
// otherwise. Offsets are the same in both, so callers need not know which one is in use.
struct MemoryFile
{
    std::vector<uint8_t> bytes;
    int fd = -1;
    // Set at the first attempt to spill, whether it works or not, so there is one attempt per
    // file. After unspill() it also keeps the bytes from moving out again.
    bool spillRefused = false;
    // Kept apart from bytes.size(), because the vector is empty while the temporary file is in
    // use.
    int64_t size = 0;
    // Position of the muxer's writing context, moved by memWrite and memSeek. Readers carry their
    // own in a ReadCursor.
    int64_t pos = 0;

    MemoryFile() = default;
    // A copy would close the same descriptor twice.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Writes n bytes at offset at, which may overwrite earlier bytes or lie past the end; a gap
    // reads back as zeros. Returns false when neither the temporary file nor memory can take them.
    bool write(const uint8_t* data, int64_t at, int64_t n)
    {
        // Tested before the write, so the block that would cross the limit already goes to the
        // temporary file if spilling works.
        if (fd < 0 && !spillRefused && at + n > kKeepBytes)
            spill();
        if (fd >= 0) {
            // A write that fails halfway does no harm: size is not advanced, and the whole block
            // is written again in memory below.
            if (writeAt(fd, data, at, n)) {
                size = std::max(size, at + n);
                return true;
            }
            qWarning() << "[AacM4aWriter] the temporary file is full; the rest is built in memory";
            if (!unspill())
                return false;
        }
        try {
            if (size_t(at + n) > bytes.size())
                bytes.resize(size_t(at + n));
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::memcpy(bytes.data() + at, data, size_t(n));
        size = std::max(size, at + n);
        return true;
    }

    // The caller keeps at + n within size; the memory branch does not check it.
    bool read(uint8_t* data, int64_t at, int64_t n) const
    {
        if (fd < 0) {
            std::memcpy(data, bytes.data() + at, size_t(n));
            return true;
        }
        return FullRead::at(fd, data, n, at);
    }

private:
    static bool writeAt(int fd, const uint8_t* data, int64_t at, int64_t n)
    {
        // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated.
        for (int64_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(fd, data + done, size_t(n - done), off_t(at + done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
        return true;
    }

    // Moves the bytes to an unnamed temporary file. Each early return leaves fd negative and the
    // vector untouched, so write() simply carries on in memory.
    void spill()
    {
        spillRefused = true;
        const QByteArray folder = QFile::encodeName(QDir::tempPath());
        // A folder in memory would keep the bytes in memory all the same.
        struct statfs fs;
        if (::statfs(folder.constData(), &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC))
            return;
        // O_TMPFILE creates a file without a name, and O_EXCL keeps it from being given one later.
        // Closing the descriptor frees its space.
        const int f = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        if (f < 0)
            return;
        if (!writeAt(f, bytes.data(), 0, size)) {
            ::close(f);
            return;
        }
        fd = f;
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<uint8_t>().swap(bytes);
    }

    // Brings the bytes back to memory after a failed file write. The descriptor has to stay open
    // until read() is done, since read() picks its source by fd.
    bool unspill()
    {
        try {
            bytes.resize(size_t(size));
        } catch (const std::bad_alloc&) {
            return false;
        }
        const bool ok = read(bytes.data(), 0, size);
        ::close(fd);
        fd = -1;
        return ok;
    }
};

// A read position of its own, so that the second pass does not disturb MemoryFile::pos, which the
// muxer is writing through at the same time.
struct ReadCursor
{
    MemoryFile* file = nullptr;
    int64_t pos = 0;
};

int memWrite(void* opaque, uint8_t* buf, int size)
{
    auto* f = static_cast<MemoryFile*>(opaque);
    if (size < 0)
        return AVERROR(EINVAL);
    if (!f->write(buf, f->pos, size))
        return AVERROR(ENOMEM);
    f->pos += size;
    return size;
}

// Shared seek rule for both contexts. With size 500, SEEK_END and offset -20 give position 480. A
// negative target is refused and leaves pos alone; a target past the end is accepted.
int64_t seekIn(int64_t size, int64_t& pos, int64_t offset, int whence)
{
    // A query for the length, which must not move the position.
    if (whence & AVSEEK_SIZE)
        return size;
    int64_t to;
    // AVSEEK_FORCE is a hint that may be combined with the origin, so it is masked off before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = pos + offset; break;
    case SEEK_END: to = size + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (to < 0)
        return AVERROR(EINVAL);
    pos = to;
    return to;
}

int64_t memSeek(void* opaque, int64_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(opaque);
    return seekIn(f->size, f->pos, offset, whence);
}

int memRead(void* opaque, uint8_t* buf, int size)
{
    auto* c = static_cast<ReadCursor*>(opaque);
    const int64_t total = c->file->size;
    // libavformat expects AVERROR_EOF at the end, not a count of 0.
    if (c->pos >= total)
        return AVERROR_EOF;
    // Shortened near the end: with 100000 bytes in all, a request for 65536 at position 65536
    // returns 34464.
    const int n = int(std::min<int64_t>(size, total - c->pos));
    if (!c->file->read(buf, c->pos, n))
        return AVERROR(EIO);
    c->pos += n;
    return n;
}

int64_t memReadSeek(void* opaque, int64_t offset, int whence)
{
    auto* c = static_cast<ReadCursor*>(opaque);
    return seekIn(c->file->size, c->pos, offset, whence);
}

constexpr int kIoBuffer = 1 << 16;

// Builds a context over a MemoryFile (writing) or a ReadCursor (reading); opaque must be of the
// type that the chosen callbacks cast to. Returns null when memory runs out.
AVIOContext* memContext(void* opaque, bool write)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    if (!buffer)
        return nullptr;
    AVIOContext* io = write ? avio_alloc_context(buffer, kIoBuffer, 1, opaque, nullptr, memWrite, memSeek)
                            : avio_alloc_context(buffer, kIoBuffer, 0, opaque, memRead, nullptr, memReadSeek);
    // The context takes over the buffer only if it was created, so otherwise it is freed here.
    if (!io)
        av_free(buffer);
    return io;
}

void freeContext(AVIOContext*& io)
{
    if (!io)
        return;
    // Freed through the context, because libavformat may have replaced the buffer allocated in
    // memContext. Nothing is flushed here, so bytes still wanted need avio_flush first.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

// The muxer reopens its output to move the index to the front; here that is a
// second cursor over the same memory.
int openSecondPass(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**)
{
    // The second pass is for reading; writing goes on through the context that is already open.
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM);
    auto* cursor = new ReadCursor{static_cast<MemoryFile*>(s->opaque), 0};
    *pb = memContext(cursor, false);
    if (!*pb) {
        delete cursor;
        return AVERROR(ENOMEM);
    }
    return 0;
}

int closeSecondPass(AVFormatContext*, AVIOContext* pb)
{
    if (!pb)
        return 0;
    // The cursor was allocated in openSecondPass and belongs to this context alone.
    delete static_cast<ReadCursor*>(pb->opaque);
    freeContext(pb);
    return 0;
}

// Owns the libav objects, so that every early return frees them. The members start as null, which
// the free calls accept.
struct Resources
{
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Resources()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        // The writing context is not the format's to free; it is detached here and released last.
        if (format)
            format->pb = nullptr;
        avformat_free_context(format);
        freeContext(io);
    }
};

// Goes by the leading bytes, not by a declared type. Empty or unknown data gives AV_CODEC_ID_NONE,
// which means no cover.
AVCodecID pictureCodec(const QByteArray& b)
{
    if (b.size() > 3 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xD8 && uchar(b[2]) == 0xFF)
        return AV_CODEC_ID_MJPEG;
    if (b.startsWith("\x89PNG\r\n\x1a\n"))
        return AV_CODEC_ID_PNG;
    return AV_CODEC_ID_NONE;
}

// The container wants the picture's size; decoding it also proves it is one.
bool pictureSize(const QByteArray& bytes, AVCodecID id, int* width, int* height)
{
    const AVCodec* decoder = avcodec_find_decoder(id);
    if (!decoder)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(decoder);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = ctx && pkt && frame && avcodec_open2(ctx, decoder, nullptr) >= 0
              && av_new_packet(pkt, int(bytes.size())) >= 0;
    if (ok) {
        std::memcpy(pkt->data, bytes.constData(), size_t(bytes.size()));
        ok = avcodec_send_packet(ctx, pkt) >= 0;
        // A decoder may hold its picture back until it is told that no more input comes. The null
        // packet says so, and the frame is asked for once more.
        if (ok && avcodec_receive_frame(ctx, frame) < 0) {
            avcodec_send_packet(ctx, nullptr);
            ok = avcodec_receive_frame(ctx, frame) >= 0;
        }
        ok = ok && frame->width > 0 && frame->height > 0;
    }
    // The outputs are written on success only.
    if (ok) {
        *width = frame->width;
        *height = frame->height;
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return ok;
}

void setTag(AVDictionary** dict, const char* key, const QString& value)
{
    if (!value.isEmpty())
        av_dict_set(dict, key, value.toUtf8().constData(), 0);
}

} // namespace

// Adapts an array held in memory to the streaming version. The array must stay valid for the
// length of the call, since it is not copied as a whole.
bool writeAacM4a(const QString& path, const float* samples, qint64 frames, int sampleRate, int channels, int bitrate,
                 const M4aTags& tags, QString* error, M4aFailure* failure,
                 const std::function<void(qint64 framesDone)>& progress, AtomicFileWriter::LinkMode links)
{
    // Counts frames, not floats: for stereo, at = 1024 starts at float 2048, and 1024 frames copy
    // 2048 floats.
    qint64 at = 0;
    const auto read = [&](float* dst, qint64 n) {
        std::memcpy(dst, samples + at * channels, size_t(n * channels) * sizeof(float));
        at += n;
        return true;
    };
    // No samples for a length: no reader, refused as such.
    return writeAacM4aStream(path, samples || frames <= 0 ? M4aSampleReader(read) : M4aSampleReader(), frames,
                             sampleRate, channels, bitrate, tags, error, failure, progress, links);
}

// Settings that have to reach the encoder or muxer come before avcodec_open2 and
// avformat_write_header respectively, so the order of the steps below matters.
bool writeAacM4aStream(const QString& path, const M4aSampleReader& read, qint64 frames, int sampleRate, int channels,
                       int bitrate, const M4aTags& tags, QString* error, M4aFailure* failure,
                       const std::function<void(qint64 framesDone)>& progress, AtomicFileWriter::LinkMode links)
{
    codec::installLibavLog();
    // Logs the failure, fills whichever outputs the caller gave and returns false, so each step
    // can end with "return fail(...)".
    auto fail = [&](M4aFailure why, const QString& text) {
        qWarning().noquote() << "[AacM4aWriter]" << text;
        if (error)
            *error = text;
        if (failure)
            *failure = why;
        return false;
    };
    if (failure)
        *failure = M4aFailure::None;
    if (error)
        error->clear();

    // Also protects the division by sampleRate in the size estimate below. Zero frames pass: the
    // encoding loop is then skipped, and the file is still finished.
    if (frames < 0 || (frames > 0 && !read) || channels < 1 || channels > kMaxChannels || sampleRate < 1
        || bitrate < 1)
        return fail(M4aFailure::Configure, QStringLiteral("unsupported audio: %1 frames, %2 Hz, %3 channels, %4 bit/s")
                                               .arg(frames)
                                               .arg(sampleRate)
                                               .arg(channels)
                                               .arg(bitrate));

    // Opened first, so a destination that cannot be written fails before the
    // encoding starts.
    AtomicFileWriter out;
    if (!out.open(path, links))
        return fail(M4aFailure::Create, out.errorString());

    Resources r;
    MemoryFile file;
    // An estimate that spares regrowing the vector: 600 s at 128000 bit/s gives 10080000 bytes
    // with the 5 % margin, plus 1 MiB and the cover. It is capped at kKeepBytes, and a failed
    // reservation is ignored because write() grows the vector as needed.
    try {
        file.bytes.reserve(size_t(std::min<double>(double(frames) / sampleRate * bitrate / 8 * 1.05 + (1 << 20)
                                                       + double(tags.coverJpegOrPng.size()),
                                                   double(kKeepBytes))));
    } catch (const std::bad_alloc&) {
    }

    // "ipod" is the muxer for the .m4a layout. The encoder is looked up by name, since a search by
    // codec id could return another AAC encoder.
    int rc = avformat_alloc_output_context2(&r.format, nullptr, "ipod", nullptr);
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (rc < 0 || !r.format || !aac)
        return fail(M4aFailure::Configure, QStringLiteral("no AAC encoder or M4A muxer in this FFmpeg"));
    // These hooks let the index move without a real file: openSecondPass finds the MemoryFile
    // through opaque and ignores the url.
    r.format->opaque = &file;
    r.format->io_open = openSecondPass;
    r.format->io_close2 = closeSecondPass;
    // Has to be allocated by libav, because the format context frees it.
    r.format->url = av_strdup("memory.m4a");
    r.io = memContext(&file, true);
    if (!r.io)
        return fail(M4aFailure::Configure, QStringLiteral("out of memory"));
    r.format->pb = r.io;
    r.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    r.encoder = avcodec_alloc_context3(aac);
    if (!r.encoder)
        return fail(M4aFailure::Configure, QStringLiteral("out of memory"));
    // Planar float: one plane per channel, which is why the loop below takes the interleaved input
    // apart.
    r.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    r.encoder->sample_rate = sampleRate;
    av_channel_layout_default(&r.encoder->ch_layout, channels);
    r.encoder->bit_rate = bitrate;
    // One tick per sample, so a frame's pts is simply the count of frames before it.
    r.encoder->time_base = AVRational{1, sampleRate};
    // The container keeps the codec setup in its header, so the encoder must supply it apart from
    // the packets. The flag takes effect only if set before avcodec_open2.
    if (r.format->oformat->flags & AVFMT_GLOBALHEADER)
        r.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(r.encoder, aac, nullptr);
    if (rc < 0)
        return fail(M4aFailure::Configure,
                    QStringLiteral("the AAC encoder refused %1 Hz, %2 channels: %3")
                        .arg(sampleRate)
                        .arg(channels)
                        .arg(codec::libavError(rc)));

    AVStream* audio = avformat_new_stream(r.format, nullptr);
    // Copied after the encoder is opened, because opening it produces the setup data that the
    // container stores.
    if (!audio || avcodec_parameters_from_context(audio->codecpar, r.encoder) < 0)
        return fail(M4aFailure::Configure, QStringLiteral("cannot add the audio stream"));
    audio->time_base = AVRational{1, sampleRate};

    AVStream* cover = nullptr;
    AVCodecID coverCodec = pictureCodec(tags.coverJpegOrPng);
    int coverWidth = 0;
    int coverHeight = 0;
    // A picture that cannot be decoded is treated like an unknown one: the warning below is logged
    // and the audio is written without a cover.
    if (coverCodec != AV_CODEC_ID_NONE && !pictureSize(tags.coverJpegOrPng, coverCodec, &coverWidth, &coverHeight))
        coverCodec = AV_CODEC_ID_NONE;
    if (!tags.coverJpegOrPng.isEmpty() && coverCodec == AV_CODEC_ID_NONE)
        qWarning() << "[AacM4aWriter] cover is no readable JPEG or PNG picture; written without it";
    if (coverCodec != AV_CODEC_ID_NONE) {
        // Streams must exist before the header is written, so the cover is declared here and its
        // bytes follow later.
        cover = avformat_new_stream(r.format, nullptr);
        if (!cover)
            return fail(M4aFailure::Configure, QStringLiteral("cannot add the cover"));
        cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        cover->codecpar->codec_id = coverCodec;
        cover->codecpar->width = coverWidth;
        cover->codecpar->height = coverHeight;
        cover->disposition |= AV_DISPOSITION_ATTACHED_PIC;
        cover->time_base = AVRational{1, 90000};
    }

    setTag(&r.format->metadata, "title", tags.title);
    setTag(&r.format->metadata, "artist", tags.artist);
    setTag(&r.format->metadata, "album", tags.album);
    setTag(&r.format->metadata, "comment", tags.comment);
    setTag(&r.format->metadata, "genre", tags.genre);
    setTag(&r.format->metadata, "date", tags.date);
    if (tags.track > 0)
        av_dict_set_int(&r.format->metadata, "track", tags.track, 0);

    AVDictionary* muxOptions = nullptr;
    // Makes av_write_trailer move the index in front of the audio, which calls openSecondPass.
    av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    rc = avformat_write_header(r.format, &muxOptions);
    // avformat_write_header leaves options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&muxOptions);
    if (rc < 0)
        return fail(M4aFailure::Configure, QStringLiteral("cannot start the M4A file: %1").arg(codec::libavError(rc)));

    r.packet = av_packet_alloc();
    r.frame = av_frame_alloc();
    if (!r.packet || !r.frame)
        return fail(M4aFailure::Write, QStringLiteral("out of memory"));

    // The whole picture goes in as a single packet, ahead of the audio.
    if (cover) {
        rc = av_new_packet(r.packet, int(tags.coverJpegOrPng.size()));
        if (rc < 0)
            return fail(M4aFailure::Write, QStringLiteral("out of memory"));
        std::memcpy(r.packet->data, tags.coverJpegOrPng.constData(), size_t(tags.coverJpegOrPng.size()));
        r.packet->stream_index = cover->index;
        r.packet->flags |= AV_PKT_FLAG_KEY;
        r.packet->pts = r.packet->dts = 0;
        rc = av_write_frame(r.format, r.packet);
        // av_write_frame leaves the packet with the caller; it is emptied here so that drain can
        // use it again.
        av_packet_unref(r.packet);
        if (rc < 0)
            return fail(M4aFailure::Write, QStringLiteral("cannot store the cover: %1").arg(codec::libavError(rc)));
    }

    // Moves every packet the encoder has ready to the muxer. EAGAIN (it wants more input) and EOF
    // (it is flushed) both count as success; other errors are returned.
    auto drain = [&]() -> int {
        for (;;) {
            int got = avcodec_receive_packet(r.encoder, r.packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return 0;
            if (got < 0)
                return got;
            // Writing the header may have changed the stream's time base, so the times are
            // converted even though both were set alike.
            av_packet_rescale_ts(r.packet, r.encoder->time_base, audio->time_base);
            r.packet->stream_index = audio->index;
            got = av_write_frame(r.format, r.packet);
            av_packet_unref(r.packet);
            if (got < 0)
                return got;
        }
    };

    // An encoder that reports 0 takes blocks of any size; 1024 is then used.
    const int frameSize = r.encoder->frame_size > 0 ? r.encoder->frame_size : 1024;
    const bool smallLast = aac->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    qint64 doneFrames = 0;
    qint64 nextReport = kProgressFrames;
    std::vector<float> in(size_t(frameSize) * size_t(channels));
    while (doneFrames < frames) {
        const int n = int(std::min<qint64>(frameSize, frames - doneFrames));
        // With 2500 frames and blocks of 1024, the last block has n = 452. It is padded to 1024
        // unless the encoder accepts a short last block.
        r.frame->nb_samples = (n < frameSize && !smallLast) ? frameSize : n;
        r.frame->format = AV_SAMPLE_FMT_FLTP;
        r.frame->sample_rate = sampleRate;
        av_channel_layout_uninit(&r.frame->ch_layout);
        av_channel_layout_copy(&r.frame->ch_layout, &r.encoder->ch_layout);
        // Needs the sample count, format and layout set above. Each round gets a new buffer, since
        // the encoder may still hold a reference to the previous one.
        rc = av_frame_get_buffer(r.frame, 0);
        if (rc < 0)
            return fail(M4aFailure::Write, QStringLiteral("out of memory"));
        if (!read(in.data(), n)) {
            av_frame_unref(r.frame);
            return fail(M4aFailure::Write, QStringLiteral("the samples ran out"));
        }
        for (int c = 0; c < channels; ++c) {
            auto* plane = reinterpret_cast<float*>(r.frame->extended_data[c]);
            for (int i = 0; i < n; ++i)
                plane[i] = in[qint64(i) * channels + c];
            // Silence for the padded part, which the new buffer does not guarantee; it does
            // nothing when the block is full.
            std::fill(plane + n, plane + r.frame->nb_samples, 0.0f);
        }
        r.frame->pts = doneFrames;
        rc = avcodec_send_frame(r.encoder, r.frame);
        av_frame_unref(r.frame);
        if (rc >= 0)
            rc = drain();
        if (rc < 0)
            return fail(M4aFailure::Write, QStringLiteral("encoding failed: %1").arg(codec::libavError(rc)));
        // Counts real frames without the padding, so the last progress call reports exactly
        // frames.
        doneFrames += n;
        // With blocks of 1024, reports come at 16384, 32768 and so on, and once more at the end.
        if (progress && (doneFrames >= nextReport || doneFrames == frames)) {
            progress(doneFrames);
            nextReport = doneFrames + kProgressFrames;
        }
    }
    // The null frame tells the encoder that the input is over; drain then collects the packets it
    // was still holding.
    rc = avcodec_send_frame(r.encoder, nullptr);
    if (rc >= 0)
        rc = drain();
    if (rc < 0)
        return fail(M4aFailure::Write, QStringLiteral("encoding failed: %1").arg(codec::libavError(rc)));
    rc = av_write_trailer(r.format);
    // Pushes out what is still buffered, so that file.size is final before the copy below.
    avio_flush(r.io);
    // A failed memWrite may show up only in the context's error field, so both results are
    // checked.
    if (rc < 0 || r.io->error < 0)
        return fail(M4aFailure::Write,
                    QStringLiteral("cannot finish the M4A file: %1").arg(codec::libavError(rc < 0 ? rc : r.io->error)));

    // Copies in pieces of at most 1 MiB, so a file that was spilled is not loaded whole: 2.5 MiB
    // go as 1, 1 and 0.5.
    std::vector<uint8_t> piece(size_t(std::min<int64_t>(file.size, int64_t(1) << 20)));
    for (int64_t at = 0; at < file.size; at += int64_t(piece.size())) {
        const int64_t n = std::min<int64_t>(int64_t(piece.size()), file.size - at);
        if (!file.read(piece.data(), at, n))
            return fail(M4aFailure::Write, QStringLiteral("cannot read back the temporary file"));
        if (!out.write(reinterpret_cast<const char*>(piece.data()), n))
            return fail(M4aFailure::Write, out.errorString());
    }
    if (!out.commit())
        return fail(M4aFailure::Close, out.errorString());
    return true;
}
