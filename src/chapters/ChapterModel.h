#pragma once

#include <QAbstractListModel>
#include <QJsonArray>
#include <QList>
#include <QUrl>
#include <QVariantList>

class TrackModel;

// The episode's chapter list: rows are chapters, always in ascending order of
// start. Chapters carry no user-visible identifier, so the model gives each
// record a private serial number (`uid`) that never changes while the chapter
// lives; the edit history finds its chapter by it, because a start can be
// shared by two chapters and an index names different chapters after a sort.
class ChapterModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(qint64 episodeDurationMs READ episodeDurationMs WRITE setEpisodeDurationMs NOTIFY
                   episodeDurationMsChanged)

public:
    struct Chapter
    {
        qint64 startMs = 0;
        QString title;
        QUrl link;
        QString artwork;
        quint64 uid = 0; // assigned by the model; 0 asks for a fresh one on insertion
    };

    // One chapter moved by shiftChapterIdsInRange.
    struct Shift
    {
        quint64 uid = 0;
        qint64 oldMs = 0;
        qint64 newMs = 0;
    };

    enum Roles {
        StartTimeRole = 257,
        EndTimeRole,
        TitleRole,
        LinkRole,
        ArtworkRole,
        StartSecRole,
        EndSecRole,
    };

    explicit ChapterModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_chapters.size()); }
    qint64 episodeDurationMs() const { return m_episodeDurationMs; }
    void setEpisodeDurationMs(qint64 ms);
    // True while setEpisodeDurationMs reports the last chapter's new end: a
    // change derived from the audio, which does not edit the chapter list.
    bool isWritingEpisodeDuration() const { return m_writingDuration; }
    void setTrackModel(TrackModel* model) { m_trackModel = model; }

    Q_INVOKABLE void addChapter(qint64 startMs, const QString& title, const QString& link = QString());
    Q_INVOKABLE void addChapterAtSec(double sec, const QString& title = QString(), const QString& link = QString());
    Q_INVOKABLE void removeChapter(int idx);
    Q_INVOKABLE void moveChapter(int idx, qint64 newStartMs);
    Q_INVOKABLE void moveChapterToSec(int idx, double sec);
    Q_INVOKABLE void renameChapter(int idx, const QString& title);
    Q_INVOKABLE void setChapterLink(int idx, const QString& link);
    Q_INVOKABLE void setChapterArtwork(int idx, const QString& path);
    // The artwork to show, embed or upload: an http(s) address, or a local
    // file that is an image by its content; "" for any other path. The stored
    // value (saved with the project) is kept as it was.
    Q_INVOKABLE QString chapterArtwork(int idx) const;
    Q_INVOKABLE double chapterStartSec(int idx) const;
    Q_INVOKABLE QString chapterTitle(int idx) const;
    Q_INVOKABLE QString chapterLink(int idx) const;
    Q_INVOKABLE qint64 snapToClipEdge(qint64 timeMs, qint64 thresholdMs) const;
    Q_INVOKABLE double snapToClipEdgeSec(double sec, double threshSec) const;
    Q_INVOKABLE QVariantList shiftChaptersInRange(double startSec, double endSec, double deltaSec);
    Q_INVOKABLE void restoreChapterPositions(const QVariantList& moves);
    Q_INVOKABLE void clear();
    Q_INVOKABLE QJsonArray toJson(bool forExport = false) const;
    Q_INVOKABLE void fromJson(const QJsonArray& array);

    void sortChapters();

    // The chapters file (Podcasting 2.0 JSON chapters): {"version": "1.2.0",
    // "chapters": toJson(forExport)}, two spaces of indentation per level, one
    // member a line, no newline at the end.
    Q_INVOKABLE QString chaptersFileText(bool forExport = true) const;

    // Native access for the exporter and the edit history.
    const QList<Chapter>& chapters() const { return m_chapters; }
    int indexOfUid(quint64 uid) const;
    // Inserts a record as addChapter does, keeping its uid when it has one
    // that no chapter of the list holds; at `row` when that keeps the order
    // (so a chapter comes back to its place among chapters of equal start).
    // Returns the uid the record got.
    quint64 insertChapter(const Chapter& chapter, int row = -1);
    // Replaces the list (model reset, countChanged), keeping the records' uids.
    void replaceChapters(const QList<Chapter>& chapters);
    // shiftChaptersInRange with the moved chapters named by uid.
    QList<Shift> shiftChapterIdsInRange(double startSec, double endSec, double deltaSec);
    // Puts every chapter of a shift back at its old start; chapters that no
    // longer exist are skipped.
    void restoreShifts(const QList<Shift>& shifts);

    // Milliseconds from seconds, truncated toward zero, except that a value
    // within rounding noise of a whole millisecond counts as that millisecond:
    // a start written as ms / 1000.0 must read back as the same ms.
    static qint64 secToMs(double sec);

signals:
    void countChanged();
    void episodeDurationMsChanged();

private:
    qint64 endMsAt(int row) const;
    bool valid(int idx) const { return idx >= 0 && idx < m_chapters.size(); }
    void sortList();

    QList<Chapter> m_chapters;
    qint64 m_episodeDurationMs = 0;
    bool m_writingDuration = false;
    TrackModel* m_trackModel = nullptr;
    quint64 m_nextUid = 1;
};
