/*
 * Tests audio import from end to end: WAV parsing, conversion to 48 kHz, the choice between
 * decoders, and how the finished samples land on a track. A typical test writes a small file into
 * a temporary folder, starts an import on a fresh model, spins the event loop until a known line
 * turns up in the captured log, then reads back samples and clips. That log is shared state, so it
 * has to be cleared before an import whose outcome is awaited. The same executable also serves as
 * a memory-limited child process, chosen in main() by its first argument.
 */
#include "AudioTestFiles.h"
#include "DecodeAudioFileTask.h"
#include "LinearResampler.h"
#include "Sanitizers.h"
#include "TrackModel.h"
#include "WavFileReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <limits>

#include <sys/resource.h>

using namespace testaudio;

namespace {

// The import reports its outcome only in the log, so the tests read the log.
QMutex g_logMutex;
// Guarded by g_logMutex, because decoding happens off the main thread and a message handler runs
// on whichever thread logs.
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

// Stores the line, then passes it on to the handler that was installed before. The inner braces
// release the mutex first, so slow printing does not block other threads that log or a test that
// is polling the list.
void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log << message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Matches a substring anywhere in a line, so callers can pass just the fixed start of a message
// whose end varies, such as a path. It sees whatever was logged since the last clearLog().
bool logged(const QString& text)
{
    QMutexLocker lock(&g_logMutex);
    for (const QString& line : g_log) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// Call this before starting an import, not after: a line left from an earlier import would satisfy
// the next wait at once, and a line from a fast import could be wiped.
void clearLog()
{
    QMutexLocker lock(&g_logMutex);
    g_log.clear();
}

// qWaitFor() processes events while it polls. That matters here, since the import finishes through
// the event loop of this thread; a plain sleep would hold back the very line being waited for.
bool waitForLog(const QString& text, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return logged(text); }, timeoutMs);
}

const QString kImported = QStringLiteral("[Import] Importado de forma asíncrona:");
const QString kGone = QStringLiteral("[Import] La pista destino ya no es válida:");

// A RIFF/WAVE file put together piece by piece.
QByteArray chunk(const char* id, const QByteArray& body, qint64 declared = -1)
{
    // A negative declared size means the true one; anything else, 0 included, is written as given,
    // so a header can lie about its body. The pad byte follows the real body length: "abc" gets
    // size 3, three bytes and one zero, 12 bytes in total with the header.
    QByteArray c = QByteArray(id, 4) + le32(quint32(declared < 0 ? body.size() : declared)) + body;
    if (body.size() & 1)
        c += '\0';
    return c;
}

// Builds the 16-byte basic format block. For 44100 Hz, 2 channels and 16 bits the byte rate is
// 44100 × 2 × 16 / 8 = 176400 and the block align 4. The arithmetic is unsigned 32-bit and the
// align is cut to 16 bits, so absurd channel counts wrap instead of failing.
QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) + le16(quint16(channels * bits / 8))
           + le16(bits);
}

// The 22 is the number of bytes that follow it: 2 for the valid bits, 4 for the speaker mask, 2
// for the sub-format and 14 for the rest of the GUID. The mask is 4 (front centre) for mono and 3
// (front left and right) for any other channel count.
QByteArray extensibleBody(quint16 subFormat, quint16 channels, quint32 rate, quint16 bits)
{
    // The sub-format identifier's first word, then the rest of the GUID.
    return fmtBody(0xFFFE, channels, rate, bits) + le16(22) + le16(bits) + le32(channels == 1 ? 4 : 3) + le16(subFormat)
           + QByteArray::fromHex("000000001000800000aa00389b71");
}

// The outer size counts the four bytes of "WAVE" plus the chunks as they really are, so it stays
// truthful even when a chunk inside declares a false size.
QByteArray riff(const QByteArray& chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// Going through qint16 keeps the two's complement pattern: -32768 becomes 0x8000, stored as the
// bytes 00 80.
QByteArray pcm16(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += le16(quint16(qint16(v)));
    return b;
}

// Keeps the low three bytes of the little-endian 32-bit value and drops the sign extension:
// -8388608 is 0xFF800000, stored as 00 00 80.
QByteArray pcm24(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += le32(quint32(v)).left(3);
    return b;
}

// Copies the bit pattern through memcpy, which leaves the value untouched and avoids reading a
// float through an integer pointer.
QByteArray float32(std::initializer_list<float> values)
{
    QByteArray b;
    for (float v : values) {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        b += le32(bits);
    }
    return b;
}

// Returns the interleaved samples of one source. The model is handed local variables for rate and
// channel count, so a caller may leave out either pointer.
QList<float> sourceSamples(const TrackModel& m, int track, int source, int* rate = nullptr, int* channels = nullptr)
{
    int r = 0, c = 0;
    QList<float> s = m.trackSourceSamples(track, source, &r, &c);
    if (rate)
        *rate = r;
    if (channels)
        *channels = c;
    return s;
}

// Gives an empty map when the track has no clip or more than one. A field read from that map
// converts to 0, so a comparison with a nonzero length fails instead of crashing.
QVariantMap onlyClip(const TrackModel& m, int track)
{
    const QVariantList clips = m.clipsOf(track);
    return clips.size() == 1 ? clips.first().toMap() : QVariantMap();
}

// The argument that makes this program the child of hostileHeaders: it
// imports one file under an address-space limit and prints the outcome.
constexpr char kChildArgument[] = "--import-under-limit";
// 2 GiB, or 2147483648 bytes. The cast comes before the shift because that value does not fit a
// 32-bit int.
constexpr rlim_t kChildAddressSpace = rlim_t(2) << 30;

// Sets the limit before anything of Qt is created, so the whole import runs under it. Exit code 3
// means the limit could not be set, which the parent's check for 0 turns into a failure. Otherwise
// the code is 0 and the outcome is one line on standard output: "refused" when the import did not
// start, or else "imported" with a frame count, "failed" or "no outcome".
int importUnderLimit(int argc, char** argv)
{
    const rlimit cap{kChildAddressSpace, kChildAddressSpace};
    if (::setrlimit(RLIMIT_AS, &cap) != 0)
        return 3;
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    g_previousHandler = qInstallMessageHandler(captureLog);
    TrackModel m;
    m.addTrack("A");
    QByteArray outcome = "refused";
    if (m.importAudioFile(0, QString::fromLocal8Bit(argv[2]), 0)) {
        // Ends on success or on failure, so a damaged file does not cost the full wait. The 60 s
        // here are below the 120 s the parent allows, which lets a hang be reported as "no
        // outcome" rather than as a child that had to be killed.
        const bool ended = QTest::qWaitFor(
            [] { return logged(kImported) || logged("[Import] Falló la decodificación del archivo:"); }, 60000);
        if (!ended)
            outcome = "no outcome";
        else if (logged(kImported))
            outcome = "imported " + QByteArray::number(onlyClip(m, 0).value("lengthFrame").toLongLong());
        else
            outcome = "failed";
    }
    std::printf("%s\n", outcome.constData());
    std::fflush(stdout);
    return 0;
}

} // namespace

// Qt Test calls the private slots itself: initTestCase() once at the start, then each test once
// per row of its _data() function with cleanup() after every row, and cleanupTestCase() at the
// end. The rows share one temporary folder, so files written by one row are still there for the
// next.
class TestImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_tmp;       // the process's temporary folder during the tests
    QString m_fakeBin;   // a folder for stand-in ffmpeg programs
    QByteArray m_path;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    // A stand-in program on the PATH, in front of the real one.
    void fakeFfmpeg(const QString& script)
    {
        // The owner's execute permission is needed for the script to be started as a program. The
        // old PATH stays behind the new folder, so the script can still find head, tr and sleep.
        // cleanup() deletes the script again.
        const QString path = m_fakeBin + "/ffmpeg";
        QVERIFY(writeFile(path, ("#!/bin/sh\n" + script + "\n").toUtf8()));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("PATH", QFile::encodeName(m_fakeBin) + ':' + m_path);
    }

    // Looks for the name prefix that the import gives its temporary files. It finds them in m_tmp
    // because initTestCase() points TMPDIR there.
    QStringList leftoverTemporaries() const
    {
        return QDir(m_tmp).entryList({"import_*"}, QDir::Files | QDir::Hidden);
    }

    // Imports and waits for the clip.
    void importAndWait(TrackModel& m, int track, const QString& path, double start = 0.0)
    {
        // Clears first, so that the line found below belongs to this import. A failing QVERIFY
        // here returns from this helper alone: the test is marked as failed, but its caller
        // carries on with the next statement.
        clearLog();
        QVERIFY(m.importAudioFile(track, path, start));
        QVERIFY2(waitForLog(kImported), qPrintable(path));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        m_tmp = file("tmp");
        m_fakeBin = file("bin");
        QVERIFY(QDir().mkpath(m_tmp) && QDir().mkpath(m_fakeBin));
        // Qt takes its temporary folder from TMPDIR on Unix. A private folder lets cleanup() count
        // leftovers without being confused by other processes.
        qputenv("TMPDIR", QFile::encodeName(m_tmp));
        m_path = qgetenv("PATH");
        g_previousHandler = qInstallMessageHandler(captureLog);
    }

    void cleanup()
    {
        QFile::remove(m_fakeBin + "/ffmpeg");
        qputenv("PATH", m_path);
        QCOMPARE(leftoverTemporaries(), QStringList());
    }

    // Puts the earlier handler back, so messages logged after the tests no longer pass through
    // captureLog().
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void readsWavLayouts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<float>>("samples");
        // Integer samples are expected to be divided by their full negative range: 16384 / 32768 =
        // 0.5, and -32768 gives exactly -1, while 32767 stays just below 1. The 24-bit values
        // follow the same rule with 8388608, where 0x400000 is half.
        const QByteArray s16 = pcm16({0, 16384, -32768, 32767});
        const QList<float> v16{0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f};
        const QByteArray s24 = pcm24({0, 0x400000, -8388608, 8388607});
        const QList<float> v24{0.0f, 0.5f, -1.0f, 8388607.0f / 8388608.0f};
        // Includes values beyond ±1, which must come through unclipped.
        const QByteArray f32 = float32({0.25f, -2.0f, 1.5f, 0.0f});
        const QList<float> vf{0.25f, -2.0f, 1.5f, 0.0f};
        const QByteArray fmt16 = chunk("fmt ", fmtBody(1, 2, 44100, 16));

        QTest::newRow("pcm 16") << riff(fmt16 + chunk("data", s16)) << true << 2 << v16;
        QTest::newRow("pcm 24") << riff(chunk("fmt ", fmtBody(1, 1, 44100, 24)) + chunk("data", s24)) << true << 1 << v24;
        QTest::newRow("float 32") << riff(chunk("fmt ", fmtBody(3, 2, 44100, 32)) + chunk("data", f32)) << true << 2 << vf;
        QTest::newRow("extensible pcm 16")
            << riff(chunk("fmt ", extensibleBody(1, 2, 44100, 16)) + chunk("data", s16)) << true << 2 << v16;
        QTest::newRow("extensible pcm 24")
            << riff(chunk("fmt ", extensibleBody(1, 1, 44100, 24)) + chunk("data", s24)) << true << 1 << v24;
        QTest::newRow("extensible float")
            << riff(chunk("fmt ", extensibleBody(3, 2, 44100, 32)) + chunk("data", f32)) << true << 2 << vf;
        QTest::newRow("fmt with extra bytes")
            << riff(chunk("fmt ", fmtBody(1, 2, 44100, 16) + le16(0)) + chunk("data", s16)) << true << 2 << v16;
        // "abc" and "12345" have odd lengths, so each is followed by a pad byte. A reader that
        // skipped just the declared size would look for the next chunk one byte too early and miss
        // the data.
        QTest::newRow("odd chunks before and between")
            << riff(chunk("LIST", "abc") + fmt16 + chunk("junk", "12345") + chunk("fact", le32(2)) + chunk("data", s16))
            << true << 2 << v16;
        QTest::newRow("data size 0xFFFFFFFF runs to the end")
            << riff(fmt16 + chunk("data", s16, 0xFFFFFFFFll)) << true << 2 << v16;
        // Declares 16 bytes but holds 8, which is two stereo frames of 16 bits.
        QTest::newRow("short data chunk keeps the frames it holds")
            << riff(fmt16 + chunk("data", s16, 16)) << true << 2 << v16;
        QTest::newRow("data size 0 runs to the end") << riff(fmt16 + chunk("data", s16, 0)) << true << 2 << v16;

        // Refusal by this reader is not the end of an import: importsThroughEachDecoder() shows an
        // 8-bit WAV file being taken by the libraries instead.
        QTest::newRow("pcm 8") << riff(chunk("fmt ", fmtBody(1, 1, 8000, 8)) + chunk("data", "abcd")) << false << 0
                               << QList<float>();
        QTest::newRow("extensible a-law") << riff(chunk("fmt ", extensibleBody(6, 1, 8000, 8)) + chunk("data", "ab"))
                                          << false << 0 << QList<float>();
        QTest::newRow("extensible pcm 8") << riff(chunk("fmt ", extensibleBody(1, 1, 8000, 8)) + chunk("data", "ab"))
                                          << false << 0 << QList<float>();
        QTest::newRow("no data chunk") << riff(fmt16) << false << 0 << QList<float>();
        QTest::newRow("no channels") << riff(chunk("fmt ", fmtBody(1, 0, 44100, 16)) + chunk("data", s16)) << false
                                     << 0 << QList<float>();
        QTest::newRow("rate 0") << riff(chunk("fmt ", fmtBody(1, 2, 0, 16)) + chunk("data", s16)) << false << 0
                                << QList<float>();
        // The header is "RIFF" in bytes 0 to 3, the size in 4 to 7 and "WAVE" in 8 to 11; this row
        // and the next each replace one of the two names.
        QTest::newRow("not RIFF") << ("RIFX" + riff(fmt16).mid(4)) << false << 0 << QList<float>();
        QTest::newRow("not WAVE") << riff(fmt16).replace(8, 4, "AVI ") << false << 0 << QList<float>();
    }

    void readsWavLayouts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QFETCH(int, channels);
        QFETCH(QList<float>, samples);
        const QString path = file("layout.wav");
        QVERIFY(writeFile(path, bytes));
        QList<float> got;
        int rate = 0, ch = 0;
        QCOMPARE(readWavFile(path, got, rate, ch), accepted);
        if (!accepted)
            return;
        // The accepted rows are all written at 44100 Hz, so the rate needs no column. The reader
        // reports the file's own rate; conversion to 48 kHz is a separate step.
        QCOMPARE(rate, 44100);
        QCOMPARE(ch, channels);
        QCOMPARE(got, samples);
    }

    // Every decoder in turn, each reached by a file the earlier ones refuse.
    void importsThroughEachDecoder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codec"); // how ffmpeg makes the file from the chirp; empty: the chirp WAV itself
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        // Proves which decoder did the work, since a correct result alone could have come from
        // another one.
        QTest::addColumn<QString>("decoderLine");
        // How many frames, at 48 kHz, the length may be off. It is 0 for PCM and FLAC; the lossy
        // codecs work in blocks and may add padding, and they also get a lower correlation limit.
        QTest::addColumn<int>("lengthSlack");
        QTest::addColumn<double>("minCorrelation");
        const QString own = "[WAV] frames:", libs = "[AudioFileDecoder] Decodificado exitoso:";
        QTest::newRow("float wav 48k stereo, own reader") << "a.wav" << QStringList() << 48000 << 2 << own << 0 << 0.999;
        QTest::newRow("16-bit wav 44.1k mono, own reader")
            << "b.WAV" << QStringList{"-c:a", "pcm_s16le"} << 44100 << 1 << own << 0 << 0.99;
        // The explicit "-f wav" names the container, because ffmpeg otherwise picks it from the
        // file extension and this one ends in .wave.
        QTest::newRow("24-bit extensible wav 48k stereo, own reader")
            << "c.wave" << QStringList{"-c:a", "pcm_s24le", "-f", "wav"} << 48000 << 2 << own << 0 << 0.999;
        QTest::newRow("8-bit wav 48k mono, libraries")
            << "d.wav" << QStringList{"-c:a", "pcm_u8"} << 48000 << 1 << libs << 0 << 0.99;
        QTest::newRow("flac 44.1k stereo, libraries")
            << "e.flac" << QStringList{"-c:a", "flac"} << 44100 << 2 << libs << 0 << 0.99;
        QTest::newRow("mp3 44.1k stereo, libraries")
            << "f.mp3" << QStringList{"-c:a", "libmp3lame", "-b:a", "128k"} << 44100 << 2 << libs << 1300 << 0.95;
        QTest::newRow("ogg 48k mono, libraries")
            << "g.ogg" << QStringList{"-c:a", "libvorbis"} << 48000 << 1 << libs << 256 << 0.95;
        QTest::newRow("m4a 48k stereo, libraries")
            << "h.m4a" << QStringList{"-c:a", "aac", "-b:a", "192k"} << 48000 << 2 << libs << 2048 << 0.95;
        // A 5.1 file keeps its six channels: the source holds what was recorded.
        QTest::newRow("16-bit wav 48k 5.1, own reader")
            << "i.wav" << QStringList{"-c:a", "pcm_s16le"} << 48000 << 6 << own << 0 << 0.99;
        QTest::newRow("24-bit wav 44.1k 5.1, own reader")
            << "j.wav" << QStringList{"-c:a", "pcm_s24le"} << 44100 << 6 << own << 0 << 0.999;
        // AAC codes the low-frequency channel of 5.1 (the fourth) band-limited:
        // the chirp is compared on the other five.
        QTest::newRow("m4a 48k 5.1, libraries")
            << "k.m4a" << QStringList{"-c:a", "aac", "-b:a", "384k"} << 48000 << 6 << libs << 2048 << 0.95;
    }

    void importsThroughEachDecoder()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codec);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QString, decoderLine);
        QFETCH(int, lengthSlack);
        QFETCH(double, minCorrelation);
        const QList<float> tone = chirp(rate, channels, 1.0);
        const QString wav = file("chirp.wav");
        QVERIFY(writeFloatWav(wav, tone, rate, channels));
        const QString path = file(name);
        // QFile::rename() does not overwrite an existing file, so a row that takes the chirp WAV
        // as it is needs a name that no other row has used.
        if (codec.isEmpty())
            QVERIFY(QFile::rename(wav, path));
        else
            QVERIFY(ffmpeg(QStringList{"-i", wav} + codec + QStringList{path}));

        TrackModel m;
        m.addTrack("A");
        importAndWait(m, 0, path);
        QVERIFY(logged(decoderLine));
        int gotRate = 0, gotChannels = 0;
        const QList<float> got = sourceSamples(m, 0, 0, &gotRate, &gotChannels);
        QCOMPARE(gotRate, 48000);
        QCOMPARE(gotChannels, channels);
        QCOMPARE(m.trackChannels(0), channels);
        // The chirp lasts one second, or rate frames, so this comes to 48000 whatever the rate of
        // the file.
        const qint64 expected = qint64(double(rate) * 48000.0 / rate);
        const qint64 frames = got.size() / channels;
        QVERIFY2(qAbs(frames - expected) <= lengthSlack, qPrintable(QString::number(frames)));
        const QVariantMap clip = onlyClip(m, 0);
        QCOMPARE(clip.value("lengthFrame").toLongLong(), frames);
        QCOMPARE(clip.value("startFrame").toLongLong(), 0);
        // The reference is generated directly at 48 kHz, so the comparison covers decoding and
        // rate conversion together.
        const QList<float> at48 = chirp(48000, channels, 1.0);
        const bool aacSurround = name.endsWith(".m4a") && channels == 6;
        for (int c = 0; c < channels; ++c) {
            if (!(aacSurround && c == 3))
                QVERIFY(correlation(at48, got, channels, c) >= minCorrelation);
        }
    }

    void convertsTo48kLinearly_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QList<float>>("in");
        QTest::addColumn<QList<float>>("out");
        // Output frame n reads the input at position n × rate / 48000 and interpolates between
        // neighbours. At 24000 Hz the step is 0.5, so frame 1 lies halfway between 0 and 1; frame
        // 7 falls at 3.5, past the last input, and repeats 3.
        QTest::newRow("24k doubles, the last frame held")
            << 24000 << QList<float>{0, 1, 2, 3} << QList<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3};
        // Five frames at half the rate make 2.5, cut to 2, taken from positions 0 and 2.
        QTest::newRow("96k halves") << 96000 << QList<float>{0, 1, 2, 3, 4} << QList<float>{0, 2};
        // The step is 2/3 and the length 3 × 48000 / 32000 = 4.5, cut to 4: positions 0, 2/3, 4/3
        // and 2 give 0, 2, 4 and 6.
        QTest::newRow("32k") << 32000 << QList<float>{0, 3, 6} << QList<float>{0, 2, 4, 6};
        QTest::newRow("too short for one frame") << 96000 << QList<float>{1} << QList<float>();
    }

    void convertsTo48kLinearly()
    {
        QFETCH(int, rate);
        QFETCH(QList<float>, in);
        QFETCH(QList<float>, out);
        const qint64 frames = linearResampledFrames(in.size(), rate);
        QCOMPARE(frames, qint64(out.size()));
        QList<float> got(frames);
        resampleLinearTo48k(in.constData(), in.size(), 1, rate, got.data(), frames);
        QCOMPARE(got, out);
        // Both products with 48000 go far beyond 32 bits (441000 × 48000 is about 21 billion), so
        // these two lines also guard the width of the arithmetic.
        QCOMPARE(linearResampledFrames(441000, 44100), qint64(480000));
        QCOMPARE(linearResampledFrames(1234567, 44100), qint64(1343746)); // trunc(1234567 × 48000 / 44100)
    }

    // Fed in pieces of any size, the streaming form gives the same floats.
    void streamingConversionMatchesWhole_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        // Covers steps well below, just below and above one input frame. The only odd rate, 47999,
        // runs in mono and the others in stereo.
        for (int rate : {8000, 22050, 44100, 47999, 96000, 192000})
            QTest::addRow("%d Hz", rate) << rate << (rate % 2 ? 1 : 2);
    }

    void streamingConversionMatchesWhole()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        // A length that does not convert evenly at some rates: at 96000 Hz it comes to 10005.5
        // frames, which is cut to 10005.
        const qint64 inFrames = 20011;
        QList<float> in(inFrames * channels);
        for (qint64 i = 0; i < in.size(); ++i)
            in[i] = std::sin(float(i) * 0.37f);
        const qint64 outFrames = linearResampledFrames(inFrames, rate);
        QList<float> whole(outFrames * channels);
        resampleLinearTo48k(in.constData(), inFrames, channels, rate, whole.data(), outFrames);

        LinearResampler r(rate, channels);
        QList<float> pieces;
        // Seeding from the rate makes the sequence of piece sizes the same on every run, so a
        // failure can be repeated.
        quint32 x = quint32(rate);
        for (qint64 at = 0; at < inFrames;) {
            x = x * 1664525u + 1013904223u;
            // x >> 24 leaves 0 to 255, so a piece has 1 to 256 frames, less when the input runs
            // out. It is at least 1, which guarantees that the loop ends.
            const qint64 n = std::min<qint64>(inFrames - at, 1 + (x >> 24) % 700);
            // push() writes through a bare pointer, so the buffer must have room for the upper
            // bound first; it is then shrunk to the count push() returns. Both counts are in
            // frames and are multiplied by the channels to get floats.
            QList<float> out(r.maxOutputFrames(n) * channels);
            out.resize(r.push(in.constData() + at * channels, n, out.data()) * channels);
            pieces += out;
            at += n;
        }
        // The last output frames depend on where the input ends, because the final frame is held.
        // They can come only after the last push(), from finish().
        QList<float> tail(r.maxFinishFrames() * channels);
        tail.resize(r.finish(tail.data()) * channels);
        pieces += tail;
        QCOMPARE(pieces.size(), whole.size());
        // Exact equality on purpose: a rounding difference between the two forms counts as a
        // failure.
        QVERIFY(pieces == whole);
    }

    void pathForms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asUrl");
        // In a URL a bare '#' starts the fragment, so there it must arrive encoded and be decoded
        // again. In the plain path of the next row the same character is part of the name and must
        // not cut it short.
        QTest::newRow("file URL with encoded characters") << "tú y yo #1.wav" << true;
        QTest::newRow("plain path with a space and a hash") << "tú y yo #2.wav" << false;
    }

    void pathForms()
    {
        QFETCH(QString, name);
        QFETCH(bool, asUrl);
        const QString path = file(name);
        QVERIFY(writeFloatWav(path, QList<float>(200, 0.25f), 48000, 2));
        const QString arg = asUrl ? QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) : path;
        if (asUrl)
            QVERIFY(arg.startsWith("file:///") && arg.contains("%20"));
        TrackModel m;
        m.addTrack("A");
        importAndWait(m, 0, arg);
        QCOMPARE(sourceSamples(m, 0, 0), QList<float>(200, 0.25f));
    }

    void refusals()
    {
        TrackModel m;
        m.addTrack("A");
        const QString wav = file("ok.wav");
        QVERIFY(writeFloatWav(wav, QList<float>(20, 0.1f), 48000, 2));
        QVERIFY(!m.importAudioFile(-1, wav, 0));
        QVERIFY(!m.importAudioFile(1, wav, 0));
        QVERIFY(!m.importAudioFile(0, file("missing.wav"), 0));
        QVERIFY(!m.importAudioFile(0, m_dir.path(), 0));
        // The refusals above are reported by the return value at once. This wait runs the event
        // loop, so an import that had started all the same would show up as a source in the next
        // check.
        QTest::qWait(50);
        QCOMPARE(m.trackSourceCount(0), 0);
    }

    void clipStart_data()
    {
        QTest::addColumn<double>("startSec");
        QTest::addColumn<qint64>("frame");
        QTest::newRow("negative start is 0") << -3.0 << qint64(0);
        // Seconds become frames at 48000 per second: 1.5 × 48000 = 72000.
        QTest::newRow("1.5 s") << 1.5 << qint64(72000);
        QTest::newRow("not a number is 0") << std::nan("") << qint64(0);
    }

    void clipStart()
    {
        QFETCH(double, startSec);
        QFETCH(qint64, frame);
        const QString wav = file("start.wav");
        QVERIFY(writeFloatWav(wav, QList<float>(20, 0.1f), 48000, 2));
        TrackModel m;
        m.addTrack("A");
        importAndWait(m, 0, wav, startSec);
        QCOMPARE(onlyClip(m, 0).value("startFrame").toLongLong(), frame);
    }

    // A data chunk that claims more than the file holds is a file cut short
    // (or a lie): the import takes the frames that are there, no silence.
    void dataChunkClaimingMoreImportsWhatIsThere_data()
    {
        QTest::addColumn<qint64>("declared");
        QTest::newRow("cut short") << qint64(32);
        QTest::newRow("odd byte at the end") << qint64(5);
    }
    void dataChunkClaimingMoreImportsWhatIsThere()
    {
        QFETCH(qint64, declared);
        const QString wav = file("short.wav");
        // The body is one stereo frame, 4 bytes, whatever size is declared. With 5 declared, the
        // extra byte added below lands right behind it inside the data chunk, and it must be
        // dropped because it does not fill a frame.
        QByteArray data = riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) + chunk("data", pcm16({16384, -16384}), declared));
        if (declared & 1)
            data += "x"; // one byte of a next frame
        QVERIFY(writeFile(wav, data));
        TrackModel m;
        m.addTrack("A");
        importAndWait(m, 0, wav);
        QCOMPARE(sourceSamples(m, 0, 0), (QList<float>{0.5f, -0.5f}));
        QCOMPARE(onlyClip(m, 0).value("lengthFrame").toLongLong(), 1);
    }

    // Headers that once sized allocations by their numbers: each import runs
    // in a child under a 2 GB address-space limit and must end with its
    // outcome, not a signal. The damaged ones fail; the one whose data chunk
    // claims 4 GB takes the frames the file holds.
    void hostileHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("outcome");
        // Unlike fmtBody(), takes the block align as given, so that it can contradict the channels
        // and bits.
        auto withFmt = [](quint16 tag, quint16 channels, quint32 rate, quint16 bits, quint16 align) {
            return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits));
        };
        // The true block align, 65535 × 2 = 131070, does not fit in 16 bits; the header carries
        // the remainder, 65534.
        QTest::newRow("65535 channels, 444 bytes")
            << riff(withFmt(1, 65535, 48000, 16, 65535 * 2 % 65536) + chunk("data", QByteArray(400, '\x11')))
            << QByteArray("failed");
        QTest::newRow("extensible float, 65535 channels")
            << riff(chunk("fmt ", extensibleBody(3, 65535, 48000, 32)) + chunk("data", QByteArray(400, '\0')))
            << QByteArray("failed");
        // 200000 bytes are 50000 stereo frames. Taken at 1 Hz they would grow to 50000 × 48000 =
        // 2.4 billion frames, about 19 GB of floats, far over the child's limit.
        QTest::newRow("1 Hz, 200 KB") << riff(withFmt(1, 2, 1, 16, 4) + chunk("data", QByteArray(200000, '\x22')))
                                      << QByteArray("failed");
        QTest::newRow("rate 0") << riff(withFmt(1, 2, 0, 16, 4) + chunk("data", QByteArray(4000, '\x22')))
                                << QByteArray("failed");
        QTest::newRow("rate 4000000000")
            << riff(withFmt(3, 2, 4000000000u, 32, 8) + chunk("data", QByteArray(4000, '\0'))) << QByteArray("failed");
        QTest::newRow("block align of one channel for two")
            << riff(withFmt(1, 2, 48000, 16, 2) + chunk("data", QByteArray(4000, '\x22'))) << QByteArray("failed");
        // 393216 bytes at 4 bytes per frame are 98304 frames, and at 48000 Hz no conversion
        // changes that number.
        QTest::newRow("data chunk claims 4 GB, 384 KB held")
            << riff(withFmt(1, 2, 48000, 16, 4) + chunk("data", QByteArray(393216, '\x22'), 0xFFFFFFF0))
            << QByteArray("imported 98304");
    }
    void hostileHeaders()
    {
        RV_SKIP_UNDER_SANITIZER("its child runs under RLIMIT_AS, below the address space the sanitizer reserves");
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, outcome);
        const QString wav = file("hostile.wav");
        QVERIFY(writeFile(wav, bytes));
        QProcess child;
        // Lets the child's log appear with the test's own, and keeps it out of the standard output
        // that is parsed below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildArgument), wav});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(120000));
        // A child ended by a signal reports CrashExit, so this check tells a crash from an import
        // that failed in an orderly way.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed().split('\n').last(), outcome);
    }

    // One frame at 96000 Hz converts to 0.5 frames, cut to 0. The import still counts as done and
    // adds its source, but there is nothing to make a clip of.
    void tooShortForOneFrameAddsAnEmptySource()
    {
        const QString wav = file("one.wav");
        QVERIFY(writeFloatWav(wav, QList<float>{0.5f}, 96000, 1));
        TrackModel m;
        m.addTrack("A");
        importAndWait(m, 0, wav);
        QCOMPARE(m.trackSourceCount(0), 1);
        QCOMPARE(m.clipsOf(0).size(), 0);
    }

    // The replacement works sample by sample, not frame by frame: 0.5 survives although the other
    // channel of its frame is not a number.
    void nonFiniteSamplesBecomeSilence()
    {
        const float inf = std::numeric_limits<float>::infinity();
        const QString wav = file("nan.wav");
        QVERIFY(writeFloatWav(wav, {0.5f, std::nanf(""), -inf, inf, 0.25f, 0.0f}, 48000, 2));
        TrackModel m;
        m.addTrack("A");
        importAndWait(m, 0, wav);
        QCOMPARE(sourceSamples(m, 0, 0), (QList<float>{0.5f, 0, 0, 0, 0.25f, 0}));
    }

    // A long file ends up mapped, made so on the decoding thread, with the
    // same waveform overview the model would make of its samples.
    void longImportIsMapped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::newRow("own reader, 48k") << "long.wav" << 48000;
        QTest::newRow("libraries, 44.1k converted on the way") << "long.flac" << 44100;
    }

    void longImportIsMapped()
    {
        QFETCH(QString, name);
        QFETCH(int, rate);
        // Two channels turn this into the threshold plus 200 floats, just enough to cross it. The
        // 44.1 kHz row grows further when converted.
        const qint64 frames = TrackModel::kMapThresholdFloats / 2 + 100;
        QList<float> s(frames * 2);
        for (qint64 i = 0; i < s.size(); ++i)
            s[i] = float(i % 1000) / 1000.0f - 0.5f * float(i % 2);
        const QString wav = file("long_src.wav");
        QVERIFY(writeFloatWav(wav, s, rate, 2));
        const QString path = file(name);
        if (name.endsWith(".wav"))
            QVERIFY(QFile::rename(wav, path));
        else
            QVERIFY(ffmpeg({"-i", wav, "-c:a", "flac", "-sample_fmt", "s32", path}));
        TrackModel m;
        m.addTrack("A");
        importAndWait(m, 0, path);
        {
            // The braces end this read view before the later calls on the model.
            const TrackReadView t = m.readTrack(0);
            QVERIFY(t && t->sources.size() == 1);
            QVERIFY(t->sources[0].isMapped());
        }
        const QList<float> got = sourceSamples(m, 0, 0);
        // At 44.1 kHz the samples have been interpolated, so there just the length and the peaks
        // are checked.
        if (rate == 48000)
            QCOMPARE(got, s);
        QCOMPARE(onlyClip(m, 0).value("lengthFrame").toLongLong(), linearResampledFrames(frames, rate));

        // Given the same samples directly, this model works out its own peaks, which must equal
        // those prepared during the import.
        TrackModel reference;
        reference.addTrack("R");
        reference.addSourceToTrack(0, got, 48000, 2);
        reference.addClipRaw(0, 0, 0, 0, got.size() / 2);
        QCOMPARE(m.clipRawPeaks(0, 0), reference.clipRawPeaks(0, 0));
    }

    // What happens to the tracks between the start and the end of an import.
    void landsOnTheTrackItWasStartedFor_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("landsOn"); // -1: dropped
        QTest::newRow("nothing") << "none" << 2;
        QTest::newRow("moved to the top") << "move" << 0;
        QTest::newRow("a track inserted before") << "insert" << 3;
        QTest::newRow("a track before removed") << "removeBefore" << 1;
        QTest::newRow("removed") << "remove" << -1;
        // The new track takes the same index, 2, as the removed one. The import must still be
        // dropped, so it has to follow the track itself and not its position.
        QTest::newRow("removed, another added") << "replace" << -1;
        QTest::newRow("model reset") << "reset" << -1;
    }

    void landsOnTheTrackItWasStartedFor()
    {
        QFETCH(QString, change);
        QFETCH(int, landsOn);
        const QString wav = file("target.wav");
        QVERIFY(writeFloatWav(wav, QList<float>(40, 0.3f), 48000, 2));
        TrackModel m;
        for (const char* n : {"A", "B", "C"})
            m.addTrack(n);
        clearLog();
        // The continuation runs from the event loop, so every change below
        // comes before it, wherever the decoding is by then.
        QVERIFY(m.importAudioFile(2, wav, 0));
        if (change == "move")
            QVERIFY(m.moveTrack(2, 0));
        else if (change == "insert")
            QVERIFY(m.insertTrackAt(0, "new"));
        else if (change == "removeBefore")
            QVERIFY(m.removeTrack(0));
        else if (change == "remove")
            QVERIFY(m.removeTrack(2));
        else if (change == "replace") {
            QVERIFY(m.removeTrack(2));
            m.addTrack("C again");
        } else if (change == "reset") {
            m.reset();
            for (const char* n : {"A", "B", "C"})
                m.addTrack(n);
        }
        if (landsOn < 0) {
            QVERIFY(waitForLog(kGone));
            // Leaves the event loop some time after the log line, so a source added late would
            // still be caught below.
            QTest::qWait(20);
        } else {
            QVERIFY(waitForLog(kImported));
        }
        for (int i = 0; i < m.count(); ++i)
            QCOMPARE(m.trackSourceCount(i), i == landsOn ? 1 : 0);
    }

    // Covers both orders. A track that is already recording refuses an import at once; when
    // recording begins after the import has started, the import is accepted but its result is
    // thrown away on arrival.
    void recordingTrackIsLeftAlone()
    {
        const QString wav = file("rec.wav");
        QVERIFY(writeFloatWav(wav, QList<float>(40, 0.3f), 48000, 2));
        TrackModel m;
        m.addTrack("A");
        m.addTrack("B");
        QVERIFY(m.beginRecording(0, 0, 48000, 2) >= 0);
        QVERIFY(!m.importAudioFile(0, wav, 0));

        clearLog();
        QVERIFY(m.importAudioFile(1, wav, 0));
        // No events have been processed since the import started, so the recording is in place
        // before its continuation can run.
        QVERIFY(m.beginRecording(1, 0, 48000, 2) >= 0);
        QVERIFY(waitForLog("importación descartada"));
        QCOMPARE(m.trackSourceCount(1), 1); // the take alone
        QCOMPARE(m.clipsOf(1).size(), 1);
        m.finishRecording(0);
        m.finishRecording(1);
    }

    // A file neither the own reader nor the libraries read goes to the
    // program, named by its absolute path even when given as a relative one
    // whose name looks like a protocol.
    void importsThroughTheProgram()
    {
        const QString argsFile = file("args.txt");
        fakeFfmpeg(QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n"
                                  "exec /usr/bin/ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi "
                                  "-i sine=frequency=440:duration=0.5:sample_rate=44100 "
                                  "-f wav -acodec pcm_s16le -ar 48000 -ac 2 \"${13}\"")
                       .arg(argsFile));
        QVERIFY(writeFile(file("proto:x.bin"), QByteArray(5000, '\x5a')));
        const QString before = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        TrackModel m;
        m.addTrack("A");
        importAndWait(m, 0, "proto:x.bin");
        // A failed wait returns from importAndWait() only, so this line still runs and later tests
        // keep their working folder.
        QDir::setCurrent(before);
        QFile f(argsFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList args = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        // Three leading arguments, the input path, eight for the output format and the output path
        // make 13, which is why the scripts write to ${13}.
        QCOMPARE(args.size(), 13);
        QCOMPARE(args.mid(0, 3), (QStringList{"-hide_banner", "-y", "-i"}));
        QCOMPARE(args[3], QFileInfo(file("proto:x.bin")).absoluteFilePath());
        QCOMPARE(args.mid(4, 8), (QStringList{"-f", "wav", "-acodec", "pcm_s16le", "-ar", "48000", "-ac", "2"}));
        QVERIFY(QFileInfo(args[12]).isAbsolute());
        QVERIFY(QFileInfo(args[12]).fileName().startsWith("import_"));
        // Half a second of tone at the requested 48000 Hz.
        QCOMPARE(onlyClip(m, 0).value("lengthFrame").toLongLong(), 24000);
    }

    void withoutTheProgramOnlyTheLog()
    {
        // An empty folder as the whole PATH, not one put in front, so that an installed ffmpeg
        // cannot be found either.
        QTemporaryDir emptyBin;
        qputenv("PATH", QFile::encodeName(emptyBin.path()));
        QVERIFY(writeFile(file("noise.bin"), QByteArray(5000, '\x5a')));
        TrackModel m;
        m.addTrack("A");
        clearLog();
        QVERIFY(m.importAudioFile(0, file("noise.bin"), 0));
        QVERIFY(waitForLog("[Import] ffmpeg no encontrado en PATH; solo WAV soportado."));
        QTest::qWait(20);
        QCOMPARE(m.trackSourceCount(0), 0);
    }

    // The program's failures, each ending in its own log line with the
    // temporary file gone (cleanup() checks).
    void programFailures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<QString>("line");
        // The space before the bracket belongs to the logged text, and the match fails without it.
        QTest::newRow("exit status 3") << "exit 3" << false << "[Import] ffmpeg falló (exit 3 )";
        // exec replaces the shell with sleep, so killing the started process ends the sleep as
        // well and leaves no orphan behind.
        QTest::newRow("no output for longer than the idle limit") << "exec sleep 30" << false << "[Import] ffmpeg timeout";
        QTest::newRow("output not a WAV file") << "echo nonsense > \"${13}\"" << false << "[WAV] No es RIFF:";
        // Growing output keeps it alive past the idle limit, and a flood on
        // its error output must not stall it.
        QTest::newRow("slow, steady and talkative")
            << "head -c 2000000 /dev/zero | tr '\\0' x >&2\n"
               "for n in 100 200 300 400; do head -c $n \"$WAVE\" > \"${13}\"; sleep 0.3; done\n"
               "cat \"$WAVE\" > \"${13}\""
            << true << "";
    }

    void programFailures()
    {
        QFETCH(QString, script);
        QFETCH(bool, decoded);
        QFETCH(QString, line);
        const QString wave = file("program_out.wav");
        QVERIFY(writeFloatWav(wave, QList<float>(480, 0.5f), 48000, 2));
        // The script of the slow row copies this file in growing parts. Its four pauses of 0.3 s
        // add up to 1.2 s, beyond the 700 ms idle limit used below, while no single pause reaches
        // it.
        qputenv("WAVE", QFile::encodeName(wave));
        fakeFfmpeg(script);
        clearLog();
        QElapsedTimer timer;
        timer.start();
        DecodedAudio audio;
        QCOMPARE(decodeWithFfmpegProgram(m_fakeBin + "/ffmpeg", file("any.mp3"), &audio, 700), decoded);
        // Far below the 30 s of the sleeping script, so a decoder that waited for the program to
        // end by itself would fail here.
        QVERIFY(timer.elapsed() < 10000);
        if (decoded)
            QCOMPARE(audio.samples, QList<float>(480, 0.5f));
        else
            QVERIFY2(logged(line), qPrintable(g_log.join('\n')));
    }

    // A program that does not exist has its own log line, distinct from one that starts and then
    // fails.
    void programThatCannotStart()
    {
        clearLog();
        DecodedAudio audio;
        QVERIFY(!decodeWithFfmpegProgram(file("no_such_program"), file("any.mp3"), &audio, 700));
        QVERIFY(logged("[Import] ffmpeg no arrancó:"));
    }
};

// Written out instead of using QTEST_MAIN, because the child has to branch off before a
// QCoreApplication exists (importUnderLimit() creates its own under the limit) and before Qt Test
// reads the arguments. Checking argc first makes argv[1] and argv[2] valid to read.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], kChildArgument) == 0)
        return importUnderLimit(argc, argv);
    QCoreApplication app(argc, argv);
    TestImport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_import.moc"
