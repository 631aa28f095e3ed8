#include "ProjectIO.h"

#include "ChapterModel.h"
#include "FloatWavFile.h"
#include "ImageFileCheck.h"
#include "MmapAudioBuffer.h"
#include "NonFinite.h"
#include "ProjectArchive.h"
#include "ProjectIOPrepared.h"
#include "ProjectJsonValues.h"
#include "SilentSource.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "TranscriptionManager.h"
#include "WavFileReader.h"

#include <QColor>
#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// project.json: built from the models and applied to them.

namespace {

constexpr int kDefaultRate = 48000;
constexpr int kDefaultChannels = 2;

using ProjectJsonValues::frameValue;
using ProjectJsonValues::intValue;

// The file a source element names, inside `folder`: the last component of its
// "file", and nothing at all for a component that would leave the folder.
QString sourceFileIn(const QString& folder, const QString& file)
{
    const QString name = file.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return folder + QLatin1Char('/') + name;
}

// A cover entry name as save writes it: "cover" or "cover." and a suffix of
// letters and digits; anything else is not the archive's own cover.
bool isCoverEntryName(const QString& name)
{
    if (name == QLatin1String("cover"))
        return true;
    if (!name.startsWith(QLatin1String("cover.")) || name.size() == 6)
        return false;
    return std::all_of(name.cbegin() + 6, name.cend(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; });
}

} // namespace

QByteArray ProjectIO::buildProjectJson() const
{
    QJsonObject root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("metadata"), QJsonObject::fromVariantMap(m_metadata));

    int lastRate = kDefaultRate;
    QJsonArray tracks;
    if (TrackModel* model = m_trackModel.data()) {
        const int count = model->count();
        for (int t = 0; t < count; ++t) {
            const QVariantMap d = model->getTrackData(t);
            QJsonObject to;
            to.insert(QStringLiteral("name"), d.value(QStringLiteral("name")).toString());
            to.insert(QStringLiteral("color"), d.value(QStringLiteral("color")).value<QColor>().name());
            to.insert(QStringLiteral("inputDeviceId"), d.value(QStringLiteral("inputDevice")).toString());
            to.insert(QStringLiteral("inputDeviceName"), d.value(QStringLiteral("inputDeviceName")).toString());
            to.insert(QStringLiteral("inputMode"), d.value(QStringLiteral("inputMode")).toInt());
            to.insert(QStringLiteral("inputChannelIndex"), d.value(QStringLiteral("inputChannelIndex")).toInt());
            to.insert(QStringLiteral("gain"), d.value(QStringLiteral("gain")).toDouble());
            to.insert(QStringLiteral("pan"), d.value(QStringLiteral("pan")).toDouble());
            to.insert(QStringLiteral("muted"), d.value(QStringLiteral("muted")).toBool());
            to.insert(QStringLiteral("solo"), d.value(QStringLiteral("solo")).toBool());

            QList<TrackModel::Clip> clips;
            QJsonObject chainJson;
            {
                // The clips as one consistent list, and the chain without
                // creating one for a track that has none.
                if (const TrackReadView tr = model->readTrack(t)) {
                    clips = tr->clips;
                    if (tr->fxChain && tr->fxChain->hasActiveEffects())
                        chainJson = tr->fxChain->toJson();
                }
            }

            // A source the document let go (nothing plays it) is left out: the
            // reader numbers sources by their place in the list, so the clips
            // name the kept ones by that place, while "id" and the file keep
            // the source's own index.
            QJsonArray sources;
            QHash<int, int> place;
            const int sourceCount = model->trackSourceCount(t);
            int rate = kDefaultRate;
            for (int s = 0; s < sourceCount; ++s) {
                if (model->isSourceReleased(t, s))
                    continue;
                const TrackModel::SourceView view = model->trackSourceView(t, s);
                rate = view.sampleRate > 0 ? view.sampleRate : kDefaultRate;
                const int channels = view.channels > 0 ? view.channels : kDefaultChannels;
                place.insert(s, int(sources.size()));
                sources.append(QJsonObject{
                    {QStringLiteral("id"), s},
                    {QStringLiteral("file"), QStringLiteral("sources/track%1_src%2.wav").arg(t).arg(s)},
                    {QStringLiteral("sampleRate"), rate},
                    {QStringLiteral("channels"), channels},
                });
            }
            if (!sources.isEmpty())
                lastRate = rate;
            to.insert(QStringLiteral("sources"), sources);

            // Frames as the model holds them: going through seconds and back
            // can lose a frame to rounding.
            QJsonArray clipArray;
            for (const TrackModel::Clip& c : std::as_const(clips)) {
                QJsonArray envelope;
                for (const TrackModel::EnvelopeNode& n : c.envelope)
                    envelope.append(QJsonObject{{QStringLiteral("x"), n.timeSec}, {QStringLiteral("y"), n.gain}});
                QJsonObject co{
                    {QStringLiteral("sourceIdx"), place.value(c.sourceIdx, -1)},
                    {QStringLiteral("timelineStart"), c.timelineStart},
                    {QStringLiteral("sourceOffset"), c.sourceOffset},
                    {QStringLiteral("length"), c.length},
                    {QStringLiteral("fadeInLen"), c.fadeInLen},
                    {QStringLiteral("fadeOutLen"), c.fadeOutLen},
                    {QStringLiteral("gain"), double(c.gain)},
                    {QStringLiteral("envelope"), envelope},
                };
                if (c.muted)
                    co.insert(QStringLiteral("muted"), true);
                if (model->isSourceRecording(t, c.sourceIdx))
                    co.insert(QStringLiteral("isRecording"), true);
                clipArray.append(co);
            }
            to.insert(QStringLiteral("clips"), clipArray);
            if (!chainJson.isEmpty())
                to.insert(QStringLiteral("fxChain"), chainJson);
            tracks.append(to);
        }
    }
    root.insert(QStringLiteral("sampleRate"), lastRate);
    root.insert(QStringLiteral("tracks"), tracks);

    if (m_transcriptionManager) {
        const QJsonArray transcripts = m_transcriptionManager->transcriptionsToJson();
        if (!transcripts.isEmpty())
            root.insert(QStringLiteral("transcriptions"), transcripts);
    }
    if (m_chapterModel && m_chapterModel->count() > 0)
        root.insert(QStringLiteral("chapters"), m_chapterModel->toJson(false));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {

// What the sources of one description may still take: the floats of silence
// left, and the files already read. A file stands for one source: the
// writers name a file per source, and a description naming one file for
// thousands of sources would open (and save) thousands of copies.
struct SourceLoad
{
    qint64 silenceLeft = 0;
    qint64 unreadableLeft = 0; // for the stand-ins of files that do not read
    QSet<QString> files;
};

// Floats of a mapped source read back at a time for its overview.
constexpr qint64 kOverviewPieceFrames = qint64(64) * SourceOverview::kPieceAlign;

// The overview of a mapped source, in pieces on the thread pool. A mapping of
// a file is read from its file through a small buffer rather than through the
// mapping, which would fault in every page of it; only a piece found to hold
// a non-finite sample is written, so the mapping's pages stay the file's.
SourceOverview overviewOfMapping(MmapAudioBuffer& buffer, int channels, qint64* cleaned)
{
    SourceOverview overview(buffer.count(), channels);
    const qint64 frames = overview.frames();
    std::vector<qint64> pieces;
    for (qint64 f = 0; f < frames; f += kOverviewPieceFrames)
        pieces.push_back(f);
    std::atomic<qint64> replaced{0};
    const bool fromFile = buffer.isFileMapping();
    QtConcurrent::blockingMap(pieces, [&](qint64 from) {
        const qint64 to = std::min(frames, from + kOverviewPieceFrames);
        float* at = buffer.data() + from * channels;
        const qint64 n = (to - from) * channels;
        if (fromFile) {
            std::vector<float> staging(static_cast<size_t>(n));
            if (buffer.readFromFile(from * channels, staging.data(), n)) {
                if (overview.add(staging.data(), from, to) > 0)
                    replaced.fetch_add(fx::zeroNonFinite(at, n), std::memory_order_relaxed);
                return;
            }
        }
        replaced.fetch_add(overview.add(at, from, to), std::memory_order_relaxed);
    });
    // The floats of a trailing partial frame are played by nobody but are kept.
    replaced += fx::zeroNonFinite(buffer.data() + frames * channels, buffer.count() - frames * channels);
    if (cleaned)
        *cleaned = replaced.load();
    overview.finish();
    return overview;
}

TrackModel::PreparedSource preparedFrom(SourceOverview&& overview, int rate, int channels)
{
    TrackModel::PreparedSource p;
    p.sampleRate = rate;
    p.channels = channels;
    p.peaks = overview.takePeaks();
    p.levels = overview.takeLevels();
    return p;
}

// Source `sourceIdx` of a track (the description's element `source`) from
// the file it names (mapped when large) unless another source took it, the
// recovery copy when allowed, or silence long enough for the clips as far as
// load's budget goes. *unreadable names the file when it is there but does
// not read, and silence stands in for it.
TrackModel::PreparedSource prepareSource(int sourceIdx, const QJsonObject& source, const QJsonArray& clips,
                                         const QString& extractDir, ProjectIO::SourceFallback fallback,
                                         const QString& recoveryFolder, const ProjectArchive::Extraction* extraction,
                                         SourceLoad& load, QString* unreadable)
{
    const QString file = source.value(QStringLiteral("file")).toString();
    int rate = kDefaultRate;
    int channels = kDefaultChannels;
    bool headerRead = false;

    // Large sources are mapped from their extracted file (float ones whose
    // data starts on a float boundary) or read into a mapping (the others)
    // instead of being held on the heap; small ones are read. A file whose
    // overview the extraction made as it wrote it (and whose reader finds
    // what the extraction found) keeps that overview.
    auto addFromFile = [&](const QString& path) -> std::optional<TrackModel::PreparedSource> {
        WavFileReader wav;
        if (!wav.open(path))
            return std::nullopt;
        headerRead = true;
        rate = wav.sampleRate();
        channels = wav.channels();
        const qint64 count = wav.sampleCount();
        if (count <= 0)
            return std::nullopt;
        const ProjectArchive::ExtractedSource* extracted = nullptr;
        if (extraction) {
            const auto it = extraction->sources.constFind(path);
            if (it != extraction->sources.constEnd() && wav.holdsFloats() && wav.dataOffset() == it->dataOffset
                && count == it->floatCount && channels == it->channels && rate == it->sampleRate)
                extracted = &*it;
        }
        qint64 cleaned = 0;
        if (count >= TrackModel::kMapThresholdFloats) {
            auto buffer = std::make_shared<MmapAudioBuffer>();
            bool filled = wav.holdsFloats() && buffer->mapFile(path, wav.dataOffset(), count);
            if (!filled && buffer->create(count)) {
                qint64 got = 0;
                while (got < count) {
                    const qint64 n = wav.read(buffer->data() + got, count - got);
                    if (n <= 0)
                        break;
                    got += n;
                }
                if (got != count) {
                    qWarning() << "[ProjectIO] source read short:" << path << got << "of" << count;
                    return std::nullopt;
                }
                filled = true;
            }
            if (filled) {
                TrackModel::PreparedSource p =
                    preparedFrom(extracted ? SourceOverview(extracted->overview)
                                           : overviewOfMapping(*buffer, channels, &cleaned),
                                 rate, channels);
                if (cleaned > 0)
                    qWarning() << "[ProjectIO] non-finite samples set to 0 in a source:" << path << cleaned;
                p.mapped = std::move(buffer);
                return p;
            }
        }
        QList<float> samples;
        if (!FloatWavFile::readWavFloat32(path, samples, rate, channels))
            return std::nullopt;
        TrackModel::PreparedSource p =
            preparedFrom(extracted ? SourceOverview(extracted->overview)
                                   : SourceOverview::of(samples.data(), samples.size(), channels),
                         rate, channels);
        p.samples = std::move(samples);
        return p;
    };
    auto addFrom = [&](const QString& path) -> std::optional<TrackModel::PreparedSource> {
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return std::nullopt;
        if (load.files.contains(path)) {
            qWarning() << "[ProjectIO] source file named by another source already:" << path;
            return std::nullopt;
        }
        auto created = addFromFile(path);
        if (created)
            load.files.insert(path);
        return created;
    };

    const QString path = sourceFileIn(extractDir, file);
    if (auto created = addFrom(path))
        return std::move(*created);
    qWarning() << "[ProjectIO] No pude leer source:" << path;
    // A file of this document that is there but does not read: its bytes are
    // what saves write for the source, never the silence that stands in.
    const bool isUnreadable = !path.isEmpty() && QFileInfo(path).isFile() && !load.files.contains(path);
    if (isUnreadable)
        load.files.insert(path);

    if (fallback == ProjectIO::SourceFallback::RecoveryFolder) {
        const QString copy = sourceFileIn(recoveryFolder, file);
        if (auto created = addFrom(copy)) {
            qWarning() << "[ProjectIO] Recuperado desde copia de seguridad:" << copy;
            return std::move(*created);
        }
    }

    // Without a header to go by, the rate and channels the description wrote
    // for the source: they are what its clips' frames were counted in.
    if (!headerRead) {
        const int described = intValue(source.value(QStringLiteral("sampleRate")), 0);
        const int describedChannels = intValue(source.value(QStringLiteral("channels")), 0);
        if (WavFileReader::plausible(described, describedChannels)) {
            rate = described;
            channels = describedChannels;
        }
    }

    // Silence long enough for every clip of this source, so that the project
    // opens with all its clips, within the description's budget for its kind.
    qint64& budget = isUnreadable ? load.unreadableLeft : load.silenceLeft;
    const SilentSource silence = SilentSource::forClips(rate, channels, clips, sourceIdx, budget);
    if (silence.bounded)
        qWarning() << "[ProjectIO] silent source cut to" << silence.frames << "frames for" << path;
    qWarning() << "[ProjectIO] Rellenando con silencio para no perder el proyecto:" << path;
    qint64 floats = silence.frames * silence.channels;
    budget = std::max<qint64>(0, budget - floats);
    std::shared_ptr<MmapAudioBuffer> zeros;
    if (floats >= TrackModel::kMapThresholdFloats) {
        // Zeros in address space alone: the stand-in's length costs no memory
        // and no disk, and an edit writes into memory of its own.
        zeros = std::make_shared<MmapAudioBuffer>();
        if (!zeros->createZeros(floats)) {
            // One second keeps the later sources at their indexes; the clips
            // that do not fit it are dropped by the model.
            qWarning() << "[ProjectIO] could not map a silent source of" << floats << "floats, one second kept:"
                       << path;
            zeros.reset();
            floats = std::min<qint64>(silence.frames, silence.sampleRate) * silence.channels;
        }
    }
    TrackModel::PreparedSource p =
        preparedFrom(SourceOverview::silence(floats, silence.channels), silence.sampleRate, silence.channels);
    if (zeros)
        p.mapped = std::move(zeros);
    else
        p.samples = QList<float>(qsizetype(floats), 0.0f);
    if (isUnreadable && unreadable)
        *unreadable = path;
    return p;
}

} // namespace

bool ProjectIO::applyProjectJson(const QByteArray& json, const QString& extractDir, SourceFallback fallback)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError) {
        setLastError(tr("JSON inválido: %1").arg(err.errorString()));
        return false;
    }
    PreparedDocument prepared;
    prepareDocument(doc.object(), extractDir, fallback, recoveryDir(), nullptr, {}, &prepared);
    return installDocument(std::move(prepared));
}

void ProjectIO::prepareDocument(const QJsonObject& root, const QString& extractDir, SourceFallback fallback,
                                const QString& recoveryFolder, const ProjectArchive::Extraction* extraction,
                                const std::function<void(int, int)>& progress, PreparedDocument* out)
{
    out->metadata = root.value(QStringLiteral("metadata")).toObject().toVariantMap();
    // The cover is only ever the archive's own extracted file; a path stored
    // in the description could name any file on this machine.
    const QString storedCover = out->metadata.value(QStringLiteral("coverPath")).toString();
    out->metadata.insert(QStringLiteral("coverPath"), QString());
    const QString coverEntry = out->metadata.value(QStringLiteral("_coverFileInProject")).toString();
    const QFileInfo coverFile(extractDir + QLatin1Char('/') + coverEntry);
    if (isCoverEntryName(coverEntry) && coverFile.isFile() && !coverFile.isSymLink())
        out->metadata.insert(QStringLiteral("coverPath"), coverFile.filePath());
    else if (fallback == SourceFallback::RecoveryFolder && isImageFileByContent(storedCover))
        // A backup of this machine's own unsaved document: the cover the user
        // chose is not in any archive yet.
        out->metadata.insert(QStringLiteral("coverPath"), storedCover);

    SourceLoad load;
    load.silenceLeft = SilentSource::kDescriptionFloats;
    load.unreadableLeft = SilentSource::kUnreadableFloats;
    const QJsonArray tracks = root.value(QStringLiteral("tracks")).toArray();
    int sourcesInAll = 0, sourcesDone = 0;
    for (const QJsonValue& tv : tracks)
        sourcesInAll += int(tv.toObject().value(QStringLiteral("sources")).toArray().size());
    for (const QJsonValue& tv : tracks) {
        const QJsonObject to = tv.toObject();
        TrackModel::PreparedTrack track;
        track.snapshot = QVariantMap{
            {QStringLiteral("name"), to.value(QStringLiteral("name")).toString()},
            {QStringLiteral("color"), to.value(QStringLiteral("color")).toString()},
            {QStringLiteral("inputDeviceId"), to.value(QStringLiteral("inputDeviceId")).toString()},
            {QStringLiteral("inputDeviceName"), to.value(QStringLiteral("inputDeviceName")).toString()},
            {QStringLiteral("inputMode"), intValue(to.value(QStringLiteral("inputMode")), 0)},
            {QStringLiteral("inputChannelIndex"), intValue(to.value(QStringLiteral("inputChannelIndex")), -1)},
            {QStringLiteral("gain"), to.value(QStringLiteral("gain")).toDouble(1.0)},
            {QStringLiteral("pan"), to.value(QStringLiteral("pan")).toDouble(0.0)},
            {QStringLiteral("muted"), to.value(QStringLiteral("muted")).toBool(false)},
            {QStringLiteral("solo"), to.value(QStringLiteral("solo")).toBool(false)},
        };
        const int row = int(out->tracks.size());

        const QJsonArray clips = to.value(QStringLiteral("clips")).toArray();
        const QJsonArray sources = to.value(QStringLiteral("sources")).toArray();
        for (int i = 0; i < sources.size(); ++i) {
            QString unreadable;
            track.sources.append(prepareSource(i, sources.at(i).toObject(), clips, extractDir, fallback, recoveryFolder,
                                               extraction, load, &unreadable));
            if (!unreadable.isEmpty())
                out->unreadable.append(PreparedDocument::Unreadable{row, i, unreadable});
            if (progress)
                progress(++sourcesDone, sourcesInAll);
        }

        for (const QJsonValue& cv : clips) {
            const QJsonObject co = cv.toObject();
            TrackModel::Clip c;
            if (co.contains(QStringLiteral("envelope"))) {
                for (const QJsonValue& pv : co.value(QStringLiteral("envelope")).toArray()) {
                    const QJsonObject po = pv.toObject();
                    c.envelope.append({po.value(QStringLiteral("x")).toDouble(0.0), po.value(QStringLiteral("y")).toDouble(0.0)});
                }
            }
            c.sourceIdx = intValue(co.value(QStringLiteral("sourceIdx")), -1);
            c.length = frameValue(co.value(QStringLiteral("length")));
            if (co.value(QStringLiteral("isRecording")).toBool(false) && c.sourceIdx >= 0
                && c.sourceIdx < track.sources.size()) {
                // A take cut short: its clip covers all the audio its copy holds.
                const TrackModel::PreparedSource& s = track.sources[c.sourceIdx];
                const qint64 count = s.mapped ? s.mapped->count() : s.samples.size();
                if (s.channels >= 1 && count > 0) {
                    c.length = count / s.channels;
                    qDebug() << "[ProjectIO] Sobrescribiendo clip length en recuperación para source" << c.sourceIdx
                             << "a" << c.length << "frames";
                }
            }
            c.timelineStart = frameValue(co.value(QStringLiteral("timelineStart")));
            c.sourceOffset = frameValue(co.value(QStringLiteral("sourceOffset")));
            c.fadeInLen = frameValue(co.value(QStringLiteral("fadeInLen")));
            c.fadeOutLen = frameValue(co.value(QStringLiteral("fadeOutLen")));
            c.gain = float(co.value(QStringLiteral("gain")).toDouble(1.0));
            c.muted = co.value(QStringLiteral("muted")).toBool(false);
            track.clips.append(std::move(c));
        }
        out->tracks.append(std::move(track));
        out->hasChain.append(to.contains(QStringLiteral("fxChain")));
        out->chains.append(to.value(QStringLiteral("fxChain")).toObject());
    }

    out->hasTranscripts = root.contains(QStringLiteral("transcriptions"));
    out->transcripts = root.value(QStringLiteral("transcriptions")).toArray();
    out->hasChapters = root.contains(QStringLiteral("chapters"));
    out->chapters = root.value(QStringLiteral("chapters")).toArray();
}

bool ProjectIO::installDocument(PreparedDocument&& doc)
{
    TrackModel* model = m_trackModel.data();
    const int trackCount = int(doc.tracks.size());
    if (model && !model->replaceTracks(std::move(doc.tracks))) {
        setLastError(tr("No se puede abrir ni crear un proyecto mientras se graba"));
        return false;
    }
    m_unreadableSources.clear();
    m_metadata = std::move(doc.metadata);
    emit metadataChanged();

    if (model) {
        for (int row = 0; row < trackCount && row < model->count(); ++row) {
            if (!doc.hasChain[row])
                continue;
            if (TrackFxChain* chain = model->trackFxChain(row))
                chain->fromJson(doc.chains[row]);
        }
        for (const PreparedDocument::Unreadable& u : std::as_const(doc.unreadable))
            noteUnreadableSource(u.row, u.sourceIdx, u.file);
    }

    if (m_transcriptionManager && doc.hasTranscripts)
        m_transcriptionManager->transcriptionsFromJson(doc.transcripts);
    if (m_chapterModel) {
        if (doc.hasChapters)
            m_chapterModel->fromJson(doc.chapters);
        else if (m_chapterModel->count() > 0)
            m_chapterModel->clear();
    }
    return true;
}

void ProjectIO::noteUnreadableSource(int row, int sourceIdx, const QString& file)
{
    TrackModel* model = m_trackModel.data();
    UnreadableSource u;
    u.file = file;
    {
        const TrackReadView t = model->readTrack(row);
        if (!t || sourceIdx < 0 || sourceIdx >= t->sources.size())
            return;
        u.identity = t->sources[sourceIdx].version;
        u.trackName = t->name;
    }
    if (u.trackName.isEmpty())
        u.trackName = tr("pista %1").arg(row + 1);
    m_unreadableSources.append(u);
}

QString ProjectIO::unreadableSourceFile(const void* identity) const
{
    if (!identity)
        return QString();
    for (const UnreadableSource& u : m_unreadableSources) {
        if (u.identity.lock().get() == identity)
            return u.file;
    }
    return QString();
}

void ProjectIO::reportUnreadableSources()
{
    if (m_unreadableSources.isEmpty())
        return;
    QStringList names;
    for (const UnreadableSource& u : std::as_const(m_unreadableSources))
        names << tr("«%1» (%2)").arg(u.trackName, QFileInfo(u.file).fileName());
    const QString message = tr("No se pudo leer el audio de estas fuentes: %1. Sus clips se mantienen en silencio y "
                               "al guardar se conservan los archivos originales sin cambios.")
                                .arg(names.join(QStringLiteral(", ")));
    qWarning().noquote() << "[ProjectIO]" << message;
    emit sourcesUnreadable(message);
}
