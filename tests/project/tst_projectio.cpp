/*
 * Drives ProjectIO as the application would, saving, opening and replacing whole documents on
 * disk, and compares what comes back. fillRich builds a document that uses nearly every feature
 * and compareDocuments sets two documents side by side, while Python, sox and a small tar walker
 * read the archives without the project's own reader. A second group of cases makes an operation
 * fail or overlap with another and checks that path, dirty mark, metadata, recovery folder and the
 * files on disk are what they should be. The cases share one temporary folder and one recovery
 * folder, so they use file names of their own and clear the recovery folder where it matters.
 */
#include "MmapAudioBuffer.h"
#include "ProjectFixture.h"
#include "RecoveryWorker.h"
#include "SpecialFiles.h"
#include "TrackFxChain.h"
#include "UndoManager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

// The project service: save, open, new project, paths, metadata and the
// dirty state, with archives checked by independent readers.
class TestProjectIO : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

    // A file that cannot be opened gives an empty array, the same as an empty file, so callers
    // compare with content that is not empty.
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A failing check in here returns from this helper only. The calling test is marked as failed
    // but runs on. The file is closed when the function ends, so the bytes are on disk before the
    // caller goes on.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    // The signature is built with an explicit length of 8. The total of 708 bytes is no multiple
    // of 512, so the cover also exercises the padding of a tar member.
    static QByteArray pngBytes() { return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(700, 'p'); }

    // Runs python3 with a script; its standard output.
    static QByteArray python(const QString& script, const QStringList& args = {})
    {
        // On a timeout or a non-zero exit the returned text cannot match the output a caller
        // expects, so its comparison fails, and the warning shows what Python complained about.
        QProcess p;
        p.start("python3", QStringList{"-c", script} + args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            qWarning() << p.readAllStandardError();
            return "python failed";
        }
        return p.readAllStandardOutput();
    }

    // The member names of an archive, in order, read from the ustar headers
    // by hand.
    static QStringList tarNames(const QString& path)
    {
        const QByteArray a = readAll(path);
        QStringList names;
        // The loop needs a full 512-byte header at each step, so a cut archive ends the walk
        // instead of reading past the data.
        for (qsizetype at = 0; at + 512 <= a.size();) {
            const QByteArray header = a.mid(at, 512);
            // A block of 512 zero bytes marks the end of a tar archive.
            if (header.count('\0') == 512)
                break;
            // The name field is 100 bytes, padded with zeros. constData() makes the conversion
            // stop at the first zero, and a name that fills the field is still terminated by
            // QByteArray itself.
            names << QString::fromUtf8(header.left(100).constData());
            // The size is text: 11 octal digits at offset 124 of the header.
            const qint64 size = header.mid(124, 11).toLongLong(nullptr, 8);
            // Data is padded to whole blocks. A member of 708 bytes takes (708 + 511) / 512 = 2
            // blocks, so the next header is 512 + 1024 = 1536 bytes further on.
            at += 512 + (size + 511) / 512 * 512;
        }
        return names;
    }

    // The member names as Python's tar reader lists them.
    static QStringList pythonTarNames(const QString& path)
    {
        // Mode 'r:' accepts only an uncompressed tar, so a compressed archive would fail here and
        // not be unpacked silently.
        const QString out = QString::fromUtf8(
            python("import sys, tarfile\nfor m in tarfile.open(sys.argv[1], 'r:').getmembers(): print(m.name)", {path}));
        return out.split('\n', Qt::SkipEmptyParts);
    }

    // A document of several tracks with everything a project holds.
    static void fillRich(ProjectFixture& f, const QString& coverFile)
    {
        f.tracks.addTrack("Voz", QColor("#112233"));
        f.tracks.updateInputDevice(0, "dev0", "Mic USB");
        f.tracks.updateInputChannel(0, 1, 3);
        f.tracks.updateGain(0, 0.8f);
        f.tracks.updatePan(0, -0.25f);
        f.tracks.toggleMute(0);
        // Two sources on one track, of 60000 and 30000 stereo frames, make the clips' source index
        // matter on reload. They are also small enough to be held on the heap, which the round
        // trip checks.
        f.tracks.addSourceToTrack(0, testTone(2 * 60000, 1), 44100, 2);
        f.tracks.addSourceToTrack(0, testTone(2 * 30000, 2), 44100, 2);
        // Offset and length end at 120 + 44109 = 44229, inside the 60000 frames of the source. The
        // odd values would show a frame lost by a conversion to seconds and back.
        f.tracks.addClipRaw(0, 0, 106, 120, 44109, 184, 197, 0.7f,
                            QVariantList{QVariantMap{{"x", 0.0}, {"y", 1.0}}, QVariantMap{{"x", 0.5}, {"y", 0.25}},
                                         QVariantMap{{"x", 1.0}, {"y", 0.75}}});
        // This clip starts after the first one ends at 106 + 44109 = 44215, so its index on the
        // timeline is 1, which the mute on the next line relies on.
        f.tracks.addClipRaw(0, 1, 50000, 0, 20000);
        f.tracks.setClipMuted(0, 1, true);

        f.tracks.addTrack("Invitado", QColor("#abcdef"));
        f.tracks.toggleSolo(1);
        // Above the mapping threshold: opened without a copy into the heap.
        f.tracks.addSourceToTrack(1, testTone(TrackModel::kMapThresholdFloats + 1001, 3), 48000, 1);
        // A gain above 1 must not be clamped on the way through the file.
        f.tracks.addClipRaw(1, 0, 48005, 101, 2000000, 115, 122, 1.25f);
        TrackFxChain* chain = f.tracks.trackFxChain(1);
        chain->compressorEffect()->setEnabled(true);
        chain->compressorEffect()->setRatio(3.5f);

        // A track with neither sources nor clips has to keep its place and its accented name.
        f.tracks.addTrack("Vacía");

        f.chapters.addChapter(0, "Intro", "https://example.org/a");
        f.chapters.addChapter(65432, "Tema");
        f.chapters.setChapterArtwork(1, "https://example.org/b.png");
        f.transcripts.transcriptionsFromJson(QJsonArray{
            QJsonObject{{"trackIndex", 0},
                        {"segments", QJsonArray{QJsonObject{{"startSec", 0.5}, {"endSec", 1.25}, {"text", "hola"}},
                                                QJsonObject{{"startSec", 2}, {"endSec", 3}, {"text", "qué tal"}}}}},
            QJsonObject{{"trackIndex", 1},
                        {"segments", QJsonArray{QJsonObject{{"startSec", 1}, {"endSec", 2}, {"text", "bien"}}}}}});
        // Starting from the defaults keeps the map complete, and the lines that follow override
        // single keys.
        QVariantMap meta = ProjectIO::defaultMetadata();
        meta["title"] = "Episodio uno";
        meta["podcaster"] = "Ana";
        meta["podcast"] = "Charlas";
        meta["description"] = "Línea 1\nLínea 2";
        meta["episode"] = 7;
        meta["season"] = 2;
        meta["coverPath"] = coverFile;
        meta["explicit"] = true; // keys the interface adds travel unchanged
        meta["tags"] = QStringList{"a", "b"};
        f.io.setMetadata(meta);
    }

    // Everything of two documents that a project carries, compared field by
    // field and sample by sample.
    static void compareDocuments(const ProjectFixture& a, const ProjectFixture& b)
    {
        // Checks with QCOMPARE leave this helper at the first difference, so the counts compared
        // first also protect the indexing that follows.
        QCOMPARE(b.tracks.count(), a.tracks.count());
        for (int t = 0; t < a.tracks.count(); ++t) {
            QCOMPARE(b.tracks.getTrackData(t), a.tracks.getTrackData(t));
            QCOMPARE(b.tracks.trackSourceCount(t), a.tracks.trackSourceCount(t));
            for (int s = 0; s < a.tracks.trackSourceCount(t); ++s) {
                const TrackModel::SourceView va = a.tracks.trackSourceView(t, s);
                const TrackModel::SourceView vb = b.tracks.trackSourceView(t, s);
                QCOMPARE(vb.sampleRate, va.sampleRate);
                QCOMPARE(vb.channels, va.channels);
                QCOMPARE(vb.count, va.count);
                // Samples are compared bit for bit, four bytes each. The counts were found equal
                // just before, so neither buffer is read past its end.
                QVERIFY(std::memcmp(va.data, vb.data, size_t(va.count) * 4) == 0);
            }
            const QList<TrackModel::Clip> ca = a.clips(t), cb = b.clips(t);
            QCOMPARE(cb.size(), ca.size());
            for (int c = 0; c < ca.size(); ++c) {
                QCOMPARE(cb[c].sourceIdx, ca[c].sourceIdx);
                QCOMPARE(cb[c].timelineStart, ca[c].timelineStart);
                QCOMPARE(cb[c].sourceOffset, ca[c].sourceOffset);
                QCOMPARE(cb[c].length, ca[c].length);
                QCOMPARE(cb[c].fadeInLen, ca[c].fadeInLen);
                QCOMPARE(cb[c].fadeOutLen, ca[c].fadeOutLen);
                QCOMPARE(cb[c].gain, ca[c].gain);
                QCOMPARE(cb[c].muted, ca[c].muted);
                QCOMPARE(cb[c].envelope.size(), ca[c].envelope.size());
                for (int e = 0; e < ca[c].envelope.size(); ++e) {
                    QCOMPARE(cb[c].envelope[e].timeSec, ca[c].envelope[e].timeSec);
                    QCOMPARE(cb[c].envelope[e].gain, ca[c].envelope[e].gain);
                }
            }
            // trackFxChain() cannot be called on a const model. The cast is used to reach the
            // chain, and just toJson() is called on it.
            auto& ta = const_cast<TrackModel&>(a.tracks);
            auto& tb = const_cast<TrackModel&>(b.tracks);
            QCOMPARE(tb.trackFxChain(t)->toJson(), ta.trackFxChain(t)->toJson());
        }
        QCOMPARE(b.chapters.toJson(false), a.chapters.toJson(false));
        QCOMPARE(b.transcripts.transcriptionsToJson(), a.transcripts.transcriptionsToJson());
    }

    // The folder lives as long as the test object, so files written by one test are still there in
    // the next, and names must not clash by accident.
    QString path(const QString& name) const { return m_tmp.filePath(name); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_tmp.isValid());
        // A recovery folder left by an earlier run could otherwise change the outcome. Test mode
        // has to be set first, since this deletes the folder and all it holds.
        QDir(ProjectIO().recoveryDir()).removeRecursively();
    }

    void roundTrip()
    {
        writeFile(path("img/Art.PNG"), pngBytes());
        ProjectFixture f;
        fillRich(f, path("img/Art.PNG"));
        const QString file = path("rt/ep.morvproj");
        QDir().mkpath(path("rt"));
        QSignalSpy saved(&f.io, &ProjectIO::projectSaved);
        QVERIFY2(f.io.save(file), qPrintable(f.io.lastError()));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(f.io.currentPath(), file);
        // A successful save clears the dirty mark, takes over the path and notes the cover's entry
        // name in the live metadata. The suffix is written in lower case: Art.PNG becomes
        // cover.png.
        QVERIFY(!f.io.isDirty());
        QCOMPARE(f.io.metadata().value("_coverFileInProject").toString(), QStringLiteral("cover.png"));

        ProjectFixture g;
        QSignalSpy loaded(&g.io, &ProjectIO::projectLoaded);
        QVERIFY2(g.io.open(file), qPrintable(g.io.lastError()));
        QCOMPARE(loaded.count(), 1);
        QVERIFY(!g.io.isDirty()); // the models' change signals during loading do not count
        QCOMPARE(g.io.currentPath(), file);
        compareDocuments(f, g);
        // The source above the mapping threshold is played straight from the extracted file, while
        // the small one is copied into memory.
        QVERIFY(g.isMapped(1, 0));
        QVERIFY(!g.isMapped(0, 0));

        QVariantMap want = f.io.metadata(), got = g.io.metadata();
        // The cover path is the one value that must differ: the reopened document points at its
        // own extracted copy and not at the user's picture. It is taken out of both maps so the
        // rest can be compared.
        const QString cover = got.take("coverPath").toString();
        want.remove("coverPath");
        // Going through QJsonObject evens out the types. The saved document still has an int
        // episode and a QStringList of tags, while the loaded one has what JSON makes of them.
        QCOMPARE(QJsonObject::fromVariantMap(got), QJsonObject::fromVariantMap(want));
        QVERIFY(cover != path("img/Art.PNG"));
        QCOMPARE(QFileInfo(cover).fileName(), QStringLiteral("cover.png"));
        QCOMPARE(readAll(cover), pngBytes());

        // Saved again from the opened document: the same description.
        QVERIFY(g.io.save(path("rt/again.morvproj")));
        QJsonObject a = f.description(), b = g.description();
        // Metadata is blanked on both sides because it holds the differing cover path.
        a["metadata"] = QJsonValue();
        b["metadata"] = QJsonValue();
        QCOMPARE(b, a);
    }

    // Python's tar reader lists and extracts the archive; sox reads each WAV
    // source back to the model's floats.
    void archiveReadByIndependentReaders()
    {
        writeFile(path("img/x.JPG"), QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(3000, 'j'));
        ProjectFixture f;
        fillRich(f, path("img/x.JPG"));
        const QString file = path("interop.morvproj");
        QVERIFY(f.io.save(file));
        // The order is part of the check: the description first, then the sources by track and
        // index, and the cover last.
        const QStringList names{"project.json", "sources/track0_src0.wav", "sources/track0_src1.wav",
                                "sources/track1_src0.wav", "cover.jpg"};
        // Two readers list the names, so a mistake in the hand-written walker cannot hide one in
        // the archive.
        QCOMPARE(pythonTarNames(file), names);
        QCOMPARE(tarNames(file), names);
        const QString out = path("interop");
        QCOMPARE(python("import sys, tarfile\ntarfile.open(sys.argv[1], 'r:').extractall(sys.argv[2])\nprint('ok')",
                        {file, out}),
                 QByteArray("ok\n"));
        const QJsonObject d = QJsonDocument::fromJson(readAll(out + "/project.json")).object();
        QCOMPARE(d["tracks"].toArray().size(), 3);
        QCOMPARE(d["metadata"]["_coverFileInProject"].toString(), QStringLiteral("cover.jpg"));
        // The third track has no audio, so these pairs cover the whole set of sources.
        for (auto [t, s] : {std::pair{0, 0}, {0, 1}, {1, 0}}) {
            const QString wav = QStringLiteral("%1/sources/track%2_src%3.wav").arg(out).arg(t).arg(s);
            QProcess soxi;
            soxi.start("soxi", {"-r", wav});
            QVERIFY(soxi.waitForFinished(30000));
            QCOMPARE(soxi.readAllStandardOutput().trimmed().toInt(), f.tracks.trackSourceView(t, s).sampleRate);
            soxi.start("soxi", {"-c", wav});
            QVERIFY(soxi.waitForFinished(30000));
            QCOMPARE(soxi.readAllStandardOutput().trimmed().toInt(), f.tracks.trackSourceView(t, s).channels);
            // sox works on 32-bit integers inside, so floats come back within
            // its resolution rather than bit for bit.
            QProcess sox;
            // The -D switch turns off dithering, which would add noise when sox changes the sample
            // format. The output is raw 32-bit floats without a header.
            sox.start("sox", {"-D", wav, "-t", "f32", "-"});
            QVERIFY(sox.waitForFinished(30000));
            QCOMPARE(sox.exitCode(), 0);
            const QList<float> want = f.samples(t, s);
            const QByteArray got = sox.readAllStandardOutput();
            // The size is compared before the loop because the loop reads as many floats from the
            // output as the model has.
            QCOMPARE(got.size(), want.size() * 4);
            const float* g = reinterpret_cast<const float*>(got.constData());
            float worst = 0;
            for (qsizetype i = 0; i < want.size(); ++i)
                worst = std::max(worst, std::abs(g[i] - want[i]));
            // One step of 32-bit integer audio is about 4.7e-10 of full scale and neighbouring
            // floats just below 1.0 are about 6e-8 apart, so the limit allows less than two such
            // float steps.
            QVERIFY2(worst < 1e-7f, qPrintable(QString::number(worst)));
        }
    }

    // An archive made by another tar writer from the layouts alone opens.
    void handWrittenArchiveOpens()
    {
        const QString file = path("hand.morvproj");
        // The script packs the WAV by hand: format 3 (float), one channel, 44100 Hz, 4 bytes per
        // frame, 32 bits. With 3000 samples the data takes 12000 bytes and the RIFF size is 36 +
        // 12000 = 12036. The samples i / 4096 are exact as floats, so they can be compared for
        // equality later.
        const char* script = R"(
import io, json, struct, sys, tarfile
n = 3000
samples = struct.pack('<%df' % n, *[i / 4096.0 for i in range(n)])
wav = (b'RIFF' + struct.pack('<I', 36 + len(samples)) + b'WAVEfmt ' +
       struct.pack('<IHHIIHH', 16, 3, 1, 44100, 44100 * 4, 4, 32) + b'data' + struct.pack('<I', len(samples)) + samples)
desc = {'version': 1, 'metadata': {'title': 'Hecho a mano', 'episode': 2, '_coverFileInProject': 'cover.png'},
        'sampleRate': 44100,
        'tracks': [{'name': 'Mano', 'color': '#00ff00', 'gain': 0.5, 'muted': True,
                    'sources': [{'id': 0, 'file': 'sources/track0_src0.wav', 'sampleRate': 44100, 'channels': 1}],
                    'clips': [{'sourceIdx': 0, 'timelineStart': 441, 'sourceOffset': 10, 'length': 2000,
                               'fadeInLen': 5, 'fadeOutLen': 7, 'gain': 0.5, 'muted': True,
                               'envelope': [{'x': 0.01, 'y': 0.5}]}]}],
        'chapters': [{'startTime': 1.5, 'title': 'Uno'}],
        'transcriptions': [{'trackIndex': 0, 'segments': [{'startSec': 0, 'endSec': 1, 'text': 'x'}]}]}
with tarfile.open(sys.argv[1], 'w', format=tarfile.USTAR_FORMAT) as t:
    for name, data in [('project.json', json.dumps(desc).encode()), ('sources/track0_src0.wav', wav),
                       ('cover.png', b'\x89PNG\r\n\x1a\nhand')]:
        info = tarfile.TarInfo(name)
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
print('ok')
)";
        QCOMPARE(python(script, {file}), QByteArray("ok\n"));
        ProjectFixture f;
        QVERIFY2(f.io.open(file), qPrintable(f.io.lastError()));
        QCOMPARE(f.io.metadata()["title"].toString(), QStringLiteral("Hecho a mano"));
        // The cover path given to the document leads to an extracted file with the member's bytes.
        QCOMPARE(readAll(f.io.metadata()["coverPath"].toString()), QByteArray("\x89PNG\r\n\x1a\nhand"));
        QCOMPARE(f.tracks.getTrackData(0)["muted"].toBool(), true);
        QCOMPARE(f.tracks.trackSampleRate(0), 44100);
        const QList<float> s = f.samples(0, 0);
        QCOMPARE(s.size(), 3000);
        // The last sample is checked because a wrong data offset or a short read would show there,
        // even with the right count.
        QCOMPARE(s[2999], 2999 / 4096.0f);
        const TrackModel::Clip c = f.clips(0).value(0);
        // Frames are read as stored, so the start of 441 stays 441 and is not scaled by the rate.
        QCOMPARE((QList<qint64>{c.timelineStart, c.sourceOffset, c.length, c.fadeInLen, c.fadeOutLen}),
                 (QList<qint64>{441, 10, 2000, 5, 7}));
        QVERIFY(c.muted);
        QCOMPARE(f.chapters.count(), 1);
        QVERIFY(f.transcripts.hasTranscription(0));
    }

    // After a merge the merged clips' takes live on only in the step that
    // can bring them back: a save writes the sources clips play, the clips
    // name them by their place in the description, and the reopened document
    // plays the same. Undone, the takes are saved again.
    void saveLeavesOutSourcesNothingPlays()
    {
        ProjectFixture f;
        UndoManager u;
        // The undo manager works on the fixture's model, so the later undo changes the same
        // document that is saved.
        u.setTrackModel(&f.tracks);
        f.tracks.addTrack("A");
        f.tracks.addSourceToTrack(0, testTone(96000, 1), 48000, 2);
        f.tracks.addSourceToTrack(0, testTone(96000, 2), 48000, 2);
        f.tracks.addClipRaw(0, 0, 0, 0, 30000);
        f.tracks.addClipRaw(0, 1, 40000, 1000, 30000, 0, 0, 0.5f);
        f.tracks.sortClips(0);
        f.tracks.addTrack("B");
        f.tracks.addSourceToTrack(1, testTone(20000, 3), 44100, 1);
        f.tracks.addClipRaw(1, 0, 100, 0, 10000);
        // The merge adds its result as a third source, index 2, and leaves the two takes in the
        // model for undo. That is why the count is 3 while the track plays only one of them.
        u.mergeAllClips(0);
        QCOMPARE(f.tracks.trackSourceCount(0), 3);
        const QList<float> mix = f.tracks.trackSamples(0);

        const QString file = path("merged.morvproj");
        QVERIFY2(f.io.save(file), qPrintable(f.io.lastError()));
        // The member keeps the index the source has in the model, so it is track0_src2.wav
        // although it is the only one written for that track.
        QCOMPARE(tarNames(file), (QStringList{"project.json", "sources/track0_src2.wav", "sources/track1_src0.wav"}));
        const QJsonObject track = f.description()["tracks"][0].toObject();
        QCOMPARE(track["sources"].toArray().size(), 1);
        QCOMPARE(track["sources"][0]["file"].toString(), QStringLiteral("sources/track0_src2.wav"));
        QCOMPARE(track["clips"].toArray().size(), 1);
        // A clip's sourceIdx counts places in the description's source list and not in the model.
        // The merged source is index 2 in memory but the first in the list, so 0 is written.
        QCOMPARE(track["clips"][0]["sourceIdx"].toInt(), 0);

        ProjectFixture g;
        QVERIFY2(g.io.open(file), qPrintable(g.io.lastError()));
        QCOMPARE(g.tracks.trackSourceCount(0), 1);
        // Indexes have moved, so the audio is compared through the track and not through a fixed
        // source number.
        QCOMPARE(g.tracks.trackSamples(0), mix);
        QCOMPARE(g.samples(1, 0), f.samples(1, 0));

        // Undo puts the two original clips back, so both takes are played again and return to the
        // archive. The merged source goes, and the equal source counts in compareDocuments depend
        // on that.
        u.undo();
        QVERIFY(f.io.save(file));
        QCOMPARE(tarNames(file), (QStringList{"project.json", "sources/track0_src0.wav", "sources/track0_src1.wav",
                                              "sources/track1_src0.wav"}));
        ProjectFixture h;
        QVERIFY2(h.io.open(file), qPrintable(h.io.lastError()));
        compareDocuments(f, h);
    }

    void savePaths_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("written");
        const QString dir = m_tmp.path();
        // Blanks and line breaks around the text are removed and the scheme is stripped, while the
        // blank inside the name stays.
        QTest::newRow("file url with blanks") << "  file://" + dir + "/a b.morvproj \n" << dir + "/a b.morvproj";
        QTest::newRow("upper-case scheme") << "FILE://" + dir + "/c.morvproj" << dir + "/c.morvproj";
        // Percent codes are decoded in a plain path too, not just in a URL.
        QTest::newRow("percent-encoded") << dir + "/a%20c.morvproj" << dir + "/a c.morvproj";
    }
    void savePaths()
    {
        QFETCH(QString, given);
        QFETCH(QString, written);
        // The file is removed first, so finding it afterwards proves that this save wrote it.
        QFile::remove(written);
        ProjectFixture f;
        QVERIFY2(f.io.save(given), qPrintable(f.io.lastError()));
        QVERIFY(QFileInfo(written).isFile());
        QCOMPARE(f.io.currentPath(), written);
    }

    void coverEntry_data()
    {
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("entry"); // "" for none
        QTest::newRow("upper-case suffix") << "img/Art.PNG" << "cover.png";
        QTest::newRow("no suffix") << "img/art" << "cover";
        // A cover that is missing or is a folder does not fail the save. The archive is written
        // without one.
        QTest::newRow("missing file") << "img/none.png" << "";
        QTest::newRow("a folder") << "img" << "";
    }
    void coverEntry()
    {
        QFETCH(QString, cover);
        QFETCH(QString, entry);
        writeFile(path("img/Art.PNG"), pngBytes());
        writeFile(path("img/art"), pngBytes());
        ProjectFixture f;
        QVariantMap meta = f.io.metadata();
        meta["coverPath"] = path(cover);
        // A stale entry name has to be replaced, or removed if there is no cover. Otherwise the
        // description would name a member that the archive lacks.
        meta["_coverFileInProject"] = "cover.old"; // from an earlier save
        f.io.setMetadata(meta);
        QSignalSpy metaSpy(&f.io, &ProjectIO::metadataChanged);
        QVERIFY(f.io.save(path("cover.morvproj")));
        // The save changes the metadata map without sending the signal, as the entry name is
        // bookkeeping and no edit by the user.
        QCOMPARE(metaSpy.count(), 0);
        // Without a cover the key is gone, and value() returns an invalid QVariant for a missing
        // key, which is what the default-constructed one stands for.
        QCOMPARE(f.io.metadata().value("_coverFileInProject"), entry.isEmpty() ? QVariant() : QVariant(entry));
        QStringList want{"project.json"};
        if (!entry.isEmpty())
            want << entry;
        QCOMPARE(tarNames(path("cover.morvproj")), want);
    }

    // A save writes on another thread while the loop goes on (every event
    // but user input): a call due before the save runs before it returns.
    // What it tries there (another save, an open, a new document) is
    // refused without touching the save under way or the document, and a
    // change it makes keeps the document unsaved.
    void saveKeepsTheLoopGoing()
    {
        ProjectFixture f;
        f.tracks.addTrack("a");
        f.tracks.addSourceToTrack(0, testTone(96000, 1), 48000, 2);
        QDir().mkpath(path("loop"));
        const QString file = path("loop/ep.morvproj");
        bool ran = false;
        QStringList refusals;
        // A zero timer is queued here but cannot fire until an event loop runs, and the next loop
        // to run is the one inside save(). The lambda uses local variables by reference, which is
        // fine as they outlive that call.
        QTimer::singleShot(0, &f.io, [&] {
            ran = true;
            // A call that wrongly succeeds adds an empty string, so the comparison with three
            // refusal messages would fail for it.
            refusals << (f.io.save(path("loop/other.morvproj")) ? QString() : f.io.lastError());
            refusals << (f.io.open(file) ? QString() : f.io.lastError());
            refusals << (f.io.newProject() ? QString() : f.io.lastError());
            // This track is added after the save has taken its picture of the document. The file
            // therefore has one track and memory has two, and the dirty mark must stay.
            f.tracks.addTrack("b");
        });
        QVERIFY2(f.io.save(file), qPrintable(f.io.lastError()));
        QVERIFY(ran);
        QCOMPARE(refusals, QStringList(3, QStringLiteral("Ya se está guardando el proyecto")));
        QVERIFY(!QFileInfo::exists(path("loop/other.morvproj")));
        QCOMPARE(f.tracks.count(), 2);
        QCOMPARE(f.io.currentPath(), file);
        QVERIFY(f.io.isDirty());
        ProjectFixture g;
        QVERIFY2(g.io.open(file), qPrintable(g.io.lastError()));
        QCOMPARE(g.tracks.count(), 1);
        QCOMPARE(g.samples(0, 0), f.samples(0, 0));
    }

    // Ctrl+S (or a save under another name) while an edit works on a
    // track: the save waits for the edit to install and saves the document
    // as the edit left it, the dirty mark cleared, without a refusal.
    void saveWaitsForTheEditUnderWay_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("de-click, save") << "declick" << false;
        QTest::newRow("de-click, save as") << "declick" << true;
        QTest::newRow("silence truncation, save") << "truncate" << false;
    }

    void saveWaitsForTheEditUnderWay()
    {
        QFETCH(QString, edit);
        QFETCH(bool, saveAs);
        ProjectFixture f;
        // The save, the model and the undo manager share one runner. This is how the save can see
        // that an edit is under way, so both must be connected before the edit starts.
        JobRunner* runner = f.io.jobRunner();
        f.tracks.setJobRunner(runner);
        UndoManager u;
        u.setTrackModel(&f.tracks);
        u.setJobRunner(runner);
        // Speech, a pause of 1.5 s (with a click in it for the de-click), speech.
        QList<float> v = testTone(2 * 48000, 1);
        // The buffer holds 48000 frames of tone, 72000 of silence (1.5 s) and 24000 of tone,
        // together 144000 frames or 3 s. That is the range later given to the de-click.
        const qsizetype pause = v.size();
        v.append(QList<float>(2 * 72000, 0.0f));
        v.append(testTone(2 * 24000, 2));
        // The click is one frame in both channels, 36000 frames into the pause and so exactly in
        // its middle.
        if (edit == "declick")
            v[pause + 2 * 36000] = v[pause + 2 * 36000 + 1] = 0.9f;
        f.tracks.addTrack("a");
        f.tracks.addSourceToTrack(0, v, 48000, 2);
        f.tracks.addClipRaw(0, 0, 0, 0, v.size() / 2);
        QDir().mkpath(path("wait"));
        const QString first = path("wait/first.morvproj");
        const QString target = saveAs ? path("wait/second.morvproj") : first;
        // Saving before the edit gives the document a path and a clean state, so the dirty mark
        // and the second save can only reflect the edit.
        QVERIFY2(f.io.save(first), qPrintable(f.io.lastError()));
        QVERIFY(!f.io.isDirty());
        // Silence truncation may show as shorter clips while the samples stay the same, so the
        // total clip length is recorded next to the samples.
        const auto clipFrames = [&f] {
            qint64 n = 0;
            for (const TrackModel::Clip& c : f.clips(0))
                n += c.length;
            return n;
        };
        const QList<float> samplesBefore = f.samples(0, 0);
        const qint64 framesBefore = clipFrames();

        QStringList order;
        // Both edits write the same word, so one expected list serves for each row. It also shows
        // that neither signal came twice.
        connect(&f.tracks, &TrackModel::deClickDone, this, [&order] { order << "edit"; });
        connect(&u, &UndoManager::silenceTruncated, this, [&order] { order << "edit"; });
        connect(&f.io, &ProjectIO::projectSaved, this, [&order] { order << "saved"; });
        QSignalSpy refused(runner, &JobRunner::refused);
        // A result of -1 here means that the work was handed to the runner and the answer will
        // come through the signal.
        if (edit == "declick")
            QCOMPARE(f.tracks.deClickSelection(0, 0.0, 3.0, -30.0f, 0.5), -1);
        else
            QCOMPARE(u.truncateSilence(0, -50.0f, 0.5, 0.2), -1);
        // Its finish runs from the event loop: the edit is under way still.
        QVERIFY(runner->busy());
        // One row passes a new path and the others call save() without one, which uses the path of
        // the first save.
        QVERIFY2(saveAs ? f.io.save(target) : f.io.save(), qPrintable(f.io.lastError()));

        QCOMPARE(order, (QStringList{"edit", "saved"}));
        QCOMPARE(refused.count(), 0);
        QCOMPARE(f.io.lastError(), QString());
        QVERIFY(!f.io.isDirty());
        QCOMPARE(f.io.currentPath(), target);
        // Guards against a row that passes because the edit found nothing to do. De-click shows in
        // the samples, truncation in the samples or the clip length.
        QVERIFY2(f.samples(0, 0) != samplesBefore || clipFrames() < framesBefore, "the edit changed nothing");
        ProjectFixture g;
        QVERIFY2(g.io.open(target), qPrintable(g.io.lastError()));
        compareDocuments(f, g);
    }

    // save() without an argument reuses the current path, and a new document has none. The failed
    // call must neither clear the dirty mark nor announce a path.
    void saveWithoutPath()
    {
        ProjectFixture f;
        f.io.markDirty();
        QSignalSpy path(&f.io, &ProjectIO::currentPathChanged);
        QVERIFY(!f.io.save());
        QCOMPARE(f.io.lastError(), QStringLiteral("No se indicó ruta de guardado"));
        QVERIFY(f.io.isDirty());
        QCOMPARE(path.count(), 0);
    }

    // Only a regular file is ever replaced by a save: a FIFO, a socket or a
    // device at the chosen path, or at the end of the link chosen, stays,
    // and the save fails with the reason, the document unsaved.
    void saveRefusesWhatIsNotAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("throughLink");
        for (const char* kind : {"fifo", "socket", "device"}) {
            QTest::addRow("%s", kind) << kind << false;
            QTest::addRow("link to a %s", kind) << kind << true;
        }
        QTest::newRow("link to the system's null device") << "null" << true;
    }
    void saveRefusesWhatIsNotAFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, throughLink);
        QTemporaryDir dir;
        // The null device belongs to the system, so it is never created here and is reached
        // through a link only.
        const QString special = kind == "null" ? QStringLiteral("/dev/null") : dir.filePath("special");
        // Making a device node usually needs special rights, so the row is skipped where the
        // system refuses.
        if (kind != "null" && !SpecialFiles::make(kind, special))
            QSKIP("cannot make that kind of entry here");
        // Without a link the save is aimed directly at the special entry. With one it is aimed at
        // an ordinary project name that leads there.
        const QString target = throughLink ? dir.filePath("episode.morvproj") : special;
        if (throughLink)
            QVERIFY(QFile::link(special, target));
        // The System flag is needed to list FIFOs, sockets and devices, and Hidden to catch dot
        // files. The listing is repeated after the save to show that no temporary file stays
        // behind.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                              | QDir::NoDotAndDotDot);
        ProjectFixture f;
        f.tracks.addTrack("a");
        f.tracks.addSourceToTrack(0, testTone(2000, 1), 48000, 2);
        f.io.markDirty();
        QSignalSpy saved(&f.io, &ProjectIO::projectSaved);
        // The warning is expected: ignoreMessage keeps it out of the log and also fails the test
        // if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] .*not a regular file"));
        QVERIFY(!f.io.save(target));
        // The text has a fixed beginning and then the reason from the writer, so both parts are
        // looked for separately.
        QVERIFY2(f.io.lastError().startsWith("Fallo al abrir el archivo de guardado: ")
                     && f.io.lastError().contains("not a regular file"),
                 qPrintable(f.io.lastError()));
        QCOMPARE(saved.count(), 0);
        QVERIFY(f.io.isDirty());
        QVERIFY(f.io.currentPath().isEmpty());
        // The entry's type is compared, because a save that renamed a new file over it would leave
        // a regular file under the same name.
        QCOMPARE(SpecialFiles::typeOf(special), kind == "null" ? mode_t(S_IFCHR) : SpecialFiles::typeOfKind(kind));
        if (throughLink)
            QCOMPARE(SpecialFiles::typeOf(target), mode_t(S_IFLNK));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 before);
    }

    // A project kept elsewhere (a synced folder) through a link: the save
    // goes to the file the link names, and the link stays.
    void saveThroughALinkKeepsTheLink_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("replaces the linked project") << true;
        QTest::newRow("link to a project not saved yet") << false;
    }
    void saveThroughALinkKeepsTheLink()
    {
        QFETCH(bool, existing);
        QTemporaryDir here, synced;
        // Two separate folders make it visible where the save puts its files: the link lies in
        // one, the project in the other.
        const QString real = synced.filePath("episode.morvproj"), link = here.filePath("episode.morvproj");
        if (existing)
            writeFile(real, "an older project");
        // In the second row the target does not exist yet, so this link is dangling when the save
        // begins.
        QVERIFY(QFile::link(real, link));
        ProjectFixture f;
        f.tracks.addTrack("Voz");
        f.tracks.addSourceToTrack(0, testTone(2 * 4000, 5), 48000, 2);
        f.tracks.addClipRaw(0, 0, 0, 0, 4000);
        QVERIFY2(f.io.save(link), qPrintable(f.io.lastError()));
        // The document remembers the path the user chose and not the one it resolves to, so a
        // later save goes through the link again.
        QCOMPARE(f.io.currentPath(), link);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), real);
        QCOMPARE(tarNames(real), (QStringList{"project.json", "sources/track0_src0.wav"}));
        // Each folder has to hold one entry only, so no temporary file is left beside the link or
        // beside the real project.
        QCOMPARE(QDir(here.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"episode.morvproj"});
        QCOMPARE(QDir(synced.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"episode.morvproj"});
        // Saved again, then opened through the link.
        f.tracks.updateGain(0, 0.5f);
        QVERIFY(f.io.save());
        QVERIFY(QFileInfo(link).isSymLink());
        ProjectFixture g;
        QVERIFY2(g.io.open(link), qPrintable(g.io.lastError()));
        QCOMPARE(g.samples(0, 0), f.samples(0, 0));
        // 0.5 is exact both as float and as double, so the gain can be compared without a
        // tolerance.
        QCOMPARE(g.tracks.getTrackData(0).value("gain").toDouble(), 0.5);
    }

    // A FIFO where the podcast's file should be must not hold the open.
    void podcastFileThatIsAFifoIsSkipped()
    {
        QTemporaryDir lib;
        // The podcast's file is looked for one level above the episode's folder, so the project
        // goes into Pod/Ep and podcast.json into Pod.
        QDir().mkpath(lib.filePath("Pod/Ep"));
        const QString file = lib.filePath("Pod/Ep/ep.morvproj");
        {
            ProjectFixture f;
            QVERIFY(f.io.save(file));
        }
        const QString fifo = lib.filePath("Pod/podcast.json");
        QVERIFY(SpecialFiles::makeFifo(fifo));
        ProjectFixture g;
        // Opening a FIFO to read waits until a writer appears. The watchdog is started before
        // open() and asked afterwards whether its 5 seconds ran out, so a blocked open is reported
        // as a failure.
        SpecialFiles::FifoWatchdog watchdog(fifo, 5000);
        QVERIFY2(g.io.open(file), qPrintable(g.io.lastError()));
        watchdog.stop();
        QVERIFY2(!watchdog.fired(), "open() blocked on the FIFO");
        // Nothing was merged from the folder, so the podcast name is empty. With a readable
        // podcast.json it would have been filled in.
        QCOMPARE(g.io.metadata().value("podcast").toString(), QString());
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("podcastFolder");
        QTest::addColumn<QString>("name");
        QTest::newRow("unsaved") << "" << false << "(sin guardar)";
        // The podcast form, folder above and then episode folder, needs a podcast.json in the
        // upper one. Otherwise the file name up to its first dot is used, so show.final.morvproj
        // gives "show".
        QTest::newRow("in a podcast folder") << "L/Pod/Ep1/show.final.morvproj" << true << "Pod / Ep1";
        QTest::newRow("elsewhere") << "M/Pod/Ep1/show.final.morvproj" << false << "show";
    }
    void displayName()
    {
        QFETCH(QString, file);
        QFETCH(bool, podcastFolder);
        // Only the L tree gets the file. The M row has the same shape without it and must fall
        // back to the file name.
        if (podcastFolder)
            writeFile(path("L/Pod/podcast.json"), "{}");
        ProjectIO io;
        QSignalSpy changed(&io, &ProjectIO::currentPathChanged);
        io.setCurrentPath(file.isEmpty() ? QString() : path(file));
        // Setting the empty path on a service that has none yet is no change and sends no signal.
        QCOMPARE(changed.count(), file.isEmpty() ? 0 : 1);
        QTEST(io.currentDisplayName(), "name");
    }

    void podcastFolderMerge_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QVariantMap>("expected");
        const QString folder = m_tmp.filePath("Lib/Pod");
        // The missing episode number is the last one plus one, 4 + 1 = 5, whereas the season is
        // taken as it is. The cover is the picture found in the podcast folder.
        QTest::newRow("all empty") << QVariantMap{} << QVariantMap{{"podcast", "Pod"}, {"podcaster", "Ana"},
                                                                    {"episode", 5}, {"season", 2},
                                                                    {"coverPath", folder + "/cover.jpeg"}};
        // A value that the project already has wins over the folder's, even when it is lower, such
        // as season 1 against 2.
        QTest::newRow("own values kept")
            << QVariantMap{{"podcast", "Mío"}, {"podcaster", "Yo"}, {"episode", 9}, {"season", 1}}
            << QVariantMap{{"podcast", "Mío"}, {"podcaster", "Yo"}, {"episode", 9}, {"season", 1}};
    }
    void podcastFolderMerge()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QVariantMap, expected);
        writeFile(path("Lib/Pod/podcast.json"), R"({"name": "Pod", "author": "Ana", "lastEpisode": 4, "lastSeason": 2})");
        writeFile(path("Lib/Pod/cover.jpeg"), "jpeg");
        writeFile(path("Lib/Pod/cover.png"), "png"); // jpeg comes first
        const QString file = path("Lib/Pod/Ep/ep.morvproj");
        QDir().mkpath(path("Lib/Pod/Ep"));
        {
            // The first document is destroyed before the second opens the file, so the values seen
            // later come from disk.
            ProjectFixture f;
            QVariantMap meta = ProjectIO::defaultMetadata();
            // Stored values are laid over the defaults, so keys that a row does not name have the
            // state of a new project.
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                meta[it.key()] = it.value();
            f.io.setMetadata(meta);
            QVERIFY(f.io.save(file));
        }
        ProjectFixture g;
        QSignalSpy meta(&g.io, &ProjectIO::metadataChanged);
        QVERIFY(g.io.open(file));
        QCOMPARE(meta.count(), 2); // applied, then merged
        // Values are compared as text because numbers loaded from JSON have a different type than
        // the ints in the table.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(g.io.metadata().value(it.key()).toString(), it.value().toString());
        QCOMPARE(g.io.currentDisplayName(), QStringLiteral("Pod / Ep"));
    }

    // The backup timer starts with the first change and is not pushed back by
    // later ones; metadata equal to the current map changes nothing.
    void dirtyStateAndTimer()
    {
        ProjectFixture f;
        // The timer is not public, so it is looked up as a child object of the service.
        QTimer* timer = f.io.findChild<QTimer*>();
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        QSignalSpy dirty(&f.io, &ProjectIO::dirtyChanged);
        f.io.setMetadata(f.io.metadata());
        QCOMPARE(dirty.count(), 0);
        QVERIFY(!timer->isActive());

        f.tracks.addTrack("x");
        QVERIFY(f.io.isDirty());
        QCOMPARE(dirty.count(), 1);
        QVERIFY(timer->isActive());
        // After 300 ms the time left must have gone down. If the second edit restarted the timer,
        // almost the full interval would remain and the limit below would be exceeded.
        QTest::qWait(300);
        f.tracks.updateGain(0, 0.5f);
        QVERIFY(timer->remainingTime() <= 1850); // a coarse timer may shift by 5 %
        // The signal tells of a change of state, so a second edit on an already dirty document
        // sends nothing.
        QCOMPARE(dirty.count(), 1);
    }

    void episodeDurationIsNotAnEdit()
    {
        ProjectFixture f;
        f.chapters.addChapter(0, "a");
        f.chapters.addChapter(1000, "b");
        // Adding the chapters has marked the document, so the mark is cleared to see the effect of
        // the duration alone.
        f.io.setDirty(false);
        f.chapters.setEpisodeDurationMs(90000);
        QVERIFY(!f.io.isDirty());
        // A rename goes through the same model and must still count, which shows that the model's
        // signals were not simply switched off.
        f.chapters.renameChapter(1, "c");
        QVERIFY(f.io.isDirty());
    }

    // A document put away takes its copy of the sources with it, removed in
    // the background: by an open over it, then by a new document.
    void newProjectStartsEmpty()
    {
        writeFile(path("img/Art.PNG"), pngBytes());
        ProjectFixture f;
        fillRich(f, path("img/Art.PNG"));
        QVERIFY(f.io.save(path("new.morvproj")));
        QVERIFY(f.io.open(path("new.morvproj")));
        // The folder of the extracted cover is also the document's extraction folder, so its path
        // is kept as a handle to check the removal later.
        const QString first = f.io.metadata()["coverPath"].toString();
        QVERIFY(f.io.open(path("new.morvproj")));
        const QString extracted = f.io.metadata()["coverPath"].toString();
        // Opening the same file again extracts to a new folder, since the old one is still in use
        // until the new document has replaced it.
        QVERIFY(QFileInfo(first).absolutePath() != QFileInfo(extracted).absolutePath());
        // The removal runs in the background, so it must be waited for before checking that the
        // folder is gone.
        QVERIFY(MmapAudioBuffer::waitForRemovals(30000));
        QVERIFY(!QFileInfo::exists(QFileInfo(first).absolutePath()));
        // The copy that belongs to the open document must survive the removal of the earlier one.
        QCOMPARE(readAll(extracted), pngBytes());
        // newProject() does not ask about unsaved changes: it succeeds on a dirty document and
        // leaves a clean one.
        f.io.markDirty();
        QVERIFY(f.io.newProject());
        QCOMPARE(f.tracks.count(), 0);
        QCOMPARE(f.chapters.count(), 0);
        QVERIFY(f.transcripts.transcriptionsToJson().isEmpty());
        QCOMPARE(f.io.metadata(), ProjectIO::defaultMetadata());
        QVERIFY(f.io.currentPath().isEmpty());
        QVERIFY(!f.io.isDirty());
        QVERIFY(MmapAudioBuffer::waitForRemovals(30000));
        QVERIFY(!QFileInfo::exists(QFileInfo(extracted).absolutePath()));
    }

    // A failed open leaves the open project as it was: its document,
    // metadata, path, dirty state and extracted cover.
    void failedOpenChangesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << "missing" << "No se pudo abrir el archivo";
        QTest::newRow("not json") << "text" << "Archivo inválido o corrupto";
        QTest::newRow("a folder") << "folder" << "No se pudo abrir el archivo";
        // Where the reason follows the colon only the beginning is compared, as the detail depends
        // on the damage.
        QTest::newRow("truncated archive") << "truncated" << "Archivo inválido o corrupto: ";
        QTest::newRow("size field not octal") << "badsize" << "Archivo inválido o corrupto: ";
        QTest::newRow("member leaving the folder") << "evil" << "Archivo inválido o corrupto: ";
        // Never read: a FIFO would hold the window in open() for good.
        QTest::newRow("a FIFO") << "fifo" << "Archivo inválido o corrupto: ";
        QTest::newRow("a socket") << "socket" << "Archivo inválido o corrupto: ";
        QTest::newRow("a device") << "device" << "Archivo inválido o corrupto: ";
        QTest::newRow("a link to a FIFO") << "fifolink" << "Archivo inválido o corrupto: ";
    }
    void failedOpenChangesNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        writeFile(path("img/Art.PNG"), pngBytes());
        const QString good = path("good.morvproj");
        {
            ProjectFixture src;
            fillRich(src, path("img/Art.PNG"));
            QVERIFY(src.io.save(good));
        }
        const QString bad = path("bad-" + kind);
        QFile::remove(bad);
        // The damaged rows start from a valid archive, so each has just the fault that is applied
        // to it here.
        QByteArray archive = readAll(good);
        QDir().mkpath(m_tmp.filePath("special"));
        const QString special = m_tmp.filePath("special/" + kind);
        QFile::remove(special);
        if (kind == "fifo" || kind == "socket" || kind == "device") {
            if (!SpecialFiles::make(kind, bad))
                QSKIP("cannot make that kind of entry here");
        } else if (kind == "fifolink") {
            QVERIFY(SpecialFiles::makeFifo(special));
            QVERIFY(QFile::link(special, bad));
        } else if (kind == "text")
            writeFile(bad, "not a project");
        else if (kind == "folder")
            QDir().mkpath(bad);
        else if (kind == "truncated")
            writeFile(bad, archive.left(archive.size() / 2));
        else if (kind == "badsize") {
            // Offset 124 is the first digit of the size in the first header, the one of
            // project.json, and 9 is no octal digit.
            archive[124] = '9';
            writeFile(bad, archive);
        } else if (kind == "evil") {
            // The name field of the first source's header, not its mention
            // in the description.
            qsizetype at = -1;
            // Tar headers start at multiples of 512 and begin with the name, so an occurrence at
            // such an offset is taken as the header. One at another offset is skipped and the
            // search goes on behind it.
            do
                at = archive.indexOf("sources/track0_src0.wav", at + 1);
            while (at % 512 != 0);
            // The new name has 22 characters against 23 in the old one. With the zero byte the
            // same 23 bytes are replaced, so the archive keeps its length and later headers stay
            // aligned.
            const QByteArray evil = "sources/../../evil.wav";
            archive.replace(at, evil.size() + 1, evil + '\0');
            writeFile(bad, archive);
        }

        ProjectFixture f;
        QVERIFY(f.io.open(good));
        // The mark is set on purpose: a clean document could not show whether the failed open had
        // cleared it.
        f.io.markDirty();
        const QVariantMap meta = f.io.metadata();
        const QList<float> samples = f.samples(0, 0);
        QSignalSpy loaded(&f.io, &ProjectIO::projectLoaded);
        // The watchdog has to be given the FIFO itself, which in the link row is not the path
        // passed to open().
        SpecialFiles::FifoWatchdog watchdog(kind == "fifolink" ? special : bad, 5000);
        QVERIFY(!f.io.open(bad));
        watchdog.stop();
        QVERIFY2(!watchdog.fired(), "open() blocked on the FIFO");
        QVERIFY2(f.io.lastError().startsWith(error), qPrintable(f.io.lastError()));
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(f.tracks.count(), 3);
        QCOMPARE(f.samples(0, 0), samples);
        QCOMPARE(f.io.metadata(), meta);
        QCOMPARE(f.io.currentPath(), good);
        QVERIFY(f.io.isDirty());
        // The picture is read again from the extraction folder, which shows that the failed open
        // did not remove the files of the document still in use.
        QCOMPARE(readAll(meta["coverPath"].toString()), pngBytes());
        QVERIFY(!QFileInfo::exists(m_tmp.filePath("evil.wav")));
        // Its next save still carries the cover it had.
        QVERIFY(f.io.save());
        QVERIFY(tarNames(good).contains("cover.png"));
    }

    // A write that fails half-way (here: the file size limit) leaves the old
    // file, the dirty state, the path and the recovery folder as they were.
    void failedWriteChangesNothing()
    {
        ProjectFixture f;
        f.tracks.addTrack("a");
        // One such source is 400000 × 4 = 1.6 million bytes, more than the limit of 1048576 set
        // later, so the write stops part of the way through.
        f.tracks.addSourceToTrack(0, testTone(400000, 1), 48000, 2);
        const QString file = path("fail/p.morvproj");
        QDir().mkpath(path("fail"));
        QVERIFY(f.io.save(file));
        const QByteArray before = readAll(file);
        // The document now differs from the file on disk, so a save that went through would change
        // the bytes compared afterwards.
        f.tracks.addSourceToTrack(0, testTone(400000, 2), 48000, 2);
        f.io.markDirty();
        // A successful save clears the recovery folder. The marker shows that a failed one does
        // not, as the folder may then hold the only other copy.
        const QString marker = f.io.recoveryDir() + "/marker";
        writeFile(marker, "keep");
        const QVariantMap meta = f.io.metadata();

        struct rlimit old;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over the size limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write call returns an error that the code can handle.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered. The hard one stays, so the old value can be restored
        // without special rights.
        small.rlim_cur = 1 << 20;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QSignalSpy saved(&f.io, &ProjectIO::projectSaved);
        // The results are kept in variables and checked later. A failing check returns at once,
        // and would leave the limit and the signal setting in force for the tests that follow.
        const bool ok = f.io.save();
        // A save under another name must fail the same way, without leaving that file or moving
        // the document to its path.
        const bool okOther = f.io.save(path("fail/other.morvproj"));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!ok);
        QVERIFY(!okOther);
        QVERIFY2(f.io.lastError().startsWith("No se pudo guardar el proyecto: "), qPrintable(f.io.lastError()));
        // The message has to go on after the fixed beginning, so that the user gets a reason.
        QVERIFY(f.io.lastError().size() > QString("No se pudo guardar el proyecto: ").size());
        QCOMPARE(saved.count(), 0);
        QCOMPARE(readAll(file), before);
        // Hidden files are listed too, so an abandoned temporary file would be noticed.
        QCOMPARE(QDir(path("fail")).entryList(QDir::Files | QDir::Hidden), QStringList{"p.morvproj"});
        QVERIFY(f.io.isDirty());
        QCOMPARE(f.io.currentPath(), file);
        QCOMPARE(f.io.metadata(), meta);
        QVERIFY(QFileInfo::exists(marker));
        QDir(f.io.recoveryDir()).removeRecursively();
    }

    void refusedWhileRecording()
    {
        ProjectFixture f;
        f.tracks.addTrack("a");
        f.tracks.addTrack("b");
        // The file is made before the take starts and is valid, so the refusal below is due to the
        // recording and not to the archive.
        QVERIFY(f.io.save(path("rec.morvproj")));
        QVERIFY(f.tracks.beginRecording(0, 0, 48000, 2) >= 0);
        const QList<float> block = testTone(2 * 4800, 1);
        // 4800 stereo frames are 9600 floats, a tenth of a second at 48000 Hz.
        f.tracks.writeSamplesAt(0, 0, block.constData(), 4800, 48000, 2);
        QVERIFY(!f.io.open(path("rec.morvproj")));
        QCOMPARE(f.io.lastError(), QStringLiteral("No se puede abrir ni crear un proyecto mientras se graba"));
        QVERIFY(!f.io.newProject());
        QCOMPARE(f.tracks.count(), 2);
        QVERIFY(f.tracks.isSourceRecording(0, 0));
        // Ending the take lifts the refusal, with nothing else needed before a new project.
        f.tracks.finishRecording(0);
        QVERIFY(f.io.newProject());
        QCOMPARE(f.tracks.count(), 0);
    }

    // A save during a take writes the take as it stands, and keeps the take's
    // crash copy (the only copy of what the take records next) while the
    // rest of the recovery folder goes.
    void saveDuringTake()
    {
        const QString recovery = ProjectIO().recoveryDir();
        QDir(recovery).removeRecursively();
        ProjectFixture f;
        f.tracks.addTrack("a");
        QVERIFY(f.tracks.beginRecording(0, 0, 48000, 2) >= 0);
        const QList<float> first = testTone(2 * 4800, 1);
        f.tracks.writeSamplesAt(0, 0, first.constData(), 4800, 48000, 2);
        const QString copy = RecoveryWorker::copyPath(recovery, 0, 0);
        // The crash copy is not there at once when samples are written, so the test polls for it
        // while events are processed.
        QTRY_VERIFY(QFileInfo::exists(copy));
        // These two files do not belong to the running take. A save makes them obsolete, and they
        // must go while the copy next to them stays.
        writeFile(recovery + "/track7_src0.wav", "stale");
        writeFile(recovery + "/project_recovery.json", "{}");

        const QString file = path("take.morvproj");
        QVERIFY(f.io.save(file));
        // This block comes after the save, at frame 4800 where the first ended. It is not in the
        // saved file, so the crash copy is still needed.
        const QList<float> second = testTone(2 * 4800, 2);
        f.tracks.writeSamplesAt(0, 4800, second.constData(), 4800, 48000, 2);

        QVERIFY(QFileInfo::exists(copy));
        // The worker must still be there as well, since a copy that nobody writes to would stop at
        // the moment of the save.
        QVERIFY(f.tracks.recoveryWorker());
        QVERIFY(!QFileInfo::exists(recovery + "/track7_src0.wav"));
        QVERIFY(!QFileInfo::exists(recovery + "/project_recovery.json"));

        f.tracks.finishRecording(0);
        ProjectFixture g;
        QVERIFY(g.io.open(file));
        // The file has the first block alone, and the clip is 4800 frames long to match, though
        // recording went on in the other document.
        QCOMPARE(g.samples(0, 0), first);
        QCOMPARE(g.clips(0).value(0).length, qint64(4800));
        QDir(recovery).removeRecursively();
    }
};

// The guiless main gives the tests a QCoreApplication, enough for the timers and event loops used
// here, so no display is needed.
QTEST_GUILESS_MAIN(TestProjectIO)
#include "tst_projectio.moc"
