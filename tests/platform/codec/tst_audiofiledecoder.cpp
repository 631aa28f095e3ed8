/*
 * Checks AudioFileDecoder by round trip: a known chirp is written as a float WAV, encoded by
 * ffmpeg, decoded again and compared with the chirp. source() supplies the WAV and decodeAll()
 * drains an open decoder, so a test has to open the file first. The tests share one temporary
 * folder for the whole run, so files made for one row are still there for later ones. Bad input
 * may be refused at open or at the first read, but it has to give an error text and no samples.
 */
#include "AudioFileDecoder.h"
#include "AudioTestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace testaudio;

class TestAudioFileDecoder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns a one second chirp. The name holds rate and channels, as in src_44100_2.wav, so rows
    // with the same pair reuse the file already written.
    QString source(int rate, int channels)
    {
        const QString path = m_dir.filePath(QStringLiteral("src_%1_%2.wav").arg(rate).arg(channels));
        if (!QFile::exists(path))
            writeFloatWav(path, chirp(rate, channels, 1.0), rate, channels);
        return path;
    }

    // Returns true at a clean end (read gives 0) and false on an error (negative). Whatever was
    // decoded before an error stays in out, which lets a caller check that nothing came through.
    static bool decodeAll(AudioFileDecoder& d, QList<float>* out)
    {
        // read() counts frames while the buffer counts samples: 4000 stereo frames need 8000
        // floats.
        std::vector<float> buf(size_t(4000) * d.channels());
        for (;;) {
            // An odd piece size, so frames straddle the pieces.
            const qint64 n = d.read(buf.data(), 4000);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            // A read may return fewer frames than asked for, so only n frames are taken and not
            // the whole buffer.
            out->append(QList<float>(buf.begin(), buf.begin() + n * d.channels()));
        }
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void decodesWhatFfmpegWrites_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("codec");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("lengthSlack"); // frames of codec priming or padding allowed
        QTest::addColumn<double>("minCorrelation");
        const QStringList s16{"-c:a", "pcm_s16le"}, s24{"-c:a", "pcm_s24le"}, f32{"-c:a", "pcm_f32le"};
        // The PCM and FLAC rows are lossless, so they allow no length slack and almost no loss of
        // correlation. The lossy rows below loosen both.
        QTest::newRow("wav 16-bit 44.1k mono") << "wav" << s16 << 44100 << 1 << 0 << 0.999;
        QTest::newRow("wav 24-bit extensible 48k stereo") << "wav" << s24 << 48000 << 2 << 0 << 0.999;
        QTest::newRow("wav float 48k stereo") << "wav" << f32 << 48000 << 2 << 0 << 0.999;
        QTest::newRow("flac 44.1k stereo") << "flac" << QStringList{"-c:a", "flac"} << 44100 << 2 << 0 << 0.999;
        QTest::newRow("mp3 44.1k stereo") << "mp3" << QStringList{"-c:a", "libmp3lame", "-b:a", "128k"} << 44100
                                          << 2 << 1152 << 0.95;
        QTest::newRow("mp3 48k mono") << "mp3" << QStringList{"-c:a", "libmp3lame", "-b:a", "128k"} << 48000 << 1
                                      << 1152 << 0.95;
        QTest::newRow("ogg 48k stereo") << "ogg" << QStringList{"-c:a", "libvorbis", "-q:a", "5"} << 48000 << 2 << 256
                                        << 0.95;
        QTest::newRow("ogg 44.1k mono") << "ogg" << QStringList{"-c:a", "libvorbis", "-q:a", "5"} << 44100 << 1 << 256
                                        << 0.95;
        QTest::newRow("m4a 44.1k stereo") << "m4a" << QStringList{"-c:a", "aac", "-b:a", "192k"} << 44100 << 2
                                          << 2048 << 0.95;
        QTest::newRow("m4a 48k mono") << "m4a" << QStringList{"-c:a", "aac", "-b:a", "192k"} << 48000 << 1 << 2048
                                      << 0.95;
    }

    void decodesWhatFfmpegWrites()
    {
        QFETCH(QString, ext);
        QFETCH(QStringList, codec);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, lengthSlack);
        QFETCH(double, minCorrelation);
        const QString src = source(rate, channels);
        // The row's name becomes the file name, such as wav_16-bit_44.1k_mono.wav, so no two rows
        // write the same output in the shared folder.
        const QString file = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + '.' + ext);
        QVERIFY(ffmpeg(QStringList{"-i", src} + codec + QStringList{file}));

        AudioFileDecoder d;
        QString error;
        QVERIFY2(d.open(file, &error), qPrintable(error));
        QCOMPARE(d.sampleRate(), rate);
        QCOMPARE(d.channels(), channels);
        // One second means the frame count equals the rate. The length told before decoding gets
        // 2048 frames more leeway than the count really decoded, which is checked strictly below.
        QVERIFY(qAbs(d.lengthFrames() - rate) <= lengthSlack + 2048);
        QList<float> got;
        QVERIFY2(decodeAll(d, &got), qPrintable(d.errorString()));
        QCOMPARE(got.size() % channels, 0);
        const qint64 frames = got.size() / channels;
        QVERIFY2(qAbs(frames - rate) <= lengthSlack, qPrintable(QString::number(frames)));
        const QList<float> want = chirp(rate, channels, 1.0);
        // Channels are compared one at a time, so a bad one cannot hide behind a good one.
        for (int c = 0; c < channels; ++c) {
            const double r = correlation(want, got, channels, c);
            QVERIFY2(r >= minCorrelation, qPrintable(QStringLiteral("channel %1: %2").arg(c).arg(r)));
        }
        // Reading on after the end has to give 0 again, not an error. The list has been compared
        // by now and only serves as a buffer.
        QCOMPARE(d.read(got.data(), 16), qint64(0));
    }

    // The container is found by content, so a misnamed file still decodes;
    // and a colon in a relative name is part of the name, not a protocol.
    void namesDoNotDecideTheFormat()
    {
        const QString flacAsMp3 = m_dir.filePath("flac_named.mp3");
        // Without "-f flac" ffmpeg would pick the container from the .mp3 ending, and the name
        // would not be wrong at all.
        QVERIFY(ffmpeg({"-i", source(48000, 2), "-c:a", "flac", "-f", "flac", flacAsMp3}));
        const QString colon = m_dir.filePath("concat:take.flac");
        QVERIFY(QFile::copy(flacAsMp3, colon));
        const QString before = QDir::currentPath();
        // The second path below is relative, so it is found only while this folder is the current
        // one. It has to stay relative: an absolute path would not begin with "concat:".
        QDir::setCurrent(m_dir.path());
        for (const QString& path : {flacAsMp3, QStringLiteral("concat:take.flac")}) {
            AudioFileDecoder d;
            QString error;
            QVERIFY2(d.open(path, &error), qPrintable(path + ": " + error));
            QList<float> got;
            QVERIFY(decodeAll(d, &got));
            // 48000 frames of 2 channels; FLAC is lossless, so the count is exact.
            QCOMPARE(got.size(), qsizetype(96000));
        }
        QDir::setCurrent(before);
    }

    void badFilesGiveAnError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // empty with "make" set: cut from a real file
        // 0 or more: keep that many bytes from the start of a real file. -1: write "bytes" as they
        // are. -2: write nothing and open what is, or is not, there.
        QTest::addColumn<int>("keepBytes");
        QByteArray noise(20000, '\0');
        // A fixed seed gives the same noise in each run, so a failure can be repeated. The top
        // byte is taken because the low bits of such a generator repeat after a short cycle.
        quint32 x = 12345;
        for (char& c : noise) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        QTest::newRow("garbage named .mp3") << "garbage.mp3" << noise << -1;
        QTest::newRow("text named .m4a") << "text.m4a" << QByteArray("just some text, no audio\n") << -1;
        QTest::newRow("empty .flac") << "empty.flac" << QByteArray() << -1;
        QTest::newRow("m4a cut before its index") << "cut.m4a" << QByteArray() << 3000;
        QTest::newRow("wav header cut") << "cut.wav" << QByteArray() << 30;
        QTest::newRow("missing file") << "" << QByteArray() << -2;
        // "." resolves to the temporary folder itself.
        QTest::newRow("folder") << "." << QByteArray() << -2;
    }

    void badFilesGiveAnError()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, keepBytes);
        QString path = name.isEmpty() ? m_dir.filePath("no_such_file.wav") : m_dir.filePath(name);
        if (keepBytes >= 0) {
            // The index of an M4A written without moving it goes at the end.
            const QString ext = QFileInfo(name).suffix();
            const QString whole = m_dir.filePath("whole." + ext);
            QVERIFY(ffmpeg({"-i", source(44100, 2), "-c:a", ext == "m4a" ? "aac" : "pcm_s16le", whole}));
            QFile f(whole);
            QVERIFY(f.open(QIODevice::ReadOnly));
            bytes = f.read(keepBytes);
        }
        if (keepBytes != -2)
            QVERIFY(writeFile(path, bytes));

        AudioFileDecoder d;
        QString error;
        // Both outcomes are accepted: open() refuses, or it succeeds and the first read fails. In
        // the second case the error text comes from the decoder and not from open().
        if (d.open(path, &error)) {
            QList<float> got;
            QVERIFY2(!decodeAll(d, &got), "decoded a bad file");
            QCOMPARE(got.size(), qsizetype(0));
            error = d.errorString();
        }
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAudioFileDecoder)
#include "tst_audiofiledecoder.moc"
