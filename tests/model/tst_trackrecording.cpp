#include "FloatWavFile.h"
#include "RecoveryStream.h"
#include "RecoveryWorker.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

QList<float> block(int frames, float base)
{
    QList<float> b(2 * frames);
    for (int i = 0; i < b.size(); ++i)
        b[i] = base + float(i) * 1e-4f;
    return b;
}

QList<float> take(const TrackModel& m, int track, int source)
{
    int rate = 0, ch = 0;
    return m.trackSourceSamples(track, source, &rate, &ch);
}

} // namespace

class TestTrackRecording : public QObject
{
    Q_OBJECT
    QString m_folder;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/recovery";
        QDir(m_folder).removeRecursively();
    }

    void takeGrowsWithGapsAndLateBlocks()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, QList<float>(200, 0.f), 48000, 2);
        m.addSourceToTrack(0, QList<float>(200, 0.f), 48000, 2);
        for (int i = 0; i < 3; ++i)
            m.addClipRaw(0, i % 2, i * 10, 0, 10);
        QSignalSpy data(&m, &QAbstractItemModel::dataChanged);
        QSignalSpy clips(&m, &TrackModel::clipsChanged);
        QCOMPARE(m.beginRecording(0, 96000, 48000, 2), 3);
        QCOMPARE(m.trackSourceCount(0), 3);
        QCOMPARE(data.count(), 1);
        QCOMPARE(data.first().at(2).value<QList<int>>(), (QList<int>{TrackModel::DurationRole, TrackModel::HasAudioRole}));
        QCOMPARE(clips.count(), 1);
        QVERIFY(m.isSourceRecording(0, 2));
        QVERIFY(m.isSourceDirty(0, 2));

        const QList<float> a = block(512, 0.1f), b = block(512, 0.2f), c = block(512, 0.3f);
        m.writeSamplesAt(0, 96000, a.constData(), 512, 48000, 2);
        const float* base = m.readTrack(0)->sources[2].data();
        m.writeSamplesAt(0, 96512, b.constData(), 512, 48000, 2);
        m.writeSamplesAt(0, 97536, c.constData(), 512, 48000, 2); // 512 frames late
        QCOMPARE(m.clipCurrentLength(0, 3), qint64(2048));
        m.writeSamplesAt(0, 96000, a.constData(), 512, 48000, 2); // early: appended all the same
        QCOMPARE(m.clipCurrentLength(0, 3), qint64(2560));
        QCOMPARE(m.recordingClipLengthSec(0), 2560.0 / 48000);
        const QList<float> s = take(m, 0, 2);
        QCOMPARE(s.mid(0, 1024), a);
        QCOMPARE(s.mid(1024, 1024), b);
        QVERIFY(std::all_of(s.begin() + 2048, s.begin() + 3072, [](float v) { return v == 0.0f; }));
        QCOMPARE(s.mid(3072, 1024), c);
        QCOMPARE(s.mid(4096, 1024), a);
        QCOMPARE(m.readTrack(0)->sources[2].data(), base); // grew without moving
        QCOMPARE(m.readTrack(0)->sources[2].peaks.size(), 3);
        QCOMPARE(m.readTrack(0)->sources[2].peaks[1], s[3072 + 1023]);

        // What plays is what was recorded.
        QList<float> out(2 * 2560);
        m.readMixSegment(0, 96000, 2560, out.data());
        QCOMPARE(out, s);

        QSignalSpy peaks(&m, &TrackModel::trackPeaksUpdated);
        m.finishRecording(0);
        QCOMPARE(m.recordingClipIndex(0), -1);
        QCOMPARE(m.recordingClipLengthSec(0), -1.0);
        QVERIFY(!m.isSourceRecording(0, 2));
        QVERIFY(!m.isSourceDirty(0, 2));
        QCOMPARE(m.clipCurrentLength(0, 3), qint64(2560));
        // A block after the take: nothing changes, both signals still come.
        data.clear();
        m.writeSamplesAt(0, 100000, a.constData(), 512, 48000, 2);
        QCOMPARE(m.clipCurrentLength(0, 3), qint64(2560));
        QCOMPARE(peaks.count(), 1);
        QCOMPARE(data.count(), 1);
        m.writeSamplesAt(0, 100000, nullptr, 512, 48000, 2);
        m.writeSamplesAt(0, 100000, a.constData(), 0, 48000, 2);
        QCOMPARE(peaks.count(), 1);

        // The finished take's pyramid is rebuilt from the whole take.
        auto mip = m.clipMipmap(0, 3);
        QVERIFY(mip);
        mip->waitForBuilds();
        QCOMPARE(mip->totalFrames(), qint64(2560));
        QCOMPARE(mip->levels().size(), 2);
    }

    // The recorder fills the take's buffer past its end without the lock and
    // has the frames published: the take, its clip, its peaks and its copy
    // grow as with writeSamplesAt; a document held elsewhere makes the call
    // return at once, and the take is found by its buffer, not its index.
    void framesWrittenIntoTheTakeBufferArePublished()
    {
        TrackModel m;
        m.addTrack("A");
        m.addTrack("B");
        m.beginRecording(1, 4800, 48000, 2);
        const std::shared_ptr<MmapAudioBuffer> buffer = m.takeBuffer(1);
        QVERIFY(buffer);
        QVERIFY(!m.takeBuffer(0)); // not recording
        const QList<float> a = block(1500, 0.1f), b = block(700, 0.2f);
        std::memcpy(buffer->data(), a.constData(), size_t(a.size()) * sizeof(float));
        QCOMPARE(m.publishTakeFrames(1, buffer.get(), 1500), TrackModel::TakePublish::Published);
        QCOMPARE(m.clipCurrentLength(1, 0), qint64(1500));
        QCOMPARE(take(m, 1, 0), a);

        std::memcpy(buffer->data() + a.size(), b.constData(), size_t(b.size()) * sizeof(float));
        std::atomic<bool> held{false}, release{false};
        std::thread other([&] {
            TrackModelProbe::mutex(m)->lock();
            held = true;
            while (!release)
                std::this_thread::yield();
            TrackModelProbe::mutex(m)->unlock();
        });
        while (!held)
            std::this_thread::yield();
        QCOMPARE(m.publishTakeFrames(1, buffer.get(), 700), TrackModel::TakePublish::Busy);
        release = true;
        other.join();
        QCOMPARE(m.clipCurrentLength(1, 0), qint64(1500));
        // Under the wrong index it still reaches its own take only.
        QCOMPARE(m.publishTakeFrames(0, buffer.get(), 700), TrackModel::TakePublish::Published);
        QCOMPARE(m.trackSourceCount(0), 0);
        QCOMPARE(take(m, 1, 0), a + b);
        QCOMPARE(m.readTrack(1)->sources[0].peaks.size(), 3);
        QCOMPARE(m.recordingClipLengthSec(1), 2200.0 / 48000);

        const QString path = RecoveryWorker::copyPath(m_folder, 1, 0);
        QList<float> copy;
        int rate = 0, ch = 0;
        QTRY_VERIFY(FloatWavFile::readWavFloat32(path, copy, rate, ch) && copy.size() == (a + b).size());
        QCOMPARE(copy, a + b);

        MmapAudioBuffer stranger;
        QVERIFY(stranger.createGrowable(1 << 20));
        QCOMPARE(m.publishTakeFrames(1, &stranger, 10), TrackModel::TakePublish::Gone);
        m.finishRecording(1);
        QCOMPARE(m.publishTakeFrames(1, buffer.get(), 10), TrackModel::TakePublish::Gone);
        QCOMPARE(m.clipCurrentLength(1, 0), qint64(2200));
        QVERIFY(!m.isSourceDirty(1, 0)); // its copy got every frame
    }

    // The track's mix read while it records reaches as far as the take has
    // grown, block by block, as playback does.
    void theMixOfARecordingTrackReachesTheTakesEnd()
    {
        TrackModel m;
        m.addTrack("A");
        m.beginRecording(0, 4800, 48000, 2);
        const std::shared_ptr<MmapAudioBuffer> buffer = m.takeBuffer(0);
        QVERIFY(buffer);
        const QList<float> a = block(1500, 0.1f), b = block(700, 0.2f);
        std::memcpy(buffer->data(), a.constData(), size_t(a.size()) * sizeof(float));
        QCOMPARE(m.publishTakeFrames(0, buffer.get(), 1500), TrackModel::TakePublish::Published);
        QCOMPARE(m.trackSamples(0).size(), 2 * (4800 + 1500));
        std::memcpy(buffer->data() + a.size(), b.constData(), size_t(b.size()) * sizeof(float));
        QCOMPARE(m.publishTakeFrames(0, buffer.get(), 700), TrackModel::TakePublish::Published);
        const QList<float> mix = m.trackSamples(0);
        QCOMPARE(mix.size(), 2 * (4800 + 2200));
        QCOMPARE(mix.mid(2 * 4800), a + b);
        m.finishRecording(0);
    }

    void recoveryCopyFollowsTheTake()
    {
        TrackModel m;
        m.addTrack("A");
        m.addTrack("B");
        m.beginRecording(1, 0, 48000, 2);
        const QString path = RecoveryWorker::copyPath(m_folder, 1, 0);
        qint64 at = 0;
        for (int i = 0; i < 6; ++i) {
            const QList<float> b = block(300, float(i));
            at += (i == 3) ? 1000 : 0; // one gap, filled with silence in take and copy
            m.writeSamplesAt(1, at, b.constData(), 300, 48000, 2);
            at = m.readTrack(1)->clips[0].timelineStart + m.readTrack(1)->clips[0].length;
            const QList<float> expect = take(m, 1, 0);
            QTRY_COMPARE(QFileInfo(path).size(), qint64(44 + expect.size() * 4));
            QList<float> copy;
            int rate = 0, ch = 0;
            QTRY_VERIFY(FloatWavFile::readWavFloat32(path, copy, rate, ch) && copy.size() == expect.size());
            QCOMPARE(copy, expect);
            QCOMPARE(ch, 2);
            const auto headerSize = [&] { // a valid header after every block, not just at the end
                QFile f(path);
                return f.open(QIODevice::ReadOnly) ? qFromLittleEndian<quint32>(f.read(44).constData() + 40) : 0u;
            };
            QTRY_COMPARE(headerSize(), quint32(expect.size() * 4));
        }
        m.finishRecording(1);
        QVERIFY(!m.isSourceDirty(1, 0)); // its copy is its backup

        // Without a writer nothing is queued; the next take makes a new one.
        m.stopRecoveryWorker();
        QVERIFY(!m.recoveryWorker());
        m.beginRecording(0, 0, 48000, 2);
        QVERIFY(m.recoveryWorker());
        m.stopRecoveryWorker();
        const QList<float> b = block(100, 0.5f);
        m.writeSamplesAt(0, 0, b.constData(), 100, 48000, 2);
        QCOMPARE(m.clipCurrentLength(0, 0), qint64(100));
        QCOMPARE(QFileInfo(RecoveryWorker::copyPath(m_folder, 0, 0)).size(), qint64(44));
        m.finishRecording(0);
        QVERIFY(m.isSourceDirty(0, 0)); // the copy lacks a block: the backup must still write the take

        // A writer made meanwhile for another take never opened this one's copy.
        m.beginRecording(0, 0, 48000, 2);
        m.stopRecoveryWorker();
        m.beginRecording(1, 0, 48000, 2);
        m.writeSamplesAt(0, 0, b.constData(), 100, 48000, 2);
        m.writeSamplesAt(1, 0, b.constData(), 100, 48000, 2);
        m.finishRecording(0);
        m.finishRecording(1);
        QVERIFY(m.isSourceDirty(0, 1));
        QVERIFY(!m.isSourceDirty(1, 1));
    }

    // The recorder feeds the copy itself: the model then queues nothing of the
    // take, and counts the copy as the take's backup only when it got every
    // frame the take got.
    void aFedCopyTakesTheRecordersBlocksOnly_data()
    {
        QTest::addColumn<qint64>("capacity");
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<bool>("backedUp");
        QTest::newRow("in step") << qint64(4800) << qint64(0) << true;
        QTest::newRow("silence only the take got") << qint64(4800) << qint64(100) << false;
        QTest::newRow("block the stream refused") << qint64(250) << qint64(0) << false;
    }
    void aFedCopyTakesTheRecordersBlocksOnly()
    {
        QFETCH(qint64, capacity);
        QFETCH(qint64, gap);
        QFETCH(bool, backedUp);
        TrackModel m;
        m.addTrack("A");
        QVERIFY(!m.feedTakeCopy(0, capacity)); // no take
        m.beginRecording(0, 0, 48000, 2);
        const std::shared_ptr<RecoveryStream> stream = m.feedTakeCopy(0, capacity);
        QVERIFY(stream);
        QVERIFY(!m.feedTakeCopy(0, capacity)); // one producer only
        const QList<float> a = block(200, 0.1f), b = block(300, 0.2f);
        if (capacity < 300)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no siguió a la toma"));
        // As the recorder does it: the copy first, the take when the lock is free.
        stream->push(a.constData(), 200);
        m.writeSamplesAt(0, 0, a.constData(), 200, 48000, 2);
        stream->push(b.constData(), 300);
        m.writeSamplesAt(0, 200 + gap, b.constData(), 300, 48000, 2);
        m.finishRecording(0);
        QCOMPARE(!m.isSourceDirty(0, 0), backedUp);
        m.stopRecoveryWorker(); // writes out the stream
        QList<float> copy;
        int rate = 0, ch = 0;
        QVERIFY(FloatWavFile::readWavFloat32(RecoveryWorker::copyPath(m_folder, 0, 0), copy, rate, ch));
        const QList<float> t = take(m, 0, 0);
        QCOMPARE(t.size(), (500 + gap) * 2);
        if (backedUp)
            QCOMPARE(copy, t);
        else if (gap == 0)
            QCOMPARE(copy, t.mid(0, 400)); // a prefix of the take, never anything else
    }

    void channelMismatchAndBadInput()
    {
        TrackModel m;
        m.addTrack("A");
        QCOMPARE(m.beginRecording(0, 0, 48000, 0), -1);
        QCOMPARE(m.beginRecording(3, 0, 48000, 2), -1);
        QCOMPARE(m.beginRecording(0, 0, 48000, 2), 0);
        const QList<float> mono(64, 0.5f);
        m.writeSamplesAt(0, 0, mono.constData(), 64, 48000, 1); // wrong layout: ignored
        QCOMPARE(m.clipCurrentLength(0, 0), qint64(0));
        m.writeSamplesAt(5, 0, mono.constData(), 32, 48000, 2);
        m.finishRecording(0);
    }

    // The input thread and the take's copy address the track by index: the
    // document cannot be emptied under them.
    void resetRefusedWhileRecording()
    {
        TrackModel m;
        m.addTrack("A");
        m.addTrack("B");
        QCOMPARE(m.beginRecording(1, 0, 48000, 2), 0);
        QSignalSpy count(&m, &TrackModel::countChanged);
        QVERIFY(!m.reset());
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(count.count(), 0);
        const QList<float> b = block(256, 0.1f);
        m.writeSamplesAt(1, 0, b.constData(), 256, 48000, 2);
        QCOMPARE(take(m, 1, 0), b);
        m.finishRecording(1);
        QVERIFY(m.reset());
        QCOMPARE(m.rowCount(), 0);
        QCOMPARE(count.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTrackRecording)
#include "tst_trackrecording.moc"
