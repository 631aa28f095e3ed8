#include "ExportFixture.h"
#include "ExportReference.h"
#include "MmapAudioBuffer.h"
#include "SmallTmpfs.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A file of raw floats mapped as a project's sources are: privately, from
// the file the samples were written to.
std::shared_ptr<MmapAudioBuffer> mappedFile(const QString& path, const QList<float>& samples)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    const qint64 bytes = samples.size() * qint64(sizeof(float));
    if (f.write(reinterpret_cast<const char*>(samples.constData()), bytes) != bytes)
        return nullptr;
    f.close();
    auto b = std::make_shared<MmapAudioBuffer>();
    return b->mapFile(path, 0, samples.size()) ? b : nullptr;
}

// A buffer of the process's own, as a large import is kept.
std::shared_ptr<MmapAudioBuffer> ownMapping(const QList<float>& samples)
{
    auto b = std::make_shared<MmapAudioBuffer>();
    return b->fromVector(samples.constData(), samples.size()) ? b : nullptr;
}

QVariantList envelope(std::initializer_list<std::pair<double, double>> points)
{
    QVariantList e;
    for (const auto& [x, y] : points)
        e << QVariantMap{{"x", x}, {"y", y}};
    return e;
}

} // namespace

class TestExportIdentity : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_tmp;

    // Every mixer feature in one document of some six seconds, whose
    // lengths end inside blocks and stretches: pan, gain, mute (of a track
    // and of a clip), fades, envelopes, overlapping clips, a mono source,
    // a track whose first source is mono playing a stereo one, sources in
    // memory, in a mapped file and in a mapping of our own, track chains
    // with an auto-duck, the master auto-duck and the master chain.
    bool build(ExportFixture& fx, bool solo)
    {
        TrackModel& m = fx.model;
        // 0: stereo voice, two clips, fades on one and an envelope on the other.
        m.addTrack("voz");
        const int s0 = m.addSourceToTrack(0, bursts(250'003, 0.6f), 48000, 2);
        m.addClipRaw(0, s0, 0, 0, 120'000, 4'800, 9'600, 0.9f);
        m.addClipRaw(0, s0, 130'000, 120'000, 120'003, 0, 0, 1.0f,
                     envelope({{0.0, 0.2}, {1.0, 1.0}, {2.0, 0.5}}));
        m.updatePan(0, -0.4f);
        m.updateGain(0, 0.8f);
        TrackFxChain* c0 = m.trackFxChain(0);
        c0->highPassFilter->setCutoffHz(120.0f);
        c0->highPassFilter->setEnabled(true);
        c0->compressor->setThresholdDb(-24.0f);
        c0->compressor->setRatio(4.0f);
        c0->compressor->setEnabled(true);

        // 1: a mono bed from a mapped file, ducked under the voice.
        m.addTrack("cama");
        auto bed = mappedFile(m_dir.filePath("bed.raw"), tone(230'017, 0.4f, 110.0, 1));
        if (!bed || m.addMappedSourceToTrack(1, bed, 48000, 1) != 0)
            return false;
        m.addClipRaw(1, 0, 3'000, 0, 230'017, 0, 24'000, 1.0f);
        m.updatePan(1, 0.6f);
        m.updateGain(1, 1.2f);
        TrackFxChain* c1 = m.trackFxChain(1);
        c1->autoDuck->setControlTrack(0);
        c1->autoDuck->setThresholdDb(-40.0f);
        c1->autoDuck->setEnabled(true);
        c1->equalizer->setLowGainDb(4.0f);
        c1->equalizer->setEnabled(true);

        // 2: muted and the longest: it sets the length, the tail is silence.
        fx.addTrack(tone(300'001, 0.3f, 660.0));
        m.toggleMute(2);

        // 3: a mapping of our own; overlapping clips, one of them muted;
        // the master auto-duck's target.
        m.addTrack("musica");
        auto music = ownMapping(tone(200'000, 0.25f, 330.0));
        if (!music || m.addMappedSourceToTrack(3, music, 48000, 2) != 0)
            return false;
        m.addClipRaw(3, 0, 10'000, 0, 150'000, 1'000, 1'000, 0.7f);
        m.addClipRaw(3, 0, 100'000, 50'000, 150'000, 2'000, 0, 0.6f);
        m.addClipRaw(3, 0, 60'000, 0, 40'000);
        m.setClipMuted(3, 2, true);

        // 4: the first source mono, so the track renders one channel and
        // the stereo clip after it is folded into it.
        m.addTrack("llamada");
        const int mono = m.addSourceToTrack(4, tone(100'000, 0.3f, 500.0, 1), 48000, 1);
        const int stereo = m.addSourceToTrack(4, bursts(90'000, 0.4f), 48000, 2);
        m.addClipRaw(4, mono, 0, 0, 100'000);
        m.addClipRaw(4, stereo, 120'000, 0, 90'000, 0, 0, 1.0f, envelope({{0.5, 0.7}}));
        m.updateGain(4, 0.9f);
        m.updatePan(4, 0.2f);

        AudioEngine& e = fx.engine;
        e.compressor()->setEnabled(true);
        e.limiter()->setEnabled(true);
        e.autoDuck()->setControlTrack(0);
        e.autoDuck()->setTargetTrack(3);
        e.autoDuck()->setThresholdDb(-40.0f);
        e.autoDuck()->setEnabled(true);
        if (solo) {
            // The key track is not soloed: both ducks reset.
            m.toggleSolo(1);
            m.toggleSolo(3);
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The exporter's temporary files go to a folder of our own, to see
        // them go.
        m_tmp = m_dir.filePath("tmp");
        QDir().mkpath(m_tmp);
        qputenv("TMPDIR", QFile::encodeName(m_tmp));
        // The mapped buffers' folder, made on first use, stays there.
        QVERIFY(!MmapAudioBuffer::privateFolder().isEmpty());
    }

    // The exported samples equal those of the whole-buffer export, bit for
    // bit, at both rates, with and without a loudness target, the
    // normalised mix stored in the temporary folder or, where that folder
    // is memory, rendered a second time.
    void sameSamplesAsTheWholeBufferExport_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QVariant>("lufs");
        QTest::addColumn<bool>("solo");
        QTest::addColumn<bool>("tmpfs");
        QTest::newRow("48 kHz") << 48000 << QVariant() << false << false;
        QTest::newRow("44.1 kHz") << 44100 << QVariant() << false << false;
        QTest::newRow("48 kHz at -16 LUFS") << 48000 << QVariant(-16.0) << false << false;
        QTest::newRow("44.1 kHz at -23 LUFS") << 44100 << QVariant(-23.0) << false << false;
        QTest::newRow("clip guard at -5 LUFS") << 44100 << QVariant(-5.0) << false << false;
        QTest::newRow("soloed, key unsoloed") << 48000 << QVariant(-16.0) << true << false;
        QTest::newRow("48 kHz at -16 LUFS, rendered twice") << 48000 << QVariant(-16.0) << false << true;
        QTest::newRow("44.1 kHz at -23 LUFS, rendered twice") << 44100 << QVariant(-23.0) << false << true;
    }
    void sameSamplesAsTheWholeBufferExport()
    {
        QFETCH(int, rate);
        QFETCH(QVariant, lufs);
        QFETCH(bool, solo);
        QFETCH(bool, tmpfs);
        ExportFixture fx;
        QVERIFY(build(fx, solo));
        const QString path = m_dir.filePath("identity.wav");
        QVariantMap opts{{"format", "wav"}, {"bitDepth", 32}, {"sampleRate", rate}};
        if (lufs.isValid())
            opts.insert("normalizeLUFS", lufs);
        std::unique_ptr<SmallTmpfs> memory;
        if (tmpfs) {
            memory = std::make_unique<SmallTmpfs>(m_dir.filePath("memory"));
            if (!memory->isMounted())
                QSKIP("cannot mount a small tmpfs here");
            qputenv("TMPDIR", QFile::encodeName(memory->path()));
        }
        const bool exported = fx.exporter.exportWithOptions(path, opts);
        qputenv("TMPDIR", QFile::encodeName(m_tmp));
        QVERIFY2(exported, qPrintable(fx.exporter.lastError()));
        int fileRate = 0;
        const QList<float> got = wavFloats(readAll(path), &fileRate);
        QCOMPARE(fileRate, rate);

        const QList<float> want = referenceExport(fx.model, fx.engine, rate, lufs.toDouble(), lufs.isValid());
        QCOMPARE(got.size(), want.size());
        QVERIFY(std::any_of(got.begin(), got.end(), [](float v) { return std::fabs(v) > 0.05f; }));
        qsizetype first = -1;
        float worst = 0.0f;
        for (qsizetype i = 0; i < got.size(); ++i) {
            if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) {
                if (first < 0)
                    first = i;
                worst = std::max(worst, std::fabs(got[i] - want[i]));
            }
        }
        QVERIFY2(first < 0, qPrintable(QStringLiteral("first differing sample %1 (frame %2), largest difference %3")
                                           .arg(first)
                                           .arg(first / 2)
                                           .arg(worst)));
        QStringList left = entries(m_tmp);
        left.removeIf([](const QString& n) { return n.startsWith("rezivarivo-"); });
        QCOMPARE(left, QStringList());
        if (memory)
            QCOMPARE(entries(memory->path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestExportIdentity)
#include "tst_exportidentity.moc"
