/*
 * Checks both directions of the project's JSON description: building it from the models, and
 * applying one to a fresh document. A case usually builds JSON by hand or through a
 * ProjectFixture, passes it to applyProjectJson with the folder the audio files should lie in, and
 * then reads the models back. A source whose file is not found there turns into silence, so many
 * expected sizes are worked out from clip offsets, lengths and channel counts. The rules for that
 * silence and for telling images by content are also tried directly. The recovery folder is shared
 * by the cases, so the one that fills it also empties it.
 */
#include "ImageFileCheck.h"
#include "ProjectFixture.h"
#include "SilentSource.h"
#include "TrackFxChain.h"

#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The project description: what is written for each part of the document and
// how a description, damaged or not, is applied.
class TestProjectDescription : public QObject
{
    Q_OBJECT

    static QByteArray doc(const QJsonObject& o) { return QJsonDocument(o).toJson(); }

    // A description with one track, given source elements and clip elements.
    static QByteArray oneTrack(const QJsonArray& sources, const QJsonArray& clips, const QJsonObject& extra = {})
    {
        // The keys of extra go in after the three defaults, and QJsonObject::insert replaces an
        // existing key, so a caller can override name, sources or clips as well as add new ones.
        QJsonObject track{{"name", "T"}, {"sources", sources}, {"clips", clips}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            track.insert(it.key(), it.value());
        return doc(QJsonObject{{"version", 1}, {"tracks", QJsonArray{track}}});
    }

    static QJsonArray oneSource(const QString& file = "sources/track0_src0.wav")
    {
        // No rate or channel count is given here. When the file is missing, the silence therefore
        // takes the defaults, 48000 Hz and two channels, which is where the 96000 floats of one
        // second in later checks come from.
        return QJsonArray{QJsonObject{{"id", 0}, {"file", file}}};
    }

private slots:
    void initTestCase()
    {
        // Test mode makes QStandardPaths answer with separate test locations. It has to be on
        // before a ProjectIO is asked for its recovery folder, because the next statement deletes
        // that folder with everything in it.
        QStandardPaths::setTestModeEnabled(true);
        QDir(ProjectIO().recoveryDir()).removeRecursively();
    }

    void emptyProjectHasOnlyTheFourKeys()
    {
        ProjectFixture f;
        const QJsonObject d = f.description();
        // QJsonObject::keys() returns the keys sorted, so the expected list is alphabetical and
        // not in writing order. An exact match also shows that chapters and transcriptions are
        // left out while there are none.
        QCOMPARE(d.keys(), (QStringList{"metadata", "sampleRate", "tracks", "version"}));
        QCOMPARE(d.value("version").toInt(), 1);
        QCOMPARE(d.value("sampleRate").toInt(), 48000);
        QVERIFY(d.value("tracks").toArray().isEmpty());
    }

    // Frame values are written as the model holds them and read back equal;
    // rows where seconds × rate truncation would lose a frame included.
    void clipFramesRoundTrip_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QList<qint64>>("frames"); // start, offset, length, fade in, fade out
        // Start 2.5 × 48000 = 120000 and length 1 × 48000 = 48000, the plain case where whole
        // seconds lose nothing.
        QTest::newRow("2.5 s + 1 s at 48 kHz") << 48000 << QList<qint64>{120000, 0, 48000, 0, 0};
        QTest::newRow("lossy through seconds, 44.1 kHz") << 44100 << QList<qint64>{106, 120, 44109, 184, 197};
        QTest::newRow("lossy through seconds, 48 kHz") << 48000 << QList<qint64>{101, 108, 48005, 115, 122};
    }
    void clipFramesRoundTrip()
    {
        QFETCH(int, rate);
        QFETCH(QList<qint64>, frames);
        ProjectFixture f;
        f.tracks.addTrack("A");
        // testTone counts floats, so a stereo source of offset + length frames needs twice that
        // number. In the 44.1 kHz row this is 120 + 44109 = 44229 frames or 88458 floats, and the
        // clip ends exactly on the last frame of its source.
        f.tracks.addSourceToTrack(0, testTone(2 * (frames[1] + frames[2]), 1), rate, 2);
        f.tracks.addClipRaw(0, 0, frames[0], frames[1], frames[2], frames[3], frames[4], 0.5f,
                            QVariantList{QVariantMap{{"x", 0.25}, {"y", 0.5}}});
        const QJsonObject c = f.description()["tracks"][0]["clips"][0].toObject();
        const QList<qint64> written{c["timelineStart"].toInteger(), c["sourceOffset"].toInteger(),
                                    c["length"].toInteger(), c["fadeInLen"].toInteger(), c["fadeOutLen"].toInteger()};
        QCOMPARE(written, frames);

        QTemporaryDir dir;
        // The description names the file with a "sources/" prefix, but the lookup uses the last
        // part of the name inside the folder given, so the WAV is written straight into that
        // folder.
        writeWavByHand(dir.filePath("track0_src0.wav"), f.samples(0, 0), rate, 2);
        ProjectFixture g;
        QVERIFY(g.io.applyProjectJson(f.io.buildProjectJson(), dir.path()));
        const TrackModel::Clip got = g.clips(0).value(0);
        QCOMPARE((QList<qint64>{got.timelineStart, got.sourceOffset, got.length, got.fadeInLen, got.fadeOutLen}),
                 frames);
        // 0.5 and 0.25 have exact binary forms, so gain and envelope time can be compared for
        // equality after passing through JSON text.
        QCOMPARE(got.gain, 0.5f);
        QCOMPARE(got.envelope.size(), 1);
        QCOMPARE(got.envelope[0].timeSec, 0.25);
    }

    void clipMarksAndChain()
    {
        ProjectFixture f;
        f.tracks.addTrack("A");
        f.tracks.addSourceToTrack(0, testTone(96000, 1), 48000, 2);
        f.tracks.addClipRaw(0, 0, 0, 0, 1000);
        // The second clip starts at 2000, after the first ends at 1000, so it has index 1 on the
        // timeline and is the one muted next.
        f.tracks.addClipRaw(0, 0, 2000, 0, 1000);
        f.tracks.setClipMuted(0, 1, true);
        TrackFxChain* chain = f.tracks.trackFxChain(0);
        // A chain is written only when something in it is switched on. Turning off each effect,
        // whatever a new chain starts with, makes the whole "fxChain" key disappear, and the ratio
        // set afterwards goes with it.
        for (int i = 0; i < chain->effectCount(); ++i)
            chain->setEffectEnabled(i, false);
        chain->compressorEffect()->setRatio(7.0f); // a setting on a switched-off chain is not saved
        const QJsonObject t = f.description()["tracks"][0].toObject();
        QVERIFY(!t.contains("fxChain"));
        // Clip flags are written only when true: the unmuted clip has no "muted" key instead of a
        // false one.
        QVERIFY(!t["clips"][0].toObject().contains("muted"));
        QCOMPARE(t["clips"][1]["muted"], QJsonValue(true));
        QVERIFY(!t["clips"][0].toObject().contains("isRecording"));

        ProjectFixture g;
        // With an empty folder name the audio cannot be found, but the call still succeeds and
        // makes the track. The chain must then equal a newly made one, which proves that the ratio
        // of 7 did not travel.
        QVERIFY(g.io.applyProjectJson(f.io.buildProjectJson(), QString()));
        QCOMPARE(g.tracks.trackFxChain(0)->toJson(), TrackFxChain().toJson());
    }

    // Missing files become silence for every clip that uses them; only the
    // restore of the recovery description may take the recovery copy.
    void missingSource_data()
    {
        QTest::addColumn<bool>("withClip");
        QTest::addColumn<bool>("recoveryCopy");
        QTest::addColumn<bool>("fromRecovery");
        QTest::addColumn<qint64>("floats");
        QTest::addColumn<bool>("silent");
        // Silence reaches to the end of the clip that uses it: offset 1000 + length 96000 = 97000
        // frames, times two channels = 194000 floats. The unused source in the next row gets one
        // second, 48000 × 2 = 96000.
        QTest::newRow("used by a clip") << true << false << false << qint64(194000) << true;
        QTest::newRow("unused") << false << false << false << qint64(96000) << true;
        QTest::newRow("recovery copy, plain open") << true << true << false << qint64(194000) << true;
        // The recovery copy is made 196000 floats long, different from the 194000 of the silence,
        // so the size alone tells which of the two was taken.
        QTest::newRow("recovery copy, restore") << true << true << true << qint64(196000) << false;
    }
    void missingSource()
    {
        QFETCH(bool, withClip);
        QFETCH(bool, recoveryCopy);
        QFETCH(bool, fromRecovery);
        QFETCH(qint64, floats);
        QFETCH(bool, silent);
        ProjectFixture f;
        const QString recovery = f.io.recoveryDir();
        // Other cases and earlier rows use the same folder. It is cleared before the row and again
        // at its end, so that a leftover copy cannot stand in for the missing file.
        QDir(recovery).removeRecursively();
        if (recoveryCopy) {
            QDir().mkpath(recovery);
            writeWavByHand(recovery + "/track0_src0.wav", testTone(196000, 3), 48000, 2);
        }
        const QJsonArray clips = withClip ? QJsonArray{QJsonObject{{"sourceIdx", 0}, {"sourceOffset", 1000},
                                                                   {"length", 96000}}}
                                          : QJsonArray{};
        QTemporaryDir dir;
        // The last argument decides whether the recovery folder may be searched. The row "recovery
        // copy, plain open" has the copy in place and must still give silence.
        QVERIFY(f.io.applyProjectJson(oneTrack(oneSource(), clips), dir.path(),
                                      fromRecovery ? ProjectIO::SourceFallback::RecoveryFolder
                                                   : ProjectIO::SourceFallback::Silence));
        const QList<float> s = f.samples(0, 0);
        QCOMPARE(s.size(), floats);
        QCOMPARE(std::all_of(s.cbegin(), s.cend(), [](float x) { return x == 0.0f; }), silent);
        QCOMPARE(f.tracks.trackSampleRate(0), 48000);
        // The clip survives although its audio is gone, since the silence is long enough to hold
        // its whole range.
        QCOMPARE(f.clips(0).size(), withClip ? 1 : 0);
        QDir(recovery).removeRecursively();
    }

    // A description whose file names try to leave the extraction folder
    // reads nothing outside it.
    void sourceNamesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("dot dot") << "sources/..";
        QTest::newRow("dot") << "sources/.";
        QTest::newRow("empty") << "";
    }
    void sourceNamesStayInTheFolder()
    {
        QFETCH(QString, file);
        QTemporaryDir outer;
        // The extraction folder is one level below the temporary one, so ".." leads to a folder
        // that does exist and the result does not hang on a missing path.
        QDir().mkpath(outer.filePath("x"));
        ProjectFixture f;
        QVERIFY(f.io.applyProjectJson(oneTrack(oneSource(file), {}), outer.filePath("x")));
        // An unusable name does not drop the source. It stays in the list as silence, which keeps
        // the indexes that clips use valid.
        QCOMPARE(f.tracks.trackSourceCount(0), 1);
        QCOMPARE(f.samples(0, 0).size(), 96000); // one second of stereo silence
    }

    void longSilenceIsMapped()
    {
        ProjectFixture f;
        const qint64 frames = TrackModel::kMapThresholdFloats; // stereo: twice the threshold
        QVERIFY(f.io.applyProjectJson(
            oneTrack(oneSource(), QJsonArray{QJsonObject{{"sourceIdx", 0}, {"length", double(frames)}}}),
            QString()));
        // Silence above the threshold is backed by a mapping instead of heap memory, and has to
        // read as zeros just like the short kind.
        QVERIFY(f.isMapped(0, 0));
        const QList<float> s = f.samples(0, 0);
        QCOMPARE(s.size(), frames * 2);
        QVERIFY(std::all_of(s.cbegin(), s.cend(), [](float x) { return x == 0.0f; }));
        QCOMPARE(f.clips(0).value(0).length, frames);
    }

    void silentSourceShape_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("length");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<int>("wantRate");
        QTest::addColumn<int>("wantChannels");
        QTest::addColumn<qint64>("wantFrames");
        QTest::addColumn<bool>("bounded");
        const qint64 all = SilentSource::kMaxSourceFloats;
        // Frames needed are the furthest clip end: 1000 + 50000 = 51000. That is above one second
        // at 44100, so it is used as it is.
        QTest::newRow("clip") << 44100 << 1 << 50000.0 << all << 44100 << 1 << qint64(51000) << false;
        // 1000 + 10 = 1010 frames is less than a second, so the length is raised to the rate,
        // 48000 frames.
        QTest::newRow("short clip: one second") << 48000 << 2 << 10.0 << all << 48000 << 2 << qint64(48000) << false;
        // A channel count of zero is raised to one and 60000 is lowered to 32, whereas a rate of
        // zero is replaced by 48000. None of these sets the bounded flag, which tells only of a
        // length that was cut.
        QTest::newRow("no channels") << 48000 << 0 << 10.0 << all << 48000 << 1 << qint64(48000) << false;
        QTest::newRow("absurd channels") << 48000 << 60000 << 10.0 << all << 48000 << 32 << qint64(48000) << false;
        QTest::newRow("no rate") << 0 << 2 << 10.0 << all << 48000 << 2 << qint64(48000) << false;
        // The length is a double and may be far outside the range of qint64, so it must be limited
        // before it becomes a frame count. The upper limit is in floats, hence the division by two
        // channels.
        QTest::newRow("absurd length") << 48000 << 2 << 1e300 << all << 48000 << 2 << TrackModel::kMaxTakeFloats / 2
                                       << true;
        QTest::newRow("negative length") << 48000 << 2 << -1e300 << all << 48000 << 2 << qint64(48000) << false;
        // The budget is in floats and is rounded down to whole frames: 1001 / 2 = 500. In the next
        // row it also overrides the one-second minimum, 100 / 2 = 50.
        QTest::newRow("budget left") << 48000 << 2 << 1e300 << qint64(1001) << 48000 << 2 << qint64(500) << true;
        QTest::newRow("budget under a second") << 48000 << 2 << 10.0 << qint64(100) << 48000 << 2 << qint64(50)
                                               << true;
        // Even with nothing left a source has one frame, so it is never empty.
        QTest::newRow("budget spent: one frame") << 48000 << 2 << 10.0 << qint64(0) << 48000 << 2 << qint64(1)
                                                 << true;
        // A budget of 2^62 floats does not lift the limit for a single source: the smaller of the
        // two wins.
        QTest::newRow("budget above a source") << 48000 << 2 << 1e300 << (qint64(1) << 62) << 48000 << 2
                                               << TrackModel::kMaxTakeFloats / 2 << true;
    }
    void silentSourceShape()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(double, length);
        QFETCH(qint64, budget);
        // The second clip plays source 1 and is a billion frames long. The call asks about source
        // 0, so counting that clip by mistake would spoil the length in the unbounded rows.
        const QJsonArray clips{QJsonObject{{"sourceIdx", 0}, {"sourceOffset", 1000}, {"length", length}},
                               QJsonObject{{"sourceIdx", 1}, {"length", 1e9}}};
        const SilentSource s = SilentSource::forClips(rate, channels, clips, 0, budget);
        QTEST(s.sampleRate, "wantRate");
        QTEST(s.channels, "wantChannels");
        QTEST(s.frames, "wantFrames");
        QTEST(s.bounded, "bounded");
    }

    // The silence of one description is bounded in all, however its numbers
    // are spread: a missing source gets what is left, and a clip longer than
    // that is dropped with it.
    void silenceIsBoundedPerDescription()
    {
        // The first track leaves 20 floats of the shared budget, which is 10 stereo frames. The
        // clip of 48000 frames in the second track does not fit in them and is dropped, while its
        // source stays with the 20 floats.
        const qint64 frames = SilentSource::kDescriptionFloats / 2 - 10; // stereo: all but 20 floats
        const QJsonObject first{{"sources", oneSource()},
                                {"clips", QJsonArray{QJsonObject{{"sourceIdx", 0}, {"length", double(frames)}}}}};
        const QJsonObject second{{"sources", oneSource()},
                                 {"clips", QJsonArray{QJsonObject{{"sourceIdx", 0}, {"length", 48000}}}}};
        ProjectFixture f;
        QVERIFY(f.io.applyProjectJson(doc(QJsonObject{{"tracks", QJsonArray{first, second}}}), QString()));
        // The view gives the float count without copying the samples, which matters for silence of
        // this size.
        QCOMPARE(f.tracks.trackSourceView(0, 0).count, frames * 2);
        QCOMPARE(f.clips(0).size(), 1);
        QCOMPARE(f.tracks.trackSourceView(1, 0).count, qint64(20));
        QCOMPARE(f.clips(1).size(), 0);
    }

    // A file stands for one source: a description naming one file for many
    // sources (here twice in a track and again in another) gets its audio
    // once and silence for the others.
    void fileNamedTwiceBacksOneSource()
    {
        QTemporaryDir dir;
        writeWavByHand(dir.filePath("track0_src0.wav"), testTone(2000, 1), 48000, 2);
        // The two names differ in their folder but share the last part, so they mean the same
        // file. Using the track twice makes four sources that all claim it, and the first in
        // document order gets it.
        const QJsonObject track{{"sources", QJsonArray{QJsonObject{{"file", "sources/track0_src0.wav"}},
                                                       QJsonObject{{"file", "other/track0_src0.wav"}}}}};
        ProjectFixture f;
        QVERIFY(f.io.applyProjectJson(doc(QJsonObject{{"tracks", QJsonArray{track, track}}}), dir.path()));
        QCOMPARE(f.samples(0, 0), testTone(2000, 1));
        for (const auto& [t, s] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}}) {
            const QList<float> v = f.samples(t, s);
            // No clip uses these sources, so their silence has the minimum length of one second,
            // 48000 × 2 floats.
            QCOMPARE(v.size(), 96000);
            QVERIFY(std::all_of(v.cbegin(), v.cend(), [](float x) { return x == 0.0f; }));
        }
    }

    void recordingClipTakesTheWholeCopy()
    {
        QTemporaryDir dir;
        writeWavByHand(dir.filePath("track0_src0.wav"), testTone(96000, 2), 48000, 2);
        ProjectFixture f;
        // The file holds 96000 / 2 = 48000 frames. The stored length of 10 is ignored for a clip
        // marked as recording, because it may be older than the audio that reached the file.
        QVERIFY(f.io.applyProjectJson(
            oneTrack(oneSource(), QJsonArray{QJsonObject{{"sourceIdx", 0}, {"length", 10}, {"isRecording", true}}}),
            dir.path()));
        QCOMPARE(f.clips(0).value(0).length, qint64(48000));
    }

    void zeroLengthMutedClipMutesNothing()
    {
        QTemporaryDir dir;
        writeWavByHand(dir.filePath("track0_src0.wav"), testTone(96000, 2), 48000, 2);
        ProjectFixture f;
        // The zero-length clip is dropped when the description is applied. Its mute must be
        // dropped with it and not land on the clip before, which is the last one in the list at
        // that point.
        QVERIFY(f.io.applyProjectJson(oneTrack(oneSource(),
                                               QJsonArray{QJsonObject{{"sourceIdx", 0}, {"length", 100}},
                                                          QJsonObject{{"sourceIdx", 0}, {"length", 0}, {"muted", true}}}),
                                      dir.path()));
        QCOMPARE(f.clips(0).size(), 1);
        QVERIFY(!f.clips(0)[0].muted);
    }

    void trackDefaults()
    {
        ProjectFixture f;
        // The second entry is the number 7 and not an object. It still counts as a track with
        // default values, so the positions of the tracks that follow would not shift.
        QVERIFY(f.io.applyProjectJson(doc(QJsonObject{{"tracks", QJsonArray{QJsonObject{}, 7}}}), QString()));
        QCOMPARE(f.tracks.count(), 2);
        for (int t = 0; t < 2; ++t) {
            const QVariantMap d = f.tracks.getTrackData(t);
            QCOMPARE(d["inputChannelIndex"].toInt(), -1);
            QCOMPARE(d["gain"].toFloat(), 1.0f);
            QCOMPARE(d["armed"].toBool(), false);
        }
    }

    void chaptersAndTranscripts()
    {
        ProjectFixture f;
        f.chapters.addChapter(1000, "Intro");
        f.transcripts.transcriptionsFromJson(QJsonArray{QJsonObject{
            {"trackIndex", 0}, {"segments", QJsonArray{QJsonObject{{"startSec", 0}, {"endSec", 1}, {"text", "hola"}}}}}});
        // The two missing keys are treated differently: chapters are cleared when theirs is
        // absent, while transcripts stay. Only a "transcriptions" key that is present, even with
        // an empty array, replaces them, as the second call shows.
        QVERIFY(f.io.applyProjectJson(doc(QJsonObject{{"tracks", QJsonArray{}}}), QString()));
        QCOMPARE(f.chapters.count(), 0);
        QVERIFY(f.transcripts.hasTranscription(0));

        const QJsonArray chapters{QJsonObject{{"startTime", 2.5}, {"title", "Dos"}}};
        QVERIFY(f.io.applyProjectJson(doc(QJsonObject{{"chapters", chapters}, {"transcriptions", QJsonArray{}}}),
                                      QString()));
        QCOMPARE(f.chapters.count(), 1);
        QCOMPARE(f.chapters.chapterTitle(0), QStringLiteral("Dos"));
        QVERIFY(!f.transcripts.hasTranscription(0));
    }

    void notJsonChangesNothing()
    {
        ProjectFixture f;
        f.tracks.addTrack("keep");
        f.io.setMetadata({{"title", "Old"}});
        // The spy is set up after setMetadata, so it counts only signals sent by the failed call.
        QSignalSpy meta(&f.io, &ProjectIO::metadataChanged);
        const QByteArray bad = "{\"tracks\": [";
        QJsonParseError err;
        // The same bytes go through Qt's parser here to obtain its error text, so the expected
        // message does not depend on the wording of a Qt version.
        QJsonDocument::fromJson(bad, &err);
        QVERIFY(!f.io.applyProjectJson(bad, QString()));
        QCOMPARE(f.io.lastError(), QStringLiteral("JSON inválido: %1").arg(err.errorString()));
        QCOMPARE(f.tracks.count(), 1);
        QCOMPARE(f.io.metadata().value("title").toString(), QStringLiteral("Old"));
        QCOMPARE(meta.count(), 0);
    }

    // Metadata comes back with the JSON library's types; "coverPath" only
    // ever names the archive's own extracted cover.
    void metadataAndCover_data()
    {
        QTest::addColumn<QJsonObject>("metadata");
        QTest::addColumn<QString>("coverPath"); // relative to the extraction folder; "" for none
        QTest::newRow("own cover") << QJsonObject{{"_coverFileInProject", "cover.png"}} << "cover.png";
        QTest::newRow("own cover, no suffix") << QJsonObject{{"_coverFileInProject", "cover"}} << "cover";
        // The stored "coverPath" is thrown away, and the entry named beside it, cover.jpg, was not
        // extracted, so no cover remains.
        QTest::newRow("stored path elsewhere")
            << QJsonObject{{"coverPath", "/etc/hostname"}, {"_coverFileInProject", "cover.jpg"}} << "";
        // The refused names in this row and the next two do exist on disk, as two files and a
        // folder, so the result comes from the check on the entry and not from a missing file.
        QTest::newRow("entry leaving the folder") << QJsonObject{{"_coverFileInProject", "../cover.png"}} << "";
        QTest::newRow("entry that is not a cover name") << QJsonObject{{"_coverFileInProject", "track0_src0.wav"}}
                                                        << "";
        QTest::newRow("entry that is a folder") << QJsonObject{{"_coverFileInProject", "cover.d"}} << "";
    }
    void metadataAndCover()
    {
        QFETCH(QJsonObject, metadata);
        QFETCH(QString, coverPath);
        QTemporaryDir outer;
        const QString dir = outer.filePath("x");
        QDir().mkpath(dir + "/cover.d");
        for (const QString& name : {"x/cover.png", "x/cover", "cover.png", "x/track0_src0.wav"}) {
            QFile c(outer.filePath(name));
            QVERIFY(c.open(QIODevice::WriteOnly));
            c.write("\x89PNG\r\n\x1a\n....");
        }
        metadata.insert("episode", 3);
        ProjectFixture f;
        QVERIFY(f.io.applyProjectJson(doc(QJsonObject{{"metadata", metadata}}), dir));
        const QVariant episode = f.io.metadata().value("episode");
        // A whole JSON number becomes a LongLong variant even though an int went in, so code that
        // reads metadata has to convert and not compare types.
        QCOMPARE(episode.typeId(), QMetaType::LongLong);
        QCOMPARE(episode.toLongLong(), 3);
        QCOMPARE(f.io.metadata().value("coverPath").toString(), coverPath.isEmpty() ? QString() : dir + "/" + coverPath);
    }

    void imageFileByContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("image");
        QTest::newRow("png named txt") << "a.txt" << QByteArray("\x89PNG\r\n\x1a\nrest") << true;
        QTest::newRow("jpeg") << "a" << QByteArray("\xFF\xD8\xFF\xE0....") << true;
        QTest::newRow("gif") << "a.gif" << QByteArray("GIF89a....") << true;
        // The length 16 is passed because the literal has zero bytes inside, and without it the
        // array would end at the first one. WebP and WAV both start with RIFF and differ from the
        // ninth byte on.
        QTest::newRow("webp") << "a.webp" << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << true;
        QTest::newRow("wav named png") << "a.png" << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << false;
        QTest::newRow("text named jpg") << "a.jpg" << QByteArray("secret") << false;
        QTest::newRow("empty") << "a.png" << QByteArray() << false;
    }
    void imageFileByContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, image);
        QTemporaryDir dir;
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QCOMPARE(isImageFileByContent(f.fileName()), image);
        QCOMPARE(isImageFileByContent(QUrl::fromLocalFile(f.fileName()).toString()), image);

        ChapterModel chapters;
        chapters.addChapter(0, "c");
        chapters.setChapterArtwork(0, f.fileName());
        // The getter and the model role hide a file that is not an image, but the setter stores
        // any value. toJson then writes the stored one, so saving does not lose a path that fails
        // the check today.
        QCOMPARE(chapters.chapterArtwork(0), image ? f.fileName() : QString());
        QCOMPARE(chapters.data(chapters.index(0), ChapterModel::ArtworkRole).toString(),
                 image ? f.fileName() : QString());
        // The stored value travels with the project as it was.
        QCOMPARE(chapters.toJson(false).at(0).toObject().value("img").toString(), f.fileName());
    }

    void artworkOtherThanFiles()
    {
        QVERIFY(!isImageFileByContent(QDir::tempPath()));
        QVERIFY(!isImageFileByContent("/nonexistent/a.png"));
        ChapterModel chapters;
        chapters.addChapter(0, "c");
        // A web address is returned without looking at its content or suffix, since the content
        // check is for local files.
        chapters.setChapterArtwork(0, "https://example.org/a.txt");
        QCOMPARE(chapters.chapterArtwork(0), QStringLiteral("https://example.org/a.txt"));
    }
};

// The class is declared in a .cpp file, so the generated moc source has to be included after it
// for the slots to be found.
QTEST_GUILESS_MAIN(TestProjectDescription)
#include "tst_projectdescription.moc"
