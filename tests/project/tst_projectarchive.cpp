/*
 * Checks the tar archives that hold a project by comparing what ProjectArchive writes with bytes
 * built here by hand and with Python's tarfile, and by reading back archives from both of those
 * sources. The helpers at the top build headers and entries without calling the code under test,
 * fill them with bytes that depend on position, and list what is left on disk. The tests for write
 * times and six-channel sources go through ProjectFixture, which brings in saving, opening and
 * recovery. Checks that need Python or a small tmpfs are skipped where those are not available.
 */
#include "AtomicFileWriter.h"
#include "AudioTestFiles.h"
#include "ProjectArchive.h"
#include "ProjectFixture.h"
#include "SmallTmpfs.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <vector>

#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace ProjectArchive;

namespace {

// Each byte depends on its position, so moved or swapped data shows. The first term alone repeats
// every 256 bytes; adding i / 509 breaks that. Byte 0 is 0 and byte 512 is 1, so data shifted by
// one tar block no longer matches. The seed moves the start: with seed 1, byte 0 is 17.
QByteArray pattern(qint64 size, int seed = 0)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 131 + i / 509 + seed * 17) & 0xff);
    return b;
}

QByteArray zeros(qint64 n)
{
    return QByteArray(n, '\0');
}

// The marker text for a failed open keeps a missing file from passing for an empty one in a
// comparison.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The file closes on return, which flushes it, so callers can read or resize the path straight
// away.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A header built here from the field table, independently of makeTarHeader,
// with a non-zero mtime so that a rebuilt header shows. `sizeField`, when
// given, replaces the 12-byte size field as it stands.
QByteArray handHeader(const QByteArray& name, qint64 size, char type = '0', const QByteArray& link = {},
                      const QByteArray& sizeField = {})
{
    QByteArray h(512, '\0');
    // Each replace puts in as many bytes as it takes out, which keeps the header at 512 bytes and
    // the later offsets right. The name must fit in its 100 bytes, or it would run into the mode
    // field.
    h.replace(0, name.size(), name);
    // The length of 8 takes in the literal's own closing NUL after the seven digits.
    h.replace(100, 8, QByteArray("0000644", 8));
    h.replace(108, 8, QByteArray("0001750", 8));
    h.replace(116, 8, QByteArray("0001750", 8));
    // A size of 1000 becomes 00000001750 and a NUL, twelve bytes in all.
    const QByteArray digits = sizeField.isEmpty() ? QByteArray::number(size, 8).rightJustified(11, '0') + '\0' : sizeField;
    // A given field is cut or filled with NULs to exactly 12 bytes, so a short one such as "9"
    // does not shift the fields after it.
    h.replace(124, 12, digits.left(12).leftJustified(12, '\0'));
    h.replace(136, 12, QByteArray("14712345670", 12));
    // The checksum is taken with its own field counted as eight spaces, so these have to be in
    // place before the sum and are overwritten after it.
    h.replace(148, 8, QByteArray(8, ' '));
    h[156] = type;
    h.replace(157, link.size(), link);
    h.replace(257, 6, QByteArray("ustar", 6));
    h.replace(263, 2, "00");
    int sum = 0;
    // The cast matters where char is signed: a byte such as 0x80 in a base-256 size has to add
    // 128, not subtract it.
    for (char c : h)
        sum += uchar(c);
    // Six octal digits are enough for any header, since 512 bytes of 255 add up to 130560, below
    // 8^6 = 262144.
    h.replace(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0' + ' ');
    return h;
}

// The byte sum of a header with its checksum field counted as spaces.
int spacedChecksum(QByteArray header)
{
    // The header came in by value, so the caller's copy keeps its checksum.
    header.replace(148, 8, QByteArray(8, ' '));
    int sum = 0;
    for (char c : header)
        sum += uchar(c);
    return sum;
}

QByteArray handEntry(const QByteArray& name, const QByteArray& data, char type = '0', const QByteArray& link = {})
{
    // Data is filled up to a whole block: 1000 bytes leave 488 in the last block and get 24 zeros.
    // The outer remainder turns 512 into 0, so data that ends on a block boundary gets no extra
    // block.
    return handHeader(name, data.size(), type, link) + data + zeros((512 - data.size() % 512) % 512);
}

// Lower-case hex, the form that Python's hexdigest() prints.
QByteArray sha(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

// Every path below root, folders marked with a trailing slash, links with "@".
QStringList tree(const QString& root)
{
    QStringList out;
    // Hidden and system entries are included so that leftover temporary files, broken links and
    // special files show up as well. Without FollowSymlinks the walk does not go into linked
    // folders.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        QString rel = QDir(root).relativeFilePath(fi.filePath());
        // Tested before isDir, which follows links and would list a link to a folder as a plain
        // folder.
        if (fi.isSymLink())
            rel += '@';
        else if (fi.isDir())
            rel += '/';
        out << rel;
    }
    // The iterator gives no fixed order, so lists compared with this result have to be sorted too.
    // A root that does not exist gives an empty list.
    out.sort();
    return out;
}

// Runs a Python snippet; false (its errors logged) when it fails.
bool python(const char* script, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess py;
    // With -c, the first of args reaches the script as sys.argv[1].
    py.start("python3", QStringList{"-c", QString::fromUtf8(script)} + args);
    // Covers a process that does not start, runs past 30 seconds, crashes or ends with an error
    // code, as an uncaught Python exception does.
    if (!py.waitForFinished(30000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
        qWarning().noquote() << "python failed:" << py.readAllStandardError();
        return false;
    }
    if (out)
        *out = py.readAllStandardOutput();
    return true;
}

// An entry as its header says, read by hand: name, modification time and
// where its bytes start in the archive.
struct ListedEntry
{
    QString name;
    qint64 mtime = 0;
    qsizetype data = 0;
};

// Walks the archive from header to header without the reader under test. It understands plain
// octal sizes alone, which is enough for the small projects it is given.
QList<ListedEntry> listEntries(const QByteArray& archive)
{
    QList<ListedEntry> out;
    for (qsizetype at = 0; at + 512 <= archive.size();) {
        const QByteArray h = archive.mid(at, 512);
        // A block of zeros is the end marker, so the walk stops at the first one.
        if (h.count('\0') == 512)
            break;
        out.append({QString::fromUtf8(h.left(h.indexOf('\0'))), h.mid(136, 11).toLongLong(nullptr, 8), at + 512});
        // Skips the header and the data rounded up to whole blocks: a size of 1000 gives 512 +
        // 1024 = 1536.
        at += 512 + (h.mid(124, 11).toLongLong(nullptr, 8) + 511) / 512 * 512;
    }
    return out;
}

struct Fixture
{
    QByteArray json = R"({"metadata": {"title": "Viejo", "author": "A"}, "tracks": []})";
    // The sizes cover different paddings: 80 bytes need 432 zeros, 196615 bytes end 7 into a block
    // and need 505, and 512 bytes fill their block and need none.
    QList<QPair<QString, QByteArray>> files{
        {"sources/track0_src0.wav", pattern(44 + 36)},
        {"sources/track0_src1.wav", pattern(3 * 65536 + 7, 1)},
        {"cover.jpg", pattern(512, 2)},
    };
};

} // namespace

class TestProjectArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Makes QStandardPaths answer with test locations, apart from the user's own folders. It
        // has to come before the tests that ask for those paths.
        QStandardPaths::setTestModeEnabled(true);
        m_python = !QStandardPaths::findExecutable("python3").isEmpty();
    }

    void headerLayout()
    {
        const QByteArray h = makeTarHeader("sources/track0_src0.wav", 1000);
        QCOMPARE(h.size(), 512);
        // The name has 23 characters, and the 24th byte checks that a NUL ends it.
        QCOMPARE(h.mid(0, 24), QByteArray("sources/track0_src0.wav\0", 24));
        QCOMPARE(h.mid(100, 8), QByteArray("0000644\0", 8));
        // The literal is split because a digit right after \0 would be read as part of the same
        // octal escape.
        QCOMPARE(h.mid(108, 16), QByteArray("0000000\0" "0000000\0", 16));
        QCOMPARE(h.mid(124, 12), QByteArray("00000001750\0", 12));
        QCOMPARE(h.mid(136, 12), QByteArray("00000000000\0", 12));
        QCOMPARE(h[156], '0');
        QCOMPARE(h.mid(257, 8), QByteArray("ustar\0" "00", 8));
        // The last two bytes of the checksum field are a NUL and a space, after six octal digits.
        QCOMPARE(h.mid(154, 2), QByteArray("\0 ", 2));
        QCOMPARE(h.mid(148, 6).toInt(nullptr, 8), spacedChecksum(h));
        // Everything not in the table is zero.
        QCOMPARE(h.mid(265).count('\0'), 247);

        const QString longName(150, QLatin1Char('n'));
        const QByteArray l = makeTarHeader(longName, 0);
        // A name that is too long is cut to 99 characters, so the 100-byte field still ends in a
        // NUL.
        QCOMPARE(l.left(100), QByteArray(99, 'n') + '\0');
        QCOMPARE(entryNameOf(l), QString(99, QLatin1Char('n')));
    }

    // The modification time in 11 octal digits, clamped to what they hold;
    // the checksum counts it.
    void headerTime_data()
    {
        QTest::addColumn<qint64>("mtime");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("1970") << qint64(0) << QByteArray("00000000000\0", 12);
        QTest::newRow("2023") << qint64(1700000000) << QByteArray("14524770400\0", 12);
        // A negative time becomes 0, as octal digits have no sign.
        QTest::newRow("before 1970") << qint64(-5) << QByteArray("00000000000\0", 12);
        // Eleven octal digits hold 33 bits, so 2^40 is held at the largest value, 8^11 - 1.
        QTest::newRow("past the digits") << (qint64(1) << 40) << QByteArray("77777777777\0", 12);
    }
    void headerTime()
    {
        QFETCH(qint64, mtime);
        QFETCH(QByteArray, field);
        const QByteArray h = makeTarHeader("project.json", 10, mtime);
        QCOMPARE(h.mid(136, 12), field);
        // The fields before the time must not depend on it. The checksum after it does, and is
        // checked on its own below.
        QCOMPARE(h.left(136), makeTarHeader("project.json", 10).left(136));
        QCOMPARE(h.mid(148, 6).toInt(nullptr, 8), spacedChecksum(h));
    }

    // Every entry of a saved project, and of an archive written whole,
    // carries the time it was written, as archivers list it.
    void entriesCarryTheWriteTime_data()
    {
        QTest::addColumn<bool>("saved"); // through the project service; else written whole from memory
        QTest::newRow("saved project") << true;
        QTest::newRow("whole archive") << false;
    }
    void entriesCarryTheWriteTime()
    {
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString path = dir.filePath("ep.morvproj");
        QStringList names;
        // The times before and after the write enclose the stamp. Both ends count as valid, since
        // everything may happen within one second.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        if (saved) {
            const QString cover = dir.filePath("c.png");
            QVERIFY(writeFile(cover, pattern(300, 3)));
            ProjectFixture f;
            f.tracks.addTrack("A");
            const int s = f.tracks.addSourceToTrack(0, testTone(960, 0.5f), 48000, 2);
            f.tracks.addClipRaw(0, s, 0, 0, 480);
            f.io.setMetadata({{"title", "Ep"}, {"coverPath", cover}});
            QVERIFY2(f.io.save(path), qPrintable(f.io.lastError()));
            // The order matters as well as the names: description, sources, cover. The picture was
            // c.png on disk and is stored as cover.png.
            names = QStringList{"project.json", "sources/track0_src0.wav", "cover.png"};
        } else {
            const Fixture fx;
            QVERIFY(writeTarball(path, fx.json, fx.files));
            names << "project.json";
            for (const auto& file : fx.files)
                names << file.first;
        }
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const QList<ListedEntry> listed = listEntries(readFile(path));
        QStringList listedNames;
        for (const ListedEntry& e : listed) {
            listedNames << e.name;
            QVERIFY2(e.mtime >= before && e.mtime <= after, qPrintable(e.name + ": " + QString::number(e.mtime)));
        }
        QCOMPARE(listedNames, names);

        // The check by hand above has already run, so without Python the test ends here as passed
        // and is not skipped.
        if (!m_python)
            return;
        // Python's reader checks every checksum and gives the same times.
        QByteArray out;
        QVERIFY(python("import sys, tarfile\n"
                       "for m in tarfile.open(sys.argv[1], 'r:').getmembers(): print(m.name, m.mtime)",
                       {path}, &out));
        QStringList expected;
        for (const ListedEntry& e : listed)
            expected << e.name + ' ' + QString::number(e.mtime);
        QCOMPARE(QString::fromUtf8(out).trimmed().split('\n'), expected);
    }

    // A 5.1 file imported as it was recorded: six channels in the track, in
    // the saved archive, in the opened project and in the recovery backup.
    void wideSourceRoundTrips()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath("surround.wav");
        const QList<float> wide = testaudio::chirp(48000, 6, 0.5);
        QVERIFY(testaudio::writeFloatWav(wav, wide, 48000, 6));
        ProjectFixture f;
        f.tracks.addTrack("5.1");
        QVERIFY(f.tracks.importAudioFile(0, wav, 0.0));
        // The import finishes later, in the event loop, so the test waits up to 20 seconds for the
        // clip before it looks at the track.
        QTRY_COMPARE_WITH_TIMEOUT(f.tracks.clipsOf(0).size(), 1, 20000);
        QCOMPARE(f.tracks.trackChannels(0), 6);
        // Both are filled in by each trackSourceSamples call, and ch is checked again after every
        // reading.
        int rate = 0, ch = 0;
        QCOMPARE(f.tracks.trackSourceSamples(0, 0, &rate, &ch), wide);
        QCOMPARE(ch, 6);

        const QString path = dir.filePath("ep.morvproj");
        QVERIFY2(f.io.save(path), qPrintable(f.io.lastError()));
        const QByteArray archive = readFile(path);
        const QList<ListedEntry> listed = listEntries(archive);
        const auto source = std::find_if(listed.begin(), listed.end(),
                                         [](const ListedEntry& e) { return e.name == "sources/track0_src0.wav"; });
        QVERIFY(source != listed.end());
        // Offsets into the WAV header inside the archive are counted from here: the channel count
        // is at 22 and the size of the sample data at 40. Each float sample takes 4 bytes.
        const qsizetype at = source->data;
        QCOMPARE(qFromLittleEndian<quint16>(archive.constData() + at + 22), quint16(6));
        QCOMPARE(qFromLittleEndian<quint32>(archive.constData() + at + 40), quint32(wide.size() * 4));

        ProjectFixture g;
        QVERIFY2(g.io.open(path), qPrintable(g.io.lastError()));
        QCOMPARE(g.tracks.trackChannels(0), 6);
        QCOMPARE(g.tracks.trackSourceSamples(0, 0, &rate, &ch), wide);
        QCOMPARE(ch, 6);
        QCOMPARE(g.clips(0).size(), 1);
        // A clip's length counts frames, so the interleaved sample count is divided by the six
        // channels.
        QCOMPARE(g.clips(0).first().length, qint64(wide.size() / 6));
        // The waveform pyramid has every channel: the chirp at half scale in each.
        for (const ProjectFixture* doc : {&f, &g}) {
            const std::shared_ptr<AudioMipmap> pyramid = doc->tracks.clipMipmap(0, 0);
            QVERIFY(pyramid);
            // The pyramid is built in the background, and peaks read before the builds are done
            // could be incomplete.
            pyramid->waitForBuilds();
            QCOMPARE(pyramid->channels(), 6);
            // One range over the whole source is asked for, so start and end are passed by address
            // as arrays of one element.
            const qint64 start = 0, end = wide.size() / 6;
            for (int c = 0; c < 6; ++c) {
                AudioPeak peak;
                pyramid->getPeaksBatch(&start, &end, 1, c, &peak);
                // The bounds lie just inside half scale, and a silent or missing channel fails
                // with its number in the message.
                QVERIFY2(peak.max > 0.49f && peak.min < -0.49f, qPrintable(QString::number(c)));
            }
        }

        f.io.markDirty();
        // Called by name, the slot need not be public. The direct connection runs it in this
        // thread before the call returns.
        QMetaObject::invokeMethod(&f.io, "saveRecoveryBackup", Qt::DirectConnection);
        // A third fixture looks for the backup next, so the jobs have to be finished first.
        f.io.jobRunner()->waitForIdle();
        ProjectFixture h;
        QVERIFY2(h.io.recoverProject(), qPrintable(h.io.lastError()));
        QCOMPARE(h.tracks.trackSourceSamples(0, 0, &rate, &ch), wide);
        QCOMPARE(ch, 6);
        // Drops the recovery data, so that the backup does not outlive the test.
        h.io.discardRecovery();
    }

    void parseSizeField_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<qint64>("value");
        QTest::newRow("written by us") << QByteArray("00000001750\0", 12) << qint64(1000);
        QTest::newRow("short, NUL-ended") << QByteArray("1750\0", 5).leftJustified(12, '\0') << qint64(1000);
        // A space after the first digit ends the number: octal 175 is 64 + 56 + 5 = 125.
        QTest::newRow("space ends the digits") << QByteArray("0000175 \0", 9).leftJustified(12, '\0') << qint64(125);
        // With no NUL or space at the end, the reading has to stop after twelve bytes. Octal 17500
        // is 8000.
        QTest::newRow("twelve digits, no end") << QByteArray("000000017500") << qint64(8000);
        QTest::newRow("largest octal") << QByteArray("77777777777\0", 12) << qint64(8589934591LL);
        // An end character in first place means no digits at all, hence 0. It is not skipped as
        // padding, and it is not an error, unlike the wrong characters in the rows below that give
        // -1.
        QTest::newRow("leading space") << QByteArray(" 0000001750\0", 12) << qint64(0);
        QTest::newRow("leading NUL") << QByteArray("\0" "0000001750\0", 12) << qint64(0);
        QTest::newRow("digit 9") << QByteArray("90000001750\0", 12) << qint64(-1);
        QTest::newRow("letter inside") << QByteArray("000000017x0\0", 12) << qint64(-1);
        // A first byte of 0x80 marks a big-endian binary number in the bytes after it. Here 0x02
        // is followed by four zero bytes, which makes 2 * 2^32 = 2^33, one more than eleven octal
        // digits can hold.
        QTest::newRow("base-256 8^11") << (QByteArray("\x80", 1) + zeros(6) + QByteArray("\x02\0\0\0\0", 5))
                                       << (qint64(1) << 33);
        // Hex 0200000028 is 2^33 + 40 = 8589934632, the same number as 2147483647 * 4 + 44.
        QTest::newRow("base-256 largest take")
            << (QByteArray("\x80", 1) + zeros(6) + QByteArray("\x02\0\0\0\x28", 5)) << qint64(2147483647LL * 4 + 44);
        QTest::newRow("base-256 negative") << QByteArray(12, '\xff') << qint64(-1);
        // The 1 has ten bytes after it and so stands for 2^80, which does not fit a qint64. It
        // must give an error and not wrap around to some valid size.
        QTest::newRow("base-256 past 63 bits") << (QByteArray("\x80\x01", 2) + zeros(10)) << qint64(-1);
        QTest::newRow("other high byte") << (QByteArray("\x81", 1) + zeros(11)) << qint64(-1);
    }
    void parseSizeField()
    {
        QFETCH(QByteArray, field);
        QFETCH(qint64, value);
        // parseTarOctal gets a bare pointer and no length, so each row must supply the full 12
        // bytes.
        QCOMPARE(field.size(), 12);
        QCOMPARE(parseTarOctal(field.constData()), value);
    }

    void normalizesPaths_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("path");
        QTest::newRow("url in capitals") << "FILE:///tmp/x" << "/tmp/x";
        QTest::newRow("url, escapes decoded") << "file:///tmp/a%20b%23.morvproj" << "/tmp/a b#.morvproj";
        QTest::newRow("url with spaces around") << "  File:///tmp/x \n" << "/tmp/x";
        QTest::newRow("plain path") << "/home/u/ep.morvproj" << "/home/u/ep.morvproj";
        // Escapes are decoded in plain paths too, not just in URLs, so a file whose name really
        // contains %23 cannot be named this way.
        QTest::newRow("number sign") << "/tmp/ep%23.morvproj" << "/tmp/ep#.morvproj";
        QTest::newRow("utf-8 escapes") << "/tmp/caf%C3%A9" << "/tmp/café";
        QTest::newRow("trimmed") << "\t /tmp/x  " << "/tmp/x";
        QTest::newRow("percent without digits") << "/tmp/100%" << "/tmp/100%";
        QTest::newRow("percent with non-hex") << "/tmp/%zz" << "/tmp/%zz";
        // %41 becomes A, while %4 at the very end lacks a digit and stays as typed. The decoder
        // must not read past the end of the text to complete it.
        QTest::newRow("escape last, then one cut short") << "/tmp/%41/x%4" << "/tmp/A/x%4";
        QTest::newRow("no url scheme") << "filex:///tmp" << "filex:///tmp";
    }
    void normalizesPaths()
    {
        QFETCH(QString, input);
        QFETCH(QString, path);
        QCOMPARE(normalizeProjectPath(input), path);
    }

    // An archive we write is listed and extracted by Python's tarfile with
    // the same names, order, sizes and bytes, every entry on a 512 boundary.
    void readByPythonTarfile()
    {
        if (!m_python)
            QSKIP("python3 is not installed");
        QTemporaryDir dir;
        const Fixture fx;
        const QString path = dir.filePath("ep.morvproj");
        QString error;
        QVERIFY2(writeTarball(path, fx.json, fx.files, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
        const QByteArray bytes = readFile(path);
        // Two zero blocks of 512 bytes close the archive.
        QVERIFY(bytes.endsWith(zeros(1024)));
        QCOMPARE(bytes.size() % 512, 0);

        // Prints one row per entry with its name, size, header offset, type and hash. The archive
        // is also unpacked, so both listing and extraction are compared below.
        const char* script = "import tarfile,sys,json,hashlib\n"
                             "out=[]\n"
                             "with tarfile.open(sys.argv[1],'r:') as tf:\n"
                             "  for m in tf.getmembers():\n"
                             "    d=tf.extractfile(m).read()\n"
                             "    out.append([m.name,m.size,m.offset,m.type.decode(),hashlib.sha256(d).hexdigest()])\n"
                             "  tf.extractall(sys.argv[2],filter='data')\n"
                             "print(json.dumps(out))\n";
        const QString unpacked = dir.filePath("py");
        QByteArray out;
        QVERIFY(python(script, {path, unpacked}, &out));
        const QJsonArray listed = QJsonDocument::fromJson(out).array();
        // The description is expected first, before the files in the order they were given.
        QList<QPair<QString, QByteArray>> all{{"project.json", fx.json}};
        all += fx.files;
        QCOMPARE(listed.size(), all.size());
        qint64 offset = 0;
        for (int i = 0; i < all.size(); ++i) {
            const QJsonArray m = listed[i].toArray();
            QCOMPARE(m[0].toString(), all[i].first);
            QCOMPARE(m[1].toInteger(), all[i].second.size());
            QCOMPARE(m[2].toInteger(), offset);
            QCOMPARE(m[3].toString(), QString("0"));
            QCOMPARE(m[4].toString().toLatin1(), sha(all[i].second));
            QCOMPARE(readFile(unpacked + '/' + all[i].first), all[i].second);
            // The next header follows one header block and the data in whole blocks: 80 bytes of
            // data move the offset by 512 + 512 = 1024.
            offset += 512 + (all[i].second.size() + 511) / 512 * 512;
        }
        // After the last entry come the 1024 bytes of the end marker and nothing more; the archive
        // is not filled up to a larger record size.
        QCOMPARE(offset + 1024, bytes.size());
    }

    // The streamed pieces give the same bytes as a whole entry, and a write
    // refused by the writer shows in the result.
    void streamedEntry()
    {
        QTemporaryDir dir;
        const QByteArray data = pattern(1000);
        AtomicFileWriter a;
        QVERIFY(a.open(dir.filePath("a")));
        QVERIFY(writeTarEntry(a, "x", data));
        QVERIFY(writeTarEnd(a));
        QVERIFY(a.commit());
        AtomicFileWriter b;
        QVERIFY(b.open(dir.filePath("b")));
        // The header goes first and already holds the total size, so the size must be known before
        // the first piece is written, and the pieces have to add up to it.
        QVERIFY(writeTarEntryHeader(b, "x", quint64(data.size())));
        QVERIFY(b.write(data.left(300)) && b.write(data.mid(300)));
        // The padding follows from the total size, not from the last piece: 1000 bytes get 24
        // zeros, however they were split.
        QVERIFY(writeTarPadding(b, quint64(data.size())));
        QVERIFY(writeTarEnd(b));
        QVERIFY(b.commit());
        QCOMPARE(readFile(dir.filePath("b")), readFile(dir.filePath("a")));
        // The expected header is made without a time, so this also holds writeTarEntry to the same
        // default.
        QCOMPARE(readFile(dir.filePath("a")), makeTarHeader("x", 1000) + data + zeros(24) + zeros(1024));

        // This writer was never opened, so it refuses what it is given, and both functions have to
        // pass that on.
        AtomicFileWriter closed;
        QVERIFY(!writeTarEntry(closed, "x", data));
        QVERIFY(!writeTarEnd(closed));
    }

    // Size fields that Python's tarfile writes (GNU base-256 above 8^11)
    // read here, and ours read there, up to the largest take.
    void sizeFieldsAgreeWithPython()
    {
        if (!m_python)
            QSKIP("python3 is not installed");
        // 2^33 - 1 is the last size written in octal and 2^33 the first in base-256. The two after
        // them are the largest take and a value near the top of qint64.
        const QList<quint64> sizes{0, 1000, (quint64(1) << 33) - 1, quint64(1) << 33,
                                   quint64(2147483647) * 4 + 44, quint64(1) << 62};
        QTemporaryDir dir;
        QByteArray ours;
        QStringList args{dir.filePath("ours")};
        for (quint64 s : sizes) {
            // Just headers, without data, so header i starts at i * 512 both here and in the
            // script.
            ours += makeTarHeader("sources/track0_src0.wav", s);
            args << QString::number(s);
        }
        QVERIFY(writeFile(args[0], ours));
        // frombuf raises an exception on a wrong checksum, which makes the script fail, so our
        // checksums are tested too. The last column is the size field that Python itself writes
        // for the same size.
        const char* script = "import tarfile,sys\n"
                             "b=open(sys.argv[1],'rb').read()\n"
                             "for i,s in enumerate(sys.argv[2:]):\n"
                             "  t=tarfile.TarInfo.frombuf(b[i*512:i*512+512],'utf-8','strict')\n"
                             "  g=tarfile.TarInfo('sources/track0_src0.wav'); g.size=int(s); g.mtime=0; g.mode=0o644\n"
                             "  print(t.name, t.size, g.tobuf(format=tarfile.GNU_FORMAT)[124:136].hex())\n";
        QByteArray out;
        QVERIFY(python(script, args, &out));
        const QList<QByteArray> lines = out.trimmed().split('\n');
        QCOMPARE(lines.size(), sizes.size());
        for (int i = 0; i < sizes.size(); ++i) {
            const QList<QByteArray> f = lines[i].split(' ');
            QCOMPARE(f[0], QByteArray("sources/track0_src0.wav"));
            QCOMPARE(f[1].toULongLong(), sizes[i]);
            const QByteArray gnuField = QByteArray::fromHex(f[2]);
            // The fields have to match byte for byte, so the switch from octal to base-256 happens
            // at the same size on both sides.
            QCOMPARE(gnuField, ours.mid(i * 512 + 124, 12));
            QCOMPARE(quint64(parseTarOctal(gnuField.constData())), sizes[i]);
        }
    }

    // Archives made by Python's tarfile in its three layouts (ustar, GNU,
    // pax with a global header) open, folder and global-header entries
    // skipped, the padding to its record size read as the end.
    void readsPythonArchives()
    {
        if (!m_python)
            QSKIP("python3 is not installed");
        QTemporaryDir dir;
        const Fixture fx;
        // The script takes an output prefix, then pairs of entry name and source file. A dash in
        // place of the file asks for a folder entry.
        QStringList args{dir.filePath("py"), "project.json", dir.filePath("in0")};
        QVERIFY(writeFile(dir.filePath("in0"), fx.json));
        args << "sources/" << "-";
        for (int i = 0; i < fx.files.size(); ++i) {
            const QString src = dir.filePath(QString("in%1").arg(i + 1));
            QVERIFY(writeFile(src, fx.files[i].second));
            args << fx.files[i].first << src;
        }
        // Has the same bytes as the description but a name that the reader does not take, so it
        // must be skipped and leave no file.
        args << "notes.txt" << dir.filePath("in0");
        // One archive per layout, in one run (Python starts slowly).
        const char* script = "import tarfile,sys,io\n"
                             "for fn,fmt in (('ustar',tarfile.USTAR_FORMAT),('gnu',tarfile.GNU_FORMAT),('pax',tarfile.PAX_FORMAT)):\n"
                             "  kw={'pax_headers':{'comment':'x'}} if fn=='pax' else {}\n"
                             "  with tarfile.open(sys.argv[1]+'.'+fn,'w',format=fmt,**kw) as tf:\n"
                             "    a=sys.argv[2:]\n"
                             "    for name,src in zip(a[0::2],a[1::2]):\n"
                             "      t=tarfile.TarInfo(name); t.mtime=1700000000; t.mode=0o644\n"
                             "      if src=='-':\n"
                             "        t.type=tarfile.DIRTYPE; tf.addfile(t); continue\n"
                             "      d=open(src,'rb').read(); t.size=len(d); tf.addfile(t,io.BytesIO(d))\n";
        QVERIFY(python(script, args));
        for (const QString format : {"ustar", "gnu", "pax"}) {
            QByteArray json;
            QString error;
            // Each layout gets its own folder, so files from one cannot stand in for files missing
            // from another.
            const QString extract = dir.filePath("x-" + format);
            QVERIFY2(readTarball(args[0] + '.' + format, json, extract, &error), qPrintable(format + ": " + error));
            QCOMPARE(json, fx.json);
            QCOMPARE(tree(extract), (QStringList{"cover.jpg", "track0_src0.wav", "track0_src1.wav"}));
            for (const auto& [name, bytes] : fx.files)
                QCOMPARE(readFile(extract + '/' + QFileInfo(name).fileName()), bytes);
        }
    }

    // An archive put together by hand from the field table: sources in
    // folders extracted flat, other entries skipped, a later description
    // replacing an earlier one, no end marker needed.
    void readsHandMadeArchive()
    {
        QTemporaryDir dir;
        const QByteArray wav = pattern(1000);
        const QByteArray archive = handEntry("project.json", "{\"old\":1}") + handEntry("sources/a/b.wav", wav)
                                   + handEntry("notes.txt", pattern(700, 3)) + handEntry("cover.png", pattern(512, 4))
                                   + handEntry("sources/empty.wav", {}) + handEntry("project.json", "{\"new\":2}");
        const QString path = dir.filePath("hand.morvproj");
        QVERIFY(writeFile(path, archive));
        QVERIFY(looksLikeTar(path));
        QByteArray json;
        // Filled beforehand to show that a successful read clears an old message.
        QString error = "stale";
        // Neither sub nor x exists yet, so the reader has to create the whole path.
        const QString extract = dir.filePath("sub/x");
        QVERIFY2(readTarball(path, json, extract, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
        // Both descriptions are well formed, and the one later in the archive wins.
        QCOMPARE(json, QByteArray("{\"new\":2}"));
        QCOMPARE(tree(extract), (QStringList{"b.wav", "cover.png", "empty.wav"}));
        QCOMPARE(readFile(extract + "/b.wav"), wav);
        QCOMPARE(readFile(extract + "/cover.png"), pattern(512, 4));
        // An entry without data still makes a file. The listing above proves that it exists, since
        // QFileInfo gives size 0 for a missing one as well.
        QCOMPARE(QFileInfo(extract + "/empty.wav").size(), 0);
    }

    void looksLikeTarNeedsAWholeHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("tar");
        QTest::newRow("header") << handHeader("project.json", 0) << true;
        // One byte short of a header block.
        QTest::newRow("cut header") << handHeader("project.json", 0).left(511) << false;
        // Padded to 600 bytes, more than a header needs, so the contents decide and not the
        // length.
        QTest::newRow("json") << QByteArray("{\"metadata\":{}}").leftJustified(600, ' ') << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void looksLikeTarNeedsAWholeHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, tar);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("f"), bytes));
        QCOMPARE(looksLikeTar(dir.filePath("f")), tar);
        QVERIFY(!looksLikeTar(dir.filePath("missing")));
    }

    // Sources copied into another file system (the kernel's direct copy
    // refuses that) arrive whole.
    void extractsAcrossFileSystems()
    {
        QTemporaryDir dir;
        if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            QSKIP("no /dev/shm");
        QTemporaryDir shm(QStringLiteral("/dev/shm/tst_projectarchive-XXXXXX"));
        QVERIFY(shm.isValid());
        // Three MiB and 5 bytes, so the copy ends on an odd tail and not on a round block.
        const QByteArray big = pattern((3 << 20) + 5, 9);
        const QString path = dir.filePath("ep.morvproj");
        QVERIFY(writeTarball(path, "{}", {{"sources/track0_src0.wav", big}, {"cover", pattern(5)}}));
        // The second target is in the same folder as the archive, so a copy within one file system
        // is checked as well.
        for (const QString& target : {shm.path(), dir.filePath("same")}) {
            QByteArray json;
            QString error;
            QVERIFY2(readTarball(path, json, target, &error), qPrintable(error));
            QCOMPARE(readFile(target + "/track0_src0.wav"), big);
            QCOMPARE(readFile(target + "/cover"), pattern(5));
        }
    }

    // The archive's bytes are not read again while the document is open:
    // an open that left them in the page cache would have the copies (and
    // everything after) wait for the kernel to reclaim room.
    void extractionLeavesArchiveUncached()
    {
        QTemporaryDir dir;
        struct statfs fs;
        // On a tmpfs the page cache is the only place where the data lives, so the test has
        // nothing to measure there.
        if (::statfs(QFile::encodeName(dir.path()).constData(), &fs) != 0 || fs.f_type == TMPFS_MAGIC)
            QSKIP("the temporary folder is memory: its pages cannot leave the cache");
        const QByteArray big = pattern(16 << 20, 4);
        const QString path = dir.filePath("ep.morvproj");
        QVERIFY(writeTarball(path, "{}", {{"sources/track0_src0.wav", big}}));
        // Clean, then read: every page of the archive in the cache.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The kernel cannot drop pages that still wait to be written, so they are forced to disk
        // before the test begins.
        QVERIFY(::fsync(f.handle()) == 0);
        QCOMPARE(f.readAll().size(), f.size());
        // mincore reports on mapped memory, hence the mapping. It is not read through, so
        // measuring does not load any pages.
        uchar* map = f.map(0, f.size());
        QVERIFY(map);
        const auto resident = [&] {
            const long page = ::sysconf(_SC_PAGESIZE);
            // One byte per page, with the count rounded up for a partly filled last page. The
            // lowest bit says whether the page is in memory.
            std::vector<unsigned char> in(size_t((f.size() + page - 1) / page));
            if (::mincore(map, size_t(f.size()), in.data()) != 0)
                return -1.0;
            return double(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; })) / in.size();
        };
        // Without a well-filled cache at the start, an empty one afterwards would prove nothing.
        if (resident() < 0.9)
            QSKIP("this file system does not keep a file just read in the page cache");
        QByteArray json;
        QString error;
        QVERIFY2(readTarball(path, json, dir.filePath("out"), &error), qPrintable(error));
        // Reads the extracted copy, which has pages of its own, so the archive's count below is
        // not disturbed.
        QCOMPARE(readFile(dir.filePath("out/track0_src0.wav")), big);
        const double after = resident();
        // A few pages may stay: with 4 KiB pages the archive has about 4100, and 5 percent of that
        // is some 200.
        QVERIFY2(after < 0.05, qPrintable(QString::number(after)));
    }

    // Damaged and hostile archives: false with a reason, nothing written
    // outside the extraction folder, files extracted before the fault kept;
    // asked to refuse what its headers show damaged (as an open does), the
    // extraction copies nothing at all.
    void refusesBadArchives_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<qint64>("sparseSize");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("extracted");

        // The description takes 1024 bytes, a header and one padded block, so the source entry
        // after it starts at 1024.
        const QByteArray json = handEntry("project.json", "{}");
        const QByteArray src = handEntry("sources/track0_src0.wav", pattern(1000));
        const QByteArray good = json + src + zeros(1024);
        const QStringList none;
        const QStringList first{"track0_src0.wav"};
        const QString early = "termina antes de tiempo";
        const QString forbidden = "nombre no permitido";

        QTest::newRow("cut in a header") << (json + src.left(100)) << qint64(0) << early << none;
        QTest::newRow("cut in the data") << (json + src.left(512 + 600)) << qint64(0) << early << none;
        // All 1000 data bytes are there and 10 of the 24 padding bytes, yet the entry counts as
        // cut and its file is not kept.
        QTest::newRow("cut in the padding") << (json + src.left(512 + 1010)) << qint64(0) << early << none;
        QTest::newRow("cut in a later header") << (json + src + handEntry("cover.png", "x").left(300)) << qint64(0)
                                               << early << first;
        QByteArray badSum = good;
        // The second header starts at 1024, and byte 18 of its name is the 0 before .wav. The
        // changed name is valid in itself, so the checksum alone gives it away.
        badSum[1024 + 18] = '1'; // track0_src1 under the checksum of track0_src0
        QTest::newRow("wrong checksum") << badSum << qint64(0) << "cabecera" << none;
        QTest::newRow("size not octal") << (json + handHeader("sources/a.wav", 0, '0', {}, "0000000abc") + zeros(1024))
                                        << qint64(0) << "tamaño" << none;
        // The header claims 1 GiB and 100 bytes follow, so the size has to be compared with the
        // file's length before it is used.
        QTest::newRow("size past the end") << (json + src + handHeader("sources/b.wav", qint64(1) << 30) + pattern(100))
                                           << qint64(0) << early << first;
        QTest::newRow("base-256 size past the end")
            << (json + handHeader("sources/b.wav", 0, '0', {}, QByteArray("\x80", 1) + zeros(6) + QByteArray("\x02\0\0\0\0", 5))
                + zeros(1024))
            << qint64(0) << early << none;
        QTest::newRow("parent folder") << (json + src + handEntry("../x", "evil")) << qint64(0) << forbidden << first;
        QTest::newRow("absolute name") << (json + handEntry("/etc/x", "evil")) << qint64(0) << forbidden << none;
        QTest::newRow("climbing source") << (json + handEntry("sources/../../x", "evil")) << qint64(0) << forbidden
                                         << none;
        QTest::newRow("source named ..") << (json + handEntry("sources/..", "evil")) << qint64(0) << forbidden << none;
        QTest::newRow("source named .") << (json + handEntry("sources/.", "evil")) << qint64(0) << forbidden << none;
        QTest::newRow("symbolic link") << (json + src + handEntry("sources/x.wav", {}, '2', "/etc/passwd"))
                                       << qint64(0) << "enlace" << first;
        QTest::newRow("hard link") << (json + handEntry("cover.png", {}, '1', "project.json")) << qint64(0)
                                   << "enlace" << none;
        // An entry named notes would be skipped if it were a file. A link is refused under any
        // name.
        QTest::newRow("link under another name") << (json + handEntry("notes", {}, '2', "/")) << qint64(0) << "enlace"
                                                 << none;
        QTest::newRow("fifo source") << (json + handEntry("sources/x.wav", {}, '6')) << qint64(0) << "no es un archivo"
                                     << none;
        // That the description is missing is known only at the end of the archive, by which time
        // the source has been extracted.
        QTest::newRow("no project.json") << (src + zeros(1024)) << qint64(0) << "falta project.json" << first;
        // The empty description comes first, yet the source after it is still extracted and the
        // reason is given at the end.
        QTest::newRow("empty project.json") << (handEntry("project.json", {}) + src) << qint64(0) << "vacío" << first;
        // One byte over 64 MiB. The file is stretched to 65 MiB so that the claimed size does fit
        // in it, and the limit is what refuses it, not an early end.
        QTest::newRow("huge project.json") << handHeader("project.json", (qint64(64) << 20) + 1)
                                           << (qint64(65) << 20) << "demasiado grande" << none;
        QTest::newRow("empty file") << QByteArray() << qint64(0) << "falta project.json" << none;
    }
    void refusesBadArchives()
    {
        QFETCH(QByteArray, archive);
        QFETCH(qint64, sparseSize);
        QFETCH(QString, reason);
        QFETCH(QStringList, extracted);
        QTemporaryDir root;
        const QString path = root.filePath("ep.morvproj");
        QVERIFY(writeFile(path, archive));
        // Growing the file leaves a hole that reads as zeros, so the large archive needs hardly
        // any disk space.
        if (sparseSize > 0)
            QVERIFY(QFile::resize(path, sparseSize));
        // A file outside the extraction folder whose contents must stay the same. The listing of
        // the whole root below would also show a new work/x, where ../x leads from the extraction
        // folder.
        QVERIFY(writeFile(root.filePath("x"), "victim"));
        const QString extract = root.filePath("work/extract");
        QByteArray json;
        QString error;
        QVERIFY(!readTarball(path, json, extract, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The extraction folder is made even when the archive is refused, so it is expected in
        // every row.
        QStringList expected{"ep.morvproj", "work/", "work/extract/", "x"};
        for (const QString& name : extracted)
            expected << "work/extract/" + name;
        expected.sort();
        QCOMPARE(tree(root.path()), expected);
        QCOMPARE(readFile(root.filePath("x")), QByteArray("victim"));
        // The one file that the rows above let through is track0_src0.wav, which holds these 1000
        // bytes.
        for (const QString& name : extracted)
            QCOMPARE(readFile(extract + '/' + name), pattern(1000));

        const QString refusing = root.filePath("work/refusing");
        Extraction out;
        ExtractOptions options;
        // The same archive again, now refused before any copying. Rows that kept a first file
        // above must leave nothing here.
        options.refuseDamaged = true;
        error.clear();
        QVERIFY(!extractArchive(path, refusing, &out, options, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // Holds whether the folder is empty or was not created at all.
        QCOMPARE(tree(refusing), QStringList());
        QCOMPARE(readFile(root.filePath("x")), QByteArray("victim"));
    }

    // A link or a file with a second name planted in the extraction folder
    // at an output name is replaced, not written through.
    void plantedEntriesAreReplaced()
    {
        QTemporaryDir root;
        const QString extract = root.filePath("extract");
        QVERIFY(QDir().mkpath(extract));
        QVERIFY(writeFile(root.filePath("victim"), "victim"));
        QVERIFY(writeFile(root.filePath("other"), "other"));
        QVERIFY(QFile::link(root.filePath("victim"), extract + "/track0_src0.wav"));
        // This link points to nothing. Opening it for writing would follow it and create nowhere
        // outside the extraction folder.
        QVERIFY(QFile::link(root.filePath("nowhere"), extract + "/track0_src1.wav"));
        // A hard link is the same file as other under a second name, and no link check would tell
        // them apart by type. Truncating it in place would change other, so the old name has to be
        // removed or replaced.
        QCOMPARE(::link(QFile::encodeName(root.filePath("other")).constData(),
                        QFile::encodeName(extract + "/cover.png").constData()),
                 0);
        const QString path = root.filePath("ep.morvproj");
        QVERIFY(writeTarball(path, "{}",
                             {{"sources/track0_src0.wav", pattern(100)},
                              {"sources/track0_src1.wav", pattern(200)},
                              {"cover.png", pattern(300)}}));
        QByteArray json;
        QString error;
        QVERIFY2(readTarball(path, json, extract, &error), qPrintable(error));
        QCOMPARE(readFile(root.filePath("victim")), QByteArray("victim"));
        QCOMPARE(readFile(root.filePath("other")), QByteArray("other"));
        QVERIFY(!QFileInfo::exists(root.filePath("nowhere")));
        // No name carries the @ mark, so the planted links have become ordinary files.
        QCOMPARE(tree(extract), (QStringList{"cover.png", "track0_src0.wav", "track0_src1.wav"}));
        QCOMPARE(readFile(extract + "/track0_src1.wav"), pattern(200));
    }

    // Extraction onto a full disk and saving onto one fail with a reason;
    // a failed save leaves the old project as it was.
    void fullDisk_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("small") << qint64(100);
        QTest::newRow("large") << qint64(200000);
    }
    void fullDisk()
    {
        QFETCH(qint64, size);
        QTemporaryDir root;
        SmallTmpfs disk(root.filePath("disk"));
        if (!disk.isMounted())
            QSKIP("cannot mount a tmpfs here");
        const QString path = disk.path() + "/ep.morvproj";
        // The first version is saved while there is still room, so that a later failed save has
        // something to lose.
        QVERIFY(writeTarball(path, "{\"v\":1}", {{"cover", pattern(10)}}));
        const QByteArray before = readFile(path);
        QVERIFY(disk.fill());
        QString error;
        QVERIFY(!writeTarball(path, "{\"v\":2}", {{"sources/track0_src0.wav", pattern(size)}}, &error));
        QVERIFY2(error.contains("No se pudo guardar"), qPrintable(error));
        QCOMPARE(readFile(path), before);
        // Just the old project and the file that fills the disk remain; the failed save has
        // removed its unfinished file.
        QCOMPARE(disk.entries(), (QStringList{"ep.morvproj", "filler"}));

        // This archive lies outside the small disk, so it is written and read without trouble, and
        // the extraction is what runs out of space.
        const QString archive = root.filePath("big.morvproj");
        QVERIFY(writeTarball(archive, "{}", {{"sources/track0_src0.wav", pattern(size)}}));
        QByteArray json;
        QVERIFY(!readTarball(archive, json, disk.path() + "/x", &error));
        QVERIFY2(error.contains("No se puede"), qPrintable(error));
    }

    // The title rewrite, compared byte for byte with the archive expected:
    // only the description's entry rebuilt, other headers kept as they were.
    void rewritesTitle_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray wav = handEntry("sources/track0_src0.wav", pattern(1000));
        const QByteArray cover = handEntry("cover.png", pattern(512, 5));
        const QByteArray end = zeros(1024);
        const QByteArray json = R"({"metadata":{"author":"A","title":"Viejo"},"tracks":[1]})";
        // Qt writes object keys in sorted order, so building the expected text the same way gives
        // the same bytes. The title has a letter outside ASCII, which takes two bytes in UTF-8 and
        // counts as two in the entry's size.
        const QByteArray retitled =
            QJsonDocument(QJsonObject{{"metadata", QJsonObject{{"author", "A"}, {"title", "Nuevo ñ"}}},
                                      {"tracks", QJsonArray{1}}})
                .toJson(QJsonDocument::Indented);
        // Uses makeTarHeader with its default time of 0, whereas handHeader stamps a non-zero one.
        // An entry that was rebuilt although it should have been copied, or the reverse, therefore
        // differs in its header.
        auto rebuilt = [](const QByteArray& data) {
            return makeTarHeader("project.json", quint64(data.size())) + data
                   + zeros((512 - data.size() % 512) % 512);
        };

        QTest::newRow("description first") << (handEntry("project.json", json) + wav + cover + end) << true
                                            << (rebuilt(retitled) + wav + cover + end);
        QTest::newRow("description between sources") << (wav + handEntry("project.json", json) + cover + end) << true
                                                      << (wav + rebuilt(retitled) + cover + end);
        // A description without metadata gains the object with the title alone in it.
        const QByteArray noMeta = QJsonDocument(QJsonObject{{"metadata", QJsonObject{{"title", "Nuevo ñ"}}},
                                                            {"tracks", QJsonArray{}}})
                                      .toJson(QJsonDocument::Indented);
        QTest::newRow("gains metadata") << (handEntry("project.json", R"({"tracks":[]})") + wav + end) << true
                                        << (rebuilt(noMeta) + wav + end);
        // Text that cannot be parsed passes through unchanged and the call succeeds, but its
        // header is still rebuilt. The array below is treated the same way, since it has no place
        // for a title.
        QTest::newRow("invalid json kept") << (handEntry("project.json", "{not json") + wav + end) << true
                                           << (rebuilt("{not json") + wav + end);
        QTest::newRow("array kept") << (handEntry("project.json", "[1,2]") + end) << true << (rebuilt("[1,2]") + end);
        QTest::newRow("after the end marker dropped")
            << (handEntry("project.json", json) + wav + end + cover + end) << true << (rebuilt(retitled) + wav + end);
        // A missing end marker is accepted and none is added, so the result ends after the last
        // entry as well.
        QTest::newRow("no end marker") << (handEntry("project.json", json) + wav) << true << (rebuilt(retitled) + wav);
        // A header cut off at the very end is dropped and the call succeeds. A cut inside an
        // entry's data, as in the rows below, fails the rewrite.
        QTest::newRow("cut header at the end") << (handEntry("project.json", json) + wav + cover.left(200)) << true
                                               << (rebuilt(retitled) + wav);
        QTest::newRow("no description") << (wav + cover + end) << true << (wav + cover + end);
        // Keeps the source's 512-byte header and 388 of its 1000 data bytes.
        QTest::newRow("cut in a source") << (handEntry("project.json", json) + wav.left(900)) << false << QByteArray();
        QTest::newRow("cut in the description") << handEntry("project.json", json).left(530) << false << QByteArray();
        QTest::newRow("size not octal") << (handEntry("project.json", json) + handHeader("x", 0, '0', {}, "9") + end)
                                        << false << QByteArray();
    }
    void rewritesTitle()
    {
        QFETCH(QByteArray, archive);
        QFETCH(bool, ok);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("ep.morvproj");
        QVERIFY(writeFile(path, archive));
        QString error;
        QCOMPARE(rewriteArchiveTitle(path, QString::fromUtf8("Nuevo ñ"), &error), ok);
        QCOMPARE(error.isEmpty(), ok);
        // When the rewrite fails, the archive must be byte for byte what it was.
        QCOMPARE(readFile(path), ok ? expected : archive);
        // No temporary file is left beside the archive, whether the rewrite succeeded or not.
        QCOMPARE(tree(dir.path()), QStringList{"ep.morvproj"});
    }

    // A rewrite that finds the disk full fails and leaves the old archive.
    void rewriteOnFullDisk()
    {
        QTemporaryDir root;
        SmallTmpfs disk(root.filePath("disk"));
        if (!disk.isMounted())
            QSKIP("cannot mount a tmpfs here");
        const QString path = disk.path() + "/ep.morvproj";
        QVERIFY(writeTarball(path, R"({"metadata":{"title":"Viejo"}})", {{"sources/track0_src0.wav", pattern(20000)}}));
        const QByteArray before = readFile(path);
        // Filled after the archive was written, so the rewrite finds no room for its new copy.
        QVERIFY(disk.fill());
        QString error;
        QVERIFY(!rewriteArchiveTitle(path, "Nuevo", &error));
        QVERIFY2(error.contains("No se pudo cambiar el título"), qPrintable(error));
        QCOMPARE(readFile(path), before);
        QCOMPARE(disk.entries(), (QStringList{"ep.morvproj", "filler"}));
        // An archive that is not there fails with a message too, and is not created.
        QVERIFY(!rewriteArchiveTitle(disk.path() + "/missing.morvproj", "Nuevo", &error));
        QVERIFY(!error.isEmpty());
    }

private:
    static QString entryNameOf(const QByteArray& header)
    {
        // Passing the pointer makes fromUtf8 stop at the first NUL; passing the array would take
        // all 100 bytes, NULs included.
        return QString::fromUtf8(header.left(100).constData());
    }

    // Set once in initTestCase, before the first test runs, and just read after that.
    bool m_python = false;
};

// Runs the tests with a QCoreApplication, which needs no display. The generated moc file is
// included below it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestProjectArchive)
#include "tst_projectarchive.moc"
