#include "AudioMipmap.h"
#include "FloatWavFile.h"
#include "MmapAudioBuffer.h"
#include "ProjectArchive.h"
#include "ProjectFixture.h"
#include "SmallTmpfs.h"
#include "TrackModelProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

// Opening long episodes: the room the extraction needs is checked first, the
// overviews of the sources come out of the extraction as a build of the same
// samples makes them, and the event loop goes on while the archive is read.
class TestProjectOpen : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

    QString path(const QString& name) const { return m_tmp.filePath(name); }

    // A description of one track per file, each with one clip over all of it.
    static QByteArray description(const QList<qint64>& frames)
    {
        QJsonArray tracks;
        for (int t = 0; t < frames.size(); ++t) {
            tracks.append(QJsonObject{
                {"name", QStringLiteral("t%1").arg(t)},
                {"sources", QJsonArray{QJsonObject{{"file", QStringLiteral("sources/track%1_src0.wav").arg(t)}}}},
                {"clips", QJsonArray{QJsonObject{{"sourceIdx", 0}, {"timelineStart", 0}, {"sourceOffset", 0},
                                                 {"length", double(frames[t])}}}}});
        }
        return QJsonDocument(QJsonObject{{"version", 1}, {"tracks", tracks}}).toJson();
    }

    // Speech-like samples that differ per seed, with every sign and a few
    // values past full scale.
    static QList<float> signal(qint64 floats, int seed)
    {
        QList<float> v(floats);
        quint32 x = 2463534242u + quint32(seed);
        for (qint64 i = 0; i < floats; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v[i] = float(std::sin(double(i) * 0.003 * (1 + seed))) * 0.6f + float(int(x % 2001) - 1000) / 2500.0f;
        }
        return v;
    }

    // The model's peak entries as their definition has them: the largest
    // magnitude of each 1024 whole frames, at most 1.
    static QList<float> referencePeaks(const QList<float>& s, int channels)
    {
        const qint64 frames = s.size() / channels;
        QList<float> out;
        for (qint64 f = 0; f < frames; f += 1024) {
            float p = 0;
            for (qint64 i = f * channels; i < std::min(frames, f + 1024) * channels; ++i)
                p = std::max(p, std::fabs(s[i]));
            out << std::min(1.0f, p);
        }
        return out;
    }

    static bool sameLevels(const QList<GpuMipmapCompute::MipmapLevel>& a, const QList<GpuMipmapCompute::MipmapLevel>& b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype k = 0; k < a.size(); ++k) {
            if (a[k].samplesPerPeak != b[k].samplesPerPeak || a[k].peaks.size() != b[k].peaks.size())
                return false;
            for (qsizetype i = 0; i < a[k].peaks.size(); ++i)
                if (a[k].peaks[i].max != b[k].peaks[i].max || a[k].peaks[i].min != b[k].peaks[i].min)
                    return false;
        }
        return true;
    }

    struct SourceState
    {
        QList<float> samples;
        QList<float> peaks;
        std::shared_ptr<AudioMipmap> mipmap;
        bool mapped = false;
    };
    static SourceState sourceOf(const ProjectFixture& f, int t)
    {
        SourceState s;
        s.samples = f.samples(t, 0);
        QMutexLocker lock(TrackModelProbe::mutex(f.tracks));
        const TrackModel::AudioSource& src = f.tracks.readTrack(t)->sources[0];
        s.peaks = src.peaks;
        s.mipmap = src.mipmap;
        s.mapped = src.isMapped();
        return s;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_tmp.isValid());
    }

    // A project larger than the temporary folder's free space is refused
    // before anything is extracted: the message says how much is needed and
    // where, and the open document stays as it was.
    void refusedWithoutRoom()
    {
        QTemporaryDir root;
        SmallTmpfs disk(root.filePath("tmp"), "64m");
        if (!disk.isMounted())
            QSKIP("cannot mount a tmpfs here (needs root)");

        // The open document, with its cover in its extraction folder.
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        png += QByteArray(500, 'p');
        QFile cover(path("art.png"));
        QVERIFY(cover.open(QIODevice::WriteOnly) && cover.write(png) == png.size());
        cover.close();
        const QString small = path("small.morvproj");
        {
            ProjectFixture src;
            src.tracks.addTrack("Voz");
            src.tracks.addSourceToTrack(0, testTone(96000, 1), 48000, 2);
            src.tracks.addClipRaw(0, 0, 100, 0, 40000);
            QVariantMap meta = ProjectIO::defaultMetadata();
            meta["title"] = "Pequeño";
            meta["coverPath"] = path("art.png");
            src.io.setMetadata(meta);
            QVERIFY(src.io.save(small));
        }
        ProjectFixture f;
        QVERIFY(f.io.open(small));
        f.io.markDirty();
        const QVariantMap meta = f.io.metadata();
        const QList<float> samples = f.samples(0, 0);

        // 200 MB of silence in an archive with holes: no disk for it here.
        const QString big = root.filePath("big.morvproj");
        const qint64 frames = 25'000'000;
        const QByteArray json = description({frames});
        {
            QFile a(big);
            QVERIFY(a.open(QIODevice::WriteOnly));
            const auto pad = [&a](qint64 n) { a.write(QByteArray((512 - n % 512) % 512, '\0')); };
            a.write(ProjectArchive::makeTarHeader("project.json", quint64(json.size())));
            a.write(json);
            pad(json.size());
            const qint64 size = FloatWavFile::kHeaderSize + frames * 2 * 4;
            a.write(ProjectArchive::makeTarHeader("sources/track0_src0.wav", quint64(size)));
            a.write(FloatWavFile::header(frames, 48000, 2));
            QVERIFY(a.seek(a.pos() + size - FloatWavFile::kHeaderSize + (512 - size % 512) % 512));
            QCOMPARE(a.write(QByteArray(1024, '\0')), qint64(1024));
        }

        const QByteArray tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(disk.path()));
        QSignalSpy loaded(&f.io, &ProjectIO::projectLoaded);
        const bool opened = f.io.open(big);
        qputenv("TMPDIR", tmpdir);
        if (tmpdir.isEmpty())
            qunsetenv("TMPDIR");

        QVERIFY(!opened);
        const QString error = f.io.lastError();
        QVERIFY2(error.contains(QDir::toNativeSeparators(disk.path())), qPrintable(error));
        const QRegularExpressionMatch amount = QRegularExpression("(\\d+) MB").match(error);
        QVERIFY2(amount.hasMatch(), qPrintable(error));
        QVERIFY2(amount.captured(1).toInt() >= 200 && amount.captured(1).toInt() <= 202, qPrintable(error));
        // The refused open's folder goes on the removal thread.
        QVERIFY(MmapAudioBuffer::waitForRemovals(30000));
        QCOMPARE(disk.entries(), QStringList());
        QCOMPARE(loaded.count(), 0);
        QVERIFY(!f.io.isOpening());
        QCOMPARE(f.tracks.count(), 1);
        QCOMPARE(f.samples(0, 0), samples);
        QCOMPARE(f.clips(0).size(), 1);
        QCOMPARE(f.io.metadata(), meta);
        QCOMPARE(f.io.currentPath(), small);
        QVERIFY(f.io.isDirty());
        QVERIFY(QFileInfo(meta["coverPath"].toString()).isFile());
    }

    // What the model keeps beside each opened source (its peaks and its
    // pyramid) is what the model's own builders make of the samples it
    // holds, whether the extraction made it as it wrote the file or the
    // file's layout needed the reader; samples that are not finite are
    // silence in both. The pyramid is ready as the open returns.
    void overviewsAsBuilt_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("extraFloats"); // past the last whole frame
        QTest::addColumn<bool>("pcm16");
        QTest::addColumn<bool>("dataSizeZero");
        QTest::addColumn<bool>("nonFinite");
        // Several pieces of work and many read-back pieces, with NaN and
        // infinities in the middle and at the very end.
        QTest::newRow("long stereo") << qint64(5'000'001) << 2 << 0 << false << false << true;
        QTest::newRow("short mono, held in memory") << qint64(70'001) << 1 << 0 << false << false << true;
        QTest::newRow("three channels and a partial frame") << qint64(1'200'003) << 3 << 2 << false << false << false;
        QTest::newRow("data size left at 0") << qint64(1'500'000) << 2 << 0 << false << true << true;
        QTest::newRow("16-bit PCM, read by the reader") << qint64(1'600'000) << 2 << 0 << true << false << false;
    }
    void overviewsAsBuilt()
    {
        QFETCH(qint64, frames);
        QFETCH(int, channels);
        QFETCH(int, extraFloats);
        QFETCH(bool, pcm16);
        QFETCH(bool, dataSizeZero);
        QFETCH(bool, nonFinite);
        QList<float> samples = signal(frames * channels + extraFloats, int(frames % 7));
        if (nonFinite) {
            samples[samples.size() / 2] = std::numeric_limits<float>::quiet_NaN();
            samples[samples.size() / 3] = std::numeric_limits<float>::infinity();
            samples[frames * channels - 1] = -std::numeric_limits<float>::infinity();
        }
        const QString archive = path(QStringLiteral("overview-%1.morvproj").arg(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(ProjectArchive::writeTarball(
            archive, description({frames}),
            {{"sources/track0_src0.wav", wavBytesByHand(samples, 44100, channels, pcm16, dataSizeZero ? 0 : -1)}}));

        ProjectFixture f;
        QVERIFY2(f.io.open(archive), qPrintable(f.io.lastError()));
        const SourceState s = sourceOf(f, 0);
        QVERIFY(s.mipmap && s.mipmap->isReady());

        // What the model must hold: the file's samples, as the reader gives
        // them, with non-finite ones silenced.
        QList<float> expected;
        if (pcm16) {
            const QString file = path("expected.wav");
            QFile w(file);
            QVERIFY(w.open(QIODevice::WriteOnly));
            w.write(wavBytesByHand(samples, 44100, channels, true));
            w.close();
            int rate = 0, ch = 0;
            QVERIFY(FloatWavFile::readWavFloat32(file, expected, rate, ch));
        } else {
            expected = samples;
            for (float& v : expected)
                if (!std::isfinite(v))
                    v = 0.0f;
        }
        QCOMPARE(s.samples.size(), expected.size());
        QVERIFY(std::memcmp(s.samples.constData(), expected.constData(), size_t(expected.size()) * 4) == 0);
        QCOMPARE(s.mapped, expected.size() >= TrackModel::kMapThresholdFloats);
        QCOMPARE(s.peaks, referencePeaks(expected, channels));

        AudioMipmap reference;
        reference.loadFromVector(expected, channels, 44100);
        reference.waitForBuilds();
        QVERIFY(sameLevels(s.mipmap->levels(), reference.levels()));
        QCOMPARE(s.mipmap->totalFrames(), frames);

        // The writers' layout gets its overview from the extraction itself,
        // on several threads; the file it leaves holds the silenced samples.
        QTemporaryDir folder;
        ProjectArchive::Extraction extraction;
        ProjectArchive::ExtractOptions options;
        options.overviews = true;
        options.threads = 3;
        QString error;
        QVERIFY2(ProjectArchive::extractArchive(archive, folder.path(), &extraction, options, &error), qPrintable(error));
        const QString file = folder.filePath("track0_src0.wav");
        QCOMPARE(extraction.sources.contains(file), !pcm16);
        if (!pcm16) {
            const ProjectArchive::ExtractedSource& x = extraction.sources[file];
            QCOMPARE(x.floatCount, qint64(expected.size()));
            QCOMPARE(x.channels, channels);
            QCOMPARE(x.overview.peaks(), s.peaks);
            QVERIFY(sameLevels(x.overview.levels(), reference.levels()));
            QFile wav(file);
            QVERIFY(wav.open(QIODevice::ReadOnly));
            const QByteArray data = wav.readAll().mid(FloatWavFile::kHeaderSize);
            QVERIFY(data == QByteArray(reinterpret_cast<const char*>(expected.constData()), expected.size() * 4));
        }
    }

    // While the archive is read the event loop goes on (the progress arrives
    // through it, in order, up to 100), the open document stays as it was
    // until it is replaced at once, and what would replace or save it
    // meanwhile is refused.
    void eventsGoOnWhileOpening()
    {
        const qint64 frames = 3'000'000;
        const QString archive = path("events.morvproj");
        QVERIFY(ProjectArchive::writeTarball(
            archive, description({frames, frames}),
            {{"sources/track0_src0.wav", wavBytesByHand(signal(frames * 2, 1), 48000, 2)},
             {"sources/track1_src0.wav", wavBytesByHand(signal(frames * 2, 2), 48000, 2)}}));
        const QString other = path("events-other.morvproj");
        QVERIFY(QFile::copy(archive, other));

        ProjectFixture f;
        f.tracks.addTrack("antes");
        QSignalSpy opening(&f.io, &ProjectIO::openingChanged);
        QSignalSpy loaded(&f.io, &ProjectIO::projectLoaded);
        QList<int> progress;
        bool checked = false, wasOpening = false, oldDocument = false, refused = true;
        QString text;
        connect(&f.io, &ProjectIO::openProgressChanged, this, [&] {
            progress << f.io.openProgress();
            if (checked || progress.size() < 2)
                return;
            checked = true;
            wasOpening = f.io.isOpening();
            oldDocument = f.tracks.count() == 1 && f.tracks.getTrackData(0).value("name") == "antes";
            text = f.io.openProgressText();
            refused = !f.io.open(other) && f.io.lastError() == "Ya se está abriendo un proyecto" && !f.io.save(other)
                      && !f.io.newProject() && !f.io.recoverProject();
        });
        QVERIFY2(f.io.open(archive), qPrintable(f.io.lastError()));

        QVERIFY(checked);
        QVERIFY(wasOpening);
        QVERIFY(oldDocument);
        QVERIFY(refused);
        QVERIFY2(text.startsWith("Abriendo proyecto… ") && text.endsWith(" %"), qPrintable(text));
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        QCOMPARE(progress.last(), 100);
        QCOMPARE(opening.count(), 2);
        QVERIFY(!f.io.isOpening());
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(f.tracks.count(), 2);
        QCOMPARE(f.io.currentPath(), archive);
        QVERIFY(!f.io.isDirty());
    }
};

QTEST_GUILESS_MAIN(TestProjectOpen)
#include "tst_projectopen.moc"
