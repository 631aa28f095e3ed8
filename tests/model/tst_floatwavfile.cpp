/*
 * Checks the reading, probing and writing of WAV files that hold a project's audio. Small helpers
 * assemble files byte by byte, so a test can declare sizes and formats that an ordinary writer
 * would not produce; the file is written to a temporary directory and then read back. Where a
 * warning is expected, it is announced before the call that prints it, and the test fails if it
 * does not come. Several tests run the full reader and the probe on the same file and require them
 * to agree.
 */
#include "FloatWavFile.h"
#include "MmapAudioBuffer.h"
#include "SmallTmpfs.h"
#include "TrackFxChain.h"
#include "MasterEffect.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace {

// The byte order is fixed here instead of taken from the host, so the files built are the same on
// every machine.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
// The declared size is separate from the body so that a test can make the two disagree. No padding
// is added: a caller with an odd body must append the pad byte itself.
QByteArray chunk(const char* id, const QByteArray& body, quint32 declared)
{
    return QByteArray(id, 4) + le32(declared) + body;
}
// Byte rate and block align are derived from the other fields: 2 channels of 32 bits at 48000 give
// 384000 and 8. The align is cut to 16 bits, so 65535 channels of 32 bits give 65532 instead of
// 262140. extra appends zero bytes to the 16 of the plain form, and the chunk size grows with
// them.
QByteArray fmt(quint16 format, quint16 channels, quint32 rate, quint16 bits, int extra = 0)
{
    QByteArray body = le16(format) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8)
                      + le16(quint16(channels * bits / 8)) + le16(bits);
    body += QByteArray(extra, '\0');
    return chunk("fmt ", body, quint32(body.size()));
}
// Gives 0, 0.5, 1.0, 1.5 and so on, so the value at an index tells whether reading began at the
// right byte; reads() checks that index 3 holds 1.5.
QByteArray floats(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i) {
        const float f = float(i) * 0.5f;
        quint32 bits;
        memcpy(&bits, &f, 4);
        b += le32(bits);
    }
    return b;
}
// Copies the bit patterns, so NaN and infinity reach the file as given.
QByteArray floatBytes(const QList<float>& values)
{
    QByteArray b;
    for (float f : values) {
        quint32 bits;
        memcpy(&bits, &f, 4);
        b += le32(bits);
    }
    return b;
}
// The RIFF size leaves out its own first 8 bytes, and so counts the 4 of "WAVE" plus the chunks.
QByteArray riff(const QByteArray& chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

} // namespace

class TestFloatWavFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void writesTheHeader()
    {
        const float data[6] = {0.f, 1.f, -1.f, 0.5f, -0.5f, 0.25f};
        const QString path = m_dir.filePath("w.wav");
        QVERIFY(FloatWavFile::writeWavFloat32(path, data, 3, 48000, 2));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        // 3 frames of 2 floats are 24 bytes after a 44-byte header, so 68 in all, and the RIFF
        // size is 68 - 8 = 60. The fields below are the format tag (3 for float) at 20, the byte
        // rate 48000 * 2 * 4 at 28, the block align at 32 and the data size at 40.
        QCOMPARE(b.size(), 68);
        QCOMPARE(b.left(4), QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(b.constData() + 4), 60u);
        QCOMPARE(qFromLittleEndian<quint16>(b.constData() + 20), quint16(3));
        QCOMPARE(qFromLittleEndian<quint32>(b.constData() + 28), 384000u);
        QCOMPARE(qFromLittleEndian<quint16>(b.constData() + 32), quint16(8));
        QCOMPARE(qFromLittleEndian<quint32>(b.constData() + 40), 24u);

        QList<float> back;
        int rate = 0, ch = 0;
        QVERIFY(FloatWavFile::readWavFloat32(path, back, rate, ch));
        QCOMPARE(rate, 48000);
        QCOMPARE(ch, 2);
        QCOMPARE(back, QList<float>(data, data + 6));
    }

    void writerRefusesWhatItCannotWrite()
    {
        const float one = 1.f;
        // Zero channels cannot describe a frame, so the call must fail even though the path is
        // writable.
        QVERIFY(!FloatWavFile::writeWavFloat32(m_dir.filePath("zero.wav"), &one, 1, 48000, 0));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] cannot create"));
        QVERIFY(!FloatWavFile::writeWavFloat32(m_dir.filePath("missing/dir/x.wav"), &one, 1, 48000, 1));
    }

    void writerKeepsTheOldFileOnAFullDisk_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<bool>("fillFirst");
        // A small file fits the writer's gathering buffer: only its final
        // flush meets the full disk.
        QTest::newRow("small, full disk") << qint64(3) << true;
        // 48000 stereo frames are 384000 bytes, so the disk runs out during the write itself
        // without being filled first.
        QTest::newRow("larger than the disk") << qint64(48000) << false;
    }
    void writerKeepsTheOldFileOnAFullDisk()
    {
        QFETCH(qint64, frames);
        QFETCH(bool, fillFirst);
        QTemporaryDir dir;
        // Declared after dir, so it is destroyed first, while the directory that holds its mount
        // point still exists.
        SmallTmpfs disk(dir.filePath("small"));
        if (!disk.isMounted())
            QSKIP("cannot mount a small tmpfs here");
        const QString path = disk.path() + "/source.wav";
        const float old[2] = {0.25f, -0.25f};
        // The old file has to be written before the disk is filled, since it is what the failed
        // write must leave intact.
        QVERIFY(FloatWavFile::writeWavFloat32(path, old, 1, 48000, 2));
        if (fillFirst)
            QVERIFY(disk.fill());
        const QList<float> data(frames * 2, 0.5f);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[AtomicFileWriter\\] cannot write"));
        QVERIFY(!FloatWavFile::writeWavFloat32(path, data.constData(), frames, 48000, 2));
        QList<float> back;
        int rate = 0, ch = 0;
        QVERIFY(FloatWavFile::readWavFloat32(path, back, rate, ch));
        QCOMPARE(back, QList<float>(old, old + 2));
        // The exact listing also proves that the failed write left no partial or temporary file
        // behind.
        QCOMPARE(disk.entries(), fillFirst ? QStringList({"filler", "source.wav"}) : QStringList({"source.wav"}));
    }

    void readerCleansNonFiniteSamples()
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Four of the eight values are not finite: both NaNs and both infinities. That is the 4 at
        // the end of the expected warning.
        const QList<float> stored{0.5f, nan, -inf, 0.25f, inf, -0.5f, 1e20f, -nan};
        const QString path = m_dir.filePath("damaged.wav");
        {
            // The inner scope closes the file, which flushes its bytes to disk before the reader
            // opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(riff(fmt(3, 2, 48000, 32) + chunk("data", floatBytes(stored), quint32(stored.size() * 4))));
        }
        // One line for the file, not one per sample.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ProjectIO\\] .*damaged\\.wav.* 4$"));
        QList<float> s;
        int r = 0, c = 0;
        QVERIFY(FloatWavFile::readWavFloat32(path, s, r, c));
        // Finite samples, however loud, are kept as they are.
        QCOMPARE(s, QList<float>({0.5f, 0.f, 0.f, 0.25f, 0.f, -0.5f, 1e20f, 0.f}));
    }

    // A damaged file fed to a track's chain: the block after the damage is
    // plain audio again, since the filters and dynamics never saw the NaN.
    void damagedFileLeavesTheChainWorking()
    {
        const int rate = 48000, frames = 1024;
        // Two blocks of 1024 stereo frames, 4096 floats in all. Both bad samples, at frame 100 on
        // the left and frame 101 on the right, fall in the first block.
        QList<float> stored(2 * 2 * frames);
        for (int i = 0; i < 2 * frames; ++i)
            stored[2 * i] = stored[2 * i + 1] = 0.3f * float(std::sin(2 * M_PI * 440.0 * i / rate));
        stored[2 * 100] = std::numeric_limits<float>::quiet_NaN();
        stored[2 * 101 + 1] = std::numeric_limits<float>::infinity();
        const QString path = m_dir.filePath("damaged-tone.wav");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(riff(fmt(3, 2, quint32(rate), 32) + chunk("data", floatBytes(stored), quint32(stored.size() * 4))));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ProjectIO\\] .*damaged-tone\\.wav.*"));
        QList<float> s;
        int r = 0, c = 0;
        QVERIFY(FloatWavFile::readWavFloat32(path, s, r, c));
        TrackFxChain chain;
        // The casts give the list a single element type, which the loop needs because the effects
        // are of different classes.
        for (MasterEffect* e : {static_cast<MasterEffect*>(chain.highPassFilter), static_cast<MasterEffect*>(chain.equalizer),
                                static_cast<MasterEffect*>(chain.compressor), static_cast<MasterEffect*>(chain.autoGain),
                                static_cast<MasterEffect*>(chain.limiter)})
            e->setEnabled(true);
        // The same chain processes both blocks in order, so any state spoiled by the first would
        // carry over into the second.
        chain.process(s.data(), frames, 2, rate);
        chain.process(s.data() + 2 * frames, frames, 2, rate);
        float peak = 0;
        // Checks the second block only, from float 2048 on. The tone went in with a peak of 0.3;
        // the bounds on the result rule out both silence and a runaway gain.
        for (int i = 2 * frames; i < 4 * frames; ++i) {
            QVERIFY2(std::isfinite(s[i]), qPrintable(QString::number(i)));
            peak = std::max(peak, std::fabs(s[i]));
        }
        QVERIFY2(peak > 0.05f && peak < 1.0f, qPrintable(QString::number(peak)));
    }

    void reads_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("floatCount");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        // Part of the warning the row must produce; an empty string means that none is awaited.
        QTest::addColumn<QString>("warning");

        const QByteArray d = floats(10);
        QTest::newRow("plain") << riff(fmt(3, 2, 48000, 32) + chunk("data", d, 40)) << true << 10 << 48000 << 2 << "";
        // The LIST body is 3 bytes and declares 3, but chunks start at even offsets, so one pad
        // byte follows. A reader that skips only the declared size would look for the data chunk
        // one byte early.
        QTest::newRow("odd LIST before data")
            << riff(fmt(3, 1, 48000, 32) + chunk("LIST", "abc", 3) + QByteArray(1, '\0') + chunk("data", d, 40))
            << true << 10 << 48000 << 1 << "";
        QTest::newRow("fmt of 18 bytes") << riff(fmt(3, 2, 48000, 32, 2) + chunk("data", d, 40)) << true << 10 << 48000 << 2 << "";
        QTest::newRow("44.1 kHz kept") << riff(fmt(3, 2, 44100, 32) + chunk("data", d, 40)) << true << 10 << 44100 << 2 << "";
        // 1000 floats follow a declared size of 0, and all of them must be read. The row "empty
        // data" also declares 0 but has nothing after it, and fails.
        QTest::newRow("size 0 means the rest")
            << riff(fmt(3, 2, 48000, 32) + chunk("data", floats(1000), 0)) << true << 1000 << 48000 << 2 << "";
        QTest::newRow("size beyond the file")
            << riff(fmt(3, 2, 48000, 32) + chunk("data", d, 4000)) << true << 10 << 48000 << 2 << "";
        // 42 bytes hold 10 whole floats; the last 2 bytes are dropped.
        QTest::newRow("trailing partial float")
            << riff(fmt(3, 2, 48000, 32) + chunk("data", d + "xy", 42)) << true << 10 << 48000 << 2 << "";
        // Tag 65534 says that the real format is in an extension, but this body stops at 16 bytes,
        // so there is nothing to tell float from integer.
        QTest::newRow("extensible without its extension")
            << riff(fmt(65534, 2, 48000, 32) + chunk("data", d, 40)) << false << 0 << 0 << 0
            << "audioFormat= 65534 bitsPerSample= 32";
        QTest::newRow("no channels") << riff(fmt(3, 0, 48000, 32) + chunk("data", d, 40)) << false << 0 << 0 << 0
                                     << "Cabecera dañada";
        QTest::newRow("no data chunk") << riff(fmt(3, 2, 48000, 32)) << false << 0 << 0 << 0 << "";
        // The header is valid here, so rate and channels are reported even though the read fails
        // for lack of samples.
        QTest::newRow("empty data") << riff(fmt(3, 2, 48000, 32) + chunk("data", {}, 0)) << false << 0 << 48000 << 2 << "";
        QTest::newRow("not riff") << QByteArray("RIFX0000WAVE") << false << 0 << 0 << 0 << "";
    }
    void reads()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, ok);
        QFETCH(int, floatCount);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QString, warning);
        // The row's name becomes part of the file name, so each row has a file of its own.
        const QString path = m_dir.filePath(QString("r_%1.wav").arg(QTest::currentDataTag()).replace(' ', '_'));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        // The text is escaped to be matched literally, and left without anchors because it is only
        // part of the message.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        QList<float> s;
        int r = 0, c = 0;
        QCOMPARE(FloatWavFile::readWavFloat32(path, s, r, c), ok);
        QCOMPARE(int(s.size()), floatCount);
        QCOMPARE(r, rate);
        QCOMPARE(c, channels);
        if (ok)
            QCOMPARE(s[3], 1.5f);

        // The probe places the same floats without reading them.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        FloatWavFile::Info info;
        // The probe must match the reader in its verdict, rate and channels in the failing rows
        // too.
        QCOMPARE(FloatWavFile::probe(path, &info), ok);
        QCOMPARE(info.sampleRate, rate);
        QCOMPARE(info.channels, channels);
        if (ok) {
            QCOMPARE(info.floatCount, qint64(floatCount));
            // Cuts the file at the offset the probe reported: the bytes there must be the very
            // floats the reader returned.
            QCOMPARE(file.mid(int(info.dataOffset), floatCount * 4), floatBytes(s));
        }
    }

    // Every layout the import reads is a source that a project can hold:
    // the float one other tools write in the extensible form above all.
    void readsEveryLayoutTheImportReads_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<float>>("samples");
        QTest::addColumn<bool>("mappable");
        const QList<float> values{0.5f, -0.25f, 1.5f, 0.0f};
        // Integers are scaled by the full negative range: 16384 / 32768 is 0.5 and -8192 / 32768
        // is -0.25, while the largest value, 32767, stays just below 1.
        const QByteArray pcm16 = le16(16384) + le16(quint16(-8192)) + le16(32767) + le16(0);
        // Dropping the top byte of a little-endian 32-bit value leaves its 24-bit form, negative
        // values included: -0x200000 / 0x800000 is -0.25.
        const QByteArray pcm24 = le32(0x400000).left(3) + le32(quint32(-0x200000)).left(3) + le32(0x7FFFFF).left(3)
                                 + le32(0).left(3);
        const QList<float> fromPcm16{0.5f, -0.25f, 32767.0f / 32768.0f, 0.0f};
        const QList<float> fromPcm24{0.5f, -0.25f, 8388607.0f / 8388608.0f, 0.0f};
        // Builds the 40-byte form: the 16 plain bytes, an extension size of 22, the valid bits,
        // the channel mask and a 16-byte identifier. The first two bytes of that identifier carry
        // the real format tag, 3 for float or 1 for integer, and the other 14 are fixed.
        auto extensible = [](quint16 subFormat, quint16 bits) {
            QByteArray body = le16(0xFFFE) + le16(2) + le32(48000) + le32(48000 * 2 * bits / 8)
                              + le16(quint16(2 * bits / 8)) + le16(bits) + le16(22) + le16(bits) + le32(3)
                              + le16(subFormat) + QByteArray::fromHex("000000001000800000aa00389b71");
            return chunk("fmt ", body, quint32(body.size()));
        };
        // The two chunks between format and data must be skipped, and the samples still be usable
        // in place.
        QTest::newRow("extensible float, with fact and LIST")
            << riff(extensible(3, 32) + chunk("fact", le32(2), 4) + chunk("LIST", "INFOab", 6)
                    + chunk("data", floatBytes(values), 16))
            << values << true;
        QTest::newRow("pcm 16") << riff(fmt(1, 2, 48000, 16) + chunk("data", pcm16, 8)) << fromPcm16 << false;
        QTest::newRow("pcm 24") << riff(fmt(1, 2, 48000, 24) + chunk("data", pcm24, 12)) << fromPcm24 << false;
        QTest::newRow("extensible pcm 16") << riff(extensible(1, 16) + chunk("data", pcm16, 8)) << fromPcm16 << false;
    }
    void readsEveryLayoutTheImportReads()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<float>, samples);
        QFETCH(bool, mappable);
        const QString path = m_dir.filePath("layout.wav");
        {
            QFile f(path);
            // All rows share one path, so the bytes of the row before must be cleared.
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(file);
        }
        QList<float> s;
        int r = 0, c = 0;
        QVERIFY(FloatWavFile::readWavFloat32(path, s, r, c));
        QCOMPARE(s, samples);
        QCOMPARE(r, 48000);
        QCOMPARE(c, 2);
        FloatWavFile::Info info;
        QVERIFY(FloatWavFile::probe(path, &info));
        // Counts samples and not file bytes: the 8 bytes of the 16-bit rows are 4 samples.
        QCOMPARE(info.floatCount, qint64(samples.size()));
        QCOMPARE(info.floats, mappable);
        // Integer samples have to be converted, so only in float files do the stored bytes equal
        // the samples.
        if (mappable)
            QCOMPARE(file.mid(int(info.dataOffset), 16), floatBytes(samples));
    }

    // The one header check: a header outside what a recording can be is a
    // damaged file, refused before anything is sized by it.
    void refusesDamagedHeaders_data()
    {
        QTest::addColumn<QByteArray>("file");
        // 48 bytes of good samples, so that each row is refused for its header alone.
        const QByteArray d = floats(12);
        // Unlike fmt, takes the block align as given, so it can contradict the channels and bits.
        auto withAlign = [](quint16 format, quint16 channels, quint32 rate, quint16 bits, quint16 align) {
            const QByteArray body = le16(format) + le16(channels) + le32(rate) + le32(rate * align) + le16(align)
                                    + le16(bits);
            return chunk("fmt ", body, 16);
        };
        QTest::newRow("65535 channels") << riff(fmt(3, 65535, 48000, 32) + chunk("data", d, 48));
        QTest::newRow("65 channels") << riff(fmt(3, 65, 48000, 32) + chunk("data", d, 48));
        QTest::newRow("rate 0") << riff(fmt(3, 2, 0, 32) + chunk("data", d, 48));
        QTest::newRow("rate 1 Hz") << riff(fmt(3, 2, 1, 32) + chunk("data", d, 48));
        QTest::newRow("rate 999 Hz") << riff(fmt(1, 2, 999, 16) + chunk("data", d, 48));
        QTest::newRow("rate 768001 Hz") << riff(fmt(3, 2, 768001, 32) + chunk("data", d, 48));
        // Fits the unsigned field in the file but not a signed 32-bit int, where it would turn
        // negative.
        QTest::newRow("rate 4000000000") << riff(fmt(3, 2, 4000000000u, 32) + chunk("data", d, 48));
        // 2 channels of 32 bits need an align of 8; the 4 given here would suit one channel.
        QTest::newRow("block align of another channel count") << riff(withAlign(3, 2, 48000, 32, 4) + chunk("data", d, 48));
        QTest::newRow("block align 0") << riff(withAlign(1, 2, 48000, 16, 0) + chunk("data", d, 48));
        // Claims 24 valid bits inside 16-bit samples. The rest of the header is consistent, with
        // an align of 4 for 2 channels of 16 bits.
        QTest::newRow("more valid bits than bits")
            << riff(chunk("fmt ",
                          le16(0xFFFE) + le16(2) + le32(48000) + le32(48000 * 4) + le16(4) + le16(16) + le16(22)
                              + le16(24) + le32(3) + le16(1) + QByteArray::fromHex("000000001000800000aa00389b71"),
                          40)
                    + chunk("data", d, 48));
    }
    void refusesDamagedHeaders()
    {
        QFETCH(QByteArray, file);
        const QString path = m_dir.filePath("damaged-header.wav");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(file);
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[WAV\\] Cabecera dañada:"));
        QList<float> s;
        int r = 0, c = 0;
        QVERIFY(!FloatWavFile::readWavFloat32(path, s, r, c));
        // A refused file leaves the outputs as they were passed in: no samples, and zero for rate
        // and channels.
        QVERIFY(s.isEmpty());
        QCOMPARE(r, 0);
        QCOMPARE(c, 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[WAV\\] Cabecera dañada:"));
        FloatWavFile::Info info;
        QVERIFY(!FloatWavFile::probe(path, &info));
        QCOMPARE(info.channels, 0);
    }

    // A source past 4 GiB has its sizes written as 0; the probe takes the rest
    // of the file, and quickly: the samples are not walked as chunks. A sparse
    // file stands in for the gigabytes.
    void sourcePast4GiB()
    {
        constexpr qint64 frames = (qint64(1) << 30) + 5; // 4 GiB + 20 bytes of mono floats
        const QByteArray h = FloatWavFile::header(frames, 48000, 1);
        QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 4), 0u);
        QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 40), 0u);
        // The other side of the limit: (2^30 - 20) * 4 is 2^32 - 80, or 0xFFFFFFB0, which still
        // fits the 32-bit field and must be written as it is.
        QCOMPARE(qFromLittleEndian<quint32>(FloatWavFile::header((qint64(1) << 30) - 20, 48000, 1).constData() + 40),
                 0xFFFFFFB0u);

        const QString path = m_dir.filePath("big.wav");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(h), qint64(h.size()));
            // The length is given explicitly because the bytes begin with zeros, which would end a
            // plain C string at once.
            f.write("\x00\x00\x80\x3f", 4); // 1.0f, the first sample
            // Growing the file fills the rest with zeros, which is why the last sample is expected
            // to be 0 below.
            QVERIFY(f.resize(FloatWavFile::kHeaderSize + frames * 4));
        }
        QElapsedTimer timer;
        timer.start();
        FloatWavFile::Info info;
        QVERIFY(FloatWavFile::probe(path, &info));
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(info.dataOffset, qint64(FloatWavFile::kHeaderSize));
        QCOMPARE(info.floatCount, frames);
        QCOMPARE(info.channels, 1);
        MmapAudioBuffer b;
        // Maps the file with the values the probe found, so offset and count are tested together:
        // the first sample must be the 1.0 written above, and the last must be reachable beyond 4
        // GiB.
        QVERIFY(b.mapFile(path, info.dataOffset, info.floatCount));
        QCOMPARE(b.count(), frames);
        QCOMPARE(b.data()[0], 1.0f);
        QCOMPARE(b.data()[frames - 1], 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestFloatWavFile)
#include "tst_floatwavfile.moc"
