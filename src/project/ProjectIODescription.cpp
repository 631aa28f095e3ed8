#include "ProjectIO.h"

#include "ChapterModel.h"
#include "FloatWavFile.h"
#include "ImageFileCheck.h"
#include "MmapAudioBuffer.h"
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

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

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
                QMutexLocker lock(model->mutex());
                if (const TrackModel::Track* tr = model->trackAt(t)) {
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

bool ProjectIO::applyProjectJson(const QByteArray& json, const QString& extractDir, SourceFallback fallback)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError) {
        setLastError(tr("JSON inválido: %1").arg(err.errorString()));
        return false;
    }
    const QJsonObject root = doc.object();
    TrackModel* model = m_trackModel.data();
    if (model && !model->reset()) {
        setLastError(tr("No se puede abrir ni crear un proyecto mientras se graba"));
        return false;
    }
    m_unreadableSources.clear();

    m_metadata = root.value(QStringLiteral("metadata")).toObject().toVariantMap();
    // The cover is only ever the archive's own extracted file; a path stored
    // in the description could name any file on this machine.
    const QString storedCover = m_metadata.value(QStringLiteral("coverPath")).toString();
    m_metadata.insert(QStringLiteral("coverPath"), QString());
    const QString coverEntry = m_metadata.value(QStringLiteral("_coverFileInProject")).toString();
    const QFileInfo coverFile(extractDir + QLatin1Char('/') + coverEntry);
    if (isCoverEntryName(coverEntry) && coverFile.isFile() && !coverFile.isSymLink())
        m_metadata.insert(QStringLiteral("coverPath"), coverFile.filePath());
    else if (fallback == SourceFallback::RecoveryFolder && isImageFileByContent(storedCover))
        // A backup of this machine's own unsaved document: the cover the user
        // chose is not in any archive yet.
        m_metadata.insert(QStringLiteral("coverPath"), storedCover);
    emit metadataChanged();

    SourceLoad load;
    load.silenceLeft = SilentSource::kDescriptionFloats;
    load.unreadableLeft = SilentSource::kUnreadableFloats;
    const QJsonArray tracks = root.value(QStringLiteral("tracks")).toArray();
    for (const QJsonValue& tv : tracks) {
        if (!model)
            break;
        const QJsonObject to = tv.toObject();
        const QVariantMap snapshot{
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
        const int row = model->addTrackFromSnapshot(snapshot);
        if (row < 0)
            continue;

        const QJsonArray clips = to.value(QStringLiteral("clips")).toArray();
        const QJsonArray sources = to.value(QStringLiteral("sources")).toArray();
        for (int i = 0; i < sources.size(); ++i) {
            const int created = loadSource(row, i, sources.at(i).toObject(), clips, extractDir, fallback, load);
            if (created != i)
                qWarning() << "[ProjectIO] Desajuste sourceIdx esperado=" << i << "creado=" << created;
        }

        for (const QJsonValue& cv : clips) {
            const QJsonObject co = cv.toObject();
            QVariantList envelope;
            if (co.contains(QStringLiteral("envelope"))) {
                for (const QJsonValue& pv : co.value(QStringLiteral("envelope")).toArray()) {
                    const QJsonObject po = pv.toObject();
                    envelope << QVariantMap{{QStringLiteral("x"), po.value(QStringLiteral("x")).toDouble(0.0)},
                                            {QStringLiteral("y"), po.value(QStringLiteral("y")).toDouble(0.0)}};
                }
            }
            const int sourceIdx = intValue(co.value(QStringLiteral("sourceIdx")), -1);
            qint64 length = frameValue(co.value(QStringLiteral("length")));
            if (co.value(QStringLiteral("isRecording")).toBool(false)) {
                // A take cut short: its clip covers all the audio its copy holds.
                const TrackModel::SourceView view = model->trackSourceView(row, sourceIdx);
                if (view.channels >= 1 && view.count > 0) {
                    length = view.count / view.channels;
                    qDebug() << "[ProjectIO] Sobrescribiendo clip length en recuperación para source" << sourceIdx
                             << "a" << length << "frames";
                }
            }
            qsizetype before = 0;
            {
                QMutexLocker lock(model->mutex());
                before = model->trackAt(row)->clips.size();
            }
            model->addClipRaw(row, sourceIdx, frameValue(co.value(QStringLiteral("timelineStart"))),
                              frameValue(co.value(QStringLiteral("sourceOffset"))), length,
                              frameValue(co.value(QStringLiteral("fadeInLen"))),
                              frameValue(co.value(QStringLiteral("fadeOutLen"))),
                              float(co.value(QStringLiteral("gain")).toDouble(1.0)), envelope);
            if (co.value(QStringLiteral("muted")).toBool(false)) {
                qsizetype after = 0;
                {
                    QMutexLocker lock(model->mutex());
                    after = model->trackAt(row)->clips.size();
                }
                if (after > before)
                    model->setClipMuted(row, int(after - 1), true);
            }
        }
        model->sortClips(row);

        if (to.contains(QStringLiteral("fxChain"))) {
            if (TrackFxChain* chain = model->trackFxChain(row))
                chain->fromJson(to.value(QStringLiteral("fxChain")).toObject());
        }
    }

    if (m_transcriptionManager && root.contains(QStringLiteral("transcriptions")))
        m_transcriptionManager->transcriptionsFromJson(root.value(QStringLiteral("transcriptions")).toArray());
    if (m_chapterModel) {
        if (root.contains(QStringLiteral("chapters")))
            m_chapterModel->fromJson(root.value(QStringLiteral("chapters")).toArray());
        else if (m_chapterModel->count() > 0)
            m_chapterModel->clear();
    }
    return true;
}

int ProjectIO::loadSource(int row, int sourceIdx, const QJsonObject& source, const QJsonArray& clips,
                          const QString& extractDir, SourceFallback fallback, SourceLoad& load)
{
    TrackModel* model = m_trackModel.data();
    const QString file = source.value(QStringLiteral("file")).toString();
    int rate = kDefaultRate;
    int channels = kDefaultChannels;
    bool headerRead = false;

    // Large sources are mapped from their extracted file (float ones whose
    // data starts on a float boundary) or read into a mapping (the others)
    // instead of being held on the heap; small ones are read.
    auto addFromFile = [&](const QString& path) -> int {
        WavFileReader wav;
        if (!wav.open(path))
            return -1;
        headerRead = true;
        rate = wav.sampleRate();
        channels = wav.channels();
        const qint64 count = wav.sampleCount();
        if (count <= 0)
            return -1;
        if (count >= TrackModel::kMapThresholdFloats) {
            auto buffer = std::make_shared<MmapAudioBuffer>();
            if (wav.holdsFloats() && buffer->mapFile(path, wav.dataOffset(), count))
                return model->addMappedSourceToTrack(row, std::move(buffer), rate, channels);
            if (buffer->create(count)) {
                qint64 got = 0;
                while (got < count) {
                    const qint64 n = wav.read(buffer->data() + got, count - got);
                    if (n <= 0)
                        break;
                    got += n;
                }
                if (got == count)
                    return model->addMappedSourceToTrack(row, std::move(buffer), rate, channels);
                qWarning() << "[ProjectIO] source read short:" << path << got << "of" << count;
                return -1;
            }
        }
        QList<float> samples;
        if (!FloatWavFile::readWavFloat32(path, samples, rate, channels))
            return -1;
        return model->addSourceToTrack(row, std::move(samples), rate, channels);
    };
    auto addFrom = [&](const QString& path) -> int {
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return -1;
        if (load.files.contains(path)) {
            qWarning() << "[ProjectIO] source file named by another source already:" << path;
            return -1;
        }
        const int created = addFromFile(path);
        if (created >= 0)
            load.files.insert(path);
        return created;
    };

    const QString path = sourceFileIn(extractDir, file);
    int created = addFrom(path);
    if (created >= 0)
        return created;
    qWarning() << "[ProjectIO] No pude leer source:" << path;
    // A file of this document that is there but does not read: its bytes are
    // what saves write for the source, never the silence that stands in.
    const bool unreadable = !path.isEmpty() && QFileInfo(path).isFile() && !load.files.contains(path);
    if (unreadable)
        load.files.insert(path);

    if (fallback == SourceFallback::RecoveryFolder) {
        const QString copy = sourceFileIn(recoveryDir(), file);
        created = addFrom(copy);
        if (created >= 0) {
            qWarning() << "[ProjectIO] Recuperado desde copia de seguridad:" << copy;
            return created;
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
    qint64& budget = unreadable ? load.unreadableLeft : load.silenceLeft;
    const SilentSource silence = SilentSource::forClips(rate, channels, clips, sourceIdx, budget);
    if (silence.bounded)
        qWarning() << "[ProjectIO] silent source cut to" << silence.frames << "frames for" << path;
    qWarning() << "[ProjectIO] Rellenando con silencio para no perder el proyecto:" << path;
    const qint64 floats = silence.frames * silence.channels;
    budget = std::max<qint64>(0, budget - floats);
    created = -1;
    if (floats >= TrackModel::kMapThresholdFloats) {
        // Zeros in address space alone: the stand-in's length costs no memory
        // and no disk, and an edit writes into memory of its own.
        auto buffer = std::make_shared<MmapAudioBuffer>();
        if (buffer->createZeros(floats))
            created = model->addMappedSourceToTrack(row, std::move(buffer), silence.sampleRate, silence.channels);
        if (created < 0) {
            // One second keeps the later sources at their indexes; the clips
            // that do not fit it are dropped by the model.
            qWarning() << "[ProjectIO] could not map a silent source of" << floats << "floats, one second kept:"
                       << path;
            const qint64 kept = std::min<qint64>(silence.frames, silence.sampleRate);
            created = model->addSourceToTrack(row, QList<float>(qsizetype(kept * silence.channels), 0.0f),
                                              silence.sampleRate, silence.channels);
        }
    } else {
        created = model->addSourceToTrack(row, QList<float>(qsizetype(floats), 0.0f), silence.sampleRate,
                                          silence.channels);
    }
    if (unreadable && created >= 0)
        noteUnreadableSource(row, created, path);
    return created;
}

void ProjectIO::noteUnreadableSource(int row, int sourceIdx, const QString& file)
{
    TrackModel* model = m_trackModel.data();
    UnreadableSource u;
    u.file = file;
    {
        QMutexLocker lock(model->mutex());
        const TrackModel::Track* t = model->trackAt(row);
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
