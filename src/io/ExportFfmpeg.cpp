// The ffmpeg writer of ExportManager: MP3, Ogg Vorbis and FLAC encoded by the
// external program, fed raw floats on its standard input, with tags, cover
// and an FFMETADATA1 chapter file.
#include "ExportManager.h"

#include "AtomicFileWriter.h"
#include "ChapterModel.h"
#include "ExportStream.h"
#include "FfmpegLocator.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// ffmpeg takes a second of stereo audio in a few milliseconds: the pipe is
// widened to this and fed in large pieces.
constexpr int kPipeBytes = 1 << 20;
constexpr qint64 kWriteBytes = 256 << 10;
// Frames pulled from the export's stream at a time.
constexpr qint64 kStretchFrames = 1 << 16;
constexpr int kPollMs = 50;

QString escapeFfmetadata(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('=') || c == QLatin1Char(';') || c == QLatin1Char('#') || c == QLatin1Char('\\')
            || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// A name beside the file the export replaces that ffmpeg writes first; it
// keeps the destination's extension, by which ffmpeg picks the container.
// Capped in bytes by the writer's rule, so a legal destination name of
// many-byte characters still leaves a legal temporary name.
QString partName(const QString& replaced)
{
    const QString suffix = QFileInfo(replaced).suffix();
    const QByteArray ending = ".part" + (suffix.isEmpty() ? QByteArray() : '.' + QFile::encodeName(suffix));
    const QByteArray target = QFile::encodeName(replaced);
    for (;;) {
        const QByteArray name = AtomicFileWriter::temporaryNameBeside(target, ending);
        struct stat st;
        if (::lstat(name.constData(), &st) != 0)
            return QFile::decodeName(name);
    }
}

struct FeedOutcome
{
    enum Kind { Done, StartFailed, WriteFailed, Stalled, ExitError } kind = Done;
    QString processError;
    QByteArray output;
};

// Keeps SIGPIPE from ending the program when ffmpeg goes away while we
// write to it: blocked on this thread, a pending one is taken back before
// the old mask returns.
struct SigpipeGuard
{
    sigset_t pipe, old;
    SigpipeGuard()
    {
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
    }
    ~SigpipeGuard()
    {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
};

// Bytes written into the pipe that the reader has not taken yet.
qint64 unreadBytes(int fd)
{
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Starts ffmpeg and feeds it the samples as fast as it takes them, reading
// its merged output all along so a full pipe never holds it up. Its input
// is a pipe of our own, so we see how much of it ffmpeg has taken: it is
// given up only when it neither takes input nor prints anything for
// stallMs, however long the whole takes. The samples are pulled from the
// stream a stretch at a time; the time spent making the next one is ours,
// not ffmpeg's, and never counts as its silence.
FeedOutcome runFfmpeg(const QString& program, const QStringList& args, ExportStream& samples, int stallMs,
                      const std::function<void(int)>& progress)
{
    FeedOutcome r;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        r.kind = FeedOutcome::StartFailed;
        r.processError = QString::fromLocal8Bit(std::strerror(errno));
        return r;
    }
    const int readEnd = fds[0];
    const int writeEnd = fds[1];
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec, after its output went to the
    // merged channel: the pipe becomes its input (dup2 clears close-on-exec
    // on the copy) and is widened, so it holds a good stretch ahead of the
    // encoder and a late wake-up of this thread never starves it.
    proc.setChildProcessModifier([readEnd] {
        if (readEnd == STDIN_FILENO)
            ::fcntl(STDIN_FILENO, F_SETFD, 0);
        else
            ::dup2(readEnd, STDIN_FILENO);
#ifdef F_SETPIPE_SZ
        ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, kPipeBytes);
#endif
    });
    proc.start(program, args, QIODevice::ReadOnly);
    const bool started = proc.waitForStarted(5000);
    ::close(readEnd);
    if (!started) {
        ::close(writeEnd);
        r.kind = FeedOutcome::StartFailed;
        r.processError = proc.errorString();
        proc.kill();
        proc.waitForFinished(2000);
        return r;
    }
    ::fcntl(writeEnd, F_SETFL, ::fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
    const SigpipeGuard sigpipe;

    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ffmpeg is told f32le; the samples are handed over as they lie");
    const int channels = std::max(1, samples.channels());
    const qint64 total = samples.frames() * channels * qint64(sizeof(float));
    std::vector<float> stretch(size_t(kStretchFrames * channels));
    const char* bytes = reinterpret_cast<const char*>(stretch.data());
    qint64 held = 0;    // bytes of the stretch in hand
    qint64 pieceAt = 0; // of them already in the pipe
    qint64 fed = 0;
    qint64 taken = 0;
    bool inputOpen = true;
    QElapsedTimer quiet;
    quiet.start();
    auto giveUp = [&](FeedOutcome::Kind kind, const QString& why) {
        if (inputOpen)
            ::close(writeEnd);
        r.kind = kind;
        r.processError = why;
        proc.kill();
        proc.waitForFinished(2000);
        r.output += proc.readAll();
        return r;
    };

    while (proc.state() == QProcess::Running) {
        if (fed < total && pieceAt == held) {
            const qint64 got = samples.read(stretch.data(), kStretchFrames);
            held = got * channels * qint64(sizeof(float));
            pieceAt = 0;
            quiet.restart();
            // The stream knows its length: one that ends short would leave a
            // file without the end of the episode.
            if (held == 0)
                return giveUp(FeedOutcome::WriteFailed, QString::fromLocal8Bit(std::strerror(EIO)));
        }
        if (fed < total) {
            pollfd p{writeEnd, POLLOUT, 0};
            if (::poll(&p, 1, kPollMs) > 0 && (p.revents & (POLLOUT | POLLERR))) {
                const ssize_t n = ::write(writeEnd, bytes + pieceAt, size_t(std::min(kWriteBytes, held - pieceAt)));
                if (n > 0) {
                    fed += n;
                    pieceAt += n;
                } else if (errno == EPIPE) {
                    break; // ffmpeg closed its input: its exit tells why
                } else if (errno != EAGAIN && errno != EINTR) {
                    return giveUp(FeedOutcome::WriteFailed, QString::fromLocal8Bit(std::strerror(errno)));
                }
            }
            proc.waitForReadyRead(0);
        } else {
            // Everything is in the pipe; wait while ffmpeg drains it.
            proc.waitForReadyRead(kPollMs);
        }
        const QByteArray got = proc.readAll();
        r.output += got;
        const qint64 nowTaken = fed - unreadBytes(writeEnd);
        if (nowTaken != taken || !got.isEmpty())
            quiet.restart();
        else if (quiet.elapsed() > stallMs)
            return giveUp(FeedOutcome::Stalled, QString());
        taken = nowTaken;
        if (total > 0)
            progress(int(taken * 15 / total) + 80);
        if (taken == total)
            break;
    }
    ::close(writeEnd);
    inputOpen = false;

    quiet.restart();
    while (proc.state() != QProcess::NotRunning) {
        proc.waitForFinished(kPollMs);
        const QByteArray got = proc.readAll();
        r.output += got;
        if (!got.isEmpty())
            quiet.restart();
        else if (quiet.elapsed() > stallMs)
            return giveUp(FeedOutcome::Stalled, QString());
    }
    r.output += proc.readAll();
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        r.kind = FeedOutcome::ExitError;
        return r;
    }
    if (taken < total) {
        // Ended well without taking all of its input: the file lacks audio.
        r.kind = FeedOutcome::WriteFailed;
        r.processError = QString::fromLocal8Bit(std::strerror(EPIPE));
    }
    return r;
}

} // namespace

void ExportManager::appendMetadataArg(QStringList& args, const QVariantMap& metadata, const QString& key,
                                      const QString& tag)
{
    const QString value = metadata.value(key).toString().trimmed();
    if (!value.isEmpty())
        args << QStringLiteral("-metadata") << tag + QLatin1Char('=') + value;
}

QString ExportManager::coverFor(const QVariantMap& metadata, const QString& format)
{
    if (format != QLatin1String("mp3") && format != QLatin1String("flac"))
        return {};
    const QString cover = metadata.value(QStringLiteral("coverPath")).toString().trimmed();
    if (cover.isEmpty() || !QFileInfo(cover).isFile())
        return {};
    return cover;
}

QList<ExportManager::ExportedChapter> ExportManager::exportedChapters() const
{
    const ChapterModel* model = m_chapters.data();
    if (!model || model->count() == 0)
        return {};
    const QList<ChapterModel::Chapter>& list = model->chapters();
    // A chapter at or after the end of the audio (a marker set past the last
    // clip) is left out: it would end before it starts, which ffmpeg refuses
    // with the whole export. One that runs past the end is cut there.
    const qint64 length = model->episodeDurationMs();
    QList<ExportedChapter> out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const qint64 start = list[i].startMs;
        if (length > 0 && start >= length)
            continue;
        qint64 end = 0;
        if (i + 1 < list.size())
            end = list[i + 1].startMs;
        else
            end = length > 0 ? length : start + 60000;
        if (length > 0)
            end = std::min(end, length);
        out.append({start, end, list[i].title});
    }
    if (out.size() < list.size())
        qDebug().noquote() << "[Export]" << list.size() - out.size() << "capítulos después del final del audio omitidos";
    return out;
}

QString ExportManager::buildFfmetadata() const
{
    const QList<ExportedChapter> chapters = exportedChapters();
    if (chapters.isEmpty())
        return {};
    QString text = QStringLiteral(";FFMETADATA1\n");
    for (const ExportedChapter& c : chapters)
        text += QStringLiteral("\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=").arg(c.startMs).arg(c.endMs)
                + escapeFfmetadata(c.title) + QLatin1Char('\n');
    return text;
}

QStringList ExportManager::vorbisChapterArguments() const
{
    // Readers take three digits of the number: CHAPTER1000 would be a tag.
    constexpr qsizetype kMostChapters = 999;
    const QList<ExportedChapter> chapters = exportedChapters();
    if (chapters.size() > kMostChapters)
        qWarning().noquote() << "[Export]" << chapters.size() - kMostChapters
                             << "capítulos más allá del 999 omitidos en los comentarios Vorbis";
    QStringList args;
    for (qsizetype i = 0; i < std::min(chapters.size(), kMostChapters); ++i) {
        const qint64 ms = chapters[i].startMs;
        const QString key = QStringLiteral("CHAPTER%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        // Each tag is an argument of its own, never through a shell: ffmpeg
        // splits at the first '=', so the title goes as it stands.
        args << QStringLiteral("-metadata")
             << key
                    + QStringLiteral("=%1:%2:%3.%4")
                          .arg(ms / 3'600'000, 2, 10, QLatin1Char('0'))
                          .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
                          .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                          .arg(ms % 1000, 3, 10, QLatin1Char('0'));
        args << QStringLiteral("-metadata") << key + QStringLiteral("NAME=") + chapters[i].title;
    }
    return args;
}

QStringList ExportManager::ffmpegArguments(int sampleRate, int channels, const QString& format,
                                           const QVariantMap& metadata, const QString& coverPath,
                                           const QString& chapterFile, const QString& outputPath,
                                           const QStringList& chapterTags)
{
    const bool cover = !coverPath.isEmpty();
    const bool chapters = !chapterFile.isEmpty();
    // -xerror: without it ffmpeg ends with status 0 when it could not write
    // the end of its file (a full disk), and a cut-off episode would pass.
    QStringList a{QStringLiteral("-hide_banner"), QStringLiteral("-y"),
                  QStringLiteral("-xerror"),      QStringLiteral("-f"),
                  QStringLiteral("f32le"),        QStringLiteral("-ar"),
                  QString::number(sampleRate),    QStringLiteral("-ac"),
                  QString::number(channels),      QStringLiteral("-i"),
                  QStringLiteral("-")};
    if (cover)
        a << QStringLiteral("-i") << coverPath;
    if (chapters)
        a << QStringLiteral("-i") << chapterFile;
    static const char* const kTags[][2] = {{"title", "title"},     {"artist", "artist"}, {"album", "album"},
                                           {"comment", "comment"}, {"genre", "genre"},   {"year", "date"},
                                           {"track", "track"},     {"disc", "disc"}};
    for (const auto& t : kTags)
        appendMetadataArg(a, metadata, QLatin1String(t[0]), QLatin1String(t[1]));
    a << chapterTags;
    if (cover)
        a << QStringLiteral("-map") << QStringLiteral("0:a") << QStringLiteral("-map") << QStringLiteral("1:v");
    if (chapters)
        a << QStringLiteral("-map_metadata") << (cover ? QStringLiteral("2") : QStringLiteral("1"));
    if (format == QLatin1String("mp3")) {
        a << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a") << QStringLiteral("192k")
          << QStringLiteral("-id3v2_version") << QStringLiteral("3") << QStringLiteral("-write_id3v1")
          << QStringLiteral("1");
        if (cover)
            a << QStringLiteral("-metadata:s:v:0") << QStringLiteral("title=Album cover")
              << QStringLiteral("-metadata:s:v:0") << QStringLiteral("comment=Cover (front)");
    } else if (format == QLatin1String("ogg")) {
        a << QStringLiteral("-c:a") << QStringLiteral("libvorbis") << QStringLiteral("-q:a") << QStringLiteral("6");
    } else if (format == QLatin1String("flac")) {
        a << QStringLiteral("-c:a") << QStringLiteral("flac") << QStringLiteral("-compression_level")
          << QStringLiteral("5");
        // The picture type follows the stream's comment; without it the
        // cover is type 0 ("Other"), which players do not show as the cover.
        if (cover)
            a << QStringLiteral("-disposition:v:0") << QStringLiteral("attached_pic") << QStringLiteral("-metadata:s:v:0")
              << QStringLiteral("comment=Cover (front)");
    } else if (format == QLatin1String("m4a")) {
        a << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("192k");
    } else {
        return {};
    }
    a << outputPath;
    return a;
}

bool ExportManager::exportViaFfmpeg(const QString& path, const QList<float>& samples, int sampleRate, int channels,
                                    const QString& format, const QVariantMap& metadata)
{
    const std::unique_ptr<ExportStream> stream = ExportStream::fromBuffer(samples, sampleRate, channels);
    return exportViaFfmpeg(path, *stream, format, metadata);
}

bool ExportManager::exportViaFfmpeg(const QString& path, ExportStream& samples, const QString& format,
                                    const QVariantMap& metadata)
{
    const std::unique_ptr<FfmpegCall> call = prepareFfmpeg(path, samples, format, metadata);
    bool ok = false;
    runOffGuiThread([&] {
        ok = runFfmpeg(*call, samples);
        return true;
    });
    return ok;
}

std::unique_ptr<ExportManager::FfmpegCall> ExportManager::prepareFfmpeg(const QString& path,
                                                                        const ExportStream& samples,
                                                                        const QString& format,
                                                                        const QVariantMap& metadata)
{
    auto call = std::make_unique<FfmpegCall>();
    call->stallMs = m_stallTimeoutMs;
    const int sampleRate = samples.sampleRate();
    const int channels = samples.channels();
    call->program = findFfmpeg();
    if (call->program.isEmpty()) {
        call->failure = tr("ffmpeg no encontrado. Instala ffmpeg o coloca el binario en la carpeta de la aplicación "
                           "para exportar a %1.")
                            .arg(format);
        return call;
    }
    // Only a regular file is replaced, and ffmpeg is not started for a
    // destination that cannot take one. Absolute, like every path handed to
    // ffmpeg: it would read "name:rest" as a protocol, and a name starting
    // with "-" as an option.
    QString refusal;
    call->destination =
        AtomicFileWriter::replaceablePath(QFileInfo(path).absoluteFilePath(), m_destinationLinks, &refusal);
    if (call->destination.isEmpty()) {
        call->failure = tr("No se puede abrir el archivo para escribir: %1").arg(path) + QLatin1Char('\n') + refusal;
        return call;
    }
    QString cover = coverFor(metadata, format);
    if (!cover.isEmpty())
        cover = QFileInfo(cover).absoluteFilePath();

    QStringList chapterTags;
    ChapterModel* chapters = m_chapters.data();
    // The FLAC and Ogg muxers of ffmpeg 5.1 drop the chapters of an
    // FFMETADATA input; these files carry chapters as Vorbis comments, which
    // ffmpeg writes as tags and readers (ffprobe and players) take as
    // chapters. Given both ways, a later ffmpeg would write them twice.
    const bool vorbisComments = format == QLatin1String("flac") || format == QLatin1String("ogg");
    const bool withChapters = chapters && chapters->count() > 0 && channels > 0 && sampleRate > 0;
    if (withChapters)
        chapters->setEpisodeDurationMs(qint64(double(samples.frames() * channels) / channels / sampleRate * 1000.0));
    if (withChapters && vorbisComments) {
        chapterTags = vorbisChapterArguments();
        qDebug().noquote() << "[Export] Capítulos como comentarios Vorbis:" << chapterTags.size() / 4;
    } else if (withChapters) {
        call->chapterFile =
            std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/morv_chapters_XXXXXX.txt"));
        if (!call->chapterFile->open()) {
            qWarning().noquote() << "[Export] Error al crear archivo temporal para capítulos";
            call->chapterFile.reset();
        } else {
            const QByteArray text = buildFfmetadata().toUtf8();
            const bool written = call->chapterFile->write(text) == text.size() && call->chapterFile->flush();
            const qint64 size = QFileInfo(call->chapterFile->fileName()).size();
            if (!written) {
                qWarning().noquote() << "[Export] Error al crear archivo temporal para capítulos";
                call->chapterFile.reset();
            } else if (size < 1) {
                qWarning().noquote() << "[Export] Error: archivo FFMETADATA vacío, capítulos omitidos";
                call->chapterFile.reset();
            } else {
                qDebug().noquote() << "[Export] Capítulos FFMETADATA:" << call->chapterFile->fileName() << "("
                                   << chapters->count() << "capítulos," << size << "bytes)";
            }
        }
    }

    call->part = partName(call->destination);
    call->args = ffmpegArguments(sampleRate, channels, format, metadata, cover,
                                 call->chapterFile ? QFileInfo(call->chapterFile->fileName()).absoluteFilePath()
                                                   : QString(),
                                 call->part, chapterTags);
    if (call->args.isEmpty())
        call->failure = tr("Formato no soportado: %1").arg(format);
    return call;
}

bool ExportManager::runFfmpeg(FfmpegCall& call, ExportStream& samples)
{
    if (!call.failure.isEmpty()) {
        setLastError(call.failure);
        return false;
    }
    qDebug().noquote() << "[Export] Ejecutando:" << call.program << call.args.join(QLatin1Char(' '));
    const FeedOutcome outcome =
        ::runFfmpeg(call.program, call.args, samples, call.stallMs, [this](int p) { writerProgress(p); });
    const QString output = QString::fromUtf8(outcome.output);
    qDebug().noquote() << "[Export] ffmpeg output:\n" + output;

    QString publishError;
    switch (outcome.kind) {
    case FeedOutcome::StartFailed:
        setLastError(tr("No se pudo iniciar ffmpeg: %1").arg(outcome.processError));
        break;
    case FeedOutcome::WriteFailed:
        setLastError(tr("Error escribiendo a ffmpeg: %1").arg(outcome.processError));
        break;
    case FeedOutcome::Stalled:
        setLastError(tr("ffmpeg no terminó a tiempo"));
        break;
    case FeedOutcome::ExitError:
        setLastError(tr("ffmpeg devolvió error:\n%1").arg(output));
        break;
    case FeedOutcome::Done:
        if (AtomicFileWriter::replaceWith(call.part, call.destination, &publishError))
            return true;
        setLastError(tr("No se pudo mover el archivo exportado a su destino: %1").arg(publishError));
        break;
    }
    QFile::remove(call.part);
    return false;
}
