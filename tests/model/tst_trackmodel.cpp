#include "TrackFxChain.h"
#include "TrackModel.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <limits>
#include <sys/resource.h>

class TestTrackModel : public QObject
{
    Q_OBJECT

    static QStringList names(const TrackModel& m)
    {
        QStringList out;
        for (int i = 0; i < m.rowCount(); ++i)
            out << m.data(m.index(i), TrackModel::NameRole).toString();
        return out;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void paletteAndInsertion()
    {
        TrackModel m;
        for (int i = 0; i < 8; ++i)
            m.addTrack(QString("T%1").arg(i));
        m.addTrack("ninth");
        QCOMPARE(m.data(m.index(8), TrackModel::ColorRole).value<QColor>(), QColor("#e74c3c"));
        m.addTrack("own", QColor("#123456"));
        QCOMPARE(m.data(m.index(9), TrackModel::ColorRole).value<QColor>(), QColor("#123456"));
        for (int i = 0; i < 10; ++i)
            QVERIFY(m.trackFxChain(i));

        TrackModel n;
        n.addTrack("A");
        n.addTrack("B");
        n.addTrack("C");
        QVERIFY(n.insertTrackAt(100, "end"));
        QCOMPARE(n.data(n.index(3), TrackModel::ColorRole).value<QColor>(), QColor("#f39c12"));
        QVERIFY(n.insertTrackAt(-5, "front"));
        QCOMPARE(names(n), (QStringList{"front", "A", "B", "C", "end"}));
        QCOMPARE(n.data(n.index(0), TrackModel::ColorRole).value<QColor>(), QColor("#e74c3c"));
    }

    void moveTrack_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("destination");
        QTest::newRow("down") << 0 << 2 << QStringList{"B", "C", "A"} << 3;
        QTest::newRow("up") << 2 << 0 << QStringList{"C", "A", "B"} << 0;
        QTest::newRow("same") << 1 << 1 << QStringList{"A", "B", "C"} << -1;
        QTest::newRow("bad") << 0 << 3 << QStringList{"A", "B", "C"} << -1;
    }
    void moveTrack()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, after);
        QFETCH(int, destination);
        TrackModel m;
        for (const char* n : {"A", "B", "C"})
            m.addTrack(n);
        QSignalSpy moved(&m, &QAbstractItemModel::rowsMoved);
        QSignalSpy count(&m, &TrackModel::countChanged);
        QCOMPARE(m.moveTrack(from, to), destination >= 0);
        QCOMPARE(names(m), after);
        QCOMPARE(count.count(), destination >= 0 ? 1 : 0);
        if (destination >= 0)
            QCOMPARE(moved.first().at(4).toInt(), destination);
    }

    void settersAndSignals()
    {
        TrackModel m;
        m.addTrack("A");
        QSignalSpy data(&m, &QAbstractItemModel::dataChanged);
        QSignalSpy armed(&m, &TrackModel::armedChanged);
        QSignalSpy trackArmed(&m, &TrackModel::trackArmedChanged);
        QSignalSpy device(&m, &TrackModel::trackDeviceChanged);

        m.toggleArmed(0);
        QCOMPARE(data.count(), 1);
        QCOMPARE(data.last().at(2).value<QList<int>>(), QList<int>{TrackModel::ArmedRole});
        QCOMPARE(armed.count(), 1);
        QCOMPARE(trackArmed.last(), (QVariantList{0, true}));
        m.setArmed(0, true); // unchanged: nothing
        QCOMPARE(data.count(), 1);
        QCOMPARE(m.armedCount(), 1);

        m.updateInputDevice(0, "dev", "Mic");
        m.updateInputDevice(0, "dev", "Mic"); // unchanged: nothing
        m.updateInputDevice(0, "dev", "Mic 2");
        QCOMPARE(device.count(), 2);
        m.updateInputChannel(0, 1, 3);
        QCOMPARE(device.last(), (QVariantList{0, "dev"}));

        m.updateGain(0, -0.5f);
        QCOMPARE(m.mixerSnapshot(0).gain, 0.0f);
        m.updateGain(0, 4.0f);
        QCOMPARE(m.mixerSnapshot(0).gain, 4.0f);
        m.updatePan(0, 2.0f);
        QCOMPARE(m.getTrackPan(0), 1.0f);
        QVERIFY(m.setData(m.index(0), -1.0, TrackModel::GainRole));
        QCOMPARE(m.mixerSnapshot(0).gain, -1.0f);
        QVERIFY(!m.setData(m.index(0), 1.0, TrackModel::DurationRole));
        m.toggleSolo(0);
        QVERIFY(m.anyTrackInSolo());

        QSignalSpy armedOnRemove(&m, &TrackModel::armedChanged);
        m.addTrack("B");
        QVERIFY(m.removeTrack(1));
        QCOMPARE(armedOnRemove.count(), 1);
    }

    void badIndicesGiveDefaults()
    {
        TrackModel m;
        m.addTrack("A");
        const auto s = m.mixerSnapshot(-1);
        QVERIFY(!s.valid && !s.muted && !s.solo && !s.armed);
        QCOMPARE(s.gain, 1.0f);
        QCOMPARE(s.pan, 0.0f);
        QVERIFY(!m.data(m.index(0), 270).isValid());
        QVERIFY(!m.data(m.index(5), TrackModel::NameRole).isValid());
        QCOMPARE(m.trackSampleRate(0), 48000);
        QCOMPARE(m.trackChannels(0), 2);
        QCOMPARE(m.trackSampleRate(7), 48000);
        QVERIFY(m.getTrackData(3).isEmpty());
        QVERIFY(!m.trackFxChain(3));
        QCOMPARE(m.getSourceSamples(3, 0).value("error").toString(), QString("Invalid track index"));
        QCOMPARE(m.getSourceSamples(0, 5).value("error").toString(), QString("Invalid source index"));
    }

    void trackDataAndSnapshots()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, QList<float>(2 * 150000, 0.1f), 48000, 2);
        m.addClipRaw(0, 0, 96000, 0, 48000);
        QCOMPARE(m.getTrackData(0).value("duration").toDouble(), 3.0);
        QCOMPARE(m.getTrackData(0).value("hasAudio").toBool(), true);
        QCOMPARE(m.getTrackData(0).size(), 13);
        QCOMPARE(m.data(m.index(0), TrackModel::DurationRole).toDouble(), 3.0);

        const int a = m.addTrackFromSnapshot({});
        QCOMPARE(m.getTrackData(a).value("name").toString(), QString("Pista"));
        QCOMPARE(m.getTrackData(a).value("color").value<QColor>(), QColor("#3498db"));
        QCOMPARE(m.getTrackData(a).value("inputChannelIndex").toInt(), -1);
        const int b = m.addTrackFromSnapshot({{"pan", 3}, {"armed", true}, {"inputDevice", "x"}, {"gain", 2.5}});
        QCOMPARE(m.mixerSnapshot(b).pan, 1.0f);
        QCOMPARE(m.mixerSnapshot(b).gain, 2.5f);
        QVERIFY(!m.mixerSnapshot(b).armed);
        QVERIFY(m.trackDeviceId(b).isEmpty());
        QVERIFY(m.trackFxChain(b));
    }

    // Clips from outside are clamped where they can be and refused where they
    // do not fit their source (a length of 2^32 or 2^40 frames once crashed
    // the mix cache and the peaks); stored snapshots are checked alike.
    void addClipRawClamps_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("fadeIn");
        QTest::addColumn<qint64>("fadeOut");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("clips");
        QTest::addColumn<qint64>("storedIn");
        QTest::addColumn<qint64>("storedOut");
        QTest::addColumn<bool>("refused");
        QTest::newRow("fades cut to fit") << qint64(0) << qint64(0) << qint64(100) << qint64(80) << qint64(80) << 0 << 1
                                          << qint64(80) << qint64(20) << false;
        QTest::newRow("negative fade") << qint64(0) << qint64(0) << qint64(100) << qint64(-5) << qint64(0) << 0 << 1
                                       << qint64(0) << qint64(0) << false;
        QTest::newRow("zero length") << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0) << 0 << 0
                                     << qint64(0) << qint64(0) << false;
        QTest::newRow("bad source") << qint64(0) << qint64(0) << qint64(100) << qint64(0) << qint64(0) << 4 << 0
                                    << qint64(0) << qint64(0) << false;
        QTest::newRow("whole source") << qint64(-50) << qint64(0) << qint64(200) << qint64(0) << qint64(0) << 0 << 1
                                      << qint64(0) << qint64(0) << false;
        QTest::newRow("length 2^32") << qint64(0) << qint64(0) << (qint64(1) << 32) << qint64(0) << qint64(0) << 0 << 0
                                     << qint64(0) << qint64(0) << true;
        QTest::newRow("length 2^40") << qint64(0) << qint64(0) << (qint64(1) << 40) << qint64(0) << qint64(0) << 0 << 0
                                     << qint64(0) << qint64(0) << true;
        QTest::newRow("end past the source") << qint64(0) << qint64(150) << qint64(51) << qint64(0) << qint64(0) << 0 << 0
                                             << qint64(0) << qint64(0) << true;
        QTest::newRow("offset past the source") << qint64(0) << qint64(200) << qint64(1) << qint64(0) << qint64(0) << 0
                                                << 0 << qint64(0) << qint64(0) << true;
        QTest::newRow("negative offset") << qint64(0) << qint64(-1) << qint64(10) << qint64(0) << qint64(0) << 0 << 0
                                         << qint64(0) << qint64(0) << true;
        QTest::newRow("end overflows") << std::numeric_limits<qint64>::max() - 5 << qint64(0) << qint64(10) << qint64(0)
                                       << qint64(0) << 0 << 0 << qint64(0) << qint64(0) << true;
    }
    void addClipRawClamps()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        QFETCH(qint64, fadeIn);
        QFETCH(qint64, fadeOut);
        QFETCH(int, source);
        QFETCH(int, clips);
        QFETCH(qint64, storedIn);
        QFETCH(qint64, storedOut);
        QFETCH(bool, refused);
        TrackModel m;
        for (int t = 0; t < 2; ++t) {
            m.addTrack("A");
            m.addSourceToTrack(t, QList<float>(400, 0.f), 48000, 2);
            m.addClipRaw(t, 0, 1000, 0, 10);
        }
        QSignalSpy changed(&m, &TrackModel::clipsChanged);
        const QRegularExpression refusal("^\\[TrackModel\\] Clip refused");
        if (refused)
            QTest::ignoreMessage(QtWarningMsg, refusal);
        m.addClipRaw(0, source, start, offset, length, fadeIn, fadeOut);
        QCOMPARE(m.clipsOf(0).size(), 1 + clips);
        QCOMPARE(changed.count(), clips);
        if (clips) {
            const QVariantMap s = m.clipSnapshot(0, 1);
            QCOMPARE(s.value("fadeInLen").toLongLong(), storedIn);
            QCOMPARE(s.value("fadeOutLen").toLongLong(), storedOut);
        }
        if (refused)
            QTest::ignoreMessage(QtWarningMsg, refusal);
        m.insertClipSnapshots(1, {QVariantMap{{"sourceIdx", source}, {"timelineStart", start}, {"sourceOffset", offset},
                                              {"length", length}}},
                              refused); // a refused snapshot must not ripple either
        QCOMPARE(m.clipsOf(1).size(), 1 + clips);
        if (refused)
            QCOMPARE(m.clipSnapshot(1, 0).value("timelineStart").toLongLong(), qint64(1000)); // nothing rippled
        for (int t = 0; t < 2; ++t) {
            QCOMPARE(m.trackSamples(t).size(), 2 * (clips ? std::max<qint64>(1010, start + length) : 1010));
            QVERIFY(!m.trackPeaks(t).isEmpty());
        }
    }

    void savedStatesShareAndRestore()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, QList<float>(200, 0.5f), 48000, 2);
        m.addClipRaw(0, 0, 0, 0, 100);
        const QVariant state = m.saveTrackAudioState(0);
        QVERIFY(state.isValid());
        QVERIFY(!m.saveTrackAudioState(4).isValid());
        QSignalSpy clips(&m, &TrackModel::clipsChanged);
        QVERIFY(m.clearAudio(0));
        QCOMPARE(clips.count(), 0); // clearing announces itself through "hasAudio"
        QVERIFY(m.clipsOf(0).isEmpty());
        QCOMPARE(m.getTrackData(0).value("name").toString(), QString("A"));
        QVERIFY(!m.restoreTrackAudioState(0, QVariant()));
        QVERIFY(m.restoreTrackAudioState(0, state));
        QCOMPARE(m.clipsOf(0).size(), 1);
        qint64 count = 0;
        const TrackReadView t = m.readTrack(0);
        QCOMPARE(m.trackSourceData(0, 0, &count, nullptr, nullptr), t->sources[0].samples->constData());
        QCOMPARE(count, qint64(200));
    }

    void largeImportsAreMapped_data()
    {
        QTest::addColumn<qint64>("floats");
        QTest::addColumn<bool>("limitDisk");
        QTest::addColumn<bool>("mapped");
        QTest::newRow("below threshold") << qint64(2'879'999) << false << false;
        QTest::newRow("at threshold") << qint64(2'880'000) << false << true;
        QTest::newRow("disk full") << qint64(2'880'000) << true << false;
    }
    void largeImportsAreMapped()
    {
        QFETCH(qint64, floats);
        QFETCH(bool, limitDisk);
        QFETCH(bool, mapped);
        TrackModel m;
        m.addTrack("A");
        QList<float> samples(floats);
        for (qint64 i = 0; i < floats; ++i)
            samples[i] = float(i % 1000) * 0.001f;
        rlimit old{};
        if (limitDisk) {
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit lim = old;
            lim.rlim_cur = 1 << 20;
            ::setrlimit(RLIMIT_FSIZE, &lim);
            QTest::ignoreMessage(QtWarningMsg, "[MmapAudioBuffer] ftruncate() failed");
            QTest::ignoreMessage(QtWarningMsg, "[MmapAudioBuffer] mmap falló, usando heap como fallback");
        }
        const int s = m.addSourceToTrack(0, std::move(samples), 48000, 2);
        if (limitDisk)
            ::setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(s, 0);
        const TrackReadView t = m.readTrack(0);
        QCOMPARE(t->sources[0].isMapped(), mapped);
        QCOMPARE(t->sources[0].sampleCount(), floats);
        QCOMPARE(t->sources[0].data()[1234], float(234) * 0.001f);
        if (mapped)
            QVERIFY(t->sources[0].samples->isEmpty());
        int rate = 0, ch = 0;
        QCOMPARE(m.trackSourceSamples(0, 0, &rate, &ch).size(), floats);
    }
};

QTEST_GUILESS_MAIN(TestTrackModel)
#include "tst_trackmodel.moc"
