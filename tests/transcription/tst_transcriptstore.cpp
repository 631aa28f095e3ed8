/*
 * Checks how TranscriptionManager stores transcriptions, looks them up, saves them as JSON and
 * exports them as SRT or plain text. Tests fill a fresh manager through transcriptionsFromJson,
 * then compare its signals, query results or written bytes with literal expectations. A slot
 * ending in _data builds the rows that the slot of the same name without that ending fetches, one
 * run per row. The export tests also cover what must stay untouched on disk when an export fails
 * or goes through a link. The clipboard test needs the QGuiApplication that main creates before
 * running the class.
 */
#include "SmallTmpfs.h"
#include "TranscriptionManager.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Text that is not valid JSON, or whose root is not an array, gives an empty array here instead of
// an error.
QJsonArray parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

// QJsonObject keeps its keys sorted, so the key order of the input does not matter. Expected
// literals must therefore list endSec, startSec, text, and segments before trackIndex.
QByteArray compact(const QJsonArray& arr)
{
    return QJsonDocument(arr).toJson(QJsonDocument::Compact);
}

// Collects the first argument of each recorded signal. Sorting makes the comparison independent of
// emission order, while duplicates are kept, so a track announced twice does not equal a list that
// names it once.
QList<int> trackArgs(const QSignalSpy& spy)
{
    QList<int> tracks;
    for (const QList<QVariant>& args : spy)
        tracks.append(args.at(0).toInt());
    std::sort(tracks.begin(), tracks.end());
    return tracks;
}

// The placeholder keeps a file that cannot be opened distinct from one that exists but is empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Track 0: "Hola" 0.0-1.5 s, "mundo" 1.5-3.25 s.
const char* kHolaMundo = R"([{"trackIndex":0,"segments":[
    {"startSec":0,"endSec":1.5,"text":"Hola"},{"startSec":1.5,"endSec":3.25,"text":"mundo"}]}])";

} // namespace

class TestTranscriptStore : public QObject
{
    Q_OBJECT

private slots:
    void formatSrtTime_data()
    {
        QTest::addColumn<double>("sec");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00:00,000";
        QTest::newRow("1.5") << 1.5 << "00:00:01,500";
        // The double nearest to 1.005 lies slightly below it, so cutting to whole milliseconds
        // gives 1004, not 1005.
        QTest::newRow("1.005 truncates") << 1.005 << "00:00:01,004";
        QTest::newRow("sub-millisecond") << 0.0009 << "00:00:00,000";
        QTest::newRow("59.999") << 59.999 << "00:00:59,999";
        // 3723.5 s is 3600 + 120 + 3.5, which exercises hours, minutes, seconds and milliseconds
        // in one value.
        QTest::newRow("3723.5") << 3723.5 << "01:02:03,500";
        // Two digits are a minimum for the hours: larger values widen the field instead of
        // wrapping or being cut.
        QTest::newRow("100 h") << 360000.0 << "100:00:00,000";
        // 2400 h is 8,640,000,000 ms, more than even an unsigned 32-bit integer can hold, so the
        // conversion needs a wider type.
        QTest::newRow("past 32-bit ms") << 2400.0 * 3600 << "2400:00:00,000";
        // Times below zero are clamped to zero, so no minus sign reaches an SRT file.
        QTest::newRow("negative") << -2.5 << "00:00:00,000";
    }
    void formatSrtTime()
    {
        QFETCH(double, sec);
        QFETCH(QString, text);
        QCOMPARE(TranscriptionManager::formatSrtTime(sec), text);
    }

    void jsonRoundTrip()
    {
        TranscriptionManager m;
        // The manager reports itself unavailable here, yet the loading, saving and lookups below
        // must still work.
        QCOMPARE(m.property("available").toBool(), false);
        // The second segment lies inside the first and the track numbers have a gap, so the store
        // may neither merge overlaps nor renumber tracks. The times are exact in binary, which
        // keeps rounding out of the text comparison.
        const QJsonArray in = parse(R"([
            {"trackIndex":0,"segments":[{"startSec":0.25,"endSec":1.125,"text":"uno"},
                                        {"startSec":0.5,"endSec":0.75,"text":"solapado"}]},
            {"trackIndex":4,"segments":[{"startSec":10,"endSec":12.5,"text":"canción ñ"}]}])");
        m.transcriptionsFromJson(in);
        QCOMPARE(compact(m.transcriptionsToJson()), compact(in));

        QVERIFY(m.hasTranscription(4));
        QVERIFY(!m.isTranscribing(4));
        // A loaded track counts as a finished one: full progress and not transcribing.
        QCOMPARE(m.transcriptionProgress(4), 1.0f);
        const QVariantList segs = m.transcriptionSegments(0);
        QCOMPARE(segs.size(), 2);
        const QVariantMap second = segs.at(1).toMap();
        // The type is checked on its own because 0.5 and 0.75 are exact in a float too, so
        // comparing the values would not reveal a narrower type.
        QCOMPARE(second.value("startSec").typeId(), QMetaType::Double);
        QCOMPARE(second.value("startSec").toDouble(), 0.5);
        QCOMPARE(second.value("endSec").toDouble(), 0.75);
        QCOMPARE(second.value("text").toString(), QString("solapado"));

        // A second manager fed from the first one's output must hold equal segments, which
        // compares the stored values directly and not just their JSON text.
        TranscriptionManager again;
        again.transcriptionsFromJson(m.transcriptionsToJson());
        QCOMPARE(again.segments(0), m.segments(0));
        QCOMPARE(again.segments(4), m.segments(4));
    }

    void jsonMalformed_data()
    {
        QTest::addColumn<QByteArray>("json");
        // finished lists the tracks expected from transcriptionFinished, in ascending order as
        // trackArgs returns them; saved is the compact JSON expected from the store afterwards.
        QTest::addColumn<QList<int>>("finished");
        QTest::addColumn<QByteArray>("saved");
        const QByteArray none = "[]";
        const char* seg = R"([{"startSec":1,"endSec":2,"text":"t"}])";
        // Splices a raw JSON token in as the track index next to one valid segment, so a rejected
        // row can be blamed on the index alone.
        auto with = [&](const char* index) {
            return QByteArray(R"([{"trackIndex":)") + index + R"(,"segments":)" + seg + "}]";
        };
        QTest::newRow("fractional index") << with("1.5") << QList<int>{} << none;
        QTest::newRow("string index") << with("\"x\"") << QList<int>{} << none;
        QTest::newRow("negative index") << with("-2") << QList<int>{} << none;
        QTest::newRow("bool index") << with("true") << QList<int>{} << none;
        // 1e12 is a whole number but exceeds 2,147,483,647, so it must be refused and not wrapped
        // into some other track.
        QTest::newRow("index past int") << with("1e12") << QList<int>{} << none;
        // JSON has one number type, so 2.0 is accepted as track 2 and saved without a fraction.
        QTest::newRow("whole double index") << with("2.0") << QList<int>{2}
                                            << QByteArray(R"([{"segments":[{"endSec":2,"startSec":1,"text":"t"}],"trackIndex":2}])");
        QTest::newRow("missing index") << QByteArray(R"([{"segments":[]}])") << QList<int>{} << none;
        QTest::newRow("elements not objects") << QByteArray(R"([5,"a",null,[1]])") << QList<int>{} << none;
        // A valid index is enough for the finished signal, but a track without segments is left
        // out when saving. The next row expects the same for segments of the wrong type.
        QTest::newRow("no segments key") << QByteArray(R"([{"trackIndex":3}])") << QList<int>{3} << none;
        QTest::newRow("segments not array") << QByteArray(R"([{"trackIndex":3,"segments":"x"}])") << QList<int>{3} << none;
        // Bad elements are not dropped: the empty object, the 7 and the object with wrong types
        // each become a segment with zero times and empty text, so three go in and three come out.
        QTest::newRow("segment defaults")
            << QByteArray(R"([{"trackIndex":1,"segments":[{},7,{"startSec":"a","text":5}]}])") << QList<int>{1}
            << QByteArray(R"([{"segments":[{"endSec":0,"startSec":0,"text":""},{"endSec":0,"startSec":0,"text":""},)"
                          R"({"endSec":0,"startSec":0,"text":""}],"trackIndex":1}])");
        // The second entry replaces the first instead of adding to it, and track 0 is announced
        // once, not once per entry.
        QTest::newRow("same index twice, later wins")
            << QByteArray(R"([{"trackIndex":0,"segments":[{"startSec":0,"endSec":1,"text":"first"}]},)"
                          R"({"trackIndex":0,"segments":[{"startSec":5,"endSec":6,"text":"second"}]}])")
            << QList<int>{0}
            << QByteArray(R"([{"segments":[{"endSec":6,"startSec":5,"text":"second"}],"trackIndex":0}])");
    }
    void jsonMalformed()
    {
        QFETCH(QByteArray, json);
        QFETCH(QList<int>, finished);
        QFETCH(QByteArray, saved);
        TranscriptionManager m;
        // The spy must exist before the load, because the signals it counts are expected by the
        // time transcriptionsFromJson returns.
        QSignalSpy spy(&m, &TranscriptionManager::transcriptionFinished);
        m.transcriptionsFromJson(QJsonDocument::fromJson(json).array());
        QCOMPARE(trackArgs(spy), finished);
        QCOMPARE(compact(m.transcriptionsToJson()), saved);
        // This includes track 3 from the rows without usable segments, which still has to read as
        // complete.
        for (int track : finished) {
            QCOMPARE(m.transcriptionProgress(track), 1.0f);
            QVERIFY(!m.isTranscribing(track));
        }
    }

    void loadReplacesWholeStoreSilently()
    {
        TranscriptionManager m;
        m.transcriptionsFromJson(parse(kHolaMundo));
        // Both spies are created after the first load, so they record the second one alone.
        QSignalSpy state(&m, &TranscriptionManager::transcriptionStateChanged);
        QSignalSpy finished(&m, &TranscriptionManager::transcriptionFinished);
        m.transcriptionsFromJson(parse(R"([{"trackIndex":2,"segments":[]}])"));
        QVERIFY(!m.hasTranscription(0));
        // 1.0 s fell inside "Hola" (0 to 1.5 s), so an empty answer shows that the old segments
        // are gone and not just hidden from hasTranscription.
        QCOMPARE(m.textAtTime(0, 1.0), QString());
        // Track 0 disappears without a transcriptionStateChanged; a load announces the tracks it
        // brings in through transcriptionFinished.
        QCOMPARE(state.count(), 0);
        QCOMPARE(trackArgs(finished), QList<int>{2});
    }

    void clearSignalsAndNoImplicitEntries()
    {
        TranscriptionManager m;
        QSignalSpy state(&m, &TranscriptionManager::transcriptionStateChanged);
        m.clearTranscription(7); // no entry: still announced
        QCOMPARE(trackArgs(state), QList<int>{7});

        m.transcriptionsFromJson(parse(R"([{"trackIndex":0,"segments":[{"startSec":0,"endSec":1,"text":"a"}]},
                                           {"trackIndex":5,"segments":[]}])"));
        // Queries on tracks without an entry must not create one.
        QVERIFY(!m.isTranscribing(9));
        QCOMPARE(m.transcriptionProgress(9), 0.0f);
        QVERIFY(m.transcriptionSegments(9).isEmpty());
        QCOMPARE(m.textAtTime(9, 0.0), QString());
        // Track 5 has an entry but no segments, and that does not count as having a transcription.
        QVERIFY(!m.hasTranscription(5));

        state.clear();
        m.clearTranscription(0);
        QVERIFY(!m.hasTranscription(0));
        QCOMPARE(trackArgs(state), QList<int>{0});

        state.clear();
        m.clearAll();
        // Track 0 was cleared above and track 5 still has its empty entry, so 5 alone is
        // announced. Had one of the queries on track 9 created an entry, 9 would show up here as
        // well.
        QCOMPARE(trackArgs(state), QList<int>{5});
        state.clear();
        m.clearAll();
        // With nothing stored clearAll stays silent, unlike clearTranscription, which signals even
        // for a track without an entry.
        QCOMPARE(state.count(), 0);
    }

    void textAtTime_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0 << "a";
        QTest::newRow("just before end") << 0.999 << "a";
        // A segment covers its start but not its end, so at 1.0 "a" is over and "b" applies, with
        // no instant belonging to both.
        QTest::newRow("end is next start") << 1.0 << "b";
        QTest::newRow("end before a gap") << 2.0 << "";
        // The segments are not stored by start time: "c" starts at 3 and comes before "d", which
        // starts at 2.5. A lookup that stopped at the first segment starting after 2.7 would miss
        // "d".
        QTest::newRow("only later-stored covers") << 2.7 << "d";
        // Both "c" (3 to 5) and "d" (2.5 to 4) cover 3.5, and storage order decides, not the
        // earlier start.
        QTest::newRow("overlap: first stored wins") << 3.5 << "c";
        QTest::newRow("first stored, past other") << 4.5 << "c";
        QTest::newRow("end of all") << 5.0 << "";
        QTest::newRow("before start") << -1.0 << "";
        // Comparisons with NaN are false, so no segment may match.
        QTest::newRow("nan") << qQNaN() << "";
    }
    void textAtTime()
    {
        QFETCH(double, t);
        QFETCH(QString, text);
        TranscriptionManager m;
        m.transcriptionsFromJson(parse(R"([{"trackIndex":1,"segments":[
            {"startSec":0,"endSec":1,"text":"a"},{"startSec":1,"endSec":2,"text":"b"},
            {"startSec":3,"endSec":5,"text":"c"},{"startSec":2.5,"endSec":4,"text":"d"}]}])"));
        QCOMPARE(m.textAtTime(1, t), text);
        // Track 0 has no entry here, so the same times must find nothing there.
        QCOMPARE(m.textAtTime(0, t), QString());
    }

    void exportBytes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("srt");
        QTest::addColumn<QByteArray>("text");
        // Each SRT block is number, time range, text and a blank line. The text export puts a
        // space after each segment, the last one included, and ends with one newline.
        QTest::newRow("two segments") << QByteArray(kHolaMundo)
                                      << QByteArray("1\n00:00:00,000 --> 00:00:01,500\nHola\n\n"
                                                    "2\n00:00:01,500 --> 00:00:03,250\nmundo\n\n")
                                      << QByteArray("Hola mundo \n");
        // The second segment has no text but keeps its number and time range in the SRT, and adds
        // just its trailing space to the text export, hence the two spaces before the newline. The
        // expected letters are written as UTF-8 bytes to pin the encoding.
        QTest::newRow("utf-8, truncated start, empty text")
            << QByteArray(R"([{"trackIndex":0,"segments":[{"startSec":1.005,"endSec":3723.5,"text":"¿qué tal? ñ"},)"
                          R"({"startSec":3723.5,"endSec":3724}]}])")
            << QByteArray("1\n00:00:01,004 --> 01:02:03,500\n\xc2\xbfqu\xc3\xa9 tal? \xc3\xb1\n\n"
                          "2\n01:02:03,500 --> 01:02:04,000\n\n\n")
            << QByteArray("\xc2\xbfqu\xc3\xa9 tal? \xc3\xb1  \n");
    }
    void exportBytes()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, srt);
        QFETCH(QByteArray, text);
        TranscriptionManager m;
        m.transcriptionsFromJson(QJsonDocument::fromJson(json).array());
        QTemporaryDir dir;
        const QString srtPath = dir.filePath("out.srt");
        const QString txtPath = dir.filePath("out.txt");
        // Existing, longer files are replaced, not overwritten in place.
        for (const QString& p : {srtPath, txtPath}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 4096 bytes is longer than any expected export, so a file that was not truncated
            // would show leftover x characters in the comparison.
            f.write(QByteArray(4096, 'x'));
        }
        QVERIFY(m.exportSRT(0, srtPath));
        QVERIFY(m.exportText(0, txtPath));
        QCOMPARE(readFile(srtPath), srt);
        QCOMPARE(readFile(txtPath), text);
    }

    void exportRefused_data()
    {
        QTest::addColumn<bool>("srt");
        QTest::newRow("srt") << true;
        QTest::newRow("text") << false;
    }
    void exportRefused()
    {
        QFETCH(bool, srt);
        TranscriptionManager m;
        m.transcriptionsFromJson(parse(R"([{"trackIndex":0,"segments":[{"startSec":0,"endSec":1,"text":"a"}]},
                                           {"trackIndex":1}])"));
        auto run = [&](int track, const QString& path) {
            return srt ? m.exportSRT(track, path) : m.exportText(track, path);
        };
        QTemporaryDir dir;
        QVERIFY(!run(5, dir.filePath("none")));   // no entry
        QVERIFY(!run(1, dir.filePath("empty")));  // entry without segments
        // Track 0 can be exported, so the missing parent folder is the sole reason for this
        // refusal.
        QVERIFY(!run(0, dir.filePath("missing/folder/out")));
        // Refused exports may leave nothing behind, neither an empty or hidden file nor the
        // missing folders.
        QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // An export onto a link the user chose writes the file it names; the
    // link stays.
    void exportThroughALink_data()
    {
        QTest::addColumn<bool>("srt");
        QTest::newRow("srt") << true;
        QTest::newRow("text") << false;
    }
    void exportThroughALink()
    {
        QFETCH(bool, srt);
        TranscriptionManager m;
        m.transcriptionsFromJson(parse(kHolaMundo));
        // The link and its target sit in separate folders, so the listing at the end shows
        // anything left beside the link without the target in the way.
        QTemporaryDir dir, outside;
        const QString real = outside.filePath("episode.out"), link = dir.filePath("episode.out");
        QFile f(real);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        QVERIFY(QFile::link(real, link));
        QVERIFY(srt ? m.exportSRT(0, link) : m.exportText(0, link));
        // Replacing the path by renaming a new file over it would turn the link into a regular
        // file and fail here.
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(readFile(real).startsWith(srt ? "1\n00:00:00,000 --> " : "Hola "));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"episode.out"});
    }

    // A full disk must be reported, and the previous export must survive.
    void exportOntoFullDisk_data()
    {
        QTest::addColumn<bool>("srt");
        QTest::addColumn<bool>("fillFirst");
        QTest::addColumn<int>("textBytes");
        // The two kinds of row fail differently: a short text meets a disk that is already full,
        // while a long one runs out of space by itself.
        QTest::newRow("srt, small, disk full") << true << true << 10;
        QTest::newRow("srt, larger than the disk") << true << false << 100000;
        QTest::newRow("text, small, disk full") << false << true << 10;
        QTest::newRow("text, larger than the disk") << false << false << 100000;
    }
    void exportOntoFullDisk()
    {
        QFETCH(bool, srt);
        QFETCH(bool, fillFirst);
        QFETCH(int, textBytes);
        // Declared before disk so that it is destroyed after it, since the path of disk lies
        // inside this folder.
        QTemporaryDir dir;
        SmallTmpfs disk(dir.filePath("small"));
        if (!disk.isMounted())
            QSKIP("cannot mount a small tmpfs here");
        const QString path = disk.path() + "/out";
        TranscriptionManager m;
        auto run = [&]() { return srt ? m.exportSRT(0, path) : m.exportText(0, path); };

        m.transcriptionsFromJson(parse(kHolaMundo));
        QVERIFY(run());
        const QByteArray before = readFile(path);
        // Filled after the first export, which needs room to succeed and provides the content that
        // must survive.
        if (fillFirst)
            QVERIFY(disk.fill());

        // The Qt JSON getters return copies, so each changed level is put back into its parent:
        // seg into segs, segs into entry, entry into big.
        QJsonArray big = parse(R"([{"trackIndex":0,"segments":[{"startSec":0,"endSec":1}]}])");
        QJsonObject entry = big.at(0).toObject();
        QJsonArray segs = entry.value("segments").toArray();
        QJsonObject seg = segs.at(0).toObject();
        seg.insert("text", QString(textBytes, u'z'));
        segs[0] = seg;
        entry.insert("segments", segs);
        big[0] = entry;
        m.transcriptionsFromJson(big);

        QVERIFY(!run());
        QCOMPARE(readFile(path), before);
        QStringList left = disk.entries();
        // The filler belongs to the test; apart from it just the earlier export may remain, with
        // no partial or temporary file.
        left.removeAll("filler");
        QCOMPARE(left, QStringList{"out"});
    }

    void clipboard()
    {
        TranscriptionManager m;
        const QString text = QStringLiteral("Hola, ¿qué tal?");
        // Must come before the call that logs, and the test fails if the message never arrives.
        // The text has 15 UTF-16 units; its UTF-8 form would be 17 bytes.
        QTest::ignoreMessage(QtDebugMsg, "[Transcription] Copiando al portapapeles (15 chars)");
        m.copyToClipboard(text);
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), text);
    }
};

int main(int argc, char** argv)
{
    // The offscreen clipboard lives in this process, so parallel tests on a
    // shared display cannot take it over between the write and the read.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen while this object is constructed, so the variable above has to
    // be set first.
    QGuiApplication app(argc, argv);
    TestTranscriptStore t;
    // qExec returns the number of failed tests, so the process exits with zero when all pass.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_transcriptstore.moc"
