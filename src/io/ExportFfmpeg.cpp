// The ffmpeg writer of ExportManager: MP3, Ogg Vorbis and FLAC encoded by the
// external program, fed raw floats on its standard input, with tags, cover
// and an FFMETADATA1 chapter file.
#include "ExportManager.h"

#include "ChapterModel.h"
#include "FfmpegLocator.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kWriteBytes = 16384;
// Bytes kept queued ahead of the pipe: enough that ffmpeg never waits for
// us, little enough that the queue is no second copy of the mix.
constexpr qint64 kQueueBytes = 1 << 20;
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

// A name beside the destination that ffmpeg writes first; it keeps the
// destination's extension, by which ffmpeg picks the container.
QString partName(const QString& destination)
{
    const QFileInfo info(destination);
    const QString suffix = info.suffix();
    const QString stem = info.fileName().left(100);
    for (;;) {
        const QString name = info.absolutePath() + QStringLiteral("/.") + stem + QStringLiteral(".part-")
                             + QString::number(QRandomGenerator::global()->generate(), 36)
                             + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        if (!QFileInfo::exists(name))
            return name;
    }
}

// Puts ffmpeg's finished file at the destination: synced, with the
// permission bits of the file it replaces, renamed over it, folder synced.
bool publishPart(const QString& part, const QString& destination, QString* error)
{
    const QByteArray from = QFile::encodeName(part);
    const QByteArray to = QFile::encodeName(destination);
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    struct stat st;
    if (::stat(to.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(from.constData(), st.st_mode & 07777);
    if (::rename(from.constData(), to.constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(destination).absolutePath());
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

struct FeedOutcome
{
    enum Kind { Done, StartFailed, WriteFailed, Stalled, ExitError } kind = Done;
    QString processError;
    QByteArray output;
};

// Starts ffmpeg and feeds it the samples as fast as it takes them, reading
// its merged output all along so a full pipe never holds it up. It is given
// up only when it neither takes input nor prints anything for stallMs.
FeedOutcome runFfmpeg(const QString& program, const QStringList& args, const QList<float>& samples, int stallMs,
                      const std::function<void(int)>& progress)
{
    FeedOutcome r;
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(program, args, QIODevice::ReadWrite);
    if (!proc.waitForStarted(5000)) {
        r.kind = FeedOutcome::StartFailed;
        r.processError = proc.errorString();
        proc.kill();
        proc.waitForFinished(2000);
        return r;
    }

    const qint64 total = samples.size() * qint64(sizeof(float));
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ffmpeg is told f32le; the samples are handed over as they lie");
    const char* bytes = reinterpret_cast<const char*>(samples.constData());
    qint64 queued = 0;
    QElapsedTimer quiet;
    quiet.start();
    auto giveUp = [&](FeedOutcome::Kind kind) {
        r.kind = kind;
        r.processError = proc.errorString();
        proc.kill();
        proc.waitForFinished(2000);
        r.output += proc.readAll();
        return r;
    };

    while (queued < total || proc.bytesToWrite() > 0) {
        if (proc.state() != QProcess::Running)
            break;
        while (queued < total && proc.bytesToWrite() < kQueueBytes) {
            const qint64 n = std::min(kWriteBytes, total - queued);
            if (proc.write(bytes + queued, n) != n)
                break;
            queued += n;
        }
        if (proc.bytesToWrite() == 0 && queued < total) {
            // The write channel is gone: ffmpeg closed its input or died.
            break;
        }
        const qint64 pendingBefore = proc.bytesToWrite();
        proc.waitForBytesWritten(kPollMs);
        const QByteArray got = proc.readAll();
        r.output += got;
        if (proc.bytesToWrite() < pendingBefore || !got.isEmpty())
            quiet.restart();
        else if (quiet.elapsed() > stallMs)
            return giveUp(FeedOutcome::Stalled);
        if (total > 0)
            progress(int((queued - proc.bytesToWrite()) * 15 / total) + 80);
    }
    const bool fedAll = queued == total && proc.bytesToWrite() == 0;
    if (proc.state() == QProcess::Running)
        proc.closeWriteChannel();

    quiet.restart();
    while (proc.state() != QProcess::NotRunning) {
        proc.waitForFinished(kPollMs);
        const QByteArray got = proc.readAll();
        r.output += got;
        if (!got.isEmpty())
            quiet.restart();
        else if (quiet.elapsed() > stallMs)
            return giveUp(FeedOutcome::Stalled);
    }
    r.output += proc.readAll();
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        r.kind = FeedOutcome::ExitError;
        return r;
    }
    if (!fedAll) {
        // Ended well without taking all of its input: the file lacks audio.
        r.kind = FeedOutcome::WriteFailed;
        r.processError = proc.errorString();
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

QString ExportManager::buildFfmetadata() const
{
    const ChapterModel* model = m_chapters.data();
    if (!model || model->count() == 0)
        return {};
    const QList<ChapterModel::Chapter>& list = model->chapters();
    QString text = QStringLiteral(";FFMETADATA1\n");
    for (qsizetype i = 0; i < list.size(); ++i) {
        const qint64 start = list[i].startMs;
        qint64 end = 0;
        if (i + 1 < list.size())
            end = list[i + 1].startMs;
        else
            end = model->episodeDurationMs() > 0 ? model->episodeDurationMs() : start + 60000;
        text += QStringLiteral("\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=")
                    .arg(start)
                    .arg(end)
                + escapeFfmetadata(list[i].title) + QLatin1Char('\n');
    }
    return text;
}

QStringList ExportManager::ffmpegArguments(int sampleRate, int channels, const QString& format,
                                           const QVariantMap& metadata, const QString& coverPath,
                                           const QString& chapterFile, const QString& outputPath)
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
        if (cover)
            a << QStringLiteral("-disposition:v:0") << QStringLiteral("attached_pic");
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
    const QString program = findFfmpeg();
    if (program.isEmpty()) {
        m_lastError = tr("ffmpeg no encontrado. Instala ffmpeg o coloca el binario en la carpeta de la aplicación "
                         "para exportar a %1.")
                          .arg(format);
        return false;
    }
    // Absolute paths only: ffmpeg would read "name:rest" as a protocol, and
    // a name starting with "-" as an option.
    QString cover = coverFor(metadata, format);
    if (!cover.isEmpty())
        cover = QFileInfo(cover).absoluteFilePath();

    std::unique_ptr<QTemporaryFile> chapterFile;
    ChapterModel* chapters = m_chapters.data();
    if (chapters && chapters->count() > 0 && channels > 0 && sampleRate > 0) {
        chapters->setEpisodeDurationMs(qint64(double(samples.size()) / channels / sampleRate * 1000.0));
        chapterFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/morv_chapters_XXXXXX.txt"));
        if (!chapterFile->open()) {
            qWarning().noquote() << "[Export] Error al crear archivo temporal para capítulos";
            chapterFile.reset();
        } else {
            const QByteArray text = buildFfmetadata().toUtf8();
            const bool written = chapterFile->write(text) == text.size() && chapterFile->flush();
            const qint64 size = QFileInfo(chapterFile->fileName()).size();
            if (!written) {
                qWarning().noquote() << "[Export] Error al crear archivo temporal para capítulos";
                chapterFile.reset();
            } else if (size < 1) {
                qWarning().noquote() << "[Export] Error: archivo FFMETADATA vacío, capítulos omitidos";
                chapterFile.reset();
            } else {
                qDebug().noquote() << "[Export] Capítulos FFMETADATA:" << chapterFile->fileName() << "("
                                   << chapters->count() << "capítulos," << size << "bytes)";
            }
        }
    }

    const QString destination = QFileInfo(path).absoluteFilePath();
    const QString part = partName(destination);
    const QStringList args = ffmpegArguments(sampleRate, channels, format, metadata, cover,
                                             chapterFile ? QFileInfo(chapterFile->fileName()).absoluteFilePath()
                                                         : QString(),
                                             part);
    if (args.isEmpty()) {
        m_lastError = tr("Formato no soportado: %1").arg(format);
        return false;
    }
    qDebug().noquote() << "[Export] Ejecutando:" << program << args.join(QLatin1Char(' '));

    FeedOutcome outcome;
    const int stallMs = m_stallTimeoutMs;
    runOffGuiThread([&] {
        outcome = runFfmpeg(program, args, samples, stallMs, [this](int p) { postProgress(p); });
        return true;
    });
    const QString output = QString::fromUtf8(outcome.output);
    qDebug().noquote() << "[Export] ffmpeg output:\n" + output;

    QString publishError;
    switch (outcome.kind) {
    case FeedOutcome::StartFailed:
        m_lastError = tr("No se pudo iniciar ffmpeg: %1").arg(outcome.processError);
        break;
    case FeedOutcome::WriteFailed:
        m_lastError = tr("Error escribiendo a ffmpeg: %1").arg(outcome.processError);
        break;
    case FeedOutcome::Stalled:
        m_lastError = tr("ffmpeg no terminó a tiempo");
        break;
    case FeedOutcome::ExitError:
        m_lastError = tr("ffmpeg devolvió error:\n%1").arg(output);
        break;
    case FeedOutcome::Done:
        if (publishPart(part, destination, &publishError))
            return true;
        m_lastError = tr("No se pudo mover el archivo exportado a su destino: %1").arg(publishError);
        break;
    }
    QFile::remove(part);
    return false;
}
