#include "TranscriptionManager.h"

#include "AtomicFileWriter.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>

TranscriptionManager::TranscriptionManager(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<TranscriptSegment>>();
}

bool TranscriptionManager::isTranscribing(int trackIndex) const
{
    const auto it = m_store.constFind(trackIndex);
    return it != m_store.constEnd() && it->transcribing;
}

float TranscriptionManager::transcriptionProgress(int trackIndex) const
{
    const auto it = m_store.constFind(trackIndex);
    return it == m_store.constEnd() ? 0.0f : it->progress;
}

bool TranscriptionManager::hasTranscription(int trackIndex) const
{
    const auto it = m_store.constFind(trackIndex);
    return it != m_store.constEnd() && !it->segments.isEmpty();
}

QList<TranscriptSegment> TranscriptionManager::segments(int trackIndex) const
{
    const auto it = m_store.constFind(trackIndex);
    return it == m_store.constEnd() ? QList<TranscriptSegment>() : it->segments;
}

QVariantList TranscriptionManager::transcriptionSegments(int trackIndex) const
{
    QVariantList list;
    for (const TranscriptSegment& s : segments(trackIndex)) {
        QVariantMap m;
        m.insert(QStringLiteral("startSec"), s.startSec);
        m.insert(QStringLiteral("endSec"), s.endSec);
        m.insert(QStringLiteral("text"), s.text);
        list.append(m);
    }
    return list;
}

void TranscriptionManager::clearTranscription(int trackIndex)
{
    m_store.remove(trackIndex);
    emit transcriptionStateChanged(trackIndex);
}

QString TranscriptionManager::textAtTime(int trackIndex, double timeSec) const
{
    const auto it = m_store.constFind(trackIndex);
    if (it == m_store.constEnd())
        return QString();
    for (const TranscriptSegment& s : it->segments) {
        if (s.startSec <= timeSec && timeSec < s.endSec)
            return s.text;
    }
    return QString();
}

QString TranscriptionManager::formatSrtTime(double sec)
{
    // Truncation, not rounding, of the double product: 1.005 s is 1004.999… ms.
    // 64 bits keep long times exact instead of overflowing; a negative or
    // non-finite time from a hand-edited project is written as zero.
    const double product = sec * 1000.0;
    qint64 ms = 0;
    if (product > 0)
        ms = product < 1e15 ? qint64(product) : qint64(1e15);
    const QChar zero(u'0');
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, zero)
        .arg((ms % 3600000) / 60000, 2, 10, zero)
        .arg((ms % 60000) / 1000, 2, 10, zero)
        .arg(ms % 1000, 3, 10, zero);
}

QByteArray TranscriptionManager::srtBytes(const QList<TranscriptSegment>& segments)
{
    QString out;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const TranscriptSegment& s = segments.at(i);
        out += QString::number(i + 1) + u'\n' + formatSrtTime(s.startSec) + QStringLiteral(" --> ")
            + formatSrtTime(s.endSec) + u'\n' + s.text + QStringLiteral("\n\n");
    }
    return out.toUtf8();
}

QByteArray TranscriptionManager::plainTextBytes(const QList<TranscriptSegment>& segments)
{
    QString out;
    for (const TranscriptSegment& s : segments)
        out += s.text + u' ';
    out += u'\n';
    return out.toUtf8();
}

bool TranscriptionManager::exportSRT(int trackIndex, const QString& filePath) const
{
    if (!hasTranscription(trackIndex))
        return false;
    QString error;
    if (!AtomicFileWriter::writeAll(filePath, srtBytes(segments(trackIndex)), &error)) {
        qWarning().noquote() << "[Transcription] SRT export failed:" << error;
        return false;
    }
    return true;
}

bool TranscriptionManager::exportText(int trackIndex, const QString& filePath) const
{
    if (!hasTranscription(trackIndex))
        return false;
    QString error;
    if (!AtomicFileWriter::writeAll(filePath, plainTextBytes(segments(trackIndex)), &error)) {
        qWarning().noquote() << "[Transcription] text export failed:" << error;
        return false;
    }
    return true;
}

void TranscriptionManager::copyToClipboard(const QString& text) const
{
    qDebug().noquote() << QStringLiteral("[Transcription] Copiando al portapapeles (%1 chars)").arg(text.size());
    // Without a GUI application there is no platform clipboard to reach.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qWarning("[Transcription] no clipboard without a GUI application");
        return;
    }
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QList<int> TranscriptionManager::sortedTracks() const
{
    // Any order would do; ascending track order keeps saved projects stable.
    QList<int> keys = m_store.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

QJsonArray TranscriptionManager::transcriptionsToJson() const
{
    QJsonArray arr;
    for (int track : sortedTracks()) {
        const TrackTranscription& t = *m_store.constFind(track);
        if (t.segments.isEmpty())
            continue;
        QJsonArray segs;
        for (const TranscriptSegment& s : t.segments) {
            QJsonObject o;
            o.insert(QStringLiteral("startSec"), s.startSec);
            o.insert(QStringLiteral("endSec"), s.endSec);
            o.insert(QStringLiteral("text"), s.text);
            segs.append(o);
        }
        QJsonObject entry;
        entry.insert(QStringLiteral("trackIndex"), track);
        entry.insert(QStringLiteral("segments"), segs);
        arr.append(entry);
    }
    return arr;
}

// A track index is a non-negative whole number that fits an int; anything
// else (a fraction, a string, a huge number) skips the element.
static bool readTrackIndex(const QJsonValue& v, int* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!(d >= 0) || d > double(std::numeric_limits<int>::max()) || d != std::floor(d))
        return false;
    *out = int(d);
    return true;
}

void TranscriptionManager::transcriptionsFromJson(const QJsonArray& arr)
{
    m_store.clear();
    for (const QJsonValue& element : arr) {
        const QJsonObject o = element.toObject();
        int track = -1;
        if (!readTrackIndex(o.value(QStringLiteral("trackIndex")), &track))
            continue;
        TrackTranscription t;
        t.progress = 1.0f;
        const QJsonArray segs = o.value(QStringLiteral("segments")).toArray();
        t.segments.reserve(segs.size());
        for (const QJsonValue& sv : segs) {
            const QJsonObject so = sv.toObject();
            TranscriptSegment s;
            s.startSec = so.value(QStringLiteral("startSec")).toDouble(0);
            s.endSec = so.value(QStringLiteral("endSec")).toDouble(0);
            s.text = so.value(QStringLiteral("text")).toString();
            t.segments.append(std::move(s));
        }
        m_store.insert(track, std::move(t));
    }
    for (int track : sortedTracks())
        emit transcriptionFinished(track);
}

void TranscriptionManager::clearAll()
{
    const QList<int> removed = sortedTracks();
    m_store.clear();
    for (int track : removed)
        emit transcriptionStateChanged(track);
}
