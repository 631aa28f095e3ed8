/*
 * Exports short synthetic episodes and checks the results three ways: fields that ffprobe reads
 * back, bytes parsed by hand, and exact argument lists or chapter texts. The export tests build a
 * fresh fixture, fill its track and chapters, and call the exporter before they probe the written
 * file. The free functions at the top are the readers for that last step: ID3 frames, FLAC
 * metadata blocks, tags and chapters. The cover picture and the two temporary folders are prepared
 * once and shared by the tests, so a file left behind by one export can fail a later check. Both
 * ffmpeg and ffprobe have to be runnable on the machine.
 */
#include "ExportFixture.h"
#include "TempFolder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

// Does no bounds check: the caller makes sure that four bytes are there from `at` on.
quint32 be32(const QByteArray& b, qsizetype at)
{
    return qFromBigEndian<quint32>(b.constData() + at);
}

// One frame cut out of a tag: the four-character id and the content without the ten-byte frame
// header.
struct Id3Frame
{
    QByteArray id;
    QByteArray body;
};

// The frames of an ID3v2.3 tag body (frame sizes are plain big-endian).
QList<Id3Frame> id3Frames(const QByteArray& data, qsizetype from, qsizetype end)
{
    // A frame header is ten bytes: id (4), size (4) and flags (2), and the size counts the body
    // alone. The same walk serves the whole tag and the frames nested in a CHAP body, as both use
    // this layout.
    QList<Id3Frame> frames;
    qsizetype at = from;
    // Ids are never zero bytes, so a zero where an id should start is the padding after the last
    // frame. Fewer than ten bytes left cannot hold a header and end the walk too.
    while (at + 10 <= end && data[at] != '\0') {
        const quint32 size = be32(data, at + 4);
        frames.append({data.mid(at, 4), data.mid(at + 10, size)});
        // A frame at 10 with a body of 5 bytes puts the next one at 25.
        at += 10 + size;
    }
    return frames;
}

// A zero-terminated text at `at`; `at` moves past it.
QByteArray cString(const QByteArray& b, qsizetype& at)
{
    // The terminator has to be present; `at` is worked out from where it was found.
    const qsizetype z = b.indexOf('\0', at);
    const QByteArray s = b.mid(at, z - at);
    at = z + 1;
    return s;
}

// Returns the first match, the container's tags before the stream's. A missing tag gives an empty
// string, which is how the tests check that a tag was not written.
QString tagOf(const QJsonObject& probed, const QString& key)
{
    // Tags sit on the container or, for Ogg, on the audio stream; key case varies.
    for (const QJsonObject& o : {probed.value("format").toObject().value("tags").toObject(),
                                 audioStream(probed).value("tags").toObject()})
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it.key().compare(key, Qt::CaseInsensitive) == 0)
                return it.value().toString();
    return {};
}

// The picture types of a FLAC file's METADATA_BLOCK_PICTURE blocks, read
// from the stream's metadata blocks by hand.
QList<quint32> flacPictureTypes(const QByteArray& f)
{
    QList<quint32> types;
    if (!f.startsWith("fLaC"))
        return types;
    // Each block has a four-byte header: one byte with the last-block flag in the top bit and the
    // type in the other seven, then a 24-bit big-endian length of the body.
    for (qsizetype at = 4; at + 4 <= f.size();) {
        const auto head = quint8(f[at]);
        const qsizetype length = (qsizetype(quint8(f[at + 1])) << 16) | (qsizetype(quint8(f[at + 2])) << 8)
                                 | qsizetype(quint8(f[at + 3]));
        // Type 6 is PICTURE, and its body opens with the picture type as a 32-bit number. A head
        // of 0x86 is thus a picture in the last block.
        if ((head & 0x7f) == 6 && at + 8 <= f.size())
            types << be32(f, at + 4);
        at += 4 + length;
        // The flag is tested after the block was read, so that a picture in the last block still
        // counts. Audio frames follow it and must not be parsed as blocks.
        if (head & 0x80)
            break;
    }
    return types;
}

// What ffprobe reads back as chapters: start, end (ms) and title each.
QList<std::tuple<qint64, qint64, QString>> probedChapters(const QString& path)
{
    QList<std::tuple<qint64, qint64, QString>> out;
    for (const QJsonValue& c : probe(path).value("chapters").toArray()) {
        const QJsonObject o = c.toObject();
        // ffprobe gives times as decimal text in seconds. Rounding rather than truncating keeps a
        // product that lands just under a whole millisecond from losing one: "1.500000" becomes
        // 1500.
        out.append({qRound64(o.value("start_time").toString().toDouble() * 1000),
                    qRound64(o.value("end_time").toString().toDouble() * 1000),
                    o.value("tags").toObject().value("title").toString()});
    }
    return out;
}

// A name of exactly `bytes` bytes: three-byte characters, ASCII to fill up,
// and the extension.
QString nameOfBytes(int bytes, const QString& extension)
{
    // The 1 is the dot. For 255 bytes and "flac" the stem has 250 bytes: 83 characters of three
    // bytes make 249 and one "a" fills up. For a three-letter extension it has 251, so two are
    // added.
    const int stem = bytes - 1 - int(extension.toUtf8().size());
    return QString(stem / 3, QChar(0x65e5)) + QString(stem % 3, QLatin1Char('a')) + '.' + extension;
}

// A cover shows up in ffprobe as a video stream, so the attached_pic disposition is what tells it
// from real video.
bool hasAttachedPicture(const QJsonObject& probed)
{
    for (const QJsonValue& s : probed.value("streams").toArray()) {
        const QJsonObject o = s.toObject();
        if (o.value("codec_type").toString() == QLatin1String("video")
            && o.value("disposition").toObject().value("attached_pic").toInt() == 1)
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot of the same name ending in
// _data. A failed QCOMPARE or QVERIFY returns from the slot at once, so later lines may rely on
// what earlier ones checked.
class TestExportFormats : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // The folder the exporter's chapter files go to, expected to be empty again after each export
    // that checks it.
    QString m_tmp;
    QString m_cover;

private slots:
    void initTestCase()
    {
        // Sends the standard locations to test folders, so that a run does not touch the user's
        // own settings and data.
        QStandardPaths::setTestModeEnabled(true);
        // The chapter files go to a folder of our own, to see them go.
        m_tmp = TempFolder::useOwn(m_dir.path());
        QVERIFY(!m_tmp.isEmpty());
        m_cover = m_dir.filePath("cover.png");
        // Draws one red 32x32 frame as the cover. A missing ffmpeg gives a negative result here,
        // and a failed initTestCase stops the other tests from running.
        QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=red:s=32x32", "-frames:v",
                                              "1", m_cover}),
                 0);
    }

    void wavLayout_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<float>>("samples");
        QTest::addColumn<QByteArray>("data");
        // Samples are limited to ±1, scaled by 32767 and cut towards zero. 1.0 gives 32767 (ff7f),
        // -1.0 gives -32767 (0180) and not -32768, 0.5 gives 16383.5 and so 16383 (ff3f), and 1.7
        // is written like 1.0.
        QTest::newRow("16") << 16 << 1 << QList<float>{1.0f, -1.0f, 0.5f, -0.5f, 1.7f}
                            << QByteArray::fromHex("ff7f0180ff3f01c0ff7f");
        {
            // Long enough to be converted eight at a time with a remainder;
            // the edges of the rule in every position of a group.
            const float inf = std::numeric_limits<float>::infinity();
            const float nan = std::numeric_limits<float>::quiet_NaN();
            const QList<float> edge{1.0f,  -1.0f, 0.5f,     -0.5f,      1.7f,   nan,       inf,      -inf,
                                    -0.0f, 0.0f,  1e-30f,   -1e-30f,    0.99999f, -0.99999f, 3.0517578e-5f,
                                    -4.0f, 0.3f,  -0.3f,    2.0f / 3.0f};
            QList<float> samples;
            QByteArray bytes;
            for (int k = 0; k < 3; ++k) {
                for (float v : edge) {
                    samples << v;
                    // `v == v` is false for NaN alone, which is expected as silence; converting it
                    // to an integer would be undefined. The infinities are limited to full scale
                    // like other loud values.
                    const float c = v == v ? std::max(std::min(v, 1.0f), -1.0f) : 0.0f;
                    char le[2];
                    // The cast drops the fraction: 0.99999 scales to about 32766.67 and is written
                    // as 32766, and 3.0517578e-5 stays just below 1 and becomes 0.
                    qToLittleEndian(qint16(c * 32767.0f), le);
                    bytes.append(le, 2);
                }
                // A filler that differs in each pass brings the 19 edge values to 20 samples, an
                // even number, so the two channels stay paired.
                samples << 0.123f * float(k + 1);
                char le[2];
                qToLittleEndian(qint16(0.123f * float(k + 1) * 32767.0f), le);
                bytes.append(le, 2);
            }
            // Three passes of 20 give 60 samples and 120 bytes, that is 30 stereo frames. Groups
            // of eight take 56 of the samples and leave four for the remainder.
            QTest::newRow("16 edges in every position") << 16 << 2 << samples.mid(0, 60) << bytes.left(120);
        }
        // The same rule with a scale of 8388607: 0.25 gives 2097151.75, cut to 2097151 (ffff1f),
        // and -3.0 is limited to -8388607 (010080).
        QTest::newRow("24") << 24 << 1 << QList<float>{1.0f, -1.0f, 0.25f, -3.0f}
                            << QByteArray::fromHex("ffff7f010080ffff1f010080");
        // The float form stores samples unchanged, neither scaled nor limited, so the expected
        // bytes are the little-endian floats themselves.
        QByteArray raw(12, '\0');
        const float f32[3] = {1.5f, -2.0f, 0.25f};
        for (int i = 0; i < 3; ++i)
            qToLittleEndian(f32[i], raw.data() + 4 * i);
        QTest::newRow("32 keeps values beyond full scale") << 32 << 1 << QList<float>{1.5f, -2.0f, 0.25f} << raw;
        QTest::newRow("24 stereo") << 24 << 2 << QList<float>{0.25f, -1.0f} << QByteArray::fromHex("ffff1f010080");
    }
    // Checks the canonical 44-byte header field by field, then the samples. It calls writeWavFile
    // directly, so no mixing or resampling stands between the given samples and the file.
    void wavLayout()
    {
        QFETCH(int, bits);
        QFETCH(int, channels);
        QFETCH(QList<float>, samples);
        QFETCH(QByteArray, data);
        ExportManager ex;
        const QString path = m_dir.filePath(QStringLiteral("layout%1.wav").arg(QTest::currentDataTag()));
        QVERIFY(ex.writeWavFile(path, samples, 48000, channels, bits));
        const QByteArray f = readAll(path);
        const int b = bits / 8;
        // Comes first because the reads at fixed offsets below need the whole header to be there.
        QCOMPARE(f.size(), 44 + data.size());
        QCOMPARE(f.left(4), QByteArray("RIFF"));
        // The RIFF size leaves out its own eight bytes: 44 - 8 = 36 plus the data. The six data
        // bytes of the 24-bit stereo row give 42 in a file of 50.
        QCOMPARE(qFromLittleEndian<quint32>(f.constData() + 4), quint32(36 + data.size()));
        QCOMPARE(f.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint32>(f.constData() + 16), 16u);
        // Format tag 3 is IEEE float and 1 is integer PCM; a wrong tag would make players read the
        // float samples as integers.
        QCOMPARE(qFromLittleEndian<quint16>(f.constData() + 20), quint16(bits == 32 ? 3 : 1));
        QCOMPARE(qFromLittleEndian<quint16>(f.constData() + 22), quint16(channels));
        QCOMPARE(qFromLittleEndian<quint32>(f.constData() + 24), 48000u);
        // Bytes per second, then bytes per frame below: 24-bit stereo has 6 bytes a frame and
        // 288000 a second.
        QCOMPARE(qFromLittleEndian<quint32>(f.constData() + 28), quint32(48000 * channels * b));
        QCOMPARE(qFromLittleEndian<quint16>(f.constData() + 32), quint16(channels * b));
        QCOMPARE(qFromLittleEndian<quint16>(f.constData() + 34), quint16(bits));
        QCOMPARE(f.mid(36, 4), QByteArray("data"));
        QCOMPARE(qFromLittleEndian<quint32>(f.constData() + 40), quint32(data.size()));
        // Compared as hex so that a failure prints readable bytes.
        QCOMPARE(f.mid(44).toHex(), data.toHex());
    }

    // The options map as the export reads it, checked on what ffprobe sees.
    void options_data()
    {
        QTest::addColumn<QVariantMap>("opts");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("rate");
        QTest::newRow("defaults") << QVariantMap{} << "wav" << "pcm_s24le" << 48000;
        // The rows show which values are taken as given. A rate or depth the export does not offer
        // falls back to 48000 or 24 bits and does not fail the export.
        QTest::newRow("44100") << QVariantMap{{"sampleRate", 44100}} << "wav" << "pcm_s24le" << 44100;
        QTest::newRow("96000 becomes 48000") << QVariantMap{{"sampleRate", 96000}} << "wav" << "pcm_s24le" << 48000;
        QTest::newRow("22050 as text") << QVariantMap{{"sampleRate", "22050"}} << "wav" << "pcm_s24le" << 48000;
        QTest::newRow("16 bit") << QVariantMap{{"bitDepth", 16}} << "wav" << "pcm_s16le" << 48000;
        QTest::newRow("32 bit") << QVariantMap{{"bitDepth", 32}} << "wav" << "pcm_f32le" << 48000;
        QTest::newRow("8 bit becomes 24") << QVariantMap{{"bitDepth", 8}} << "wav" << "pcm_s24le" << 48000;
        QTest::newRow("MP3 in capitals") << QVariantMap{{"format", "MP3"}, {"sampleRate", 44100}} << "mp3"
                                         << "mp3" << 44100;
        QTest::newRow("ogg") << QVariantMap{{"format", "ogg"}} << "ogg" << "vorbis" << 48000;
        QTest::newRow("flac") << QVariantMap{{"format", "flac"}, {"sampleRate", 44100}} << "flac" << "flac"
                              << 44100;
        // ffprobe names the demuxer, which is one for the whole MP4 family, so this list is what
        // an .m4a file reports.
        QTest::newRow("m4a") << QVariantMap{{"format", "m4a"}} << "mov,mp4,m4a,3gp,3g2,mj2" << "aac" << 48000;
    }
    void options()
    {
        QFETCH(QVariantMap, opts);
        QFETCH(QString, container);
        QFETCH(QString, codec);
        QFETCH(int, rate);
        ExportFixture fx;
        fx.addTrack(tone(48'000, 0.5f));
        // The row name becomes part of the file name, so each row writes a file of its own. The
        // MP4 family's list of names is no extension, hence the switch to "m4a".
        const QString path = m_dir.filePath(QStringLiteral("opt-%1.out").arg(QTest::currentDataTag()).replace(' ', '_'))
                             + "." + (container.startsWith("mov") ? QStringLiteral("m4a") : container);
        QVERIFY2(fx.exporter.exportWithOptions(path, opts), qPrintable(fx.exporter.lastError()));
        const QJsonObject p = probe(path);
        QCOMPARE(p.value("format").toObject().value("format_name").toString(), container);
        const QJsonObject a = audioStream(p);
        QCOMPARE(a.value("codec_name").toString(), codec);
        QCOMPARE(a.value("sample_rate").toString().toInt(), rate);
        QCOMPARE(a.value("channels").toInt(), 2);
        const double seconds = p.value("format").toObject().value("duration").toString().toDouble();
        // Lossy encoders work in whole frames and may add padding, so the length is not exact: one
        // MP3 frame of 1152 samples is about 26 ms at 44100.
        QVERIFY2(std::fabs(seconds - 1.0) < 0.06, qPrintable(QString::number(seconds)));
    }

    void tagsAndCover_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("cover");
        QTest::newRow("mp3") << "mp3" << true;
        QTest::newRow("flac") << "flac" << true;
        QTest::newRow("ogg takes no cover") << "ogg" << false;
    }
    void tagsAndCover()
    {
        QFETCH(QString, format);
        QFETCH(bool, cover);
        ExportFixture fx;
        fx.addTrack(tone(48'000, 0.5f));
        // Covers the ways a value may arrive: padded text is trimmed, blank text is dropped, and
        // numbers are taken like text. The cover path is padded too, so the picture is found only
        // if it is trimmed as well.
        const QVariantMap meta{{"title", "  Ep 1  "}, {"artist", "Ana"},        {"album", "Charlas"},
                               {"comment", "Notas"},  {"genre", "   "},         {"year", 2024},
                               {"track", "7"},        {"disc", 2},              {"podcaster", "ignored"},
                               {"coverPath", "  " + m_cover + "  "}};
        const QString path = m_dir.filePath("tags." + format);
        QVERIFY2(fx.exporter.exportWithOptions(path, {{"format", format}, {"metadata", meta}}),
                 qPrintable(fx.exporter.lastError()));
        const QJsonObject p = probe(path);
        QCOMPARE(tagOf(p, "title"), QStringLiteral("Ep 1"));
        QCOMPARE(tagOf(p, "artist"), QStringLiteral("Ana"));
        QCOMPARE(tagOf(p, "album"), QStringLiteral("Charlas"));
        QCOMPARE(tagOf(p, "comment"), QStringLiteral("Notas"));
        // The "year" entry is written as the tag "date", hence the different key.
        QCOMPARE(tagOf(p, "date"), QStringLiteral("2024"));
        QCOMPARE(tagOf(p, "track"), QStringLiteral("7"));
        QCOMPARE(tagOf(p, "disc"), QStringLiteral("2"));
        QCOMPARE(tagOf(p, "genre"), QString());
        QCOMPARE(hasAttachedPicture(p), cover);
        // Players show the picture marked front cover (type 3) as the cover.
        if (format == "flac")
            QCOMPARE(flacPictureTypes(readAll(path)), QList<quint32>{3});
    }

    // Chapters past the end of the audio (a marker set after the last clip)
    // are left out and the one before ends with the audio; the export still
    // succeeds, and the chapters of every format that carries them read back
    // as written.
    void chaptersWithinTheAudio_data()
    {
        // Titles name the chapter's place in the model's order ("#1"), which
        // decides between two chapters at one time.
        using Chapters = QList<std::tuple<qint64, qint64, QString>>;
        QTest::addColumn<QString>("format");
        QTest::addColumn<QList<qint64>>("starts");
        QTest::addColumn<Chapters>("expected");
        for (const char* format : {"mp3", "ogg", "flac"}) {
            // The audio lasts 3000 ms, so a chapter starting at 3000 would have no length and is
            // dropped like one that starts later.
            QTest::addRow("%s, one at the very end", format)
                << format << QList<qint64>{0, 3000} << Chapters{{0, 3000, "#0"}};
            QTest::addRow("%s, one past the end", format)
                << format << QList<qint64>{0, 1500, 4700} << Chapters{{0, 1500, "#0"}, {1500, 3000, "#1"}};
            // Vorbis comments give starts alone: a reader ends a chapter at
            // the next later start, so the first of a pair runs to the end.
            const qint64 pairEnd = QByteArray(format) == "mp3" ? 1500 : 3000;
            QTest::addRow("%s, two at one time", format)
                << format << QList<qint64>{0, 1500, 1500}
                << Chapters{{0, 1500, "#0"}, {1500, pairEnd, "#1"}, {1500, 3000, "#2"}};
        }
        // What is left out is chosen before any format's form is written.
        QTest::newRow("mp3, two at one time past the end")
            << "mp3" << QList<qint64>{1000, 3500, 3500} << Chapters{{1000, 3000, "#0"}};
        // 3001 is one millisecond past the end. With no chapter left the file has none, and the
        // export is still expected to succeed.
        QTest::newRow("mp3, every one past the end") << "mp3" << QList<qint64>{3001, 9000} << Chapters{};
    }
    void chaptersWithinTheAudio()
    {
        using Chapters = QList<std::tuple<qint64, qint64, QString>>;
        QFETCH(QString, format);
        QFETCH(QList<qint64>, starts);
        QFETCH(Chapters, expected);
        ExportFixture fx;
        fx.addTrack(tone(3 * 48'000, 0.5f));
        for (int i = 0; i < starts.size(); ++i)
            fx.chapters.addChapter(starts[i], QStringLiteral("C%1").arg(i));
        // Replaces each "#n" by the title the model holds at place n. The test thus does not fix
        // how the model orders two chapters of the same time, only that the file follows it.
        for (auto& [start, end, title] : expected)
            title = fx.chapters.chapters().at(title.mid(1).toInt()).title;
        // Takes spaces and commas out of the row name: "mp3, one past the end" gives
        // "within-mp3_one_past_the_end.mp3".
        const QString path =
            m_dir.filePath(QStringLiteral("within-%1.").arg(QTest::currentDataTag()).replace(' ', '_').remove(',')
                           + format);
        QVERIFY2(fx.exporter.exportWithOptions(path, {{"format", format}}), qPrintable(fx.exporter.lastError()));
        QCOMPARE(probedChapters(path), expected);
        QCOMPARE(fx.chapters.count(), starts.size()); // the document keeps them all
        QVERIFY(entries(m_tmp).isEmpty());
    }

    // Titles with the characters the chapter forms escape or split at, line
    // breaks and other scripts come back as they were, in every format, beside
    // the episode's tags and cover.
    void chapterTitlesRoundTrip_data()
    {
        QTest::addColumn<QString>("format");
        for (const char* format : {"mp3", "ogg", "flac"})
            QTest::newRow(format) << format;
    }
    void chapterTitlesRoundTrip()
    {
        QFETCH(QString, format);
        // Besides the separators and the backslash, the list has outer spaces, which must not be
        // trimmed, and a title that looks like an ffmpeg option, which must reach ffmpeg as a
        // value.
        const QStringList titles{"A=B;C#D", "=al principio", QString::fromUtf8("¿Qué tal? ñandú 日本語 🎙"),
                                 "dos\nlíneas", "barra \\ inversa", "  espacios  ", "-metadata x=y"};
        ExportFixture fx;
        fx.addTrack(tone(3 * 48'000, 0.5f));
        // Seven chapters 400 ms apart start at 2400 at the latest, inside the 3000 ms of audio, so
        // none is dropped. A longer list needs a smaller step or a longer tone.
        for (int i = 0; i < titles.size(); ++i)
            fx.chapters.addChapter(i * 400, titles[i]);
        const QString path = m_dir.filePath("titles." + format);
        const QVariantMap meta{{"title", "Ep 1"}, {"coverPath", m_cover}};
        QVERIFY2(fx.exporter.exportWithOptions(path, {{"format", format}, {"metadata", meta}}),
                 qPrintable(fx.exporter.lastError()));
        QStringList got;
        QList<qint64> starts;
        for (const auto& [start, end, title] : probedChapters(path)) {
            starts << start;
            got << title;
        }
        QCOMPARE(got, titles);
        QCOMPARE(starts, (QList<qint64>{0, 400, 800, 1200, 1600, 2000, 2400}));
        // The chapters are no tags of the file, and leave its tags and cover be.
        const QJsonObject p = probe(path);
        QCOMPARE(tagOf(p, "CHAPTER001"), QString());
        QCOMPARE(tagOf(p, "title"), QStringLiteral("Ep 1"));
        QCOMPARE(hasAttachedPicture(p), format != "ogg");
        QVERIFY(entries(m_tmp).isEmpty());
    }

    // A legal name of 255 bytes of three-byte characters (and the issue's
    // 244-byte one) exports in every format: the hidden temporary beside it
    // is capped in bytes too.
    void longestNames_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("codec");
        // The two lists belong together by index: codecs[i] is what ffprobe reports for
        // formats[i].
        const QStringList codecs{"pcm_s24le", "aac", "mp3", "vorbis", "flac"};
        const QStringList formats{"wav", "m4a", "mp3", "ogg", "flac"};
        for (int i = 0; i < formats.size(); ++i)
            QTest::addRow("%s, 255 bytes", qPrintable(formats[i]))
                << formats[i] << nameOfBytes(255, formats[i]) << codecs[i];
        // 80 characters of three bytes and the four of ".mp3" make the 244 bytes.
        QTest::newRow("mp3, 80 three-byte characters") << "mp3" << QString(80, QChar(0x65e5)) + ".mp3" << "mp3";
    }
    void longestNames()
    {
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(QString, codec);
        QVERIFY(name.toUtf8().size() <= 255);
        // A folder for this row alone, so that the listing at the end shows exactly what the
        // export left behind.
        QTemporaryDir out;
        ExportFixture fx;
        fx.addTrack(tone(4800, 0.5f));
        const QString path = out.filePath(name);
        QVERIFY2(fx.exporter.exportWithOptions(path, {{"format", format}}), qPrintable(fx.exporter.lastError()));
        QCOMPARE(audioStream(probe(path)).value("codec_name").toString(), codec);
        QCOMPARE(entries(out.path()), QStringList{name});
    }

    // A destination the user chose through a link: the link stays and names
    // the new episode. In the program's own folder (the publish cache) a
    // link is replaced, and what it named is left alone.
    void destinationThroughALink_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("ownFolder");
        for (const char* format : {"wav", "m4a", "mp3", "flac"}) {
            QTest::addRow("%s", format) << format << false;
            QTest::addRow("%s, own folder", format) << format << true;
        }
    }
    void destinationThroughALink()
    {
        QFETCH(QString, format);
        QFETCH(bool, ownFolder);
        // `here` holds the link and `synced` the file it names. Two folders make it visible on
        // which side something was written or left over.
        QTemporaryDir here, synced;
        const QString real = synced.filePath("episode." + format), link = here.filePath("episode." + format);
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old episode") == 11);
        old.close();
        QVERIFY(QFile::link(real, link));
        ExportFixture fx;
        fx.addTrack(tone(4800, 0.5f));
        QVariantMap opts{{"format", format}};
        // The option is left out rather than set to false, so these rows also cover what happens
        // without it.
        if (ownFolder)
            opts.insert("ownFolder", true);
        QVERIFY2(fx.exporter.exportWithOptions(link, opts), qPrintable(fx.exporter.lastError()));
        QCOMPARE(QFileInfo(link).isSymLink(), !ownFolder);
        // Opening the link follows it. Where it stayed a link, finding two audio channels proves
        // that the file behind it was replaced, as the old text holds no audio.
        QCOMPARE(audioStream(probe(link)).value("channels").toInt(), 2);
        if (ownFolder)
            QCOMPARE(readAll(real), QByteArray("old episode"));
        // One entry in each folder means no temporary file remained, neither beside the link nor
        // beside its target.
        QCOMPARE(entries(here.path()), QStringList{"episode." + format});
        QCOMPARE(entries(synced.path()), QStringList{"episode." + format});
    }

    // The MP3 carries the chapters as ID3v2.3 CHAP frames under a CTOC.
    void mp3Chapters_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("48000") << 48000;
        QTest::newRow("44100") << 44100;
    }
    // Reads the tag by hand because ffprobe shows neither the CTOC nor the frame layout; the last
    // lines then check that ffprobe understands it as well.
    void mp3Chapters()
    {
        QFETCH(int, rate);
        ExportFixture fx;
        fx.addTrack(tone(3 * 48'000, 0.5f));
        fx.chapters.addChapter(0, "Intro");
        fx.chapters.addChapter(1500, "A=B;C");
        const QString path = m_dir.filePath(QStringLiteral("chapters%1.mp3").arg(rate));
        QVERIFY2(fx.exporter.exportWithOptions(path, {{"format", "mp3"}, {"sampleRate", rate}}),
                 qPrintable(fx.exporter.lastError()));
        // The last chapter ends at the exported length, whatever the rate.
        QCOMPARE(fx.chapters.episodeDurationMs(), qint64(3000));
        QVERIFY(entries(m_tmp).isEmpty());

        const QByteArray f = readAll(path);
        QCOMPARE(f.left(4), QByteArray("ID3\x03", 4));
        // The tag size is stored as four groups of seven bits, with the top bit of each byte
        // clear: 0, 0, 2, 1 means 2 * 128 + 1 = 257. It does not count the ten-byte header, so the
        // frames run from 10 to 10 + size.
        const qsizetype size = (f[6] << 21) | (f[7] << 14) | (f[8] << 7) | f[9];
        const QList<Id3Frame> frames = id3Frames(f, 10, 10 + size);
        QList<Id3Frame> chaps;
        QByteArray toc;
        for (const Id3Frame& fr : frames) {
            if (fr.id == "CHAP")
                chaps << fr;
            else if (fr.id == "CTOC")
                toc = fr.body;
        }
        QCOMPARE(chaps.size(), 2);
        const qint64 starts[2] = {0, 1500}, ends[2] = {1500, 3000};
        const QByteArray titles[2] = {"Intro", "A=B;C"};
        QList<QByteArray> ids;
        for (int i = 0; i < 2; ++i) {
            // A CHAP body is a zero-terminated element id, then start and end in ms and two byte
            // offsets, each four bytes, then nested frames. Hence the nested frames begin 16 bytes
            // after the id.
            const QByteArray& b = chaps[i].body;
            qsizetype at = 0;
            ids << cString(b, at);
            QCOMPARE(qint64(be32(b, at)), starts[i]);
            QCOMPARE(qint64(be32(b, at + 4)), ends[i]);
            const QList<Id3Frame> sub = id3Frames(b, at + 16, b.size());
            QCOMPARE(sub.size(), 1);
            QCOMPARE(sub[0].id, QByteArray("TIT2"));
            // The first byte of a text frame names its encoding; it is skipped, and zero bytes are
            // taken out before the text is compared.
            QCOMPARE(sub[0].body.mid(1).replace('\0', ""), titles[i]);
        }
        // The CTOC body is its own id, a byte of flags, a byte with the number of entries, then
        // the ids of the chapters. These have to match the CHAP ids in the same order, or players
        // cannot resolve the list.
        qsizetype at = 0;
        cString(toc, at);
        QCOMPARE(int(toc[at]) & 0x03, 0x03); // top level, ordered
        QCOMPARE(int(toc[at + 1]), 2);
        at += 2;
        QCOMPARE(cString(toc, at), ids[0]);
        QCOMPARE(cString(toc, at), ids[1]);

        const QJsonArray ch = probe(path).value("chapters").toArray();
        QCOMPARE(ch.size(), 2);
        QCOMPARE(ch[1].toObject().value("tags").toObject().value("title").toString(), QStringLiteral("A=B;C"));
    }

    void chapterText()
    {
        ExportFixture fx;
        // No chapters give an empty text, not a header alone.
        QCOMPARE(fx.exporter.buildFfmetadata(), QString());
        // Added out of order on purpose: the text is sorted by start, and each chapter ends where
        // the next one starts, the last at the episode's length.
        fx.chapters.addChapter(65000, "Main");
        fx.chapters.addChapter(0, "Intro");
        fx.chapters.setEpisodeDurationMs(120000);
        QCOMPARE(fx.exporter.buildFfmetadata(),
                 QStringLiteral(";FFMETADATA1\n\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=65000\ntitle=Intro\n"
                                "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=65000\nEND=120000\ntitle=Main\n"));
        ExportFixture one;
        // No episode length is set here, so the last chapter is given 60000 ms: 5000 to 65000. In
        // the title =, ;, #, the backslash and the line break each get a backslash, and the outer
        // spaces stay.
        one.chapters.addChapter(5000, " A=B;C#\\\nx ");
        QCOMPARE(one.exporter.buildFfmetadata(),
                 QStringLiteral(";FFMETADATA1\n\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=65000\n"
                                "title= A\\=B\\;C\\#\\\\\\\nx \n"));
    }

    // The Vorbis comment form: numbered from 001 in start order, times as
    // hours, minutes, seconds and milliseconds, titles as they stand.
    void vorbisChapterText()
    {
        ExportFixture fx;
        QCOMPARE(fx.exporter.vorbisChapterArguments(), QStringList());
        // 3723004 ms is 3600000 + 120000 + 3000 + 4, so 01:02:03.004. It is added first but
        // numbered 003, since numbers follow the start order.
        fx.chapters.addChapter(3723004, "Main=1");
        fx.chapters.addChapter(0, " Intro\n");
        fx.chapters.addChapter(5000, "#2");
        // Starts after the 4000000 ms set below, so it gets neither a number nor arguments.
        fx.chapters.addChapter(9000000, "after the end");
        fx.chapters.setEpisodeDurationMs(4000000);
        QCOMPARE(fx.exporter.vorbisChapterArguments(),
                 (QStringList{"-metadata", "CHAPTER001=00:00:00.000", "-metadata", "CHAPTER001NAME= Intro\n",
                              "-metadata", "CHAPTER002=00:00:05.000", "-metadata", "CHAPTER002NAME=#2",
                              "-metadata", "CHAPTER003=01:02:03.004", "-metadata", "CHAPTER003NAME=Main=1"}));
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantMap>("meta");
        QTest::addColumn<bool>("chapters");
        QTest::addColumn<QStringList>("args");
        // Input 0 is the mix, sent to ffmpeg's standard input as raw float samples. Raw samples
        // carry no header, so format, rate and channels have to be stated before that input.
        const QStringList head{"-hide_banner", "-y", "-xerror", "-f", "f32le", "-ar", "44100", "-ac", "2", "-i", "-"};
        // Inputs count in the order given, so the chapter file is number 2 behind a cover and
        // number 1 without one; -map_metadata has to follow. With a cover, the explicit maps pick
        // the audio and the picture.
        QTest::newRow("mp3 with cover, chapters and a title")
            << "mp3" << QVariantMap{{"title", "Ep 1"}, {"coverPath", "COVER"}} << true
            << head + QStringList{"-i", "COVER", "-i", "CHAPTERS", "-metadata", "title=Ep 1", "-map", "0:a",
                                  "-map", "1:v", "-map_metadata", "2", "-c:a", "libmp3lame", "-b:a", "192k",
                                  "-id3v2_version", "3", "-write_id3v1", "1", "-metadata:s:v:0",
                                  "title=Album cover", "-metadata:s:v:0", "comment=Cover (front)", "OUT"};
        QTest::newRow("ogg ignores the cover")
            << "ogg" << QVariantMap{{"coverPath", "COVER"}} << true
            << head + QStringList{"-i", "CHAPTERS", "-map_metadata", "1", "-c:a", "libvorbis", "-q:a", "6", "OUT"};
        // The map sorts by key, which would put disc before year. The expected order is artist,
        // date, disc, so the tags come from a fixed order and not from the map's own.
        QTest::newRow("flac tags in order, blanks left out")
            << "flac"
            << QVariantMap{{"disc", "2"}, {"year", 2024}, {"genre", "  "}, {"artist", " Ana "}, {"coverPath", "COVER"}}
            << false
            << head + QStringList{"-i", "COVER", "-metadata", "artist=Ana", "-metadata", "date=2024", "-metadata",
                                  "disc=2", "-map", "0:a", "-map", "1:v", "-c:a", "flac", "-compression_level",
                                  "5", "-disposition:v:0", "attached_pic", "-metadata:s:v:0",
                                  "comment=Cover (front)", "OUT"};
        QTest::newRow("m4a") << "m4a" << QVariantMap{} << false
                             << head + QStringList{"-c:a", "aac", "-b:a", "192k", "OUT"};
        // A format without an encoder gives an empty list rather than a partial command.
        QTest::newRow("unknown") << "aiff" << QVariantMap{} << false << QStringList();
    }
    void arguments()
    {
        QFETCH(QString, format);
        QFETCH(QVariantMap, meta);
        QFETCH(bool, chapters);
        // The cover is decided before the list is built; here a name stands for it.
        const QString cover = format == "ogg" || !meta.contains("coverPath") ? QString() : QStringLiteral("COVER");
        // QTEST compares with the "args" column of the current row, which is why that one is not
        // fetched above.
        QTEST(ExportManager::ffmpegArguments(44100, 2, format, meta, cover, chapters ? "CHAPTERS" : "", "OUT"),
              "args");
    }

    void coverChoice()
    {
        // Surrounding blanks, tabs included, are trimmed. An empty result means no cover, and that
        // is also the answer for ogg, for a folder and for a path that does not exist.
        const QVariantMap spaced{{"coverPath", "  " + m_cover + "\t"}};
        QCOMPARE(ExportManager::coverFor(spaced, "mp3"), m_cover);
        QCOMPARE(ExportManager::coverFor(spaced, "flac"), m_cover);
        QCOMPARE(ExportManager::coverFor(spaced, "ogg"), QString());
        QCOMPARE(ExportManager::coverFor({{"coverPath", m_dir.path()}}, "mp3"), QString());
        QCOMPARE(ExportManager::coverFor({{"coverPath", m_dir.filePath("missing.png")}}, "mp3"), QString());
    }

    // Loudness after normalisation as ffmpeg's ebur128 filter reads it.
    void loudness_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("target");
        QTest::newRow("wav -16") << "wav" << 48000 << -16.0;
        QTest::newRow("wav -23 at 44100") << "wav" << 44100 << -23.0;
        QTest::newRow("flac -30") << "flac" << 48000 << -30.0;
        QTest::newRow("mp3 -16") << "mp3" << 44100 << -16.0;
    }
    void loudness()
    {
        QFETCH(QString, format);
        QFETCH(int, rate);
        QFETCH(double, target);
        ExportFixture fx;
        fx.addTrack(bursts(10 * 48'000, 0.05f));
        const QString path = m_dir.filePath(QStringLiteral("loud%1.%2").arg(QTest::currentDataTag()).replace(' ', '_'))
                             + "." + format;
        // The depth of 32 bits applies to the WAV rows, where samples are stored as floats and
        // peaks raised by the gain are not cut off.
        QVERIFY(fx.exporter.exportWithOptions(path, {{"format", format}, {"sampleRate", rate},
                                                     {"bitDepth", 32}, {"normalizeLUFS", target}}));
        const double measured = ffmpegLoudness(path);
        // Half a unit either way leaves room for resampling and lossy coding.
        QVERIFY2(std::fabs(measured - target) <= 0.5, qPrintable(QString::number(measured)));
    }

    // Targets from -40 to -5 normalise; anything else leaves the mix alone.
    void normaliseBounds_data()
    {
        QTest::addColumn<QVariant>("lufs");
        QTest::addColumn<bool>("applied");
        // Both bounds belong to the range, and the target may be a whole number or a fraction.
        QTest::newRow("-40") << QVariant(-40) << true;
        QTest::newRow("-5") << QVariant(-5.0) << true;
        QTest::newRow("-4") << QVariant(-4) << false;
        QTest::newRow("-41") << QVariant(-41.0) << false;
        QTest::newRow("text") << QVariant("loud") << false;
        QTest::newRow("null") << QVariant() << false;
    }
    void normaliseBounds()
    {
        QFETCH(QVariant, lufs);
        QFETCH(bool, applied);
        ExportFixture fx;
        fx.addTrack(bursts(2 * 48'000, 0.05f));
        const QString plain = m_dir.filePath("plain.wav");
        const QString path = m_dir.filePath("bounds.wav");
        QVERIFY(fx.exporter.exportToWAV(plain));
        QVariantMap opts{{"format", "wav"}};
        // Inserted even when it is null, so that row tests a key that is present without a value.
        opts.insert("normalizeLUFS", lufs);
        QVERIFY(fx.exporter.exportWithOptions(path, opts));
        // Differing bytes mean that a gain was applied. This needs two exports without normalising
        // to be identical, and a signal whose own loudness is not the target. Both files are
        // written anew for each row.
        QCOMPARE(readAll(path) != readAll(plain), applied);
    }
};

// Runs with a QCoreApplication and needs no display. The include after it brings in the
// meta-object code, which a Q_OBJECT class defined in a .cpp file needs in the same file.
QTEST_GUILESS_MAIN(TestExportFormats)
#include "tst_exportformats.moc"
