// A document swap (open, new project) and a removed track as far as the
// tracks' effect chains go: a chain goes with its track, though never while
// something may still be inside it, and a long run of opens holds no more
// memory than one.
#include "ProcessMemory.h"
#include "Sanitizers.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// What opening a project hands to the model: tracks from their snapshots,
// each with a second of a tone on one clip.
QList<TrackModel::PreparedTrack> document(int tracks, const QString& name)
{
    QList<TrackModel::PreparedTrack> out;
    for (int t = 0; t < tracks; ++t) {
        TrackModel::PreparedTrack p;
        p.snapshot = {{"name", QStringLiteral("%1 %2").arg(name).arg(t + 1)}};
        TrackModel::PreparedSource s;
        s.sampleRate = 48000;
        s.channels = 2;
        s.samples.resize(2 * 48000);
        for (qsizetype i = 0; i < s.samples.size(); ++i)
            s.samples[i] = 0.25f * float((i / 2) % 96 < 48 ? 1 : -1);
        p.sources.append(std::move(s));
        ClipRecord c;
        c.sourceIdx = 0;
        c.length = 48000;
        p.clips.append(c);
        out.append(std::move(p));
    }
    return out;
}

// Opening applies each track's stored effects to its chain, as a project
// with the compressor on would.
void open(TrackModel& m, int tracks, const QString& name)
{
    QVERIFY(m.replaceTracks(document(tracks, name)));
    for (int t = 0; t < m.count(); ++t)
        m.trackFxChain(t)->compressor->setEnabled(true);
}

int chainsOf(const TrackModel& m)
{
    return int(m.findChildren<TrackFxChain*>(QString(), Qt::FindDirectChildrenOnly).size());
}

} // namespace

class TestTrackDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The chain of a track that leaves the document outlives the change
    // only until the event loop comes back: whoever made the change may
    // still be finishing with it, and the views were told first.
    void chainsGoWithTheirTracks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("left");
        QTest::newRow("another document opened") << "open" << 2;
        QTest::newRow("new project") << "new" << 0;
        QTest::newRow("track removed") << "remove" << 2;
    }
    void chainsGoWithTheirTracks()
    {
        QFETCH(QString, change);
        QFETCH(int, left);
        TrackModel m;
        open(m, 3, "A");
        QPointer<TrackFxChain> first = m.trackFxChain(0);
        QPointer<TrackFxChain> last = m.trackFxChain(2);
        QCOMPARE(chainsOf(m), 3);

        // What a view that follows the document finds when it is told.
        int rowSeen = -2;
        auto look = [&] { rowSeen = m.indexOfFxChain(first); };
        connect(&m, &QAbstractItemModel::modelReset, this, look);
        connect(&m, &QAbstractItemModel::rowsRemoved, this, look);
        if (change == "open")
            QVERIFY(m.replaceTracks(document(2, "B")));
        else if (change == "new")
            QVERIFY(m.reset());
        else
            QVERIFY(m.removeTrack(0));
        disconnect(&m, nullptr, this, nullptr);
        QCOMPARE(rowSeen, -1);
        QVERIFY2(first, "deleted before the event loop came back");
        QCOMPARE(first->compressor->isEnabled(), true);

        QTRY_VERIFY(!first);
        QCOMPARE(m.count(), left);
        QCOMPARE(chainsOf(m), left);
        // A kept track keeps its chain, now at its new row.
        if (change == "remove") {
            QVERIFY(last);
            QCOMPARE(m.indexOfFxChain(last), 1);
        } else {
            QTRY_VERIFY(!last);
        }
        for (int t = 0; t < m.count(); ++t) {
            QVERIFY(m.trackFxChain(t));
            QCOMPARE(m.indexOfFxChain(m.trackFxChain(t)), t);
        }
        QCOMPARE(m.indexOfFxChain(nullptr), -1);
        QCOMPARE(m.indexOfFxChain(&m), -1);
    }

    // The exporter mixes from copies taken when it starts, through the
    // chains it fetched with them: a copy keeps its track's chain alive
    // after the track is gone, until the copy is let go.
    void aMixCopyKeepsItsChain()
    {
        TrackModel m;
        open(m, 2, "A");
        QPointer<TrackFxChain> held = m.trackFxChain(0);
        QPointer<TrackFxChain> free = m.trackFxChain(1);
        auto copy = std::make_unique<TrackModel::MixCopy>(m.mixCopy(0));
        open(m, 1, "B");
        QTRY_VERIFY(!free); // a sweep ran
        QVERIFY(held);
        std::vector<float> block(2 * 512, 0.5f);
        held->process(block.data(), 512, 2, 48000);
        QCOMPARE(chainsOf(m), 2);

        copy.reset();
        QTRY_VERIFY(!held);
        QCOMPARE(chainsOf(m), 1);
    }

    // The output thread fetches a track's chain and runs it with the model
    // lock held, as the engine does; documents replaced meanwhile never
    // delete a chain such a block is inside.
    void aBlockInsideAChainIsNeverCutShort()
    {
        TrackModel m;
        open(m, 1, "A");
        std::atomic<QObject*> inside{nullptr};
        std::atomic<bool> stop{false};
        std::atomic<int> blocks{0}, cutShort{0};
        std::thread output([&] {
            std::vector<float> block(2 * 256);
            while (!stop.load()) {
                QMutexLocker lock(TrackModelProbe::mutex(m));
                if (TrackFxChain* chain = m.trackFxChain(0)) {
                    inside.store(chain);
                    std::fill(block.begin(), block.end(), 0.5f);
                    chain->process(block.data(), 256, 2, 48000);
                    inside.store(nullptr);
                    ++blocks;
                }
            }
        });
        int deleted = 0;
        for (int i = 0; i < 200; ++i) {
            connect(m.trackFxChain(0), &QObject::destroyed, this, [&](QObject* gone) {
                ++deleted;
                if (inside.load() == gone)
                    ++cutShort;
            });
            open(m, 1, QStringLiteral("D%1").arg(i));
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(deleted, 200);
        stop.store(true);
        output.join();
        QVERIFY(blocks.load() > 0);
        QCOMPARE(cutShort.load(), 0);
    }

    // Two hundred opens of a twenty-track episode: the chains of each
    // replaced document go, so the process holds what one document needs.
    void memoryStaysFlatOverManyOpens()
    {
        TrackModel m;
        auto openOnce = [&m](int i) {
            open(m, 20, QStringLiteral("E%1").arg(i));
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        };
        for (int i = 0; i < 20; ++i)
            openOnce(i);
        const qint64 before = ProcessMemory::anonymousKb();
        QVERIFY(before > 0);
        for (int i = 0; i < 200; ++i)
            openOnce(i);
        if (kUnderSanitizer) {
            QTRY_COMPARE(chainsOf(m), 20);
            RV_SKIP_UNDER_SANITIZER("it measures the process's anonymous memory, which the sanitizer's quarantine of "
                                    "freed blocks grows");
        }
        const qint64 grown = ProcessMemory::anonymousKb() - before;
        qInfo("anonymous memory grew by %lld KiB over 200 opens", grown);
        // Each chain is some 12 KiB: 4,000 of them kept came to 48 MiB.
        QVERIFY2(grown < 8 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
        QTRY_COMPARE(chainsOf(m), 20);
    }
};

QTEST_GUILESS_MAIN(TestTrackDocument)
#include "tst_trackdocument.moc"
