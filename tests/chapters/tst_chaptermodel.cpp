/*
 * Checks ChapterModel as a Qt list model that keeps its chapters sorted by start. Each test fills
 * a fresh model, attaches signal spies after the set-up it does not want counted, makes a few
 * edits, and compares both the resulting order and the signals sent. Starts are stored in whole
 * milliseconds, while several calls take or return seconds, so the conversions are tested as well.
 * Shifting returns a list of moves that restoring takes back, and a saved chapter list can be put
 * back with its identities.
 */
#include "ChapterModel.h"
#include "TrackModel.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Lists the starts in stored order without sorting them, so comparing the result also checks the
// model's own ordering.
QList<qint64> starts(const ChapterModel& m)
{
    QList<qint64> out;
    for (const auto& c : m.chapters())
        out << c.startMs;
    return out;
}

} // namespace

class TestChapterModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void insertGoesBeforeEqualStarts()
    {
        ChapterModel m;
        m.addChapter(0, "a");
        m.addChapter(5000, "b");
        m.addChapter(9000, "c");
        QSignalSpy count(&m, &ChapterModel::countChanged);
        QSignalSpy data(&m, &QAbstractItemModel::dataChanged);
        QSignalSpy rows(&m, &QAbstractItemModel::rowsInserted);
        // Goes to row 1, in front of "b", which has the same start. The views hear of one
        // insertion and one count change, and of no changed data.
        m.addChapter(5000, "new");
        QCOMPARE(m.chapterTitle(1), QString("new"));
        QCOMPARE(count.count(), 1);
        QCOMPARE(data.count(), 0);
        // The arguments of rowsInserted are parent, first and last, so at(1) is the first new row.
        QCOMPARE(rows.first().at(1).toInt(), 1);
        // A missing title is filled in from the new number of chapters, here 5, and not from the
        // position, which is row 1.
        m.addChapter(100, QString());
        QCOMPARE(m.chapterTitle(1), QString("Capítulo 5"));
    }

    void secondsToMilliseconds_data()
    {
        QTest::addColumn<double>("sec");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("truncates") << 1.9999 << qint64(1999);
        // A negative start is kept as it is, not raised to 0.
        QTest::newRow("negative") << -2.5 << qint64(-2500);
        QTest::newRow("1.0015") << 1.0015 << qint64(1001);
        // Starts written as ms / 1000.0 read back as the same ms.
        QTest::newRow("1001 ms") << 1001 / 1000.0 << qint64(1001);
        QTest::newRow("4011 ms") << 4011 / 1000.0 << qint64(4011);
        // Infinity has no value in ms and becomes 0.
        QTest::newRow("not finite") << qInf() << qint64(0);
    }
    void secondsToMilliseconds()
    {
        QFETCH(double, sec);
        QFETCH(qint64, ms);
        ChapterModel m;
        m.addChapterAtSec(sec);
        QCOMPARE(m.chapters().first().startMs, ms);
    }

    void rolesAndEnds()
    {
        ChapterModel m;
        m.addChapter(0, "a");
        m.addChapter(30000, "b");
        const QModelIndex last = m.index(1);
        // A chapter ends where the next one starts. The last has no next, and with no episode
        // duration set it ends 60 s after its start: 30000 + 60000.
        QCOMPARE(m.data(last, ChapterModel::EndTimeRole).toLongLong(), 90000);
        QCOMPARE(m.data(last, ChapterModel::EndSecRole).toDouble(), 90.0);
        QCOMPARE(m.data(m.index(0), ChapterModel::EndTimeRole).toLongLong(), 30000);
        QSignalSpy data(&m, &QAbstractItemModel::dataChanged);
        QSignalSpy dur(&m, &ChapterModel::episodeDurationMsChanged);
        m.setEpisodeDurationMs(45000);
        QCOMPARE(m.data(last, ChapterModel::EndTimeRole).toLongLong(), 45000);
        QCOMPARE(data.count(), 1);
        // A new duration moves only the end of the last chapter, so just that row is announced.
        QCOMPARE(data.first().at(0).toModelIndex().row(), 1);
        // Role numbers are written out here, so renumbering the roles breaks this test. They count
        // up from Qt::UserRole, which is 256.
        QCOMPARE(data.first().at(2).value<QList<int>>(), (QList<int>{258, 263}));
        // Setting the same duration again sends no second signal.
        m.setEpisodeDurationMs(45000);
        QCOMPARE(dur.count(), 1);
        QCOMPARE(m.roleNames().size(), 7);
        QVERIFY(!m.data(m.index(0), 300).isValid());
        QVERIFY(!m.data(m.index(5), ChapterModel::TitleRole).isValid());
        // 35 is selectable (1) plus editable (2) plus enabled (32).
        QCOMPARE(int(m.flags(m.index(0))), 35);
        QCOMPARE(int(m.flags(QModelIndex())), 0);
        // An end is derived from other values, so it cannot be written.
        QVERIFY(!m.setData(m.index(0), 5, ChapterModel::EndTimeRole));
        // Writing a start may move the row: "a" goes from 0 to 40000 and so behind "b" at 30000.
        // An index held from before may then mean another chapter.
        QVERIFY(m.setData(m.index(0), 40000, ChapterModel::StartTimeRole));
        QCOMPARE(starts(m), (QList<qint64>{30000, 40000}));
    }

    void editsAndReaders()
    {
        ChapterModel m;
        m.addChapter(1000, "a", "example.org/x");
        QSignalSpy data(&m, &QAbstractItemModel::dataChanged);
        // Renaming to the same title still reports a change.
        m.renameChapter(0, "a");
        QCOMPARE(data.count(), 1);
        QCOMPARE(data.first().at(2).value<QList<int>>(), QList<int>{259});
        m.moveChapterToSec(0, -2.5);
        QCOMPARE(m.chapterStartSec(0), -2.5);
        QCOMPARE(m.chapterTitle(-1), QString());
        QCOMPARE(m.chapterTitle(1), QString());
        QCOMPARE(m.chapterStartSec(1), 0.0);
        QVERIFY(!m.chapterLink(0).isEmpty());
        m.setChapterLink(0, QString());
        QCOMPARE(m.chapterLink(0), QString());
        m.removeChapter(3);
        QCOMPARE(m.count(), 1);
        // Without a track model there are no edges to snap to, and the time comes back unchanged.
        QCOMPARE(m.snapToClipEdgeSec(12.3, 0.5), 12.3);
        TrackModel tracks;
        tracks.addTrack("A");
        tracks.addSourceToTrack(0, QList<float>(96000 * 2, 0.1f), 48000, 2);
        // The clip lies from 12 s to 13 s. 12.3 is 0.3 s from its start and snaps there; 12900 ms
        // is 100 ms from its end, within the 200 allowed.
        tracks.addClipRaw(0, 0, 48000 * 12, 0, 48000);
        m.setTrackModel(&tracks);
        QCOMPARE(m.snapToClipEdgeSec(12.3, 0.5), 12.0);
        QCOMPARE(m.snapToClipEdge(12900, 200), qint64(13000));
    }

    void shiftAndRestore()
    {
        ChapterModel m;
        for (qint64 s : {5000, 10000, 19999, 20000})
            m.addChapter(s, QString::number(s));
        // The range includes its start and excludes its end: 10000 moves and 20000 stays. 10000 -
        // 15000 would be negative and stops at 0, and 19999 becomes 4999, in front of the
        // untouched 5000.
        const QVariantList moves = m.shiftChaptersInRange(10, 20, -15);
        QCOMPARE(moves.size(), 2);
        QCOMPARE(moves[0].toMap()["oldMs"].toLongLong(), 10000);
        QCOMPARE(moves[0].toMap()["newMs"].toLongLong(), 0);
        QCOMPARE(moves[1].toMap()["newMs"].toLongLong(), 4999);
        QCOMPARE(starts(m), (QList<qint64>{0, 4999, 5000, 20000}));
        m.restoreChapterPositions(moves);
        QCOMPARE(starts(m), (QList<qint64>{5000, 10000, 19999, 20000}));
        QSignalSpy data(&m, &QAbstractItemModel::dataChanged);
        // A shift too small to change any start by a whole ms returns no moves and sends no
        // signal.
        QVERIFY(m.shiftChaptersInRange(0, 100, 1e-13).isEmpty());
        QCOMPARE(data.count(), 0);
    }

    // Two chapters moved onto one start go back to their own starts.
    void restoreSharedLanding()
    {
        ChapterModel m;
        m.addChapter(500, "a");
        m.addChapter(800, "b");
        // 500 and 800 both stop at 0, so the new start alone cannot tell the two moves apart.
        const QVariantList moves = m.shiftChaptersInRange(0, 1, -5);
        QCOMPARE(starts(m), (QList<qint64>{0, 0}));
        m.restoreChapterPositions(moves);
        QCOMPARE(starts(m), (QList<qint64>{500, 800}));
    }

    void clearAndIdentity()
    {
        ChapterModel m;
        QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
        QSignalSpy count(&m, &ChapterModel::countChanged);
        m.clear();
        // Clearing an empty model sends neither signal.
        QCOMPARE(reset.count() + count.count(), 0);
        m.addChapter(10, "x");
        m.addChapter(10, "y");
        // "y" is at index 0, since an equal start goes in front. An identity is never 0 here and
        // does not depend on start or position.
        const quint64 a = m.chapters()[0].uid, b = m.chapters()[1].uid;
        QVERIFY(a != b && a && b);
        // A copy, so it outlives the clear() below.
        const auto saved = m.chapters();
        m.clear();
        QCOMPARE(reset.count(), 1);
        m.replaceChapters(saved);
        QCOMPARE(m.chapters()[0].uid, a);
        QCOMPARE(m.indexOfUid(b), 1);
        m.addChapter(10, "z");
        // A chapter added after a restore must not reuse an identity that came back with the saved
        // list.
        QVERIFY(m.chapters()[0].uid != a && m.chapters()[0].uid != b);
    }
};

QTEST_MAIN(TestChapterModel)
#include "tst_chaptermodel.moc"
