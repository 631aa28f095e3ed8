/*
 * Encodes generated audio with writeAacM4a() and has the result judged by other means: ffprobe
 * reads tags and streams, ffmpeg decodes the sound, and a short walk over the file checks its
 * layout. The failure tests look at the reported kind of failure and at what is left in the
 * folder. All slots share one temporary directory but use separate file or folder names, so what
 * one test leaves can't be taken for the output of another.
 */
#include "AacM4aWriter.h"
#include "AudioTestFiles.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace testaudio;

class TestAacM4aWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Tones and noise, so the encoder has something to spend its bits on.
    static QList<float> programme(int rate, int channels, double seconds)
    {
        QList<float> s = chirp(rate, channels, seconds);
        // A fixed seed gives the same noise on each run, so results can be compared between runs.
        // The unsigned product wraps at 32 bits, which the generator relies on.
        quint32 x = 777;
        for (float& v : s) {
            x = x * 1664525u + 1013904223u;
            // The upper 24 bits become a number from 0 up to 1, which is centred and scaled to at
            // most 0.1 either way. For x = 0x80000000 the fraction is 0.5 and the noise 0.
            v = 0.7f * v + 0.2f * (float(x >> 8) / float(1 << 24) - 0.5f);
        }
        return s;
    }

    // Has ffmpeg draw the picture once per format and reads it from disk after that. If that fails
    // the result is empty, which the caller checks.
    QByteArray picture(const char* format)
    {
        const QString path = m_dir.filePath(QStringLiteral("cover.") + format);
        if (!QFile::exists(path))
            ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:duration=0.04", "-frames:v", "1", path});
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // When ffprobe fails the object is empty; each field read from it is then empty too, and the
    // caller's comparisons fail.
    static QJsonObject probe(const QString& path)
    {
        QByteArray json;
        if (!run("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path}, &json))
            return {};
        return QJsonDocument::fromJson(json).object();
    }

    // Lists the box types in file order. A box starts with a big-endian 32-bit size that includes
    // its own 8-byte header, followed by a four-letter type: a box of size 28 at offset 0 puts the
    // next one at 28.
    static QStringList topLevelBoxes(const QString& path)
    {
        QFile f(path);
        QStringList boxes;
        if (!f.open(QIODevice::ReadOnly))
            return boxes;
        const QByteArray d = f.readAll();
        qint64 at = 0;
        while (at + 8 <= d.size()) {
            const quint32 size = qFromBigEndian<quint32>(d.constData() + at);
            boxes << QString::fromLatin1(d.mid(at + 4, 4));
            // Sizes 0 and 1 are special in this format (up to the end of the file, and a 64-bit
            // size that follows), so the walk ends there. The type has already been noted, and a
            // size of 0 can't cause an endless loop.
            if (size < 8)
                break;
            at += size;
        }
        return boxes;
    }

    // Hidden files are included so that a temporary file with a leading dot would be noticed. A
    // folder that doesn't exist gives an empty list, as the row with the missing folder needs.
    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void writesWhatFfmpegReads_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("coverFormat");
        QTest::newRow("48k stereo, png cover") << 48000 << 2 << "png";
        QTest::newRow("44.1k mono, jpeg cover") << 44100 << 1 << "jpg";
    }

    void writesWhatFfmpegReads()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QString, coverFormat);
        const double seconds = 4.0;
        const QList<float> audio = programme(rate, channels, seconds);
        const qint64 frames = audio.size() / channels;
        M4aTags tags;
        tags.title = QStringLiteral("Episodio 7: «Voces»");
        tags.artist = QStringLiteral("Ana Núñez");
        tags.album = QStringLiteral("Charlas");
        tags.comment = QStringLiteral("notas");
        tags.genre = QStringLiteral("Podcast");
        tags.date = QStringLiteral("2024");
        tags.track = 7;
        tags.coverJpegOrPng = picture(coverFormat.toLatin1().constData());
        QVERIFY(!tags.coverJpegOrPng.isEmpty());

        const QString path = m_dir.filePath(QStringLiteral("out_%1_%2.m4a").arg(rate).arg(channels));
        QString error;
        // Starts as a failure, so finding None afterwards proves that the writer sets it on
        // success as well.
        M4aFailure failure = M4aFailure::Write;
        QList<qint64> reports;
        QVERIFY2(writeAacM4a(path, audio.constData(), frames, rate, channels, 192000, tags, &error, &failure,
                             [&](qint64 done) { reports << done; }),
                 qPrintable(error));
        QCOMPARE(failure, M4aFailure::None);
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last(), frames);
        // Progress may repeat a value but never go back, and its last report is the full frame
        // count.
        QVERIFY(std::is_sorted(reports.begin(), reports.end()));

        const QJsonObject info = probe(path);
        const QJsonObject format = info["format"].toObject();
        QVERIFY2(format["format_name"].toString().contains("mp4"), qPrintable(format["format_name"].toString()));
        const QJsonObject t = format["tags"].toObject();
        // The brand is stored as four characters, padded with a space, hence the trimming.
        QCOMPARE(t["major_brand"].toString().trimmed(), QStringLiteral("M4A"));
        QCOMPARE(t["title"].toString(), tags.title);
        QCOMPARE(t["artist"].toString(), tags.artist);
        QCOMPARE(t["album"].toString(), tags.album);
        QCOMPARE(t["comment"].toString(), tags.comment);
        QCOMPARE(t["genre"].toString(), tags.genre);
        QCOMPARE(t["date"].toString(), tags.date);
        QCOMPARE(t["track"].toString(), QStringLiteral("7"));

        const QJsonArray streams = info["streams"].toArray();
        // The cover counts as a stream of its own, after the audio, and is marked as an attached
        // picture.
        QCOMPARE(streams.size(), 2);
        const QJsonObject a = streams[0].toObject();
        QCOMPARE(a["codec_name"].toString(), QStringLiteral("aac"));
        QCOMPARE(a["sample_rate"].toString().toInt(), rate);
        QCOMPARE(a["channels"].toInt(), channels);
        const int bitRate = a["bit_rate"].toString().toInt();
        // The encoder was asked for 192000 bits per second; the average it reaches depends on the
        // material, so a range is accepted.
        QVERIFY2(bitRate > 170000 && bitRate < 215000, qPrintable(QString::number(bitRate)));
        const QJsonObject cover = streams[1].toObject();
        QCOMPARE(cover["codec_name"].toString(), coverFormat == "png" ? QStringLiteral("png") : QStringLiteral("mjpeg"));
        QCOMPARE(cover["disposition"].toObject()["attached_pic"].toInt(), 1);
        QCOMPARE(cover["width"].toInt(), 96);

        // The index first, so a player can start before the whole file is in.
        const QStringList boxes = topLevelBoxes(path);
        // A missing box has index -1. The first test stops an absent moov from passing as earlier
        // than mdat, and an absent mdat fails the second.
        QVERIFY2(boxes.indexOf("moov") >= 0 && boxes.indexOf("moov") < boxes.indexOf("mdat"),
                 qPrintable(boxes.join(',')));

        QList<float> back;
        QVERIFY(ffmpegDecode(path, &back, channels));
        // The decoded length may differ by at most 1024 frames, the length of one AAC frame.
        QVERIFY2(qAbs(back.size() / channels - frames) <= 1024, qPrintable(QString::number(back.size() / channels)));
        // The decoded sound is compared with the plain chirp, without the noise; the noise is weak
        // enough for the match to stay above 0.9.
        const QList<float> tone = chirp(rate, channels, seconds);
        for (int c = 0; c < channels; ++c)
            QVERIFY(correlation(tone, back, channels, c, 2048) > 0.9);
    }

    void emptyAudioMakesAFile()
    {
        const QString path = m_dir.filePath("empty.m4a");
        QString error;
        // A null pointer is accepted along with a count of 0. The failure kind and the progress
        // callback are left out here, as both are optional.
        QVERIFY2(writeAacM4a(path, nullptr, 0, 48000, 2, 192000, M4aTags(), &error), qPrintable(error));
        QVERIFY(QFileInfo(path).size() > 0);
    }

    void failuresLeaveNothingBehind_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("missingFolder");
        QTest::addColumn<int>("failure");
        QTest::newRow("folder missing") << 48000 << 2 << true << int(M4aFailure::Create);
        QTest::newRow("rate the encoder refuses") << 12345 << 2 << false << int(M4aFailure::Configure);
        QTest::newRow("no channels") << 48000 << 0 << false << int(M4aFailure::Configure);
    }

    void failuresLeaveNothingBehind()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(bool, missingFolder);
        QFETCH(int, failure);
        // Each row gets a folder named after it, such as fail_no_channels, so its listing shows
        // only what that row left.
        const QString folder = m_dir.filePath(QStringLiteral("fail_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        if (!missingFolder)
            QVERIFY(QDir().mkpath(folder));
        // The audio is always valid 48 kHz stereo, and its frame count is worked out with 2
        // channels. A refusal thus comes from the row's own rate, channel count or folder, and no
        // row divides by zero.
        const QList<float> audio = programme(48000, 2, 0.5);
        QString error;
        M4aFailure why = M4aFailure::None;
        QVERIFY(!writeAacM4a(folder + "/x.m4a", audio.constData(), audio.size() / 2, rate, channels, 192000,
                             M4aTags(), &error, &why));
        QCOMPARE(int(why), failure);
        QVERIFY(!error.isEmpty());
        QCOMPARE(entries(folder), QStringList());
    }

    // A disk that fills up: the old file stays, nothing half-written beside it.
    void fullDiskKeepsTheOldFile()
    {
        SmallTmpfs disk(m_dir.filePath("tiny"));
        if (!disk.isMounted())
            QSKIP("mounting a tmpfs needs root");
        const QString path = disk.path() + "/episode.m4a";
        QVERIFY(writeFile(path, "old"));
        // Ten seconds at 192000 bits per second come to about 240000 bytes, and the test counts on
        // that being too much for the small disk.
        const QList<float> audio = programme(48000, 2, 10.0);
        QString error;
        M4aFailure why = M4aFailure::None;
        QVERIFY(!writeAacM4a(path, audio.constData(), audio.size() / 2, 48000, 2, 192000, M4aTags(), &error, &why));
        // The space may run out while samples are written or only when the file is finished, so
        // either kind is accepted.
        QVERIFY(why == M4aFailure::Write || why == M4aFailure::Close);
        QCOMPARE(disk.entries(), QStringList{"episode.m4a"});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestAacM4aWriter)
#include "tst_aacm4awriter.moc"
