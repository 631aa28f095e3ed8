/*
 * Holds a list of chapters ordered by start time in milliseconds, shows it to Qt views and turns
 * it into JSON and back. Lookups such as the end of a chapter or the row for a new one rely on
 * that order, so code that changes a start must sort afterwards: sortChapters for edits in place,
 * sortList inside a model reset. Rows shift with each sort, so a chapter also carries a uid that
 * outlasts its row. Times given in seconds pass through secToMs when they become stored starts.
 */
#include "ChapterModel.h"

#include "ImageFileCheck.h"
#include "TrackModel.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {
// Starts beyond this (about 285 000 years) come only from damaged files; the
// bound keeps the conversion to a 64-bit integer defined.
constexpr double kMaxAbsMs = 9.0e15;

// A chapter's artwork comes from a project that may have been made elsewhere:
// a local path is handed on only when it names an image, so a path to any
// other file is never shown, embedded or uploaded.
QString usableArtwork(const QString& artwork)
{
    // Web addresses and an empty value pass without the content check, which is meant for local
    // files. The check runs on reading; the stored path stays as it was given.
    if (artwork.isEmpty() || artwork.startsWith(QLatin1String("http://"))
        || artwork.startsWith(QLatin1String("https://")))
        return artwork;
    return isImageFileByContent(artwork) ? artwork : QString();
}
}

namespace {

QString jsonString(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (const QChar ch : s) {
        switch (ch.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (ch.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += ch; // non-ASCII as it is
        }
    }
    return out + QLatin1Char('"');
}

// Appends v to out, calling itself for nested values. The caller has already written the indent in
// front of v, so only the inner lines and the closing bracket are padded here. At depth 1 the
// entries get four spaces and the closing bracket two. No line break follows the value.
void writeJson(const QJsonValue& v, int depth, QString& out)
{
    const QString pad(2 * (depth + 1), QLatin1Char(' '));
    const QString closePad(2 * depth, QLatin1Char(' '));
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.isEmpty()) {
            out += QLatin1String("{}");
            return;
        }
        out += QLatin1String("{\n");
        for (auto it = o.begin(); it != o.end(); ++it) {
            out += pad + jsonString(it.key()) + QLatin1String(": ");
            writeJson(it.value(), depth + 1, out);
            out += std::next(it) == o.end() ? QLatin1String("\n") : QLatin1String(",\n");
        }
        out += closePad + QLatin1Char('}');
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        if (a.isEmpty()) {
            out += QLatin1String("[]");
            return;
        }
        out += QLatin1String("[\n");
        for (qsizetype i = 0; i < a.size(); ++i) {
            out += pad;
            writeJson(a.at(i), depth + 1, out);
            out += i + 1 == a.size() ? QLatin1String("\n") : QLatin1String(",\n");
        }
        out += closePad + QLatin1Char(']');
    } else if (v.isString()) {
        out += jsonString(v.toString());
    } else if (v.isDouble()) {
        // The shortest form that reads back as the same double.
        out += QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    } else if (v.isBool()) {
        out += v.toBool() ? QLatin1String("true") : QLatin1String("false");
    } else {
        // Null lands here, and so does an undefined value.
        out += QLatin1String("null");
    }
}

} // namespace

ChapterModel::ChapterModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// Cuts fractions of a millisecond off towards zero, except where the value is a whole number but
// for rounding error: 1.2345 s gives 1234, while 1.001 s gives 1001.
qint64 ChapterModel::secToMs(double sec)
{
    const double ms = sec * 1000.0;
    // Tested after the multiplication, so a finite input whose product overflows also gives 0 and
    // is not clamped.
    if (!std::isfinite(ms))
        return 0;
    const double clamped = std::clamp(ms, -kMaxAbsMs, kMaxAbsMs);
    const double nearest = std::round(clamped);
    // ms / 1000.0 * 1000 can land a few ulps below the whole number (1001 ms
    // reads as 1000.9999999999999); truncating that would move the chapter.
    if (std::abs(clamped - nearest) <= 1e-9 * std::max(1.0, std::abs(nearest)))
        return qint64(nearest);
    return qint64(std::trunc(clamped));
}

int ChapterModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_chapters.size());
}

// Ends are derived, not stored: a chapter lasts until the next one starts. The last ends with the
// episode, or 60 seconds after its own start while no duration is known. With starts 0 and 30000
// and no duration, the ends are 30000 and 90000. The row must be valid, as it is not checked here.
qint64 ChapterModel::endMsAt(int row) const
{
    if (row + 1 < m_chapters.size())
        return m_chapters[row + 1].startMs;
    return m_episodeDurationMs > 0 ? m_episodeDurationMs : m_chapters[row].startMs + 60000;
}

QVariant ChapterModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !valid(index.row()))
        return {};
    const Chapter& c = m_chapters[index.row()];
    switch (role) {
    case StartTimeRole: return QVariant::fromValue<qint64>(c.startMs);
    case EndTimeRole: return QVariant::fromValue<qint64>(endMsAt(index.row()));
    case TitleRole: return c.title;
    case LinkRole: return c.link;
    case ArtworkRole: return usableArtwork(c.artwork);
    case StartSecRole: return double(c.startMs) / 1000.0;
    case EndSecRole: return double(endMsAt(index.row())) / 1000.0;
    default: return {};
    }
}

// Only start time, title, link and artwork can be written; the end and the seconds roles are
// refused, being derived.
bool ChapterModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !valid(index.row()))
        return false;
    Chapter& c = m_chapters[index.row()];
    switch (role) {
    case StartTimeRole:
        c.startMs = value.toLongLong();
        // Returns without the signal below: after the sort this index may hold another chapter,
        // and sortChapters has already announced every row.
        sortChapters();
        return true;
    case TitleRole:
        c.title = value.toString();
        break;
    case LinkRole:
        c.link = value.toUrl();
        break;
    case ArtworkRole:
        c.artwork = value.toString();
        break;
    default:
        return false;
    }
    emit dataChanged(index, index, {role});
    return true;
}

Qt::ItemFlags ChapterModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QHash<int, QByteArray> ChapterModel::roleNames() const
{
    return {
        {StartTimeRole, "startTime"}, {EndTimeRole, "endTime"}, {TitleRole, "title"}, {LinkRole, "link"},
        {ArtworkRole, "artwork"},     {StartSecRole, "startSec"}, {EndSecRole, "endSec"},
    };
}

void ChapterModel::setEpisodeDurationMs(qint64 ms)
{
    if (ms == m_episodeDurationMs)
        return;
    m_episodeDurationMs = ms;
    emit episodeDurationMsChanged();
    // Only the last chapter's end depends on the duration, so one row and its two end roles are
    // announced.
    if (!m_chapters.isEmpty()) {
        const QModelIndex last = index(int(m_chapters.size()) - 1);
        // True just while the signal is being delivered. Slots connected directly see it set;
        // queued ones run after it has dropped.
        m_writingDuration = true;
        emit dataChanged(last, last, {EndTimeRole, EndSecRole});
        m_writingDuration = false;
    }
}

// Inserts a copy and returns the uid it ended up with, which may differ from the one passed in.
// wantedRow is a wish, followed only where it keeps the list ordered.
quint64 ChapterModel::insertChapter(const Chapter& chapter, int wantedRow)
{
    Chapter c = chapter;
    // A uid that is free is kept, so a chapter put back is the same one to code that remembers its
    // uid. The counter then moves past it: keeping 7 while the counter is at 5 sets it to 8.
    if (c.uid == 0 || indexOfUid(c.uid) >= 0)
        c.uid = m_nextUid++;
    else
        m_nextUid = std::max(m_nextUid, c.uid + 1);
    // The first chapter starting at or after the new one, so by default it goes in front of
    // chapters with the same start.
    const auto at = std::find_if(m_chapters.cbegin(), m_chapters.cend(),
                                 [&](const Chapter& o) { return o.startMs >= c.startMs; });
    int row = int(at - m_chapters.cbegin());
    const int n = int(m_chapters.size());
    // Both neighbours must agree with the wanted row. With starts 0, 10, 10, 20 and a new start of
    // 10, rows 1, 2 and 3 are accepted; row 4 would follow the 20, so the default row 1 is used.
    if (wantedRow >= 0 && wantedRow <= n && (wantedRow == 0 || m_chapters[wantedRow - 1].startMs <= c.startMs)
        && (wantedRow == n || c.startMs <= m_chapters[wantedRow].startMs))
        row = wantedRow;
    beginInsertRows(QModelIndex(), row, row);
    m_chapters.insert(row, c);
    endInsertRows();
    emit countChanged();
    return c.uid;
}

void ChapterModel::addChapter(qint64 startMs, const QString& title, const QString& link)
{
    Chapter c;
    c.startMs = startMs;
    // The number comes from the count, not the position: a third chapter placed first is still
    // numbered 3.
    c.title = title.isEmpty() ? tr("Capítulo %1").arg(m_chapters.size() + 1) : title;
    if (!link.isEmpty())
        c.link = QUrl(link, QUrl::TolerantMode);
    insertChapter(c);
}

void ChapterModel::addChapterAtSec(double sec, const QString& title, const QString& link)
{
    addChapter(secToMs(sec), title, link);
}

void ChapterModel::removeChapter(int idx)
{
    if (!valid(idx))
        return;
    beginRemoveRows(QModelIndex(), idx, idx);
    m_chapters.removeAt(idx);
    endRemoveRows();
    emit countChanged();
}

// The sort may give the chapter another row, so idx must not be reused for it afterwards.
void ChapterModel::moveChapter(int idx, qint64 newStartMs)
{
    if (!valid(idx))
        return;
    m_chapters[idx].startMs = newStartMs;
    sortChapters();
}

void ChapterModel::moveChapterToSec(int idx, double sec)
{
    moveChapter(idx, secToMs(sec));
}

void ChapterModel::renameChapter(int idx, const QString& title)
{
    if (!valid(idx))
        return;
    m_chapters[idx].title = title;
    emit dataChanged(index(idx), index(idx), {TitleRole});
}

void ChapterModel::setChapterLink(int idx, const QString& link)
{
    if (!valid(idx))
        return;
    m_chapters[idx].link = link.isEmpty() ? QUrl() : QUrl(link, QUrl::TolerantMode);
    emit dataChanged(index(idx), index(idx), {LinkRole});
}

void ChapterModel::setChapterArtwork(int idx, const QString& path)
{
    if (!valid(idx))
        return;
    m_chapters[idx].artwork = path;
    emit dataChanged(index(idx), index(idx), {ArtworkRole});
}

QString ChapterModel::chapterArtwork(int idx) const
{
    return valid(idx) ? usableArtwork(m_chapters[idx].artwork) : QString();
}

// An invalid row gives 0.0, the same answer as a chapter at the very beginning.
double ChapterModel::chapterStartSec(int idx) const
{
    return valid(idx) ? double(m_chapters[idx].startMs) / 1000.0 : 0.0;
}

QString ChapterModel::chapterTitle(int idx) const
{
    return valid(idx) ? m_chapters[idx].title : QString();
}

QString ChapterModel::chapterLink(int idx) const
{
    return valid(idx) ? m_chapters[idx].link.toString() : QString();
}

qint64 ChapterModel::snapToClipEdge(qint64 timeMs, qint64 thresholdMs) const
{
    if (!m_trackModel)
        return timeMs;
    return qint64(std::trunc(m_trackModel->findNearestClipEdge(double(timeMs) / 1000.0, double(thresholdMs) / 1000.0)
                             * 1000.0));
}

// Stays in seconds throughout. Without a track model there are no edges to snap to and the time
// comes back unchanged.
double ChapterModel::snapToClipEdgeSec(double sec, double threshSec) const
{
    return m_trackModel ? m_trackModel->findNearestClipEdge(sec, threshSec) : sec;
}

void ChapterModel::sortList()
{
    // Stable, so chapters sharing a start keep the order they had: a sort
    // after moving one chapter never reorders the others.
    std::stable_sort(m_chapters.begin(), m_chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.startMs < b.startMs; });
}

// The empty role list tells views that any role may have changed. All rows are announced because
// one new start can reorder the list and also alters the end of the chapter before it.
void ChapterModel::sortChapters()
{
    sortList();
    if (!m_chapters.isEmpty())
        emit dataChanged(index(0), index(int(m_chapters.size()) - 1), {});
}

int ChapterModel::indexOfUid(quint64 uid) const
{
    for (qsizetype i = 0; i < m_chapters.size(); ++i)
        if (m_chapters[i].uid == uid)
            return int(i);
    return -1;
}

// Shifts chapters whose start lies in the range, the end excluded, and returns old and new starts
// by uid for restoreShifts. For 10 to 20 s and a delta of -12 s, a chapter at 10000 stops at 0,
// one at 15000 goes to 3000 and one at 20000 stays.
QList<ChapterModel::Shift> ChapterModel::shiftChapterIdsInRange(double startSec, double endSec, double deltaSec)
{
    QList<Shift> moved;
    // Written as a negated comparison so that a NaN delta is turned away along with a zero one.
    if (m_chapters.isEmpty() || !(std::abs(deltaSec) > 1e-12))
        return moved;
    const qint64 lo = secToMs(startSec);
    const qint64 hi = secToMs(endSec);
    const qint64 d = secToMs(deltaSec);
    // Sorting waits until the loop is done; reordering during it could skip a chapter or shift one
    // twice.
    for (Chapter& c : m_chapters) {
        if (c.startMs < lo || c.startMs >= hi)
            continue;
        const qint64 to = std::max<qint64>(0, c.startMs + d);
        moved.append({c.uid, c.startMs, to});
        c.startMs = to;
    }
    if (!moved.isEmpty())
        sortChapters();
    return moved;
}

// The same shift without the uids, so restoreChapterPositions has to recognise chapters by their
// new start.
QVariantList ChapterModel::shiftChaptersInRange(double startSec, double endSec, double deltaSec)
{
    QVariantList out;
    for (const Shift& s : shiftChapterIdsInRange(startSec, endSec, deltaSec))
        out << QVariantMap{{"oldMs", QVariant::fromValue<qint64>(s.oldMs)},
                           {"newMs", QVariant::fromValue<qint64>(s.newMs)}};
    return out;
}

void ChapterModel::restoreChapterPositions(const QVariantList& moves)
{
    if (moves.isEmpty())
        return;
    // Each entry claims one chapter, so two moves that ended on the same start
    // put back two different chapters.
    QList<bool> taken(m_chapters.size(), false);
    for (const QVariant& v : moves) {
        const QVariantMap m = v.toMap();
        const qint64 newMs = m.value("newMs").toLongLong();
        const qint64 oldMs = m.value("oldMs").toLongLong();
        for (qsizetype i = 0; i < m_chapters.size(); ++i) {
            // The taken mark also guards against restored starts. After 2000 and 3000 were shifted
            // to 1000 and 2000, the first entry puts its chapter back at 2000; the second entry
            // looks for 2000 too and must pass over that one to reach the other.
            if (!taken[i] && m_chapters[i].startMs == newMs) {
                m_chapters[i].startMs = oldMs;
                taken[i] = true;
                break;
            }
        }
    }
    // Only now, since the taken marks go by row.
    sortChapters();
}

// Finds each chapter by uid, so equal starts cannot confuse it. Chapters removed since the shift
// are skipped, and a start changed since then is overwritten.
void ChapterModel::restoreShifts(const QList<Shift>& shifts)
{
    if (shifts.isEmpty())
        return;
    for (const Shift& s : shifts) {
        const int i = indexOfUid(s.uid);
        if (i >= 0)
            m_chapters[i].startMs = s.oldMs;
    }
    sortChapters();
}

void ChapterModel::clear()
{
    if (m_chapters.isEmpty())
        return;
    beginResetModel();
    m_chapters.clear();
    endResetModel();
    emit countChanged();
}

// Takes over a whole list, keeping uids where they are set and unique. The first chapter with a
// given uid keeps it.
void ChapterModel::replaceChapters(const QList<Chapter>& chapters)
{
    beginResetModel();
    m_chapters.clear();
    for (Chapter c : chapters) {
        bool clash = c.uid == 0;
        for (const Chapter& o : std::as_const(m_chapters))
            clash = clash || o.uid == c.uid;
        // With the counter at 5 and uids 0 and 5 coming in, the first chapter gets 5, so the
        // second clashes and gets 6.
        if (clash)
            c.uid = m_nextUid++;
        else
            m_nextUid = std::max(m_nextUid, c.uid + 1);
        m_chapters.append(c);
    }
    // sortList rather than sortChapters, because dataChanged has no place inside a model reset;
    // views read the finished order afterwards.
    sortList();
    endResetModel();
    emit countChanged();
}

// Writes starts in seconds and leaves out empty links and artwork. An export also drops artwork
// that is not a web address, since a local path means nothing on another machine.
QJsonArray ChapterModel::toJson(bool forExport) const
{
    QJsonArray out;
    for (const Chapter& c : m_chapters) {
        QJsonObject o;
        o.insert(QStringLiteral("startTime"), double(c.startMs) / 1000.0);
        o.insert(QStringLiteral("title"), c.title);
        if (!c.link.isEmpty())
            o.insert(QStringLiteral("url"), c.link.toString());
        if (!c.artwork.isEmpty()
            && (!forExport || c.artwork.startsWith(QLatin1String("http://"))
                || c.artwork.startsWith(QLatin1String("https://"))))
            o.insert(QStringLiteral("img"), c.artwork);
        out.append(o);
    }
    return out;
}

// Replaces the list with what can be read from the array. A start that is missing or not a number
// becomes 0, and an entry that is not an object still yields a chapter, with an empty title.
void ChapterModel::fromJson(const QJsonArray& array)
{
    beginResetModel();
    m_chapters.clear();
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        Chapter c;
        const QJsonValue start = o.value(QStringLiteral("startTime"));
        c.startMs = start.isDouble() ? secToMs(start.toDouble()) : 0;
        c.title = o.value(QStringLiteral("title")).toString();
        if (o.contains(QStringLiteral("url"))) {
            const QJsonValue u = o.value(QStringLiteral("url"));
            if (u.isString() && !u.toString().isEmpty())
                c.link = QUrl(u.toString(), QUrl::TolerantMode);
        }
        if (o.contains(QStringLiteral("img")))
            c.artwork = o.value(QStringLiteral("img")).toString();
        // Read after "img", so "artwork" wins when an entry has both.
        if (o.contains(QStringLiteral("artwork")))
            c.artwork = o.value(QStringLiteral("artwork")).toString();
        // The counter runs on instead of restarting, so shifts remembered from the former list do
        // not match the chapters loaded here.
        c.uid = m_nextUid++;
        m_chapters.append(c);
    }
    sortList();
    endResetModel();
    emit countChanged();
}

QString ChapterModel::chaptersFileText(bool forExport) const
{
    // Written by hand: the file puts "version" before "chapters", an order a
    // JSON object (sorted keys) would not keep.
    QString out = QStringLiteral("{\n  \"version\": \"1.2.0\",\n  \"chapters\": ");
    // Depth 1 because the array sits inside the object opened by hand above: its entries are
    // indented by four spaces and its closing bracket by two.
    writeJson(toJson(forExport), 1, out);
    out += QLatin1String("\n}");
    return out;
}
