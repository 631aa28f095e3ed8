/*
 * Drives the exporter into failures and checks what is left behind: the error text, the finish
 * signal, the document and the destination. The failures are brought about from outside, by fake
 * ffmpeg scripts on PATH, a missing folder, special files at the destination and a small disk that
 * fills up. Where the exact message is known, expectFailure wraps the export and its checks. The
 * slow ffmpeg and the odd relative names are the opposite case, exports that have to succeed.
 */
#include "ExportFixture.h"
#include "SmallTmpfs.h"
#include "SpecialFiles.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The fixed places searched before PATH; a test that needs no ffmpeg at all
// cannot run where one of them holds one.
bool ffmpegOutsidePath()
{
    for (const QString& p :
         {QCoreApplication::applicationDirPath() + "/ffmpeg", QStringLiteral("/opt/homebrew/bin/ffmpeg"),
          QStringLiteral("/usr/local/bin/ffmpeg"), QStringLiteral("/opt/local/bin/ffmpeg")})
        if (QFileInfo::exists(p))
            return true;
    return false;
}

// What the document holds, to see that a failed export left it alone.
QVariantList documentState(TrackModel& m)
{
    QVariantList s;
    for (int i = 0; i < m.count(); ++i)
        s << m.getTrackData(i) << QVariant::fromValue(m.trackSamples(i));
    return s;
}

} // namespace

// m_dir lives as long as the test object and is shared, so tests writing there use distinct names;
// tests that list a whole folder use one of their own.
class TestExportFailures : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Exports, expects the failure text, and checks that the finish signal
    // said the same and that the document is as it was.
    void expectFailure(ExportFixture& fx, const QString& path, const QVariantMap& opts, const QString& error)
    {
        // State and spy must both exist before the export, which emits its signal before it
        // returns. A check that fails here leaves only this helper; the calling test goes on with
        // its own checks.
        const QVariantList before = documentState(fx.model);
        QSignalSpy finished(&fx.exporter, &ExportManager::exportFinished);
        QVERIFY(!fx.exporter.exportWithOptions(path, opts));
        QCOMPARE(fx.exporter.lastError(), error);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(2).toString(), error);
        QCOMPARE(documentState(fx.model), before);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void noFfmpeg_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("mp3") << "mp3";
        QTest::newRow("ogg") << "ogg";
        QTest::newRow("flac") << "flac";
        QTest::newRow("an unknown format asks for ffmpeg first") << "aiff";
    }
    void noFfmpeg()
    {
        QFETCH(QString, format);
        if (ffmpegOutsidePath())
            QSKIP("an ffmpeg outside PATH is installed here");
        ExportFixture fx;
        fx.addTrack(tone(4800, 0.5f));
        // Put back when the test is left, also by a failing check, so later tests find the real
        // PATH again.
        const ScopedPath path("");
        QVERIFY(!fx.exporter.isFfmpegAvailable());
        const QString out = m_dir.filePath("none." + format);
        expectFailure(fx, out, {{"format", format}},
                      QStringLiteral("ffmpeg no encontrado. Instala ffmpeg o coloca el binario en la carpeta de la "
                                     "aplicación para exportar a %1.")
                          .arg(format));
        QVERIFY(!QFileInfo::exists(out));
        // The writers of our own still work.
        QVERIFY(fx.exporter.exportWithOptions(m_dir.filePath("none.wav"), {{"format", "wav"}}));
    }

    void unsupportedFormat()
    {
        ExportFixture fx;
        fx.addTrack(tone(4800, 0.5f));
        fx.chapters.addChapter(0, "Uno");
        const QString out = m_dir.filePath("x.aiff");
        // The format is given in capitals and reported in lower case. This message needs an ffmpeg
        // that can be found; without one the error of noFfmpeg comes first, as its aiff row shows.
        expectFailure(fx, out, {{"format", "AIFF"}}, QStringLiteral("Formato no soportado: aiff"));
        // The filter matches part of a name, so a temporary file built on x.aiff would be caught
        // as well.
        QVERIFY(entries(m_dir.path()).filter("x.aiff").isEmpty());
    }

    // An ffmpeg that fails, dies, stalls or is slow: the message, and nothing
    // half-written where the episode goes (what was there stays).
    void failingFfmpeg_data()
    {
        // Every script begins by walking through its arguments, which leaves the final one, the
        // output file, in the variable last. Tools are called by full path because PATH holds only
        // the folder of the fake.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("error");
        // The fake writes part of a file where it was told to, then fails.
        const QByteArray out = "for a; do last=\"$a\"; done\necho partial > \"$last\"\n";
        // Quits with input still waiting, so the exporter cannot deliver the rest. The text goes
        // to standard output here and to standard error in the next row; both must reach the
        // message.
        QTest::newRow("dies after reading a little")
            << out + "/usr/bin/head -c 70000 >/dev/null\necho 'fake: broken pipe'\nexit 1\n"
            << "ffmpeg devolvió error:\nfake: broken pipe\n";
        QTest::newRow("reads all, then fails")
            << out + "/bin/cat >/dev/null\necho 'fake: encoder error' >&2\nexit 3\n"
            << "ffmpeg devolvió error:\nfake: encoder error\n";
        // Reads nothing, so the pipe fills and the stall limit has to end the wait. exec puts
        // sleep in place of the shell, so killing the process leaves no child behind.
        QTest::newRow("stops reading and hangs") << out + "exec /bin/sleep 30\n" << "ffmpeg no terminó a tiempo";
        QTest::newRow("killed by a signal") << out + "/usr/bin/head -c 1000 >/dev/null\nkill -9 $$\n"
                                            << "ffmpeg devolvió error:\n";
    }
    void failingFfmpeg()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, error);
        QTemporaryDir bin;
        QVERIFY(writeFakeFfmpeg(bin.path(), script));
        QTemporaryDir outDir;
        const QString dest = outDir.filePath("episode.mp3");
        QFile old(dest);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old episode") == 11);
        old.close();

        ExportFixture fx;
        fx.addTrack(tone(5 * 48'000, 0.5f)); // far more than a pipe holds
        fx.exporter.setFfmpegStallTimeoutMs(700);
        const ScopedPath path(QFile::encodeName(bin.path()));
        QElapsedTimer t;
        t.start();
        expectFailure(fx, dest, {{"format", "mp3"}}, error);
        // The hanging script sleeps for 30 s, so finishing within 10 s shows that the 700 ms limit
        // cut it off.
        QVERIFY(t.elapsed() < 10'000);
        QCOMPARE(entries(outDir.path()), QStringList{"episode.mp3"});
        QCOMPARE(readAll(dest), QByteArray("old episode"));
    }

    // Progress, however slow, is no time-out: the fake takes its input in
    // pieces with pauses that add up to several times the limit.
    void slowFfmpegFinishes()
    {
        QTemporaryDir bin;
        // Eight pauses of 0.3 s add up to 2.4 s, three times the limit of 800 ms, yet each one
        // alone stays under it. The eight reads take 524288 bytes; three seconds of stereo are
        // 576000 even at two bytes a sample, so there is input for each of them.
        QVERIFY(writeFakeFfmpeg(bin.path(), "for a; do last=\"$a\"; done\n"
                                            "for i in 1 2 3 4 5 6 7 8; do /usr/bin/head -c 65536 >/dev/null; "
                                            "/bin/sleep 0.3; done\n"
                                            "/bin/cat >/dev/null\necho done > \"$last\"\n"));
        ExportFixture fx;
        fx.addTrack(tone(3 * 48'000, 0.5f));
        fx.exporter.setFfmpegStallTimeoutMs(800);
        const ScopedPath path(QFile::encodeName(bin.path()));
        QTemporaryDir outDir;
        const QString dest = outDir.filePath("slow.mp3");
        QElapsedTimer t;
        t.start();
        QVERIFY2(fx.exporter.exportWithOptions(dest, {{"format", "mp3"}}), qPrintable(fx.exporter.lastError()));
        QVERIFY(t.elapsed() > 2000);
        QCOMPARE(readAll(dest), QByteArray("done\n"));
        QCOMPARE(entries(outDir.path()), QStringList{"slow.mp3"});
    }

    // Names ffmpeg would read as a protocol or an option reach it as
    // absolute paths.
    void relativeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("protocol-like") << "proto:x.mp3";
        QTest::newRow("option-like") << "-y.mp3";
    }
    void relativeNames()
    {
        QFETCH(QString, name);
        QTemporaryDir work;
        const QString was = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        ExportFixture fx;
        fx.addTrack(tone(4800, 0.5f));
        const bool ok = fx.exporter.exportWithOptions(name, {{"format", "mp3"}});
        // The working folder belongs to the whole process, so it is put back before a check on the
        // result can leave the test; otherwise later tests would start in a folder already
        // deleted.
        QDir::setCurrent(was);
        QVERIFY2(ok, qPrintable(fx.exporter.lastError()));
        QCOMPARE(audioStream(probe(work.filePath(name))).value("codec_name").toString(), QStringLiteral("mp3"));
        QCOMPARE(entries(work.path()), QStringList{name});
    }

    void missingFolder_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("prefix");
        // Each writer has its own wording. For wav the whole text is known and compared with the
        // path added; for the others only the start is fixed, as further detail follows it.
        QTest::newRow("wav") << "wav" << "No se puede abrir el archivo para escribir: ";
        QTest::newRow("m4a") << "m4a" << "No se pudo crear el archivo M4A nativo (error: ";
        QTest::newRow("mp3") << "mp3" << "ffmpeg devolvió error:\n";
    }
    void missingFolder()
    {
        QFETCH(QString, format);
        QFETCH(QString, prefix);
        ExportFixture fx;
        fx.addTrack(tone(4800, 0.5f));
        const QString dest = m_dir.filePath("no/such/folder/x." + format);
        QSignalSpy finished(&fx.exporter, &ExportManager::exportFinished);
        QVERIFY(!fx.exporter.exportWithOptions(dest, {{"format", format}}));
        QVERIFY2(fx.exporter.lastError().startsWith(prefix), qPrintable(fx.exporter.lastError()));
        if (format == "wav")
            QCOMPARE(fx.exporter.lastError(), prefix + dest);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!QFileInfo::exists(m_dir.filePath("no")));
    }

    // Only a regular file is ever replaced by an export: a FIFO, a socket or
    // a device at the destination, or at the end of the link chosen, stays
    // as it is, nothing is left beside it, and the export says why.
    void destinationThatIsNotAFile_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<QString>("prefix");
        const QStringList formats{"wav", "m4a", "mp3", "ogg", "flac"};
        for (const QString& format : formats) {
            const QString prefix = format == "m4a" ? QStringLiteral("No se pudo crear el archivo M4A nativo (error: ")
                                                   : QStringLiteral("No se puede abrir el archivo para escribir: ");
            // Three kinds, each direct and through a link, plus the null device by link make 7
            // rows a format, 35 in all.
            for (const char* kind : {"fifo", "socket", "device"}) {
                QTest::addRow("%s, %s", qPrintable(format), kind) << format << kind << false << prefix;
                QTest::addRow("%s, link to a %s", qPrintable(format), kind) << format << kind << true << prefix;
            }
            QTest::addRow("%s, link to the system's null device", qPrintable(format))
                << format << "null" << true << prefix;
        }
    }
    void destinationThatIsNotAFile()
    {
        QFETCH(QString, format);
        QFETCH(QString, kind);
        QFETCH(bool, throughLink);
        QFETCH(QString, prefix);
        QTemporaryDir dir;
        const QString special = kind == "null" ? QStringLiteral("/dev/null") : dir.filePath("special");
        // Some kinds need rights the test may not have, such as making a device node; the null
        // device exists already and is only linked to.
        if (kind != "null" && !SpecialFiles::make(kind, special))
            QSKIP("cannot make that kind of entry here");
        const QString dest = throughLink ? dir.filePath("episode." + format) : special;
        if (throughLink)
            QVERIFY(QFile::link(special, dest));
        // Taken after the special file and the link are made, so the comparison at the end catches
        // an added, missing or renamed entry.
        const QStringList before = entries(dir.path());
        ExportFixture fx;
        fx.addTrack(tone(4800, 0.5f));
        QSignalSpy finished(&fx.exporter, &ExportManager::exportFinished);
        QVERIFY(!fx.exporter.exportWithOptions(dest, {{"format", format}}));
        const QString error = fx.exporter.lastError();
        QVERIFY2(error.startsWith(prefix), qPrintable(error));
        if (format != "wav")
            QVERIFY2(error.contains("not a regular file"), qPrintable(error));
        QCOMPARE(finished.size(), 1);
        // A replaced entry would still have its name, so the type is compared too: a regular file
        // put in its place would show here. The link itself must also remain a link rather than be
        // swapped for a file.
        QCOMPARE(SpecialFiles::typeOf(special), kind == "null" ? mode_t(S_IFCHR) : SpecialFiles::typeOfKind(kind));
        if (throughLink)
            QCOMPARE(SpecialFiles::typeOf(dest), mode_t(S_IFLNK));
        QCOMPARE(entries(dir.path()), before);
    }

    // A disk that fills up during the export: an error, never success, and
    // the file that was there before is still whole.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("wav") << "wav" << "Error escribiendo el archivo WAV: ";
        QTest::newRow("m4a") << "m4a" << "Error";
        QTest::newRow("mp3") << "mp3" << "ffmpeg devolvió error:\n";
        QTest::newRow("flac") << "flac" << "ffmpeg devolvió error:\n";
    }
    void fullDisk()
    {
        QFETCH(QString, format);
        QFETCH(QString, prefix);
        SmallTmpfs disk(m_dir.filePath("small-" + format));
        if (!disk.isMounted())
            QSKIP("cannot mount a small tmpfs here");
        const QString dest = disk.path() + "/episode." + format;
        QFile old(dest);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old episode") == 11);
        old.close();

        ExportFixture fx;
        fx.addTrack(bursts(10 * 48'000, 0.5f)); // far beyond 64 KiB in every format
        QSignalSpy finished(&fx.exporter, &ExportManager::exportFinished);
        QVERIFY(!fx.exporter.exportWithOptions(dest, {{"format", format}}));
        QVERIFY2(fx.exporter.lastError().startsWith(prefix), qPrintable(fx.exporter.lastError()));
        QCOMPARE(finished.size(), 1);
        // A temporary file left behind would show here and keep taking up room on the small disk.
        QCOMPARE(disk.entries(), QStringList{"episode." + format});
        QCOMPARE(readAll(dest), QByteArray("old episode"));
    }
};

// Creates a QCoreApplication before the tests run, which applicationDirPath relies on. The moc
// include follows because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestExportFailures)
#include "tst_exportfailures.moc"
