#include "AudioTestFiles.h"
#include "MmapAudioBuffer.h"
#include "ProcessMemory.h"
#include "ProjectArchive.h"
#include "ProjectFixture.h"
#include "TempFolder.h"

#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// The audio sources of a project as other tools and damage leave them: every
// WAV layout the import reads opens, and a source that still does not read
// keeps its clips, is named to the user and is saved as the bytes it was.
class TestProjectSources : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_tmp; // the process's temporary folder, where the extraction folders go

    QString file(const QString& name) const { return m_dir.filePath(name); }

    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // One member of an archive, read from the ustar headers by hand.
    static QByteArray tarMember(const QString& path, const QString& name)
    {
        const QByteArray a = readAll(path);
        for (qsizetype at = 0; at + 512 <= a.size();) {
            const QByteArray header = a.mid(at, 512);
            if (header.count('\0') == 512)
                break;
            const qint64 size = header.mid(124, 11).toLongLong(nullptr, 8);
            if (QString::fromUtf8(header.left(100).constData()) == name)
                return a.mid(at + 512, size);
            at += 512 + (size + 511) / 512 * 512;
        }
        return QByteArray();
    }

    static QJsonObject source(int t, int s, int rate, int channels)
    {
        return QJsonObject{{"id", s},
                           {"file", QString("sources/track%1_src%2.wav").arg(t).arg(s)},
                           {"sampleRate", rate},
                           {"channels", channels}};
    }

    static QJsonObject clip(int sourceIdx, qint64 start, qint64 offset, qint64 length)
    {
        return QJsonObject{{"sourceIdx", sourceIdx},
                           {"timelineStart", double(start)},
                           {"sourceOffset", double(offset)},
                           {"length", double(length)}};
    }

    static QByteArray description(const QJsonArray& tracks)
    {
        return QJsonDocument(QJsonObject{{"version", 1}, {"tracks", tracks}}).toJson();
    }

    // Resident memory of the process, anonymous, file and shared together.
    static qint64 residentBytes() { return ProcessMemory::residentKb() * 1024; }

    static QByteArray wavHeader(quint16 format, quint16 channels, quint32 rate, quint16 bits, quint16 align,
                                quint32 dataBytes)
    {
        using namespace testaudio;
        return "RIFF" + le32(36 + dataBytes) + "WAVE" + "fmt " + le32(16) + le16(format) + le16(channels) + le32(rate)
               + le32(rate * align) + le16(align) + le16(bits) + "data" + le32(dataBytes);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        m_tmp = TempFolder::useOwn(m_dir.path());
        QVERIFY(!m_tmp.isEmpty());
        QDir(ProjectIO().recoveryDir()).removeRecursively();
    }

    // A source written by another tool in a layout the import reads opens
    // with its audio (compared with what ffmpeg itself decodes), mapped when
    // long, and is saved back in the project's own layout.
    void layoutsOtherToolsWriteOpen_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("mapped");
        QTest::newRow("float, extensible, as ffmpeg writes it") << "pcm_f32le" << 10.0 << false;
        QTest::newRow("float, extensible, long: mapped") << "pcm_f32le" << 40.0 << true;
        QTest::newRow("16-bit pcm") << "pcm_s16le" << 10.0 << false;
        QTest::newRow("24-bit pcm, long: read into a mapping") << "pcm_s24le" << 40.0 << true;
    }
    void layoutsOtherToolsWriteOpen()
    {
        QFETCH(QString, codec);
        QFETCH(double, seconds);
        QFETCH(bool, mapped);
        const QString member = file("member.wav");
        QVERIFY(testaudio::ffmpeg({"-f", "lavfi", "-i",
                                   QString("sine=frequency=440:duration=%1:sample_rate=48000").arg(seconds), "-ac", "2",
                                   "-c:a", codec, member}));
        QList<float> expected;
        QVERIFY(testaudio::ffmpegDecode(member, &expected, 2));
        const qint64 frames = qint64(seconds * 48000);
        QCOMPARE(expected.size(), frames * 2);

        const QString path = file("other-tool.morvproj");
        const QByteArray json = description(QJsonArray{QJsonObject{
            {"name", "Voz"}, {"sources", QJsonArray{source(0, 0, 48000, 2)}}, {"clips", QJsonArray{clip(0, 0, 0, frames)}}}});
        QVERIFY(ProjectArchive::writeTarball(path, json, {{"sources/track0_src0.wav", readAll(member)}}));

        ProjectFixture f;
        QSignalSpy unreadable(&f.io, &ProjectIO::sourcesUnreadable);
        QVERIFY(f.io.open(path));
        QCOMPARE(unreadable.count(), 0);
        QCOMPARE(f.clips(0).size(), 1);
        QCOMPARE(f.clips(0)[0].length, frames);
        QCOMPARE(f.isMapped(0, 0), mapped);
        QVERIFY(f.samples(0, 0) == expected);

        const QString saved = file("saved.morvproj");
        QVERIFY(f.io.save(saved));
        const QByteArray written = tarMember(saved, "sources/track0_src0.wav");
        QCOMPARE(written.size(), 44 + frames * 8);
        QCOMPARE(qFromLittleEndian<quint16>(written.constData() + 20), quint16(3));
        ProjectFixture g;
        QVERIFY(g.io.open(saved));
        QVERIFY(g.samples(0, 0) == expected);
    }

    // A source whose file is in the archive but does not read: its clips keep
    // their lengths (an hour here, twice) over silence that costs no memory,
    // the user is told which sources they are, and a save writes the file's
    // own bytes for them, never the silence.
    void unreadableSourceIsKeptAndSavedAsItWas_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not audio") << QByteArray("no es audio, ").repeated(300);
        QTest::newRow("65535 channels")
            << wavHeader(1, 65535, 44100, 16, 65535 * 2 % 65536, 400) + QByteArray(400, '\x11');
        QTest::newRow("rate 0") << wavHeader(3, 1, 0, 32, 4, 4000) + QByteArray(4000, '\x22');
        QTest::newRow("rate 4000000000") << wavHeader(3, 1, 4000000000u, 32, 4, 4000) + QByteArray(4000, '\x22');
        QTest::newRow("1 Hz") << wavHeader(1, 1, 1, 16, 2, 4000) + QByteArray(4000, '\x22');
        QTest::newRow("8-bit pcm") << wavHeader(1, 1, 44100, 8, 1, 4000) + QByteArray(4000, '\x80');
    }
    void unreadableSourceIsKeptAndSavedAsItWas()
    {
        QFETCH(QByteArray, bytes);
        const int rate = 44100;
        const qint64 hour = qint64(rate) * 3600;
        const QList<float> tone = testTone(4000, 1);
        const QString toneFile = file("tone.wav");
        writeWavByHand(toneFile, tone, rate, 1);
        QJsonArray tracks;
        QList<QPair<QString, QByteArray>> members;
        for (int t = 0; t < 2; ++t) {
            tracks.append(QJsonObject{
                {"name", t == 0 ? "Entrevista" : "Invitada"},
                {"sources", QJsonArray{source(t, 0, rate, 1), source(t, 1, rate, 1)}},
                {"clips", QJsonArray{clip(0, 0, 0, 4000), clip(1, 4000, 1000, hour), clip(1, hour + 9000, 0, 500)}}});
            members.append({QString("sources/track%1_src0.wav").arg(t), readAll(toneFile)});
            members.append({QString("sources/track%1_src1.wav").arg(t), bytes});
        }
        const QString path = file("damaged.morvproj");
        QVERIFY(ProjectArchive::writeTarball(path, description(tracks), members));

        for (const QString& target : {path, file("resaved.morvproj")}) {
            ProjectFixture f;
            QSignalSpy unreadable(&f.io, &ProjectIO::sourcesUnreadable);
            const qint64 before = residentBytes();
            QVERIFY(f.io.open(target));
            QVERIFY2(residentBytes() - before < (qint64(256) << 20),
                     qPrintable(QString::number((residentBytes() - before) >> 20) + " MiB"));
            for (int t = 0; t < 2; ++t) {
                QCOMPARE(f.samples(t, 0), tone);
                const QList<TrackModel::Clip> clips = f.clips(t);
                QCOMPARE(clips.size(), 3);
                QCOMPARE(clips[1].length, hour);
                QCOMPARE(clips[1].sourceOffset, qint64(1000));
                QCOMPARE(clips[2].length, qint64(500));
                const TrackModel::SourceView stand = f.tracks.trackSourceView(t, 1);
                QCOMPARE(stand.sampleRate, rate);
                QCOMPARE(stand.channels, 1);
                QCOMPARE(stand.count, hour + 1000);
                QVERIFY(std::all_of(stand.data, stand.data + 100000, [](float x) { return x == 0.0f; }));
            }
            QVERIFY(f.io.save(file("resaved.morvproj")));
            for (int t = 0; t < 2; ++t) {
                QCOMPARE(tarMember(file("resaved.morvproj"), QString("sources/track%1_src1.wav").arg(t)), bytes);
                QCOMPARE(tarMember(file("resaved.morvproj"), QString("sources/track%1_src0.wav").arg(t)).size(),
                         44 + 4000 * 4);
            }
            QCOMPARE(unreadable.count(), 1);
            const QString message = unreadable.first().first().toString();
            for (const char* part : {"Entrevista", "Invitada", "track0_src1.wav", "track1_src1.wav"})
                QVERIFY2(message.contains(part), qPrintable(message));
        }
    }

    // The backup of such a source is its file, so a restore after a crash
    // is the same document: the clips kept, the source named, and the save
    // that follows writes the original bytes over the episode, not silence.
    void restoreKeepsTheUnreadableSource()
    {
        const QByteArray bytes = QByteArray("no es audio, ").repeated(50);
        const QByteArray json = description(QJsonArray{QJsonObject{
            {"name", "Voz"}, {"sources", QJsonArray{source(0, 0, 48000, 2)}}, {"clips", QJsonArray{clip(0, 0, 0, 96000)}}}});
        const QString path = file("crashed.morvproj");
        QVERIFY(ProjectArchive::writeTarball(path, json, {{"sources/track0_src0.wav", bytes}}));
        {
            ProjectFixture f;
            QVERIFY(f.io.open(path));
            f.tracks.addTrack("Nueva"); // an unsaved change, then the crash
            for (int round = 0; round < 2; ++round) {
                QMetaObject::invokeMethod(&f.io, "saveRecoveryBackup", Qt::DirectConnection);
                f.io.jobRunner()->waitForIdle();
            }
            QVERIFY(f.io.hasRecoveryProject());
        }
        ProjectFixture g;
        QSignalSpy unreadable(&g.io, &ProjectIO::sourcesUnreadable);
        QVERIFY(g.io.recoverProject());
        QCOMPARE(g.io.currentPath(), path);
        QCOMPARE(g.tracks.count(), 2);
        QCOMPARE(g.clips(0).size(), 1);
        QCOMPARE(g.clips(0)[0].length, qint64(96000));
        QCOMPARE(unreadable.count(), 1);
        QVERIFY(g.io.save(QString()));
        QCOMPARE(tarMember(path, "sources/track0_src0.wav"), bytes);
        QVERIFY(!g.io.hasRecoveryProject());
    }

    // Whatever happens to the original file, a save never puts the silence in
    // its place: without the file there is no save, and the old one stays.
    void saveWithoutTheOriginalFails()
    {
        const QByteArray json = description(QJsonArray{QJsonObject{
            {"name", "Voz"}, {"sources", QJsonArray{source(0, 0, 48000, 2)}}, {"clips", QJsonArray{clip(0, 0, 0, 100)}}}});
        const QString path = file("gone.morvproj");
        QVERIFY(ProjectArchive::writeTarball(path, json, {{"sources/track0_src0.wav", "no es audio"}}));
        ProjectFixture f;
        QVERIFY(f.io.open(path));
        const QByteArray before = readAll(path);
        // Only this document's folder: those of documents put away before are gone.
        QVERIFY(MmapAudioBuffer::waitForRemovals(30000));
        int removed = 0;
        for (const QString& folder : QDir(m_tmp).entryList({"rezivarivo-project-*"}, QDir::Dirs)) {
            removed += QFile::remove(m_tmp + "/" + folder + "/track0_src0.wav");
            // Marked as this process's, for the start after a crash to remove.
            QCOMPARE(readAll(m_tmp + "/" + folder + "/owner").split(' ').value(0).toLongLong(),
                     QCoreApplication::applicationPid());
        }
        QCOMPARE(removed, 1);
        QVERIFY(!f.io.save(path));
        QVERIFY2(f.io.lastError().contains("track0_src0.wav"), qPrintable(f.io.lastError()));
        QCOMPARE(readAll(path), before);
    }
};

QTEST_GUILESS_MAIN(TestProjectSources)
#include "tst_projectsources.moc"
