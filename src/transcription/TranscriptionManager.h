#pragma once

#include "TranscriptSegment.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QVariantList>

class TrackModel;

// Keeps one transcript per track, keyed by the track's current position, and
// turns it into its project form, SubRip subtitles, plain text or clipboard
// text. Entries are never re-keyed when tracks move: only clearTranscription,
// clearAll and transcriptionsFromJson remove them. GUI thread only; no lock.
class TranscriptionManager : public QObject
{
    Q_OBJECT
    // Speech recognition is not part of this build.
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    explicit TranscriptionManager(QObject* parent = nullptr);

    // Non-owning; the application keeps the model alive longer than this object.
    void setTrackModel(TrackModel* model) { m_trackModel = model; }
    TrackModel* trackModel() const { return m_trackModel; }

    bool available() const { return false; }

    // A track without an entry reads as an empty, idle transcript; no query creates one.
    Q_INVOKABLE bool isTranscribing(int trackIndex) const;
    Q_INVOKABLE float transcriptionProgress(int trackIndex) const;
    Q_INVOKABLE bool hasTranscription(int trackIndex) const;
    Q_INVOKABLE QVariantList transcriptionSegments(int trackIndex) const;
    QList<TranscriptSegment> segments(int trackIndex) const;
    Q_INVOKABLE void clearTranscription(int trackIndex);
    Q_INVOKABLE QString textAtTime(int trackIndex, double timeSec) const;

    // False without segments for the track or when the file could not be
    // written completely; the previous file then stays as it was.
    Q_INVOKABLE bool exportSRT(int trackIndex, const QString& filePath) const;
    Q_INVOKABLE bool exportText(int trackIndex, const QString& filePath) const;
    Q_INVOKABLE void copyToClipboard(const QString& text) const;

    Q_INVOKABLE QJsonArray transcriptionsToJson() const;
    // Replaces the whole store; malformed elements are skipped or read with
    // defaults, so reading never fails.
    Q_INVOKABLE void transcriptionsFromJson(const QJsonArray& arr);
    // Empties the store for a new project.
    void clearAll();

    // "HH:MM:SS,mmm" with truncated milliseconds; hours do not wrap.
    static QString formatSrtTime(double sec);
    static QByteArray srtBytes(const QList<TranscriptSegment>& segments);
    static QByteArray plainTextBytes(const QList<TranscriptSegment>& segments);

signals:
    void transcriptionStateChanged(int trackIndex);
    void transcriptionFinished(int trackIndex);
    void transcriptionError(int trackIndex, const QString& message);
    void transcriptionProgressChanged(int trackIndex, float progress);

private:
    QList<int> sortedTracks() const;

    TrackModel* m_trackModel = nullptr;
    QHash<int, TrackTranscription> m_store;
};
