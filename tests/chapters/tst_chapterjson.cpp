// The chapters' JSON form, the chapters file, and a reader outside Qt.
#include "ChapterModel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The tests build their models afresh, so no chapters pass from one to the next. Written JSON is
// compared as exact text, which works because QJsonObject keeps its keys in alphabetical order.
// Chapters read back are flattened to one string, so that a failure shows the whole list at once.
class TestChapterJson : public QObject
{
    Q_OBJECT
private slots:
    // Points QStandardPaths at its test locations, which keeps lookups through it away from the
    // user's own data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void write_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("artwork");
        QTest::addColumn<bool>("forExport");
        QTest::addColumn<QString>("json");
        // 61500 ms is written as 61.5 s. An empty link or artwork leaves its key out instead of
        // writing an empty string.
        QTest::newRow("title only") << "" << "" << false << R"([{"startTime":61.5,"title":"T"}])";
        QTest::newRow("local artwork") << "" << "/img/a.png" << false
                                       << R"([{"img":"/img/a.png","startTime":61.5,"title":"T"}])";
        QTest::newRow("local artwork, export") << "" << "/img/a.png" << true << R"([{"startTime":61.5,"title":"T"}])";
        QTest::newRow("capital scheme, export") << "" << "HTTPS://x.org/a.png" << true
                                                << R"([{"startTime":61.5,"title":"T"}])";
        QTest::newRow("web artwork, export") << "https://example.org/x" << "https://x.org/a.png" << true
                                             << R"([{"img":"https://x.org/a.png","startTime":61.5,"title":"T","url":"https://example.org/x"}])";
    }
    void write()
    {
        QFETCH(QString, link);
        QFETCH(QString, artwork);
        QFETCH(bool, forExport);
        QFETCH(QString, json);
        ChapterModel m;
        m.addChapter(61500, "T", link);
        if (!artwork.isEmpty())
            m.setChapterArtwork(0, artwork);
        QCOMPARE(QString::fromUtf8(QJsonDocument(m.toJson(forExport)).toJson(QJsonDocument::Compact)), json);
    }

    void read_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("chapters");
        // The expected text is start in ms, title, link and artwork. 1.9999 s is 1999.9 ms, which
        // is cut to 1999 and not rounded to 2000.
        QTest::newRow("start truncated") << R"([{"startTime":1.9999,"title":"a"}])" << "1999|a||";
        // Nothing is converted: "5" does not become 5 s and 3 does not become a title. Both fall
        // back to 0 and empty.
        QTest::newRow("wrong types") << R"([{"startTime":"5","title":3}])" << "0|||";
        QTest::newRow("artwork wins over img") << R"([{"img":"/i","artwork":"/a"}])" << "0|||/a";
        QTest::newRow("img alone") << R"([{"img":"/i"}])" << "0|||/i";
        // The presence of the artwork key decides. Its value is no string and gives an empty path,
        // and img is not used in its place.
        QTest::newRow("artwork not a string") << R"([{"img":"/i","artwork":4}])" << "0|||";
        // An element that is no object is not skipped; it becomes a chapter with default values.
        QTest::newRow("element not an object") << R"([7])" << "0|||";
        QTest::newRow("sorted") << R"([{"startTime":30},{"startTime":10},{"startTime":20}])"
                                << "10000|||;20000|||;30000|||";
        QTest::newRow("link") << R"([{"startTime":2,"title":"b","url":"https://e.org/p"}])"
                              << "2000|b|https://e.org/p|";
        // 1e300 s is far beyond a qint64 in ms, and C++ leaves converting such a double undefined,
        // so the start is capped. 9e15 lies below 2^53 and is still exact as a double.
        QTest::newRow("absurd start") << R"([{"startTime":1e300}])" << "9000000000000000|||";
    }
    void read()
    {
        QFETCH(QString, json);
        QFETCH(QString, chapters);
        ChapterModel m;
        m.fromJson(QJsonDocument::fromJson(json.toUtf8()).array());
        QStringList got;
        // The three strings go in through one arg() call, so a %3 inside a title would not be
        // taken for a place marker.
        for (const auto& c : m.chapters())
            got << QString("%1|%2|%3|%4").arg(c.startMs).arg(c.title, c.link.toString(), c.artwork);
        QCOMPARE(got.join(';'), chapters);
    }

    // Reading an empty array into an empty model still resets it and announces the count, unlike
    // clear(), which stays silent on an empty model.
    void emptyReadResets()
    {
        ChapterModel m;
        QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
        QSignalSpy count(&m, &ChapterModel::countChanged);
        m.fromJson(QJsonArray());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(count.count(), 1);
    }

    // Every start, title, link and artwork survives toJson and fromJson,
    // also starts whose seconds are not exact in binary.
    void roundTrip()
    {
        ChapterModel m;
        // In ascending order, so index i means the same chapter in both models. Seconds such as
        // 1.001 have no exact double, and times 1000 they may land just below the whole ms, where
        // plain truncation would lose one. Only the start 0 is even and gets no link.
        const QList<qint64> starts{0, 1, 27, 1001, 4011, 59999, 3600001, 86399999};
        for (qint64 s : starts)
            m.addChapter(s, QString("Capítulo «%1» \"q\"").arg(s), s % 2 ? "https://e.org/" + QString::number(s) : "");
        // This is the chapter at 1001 ms. Its local path has to come back, so toJson() without an
        // argument must keep what an export drops.
        m.setChapterArtwork(3, "/home/ana/portada ñ.png");
        ChapterModel back;
        back.fromJson(QJsonDocument::fromJson(QJsonDocument(m.toJson()).toJson()).array());
        // A failed QCOMPARE leaves the test function, so the indexing below stays within both
        // lists.
        QCOMPARE(back.count(), m.count());
        for (int i = 0; i < m.count(); ++i) {
            QCOMPARE(back.chapters()[i].startMs, m.chapters()[i].startMs);
            QCOMPARE(back.chapters()[i].title, m.chapters()[i].title);
            QCOMPARE(back.chapters()[i].link, m.chapters()[i].link);
            QCOMPARE(back.chapters()[i].artwork, m.chapters()[i].artwork);
        }
    }

    void chaptersFile()
    {
        ChapterModel m;
        m.addChapter(0, "Intro");
        m.addChapter(65500, "Entrevista «ñ»", "https://e.org/a");
        m.setChapterArtwork(1, "https://e.org/i.png");
        const QString text = m.chaptersFileText(true);
        // Here version comes before chapters and the indent is two spaces. QJsonDocument would
        // sort the keys and indent by four, so its indented output alone would not match.
        QCOMPARE(text, QString("{\n"
                               "  \"version\": \"1.2.0\",\n"
                               "  \"chapters\": [\n"
                               "    {\n"
                               "      \"startTime\": 0,\n"
                               "      \"title\": \"Intro\"\n"
                               "    },\n"
                               "    {\n"
                               "      \"img\": \"https://e.org/i.png\",\n"
                               "      \"startTime\": 65.5,\n"
                               "      \"title\": \"Entrevista «ñ»\",\n"
                               "      \"url\": \"https://e.org/a\"\n"
                               "    }\n"
                               "  ]\n"
                               "}"));
        ChapterModel empty;
        QVERIFY(empty.chaptersFileText().contains("\"chapters\": []"));
    }

    // Python's json reads the file, and what it reads is what was written.
    void readByPython()
    {
        ChapterModel m;
        // The quotes and the tab have to be escaped in the file, and come out of Python as plain
        // characters again.
        m.addChapter(1001, "Uno \"con\" comillas\ty tab", "https://e.org/1");
        m.addChapter(4011, "Dos ñ «»", "");
        m.setChapterArtwork(1, "https://e.org/2.png");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("chapters.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(m.chaptersFileText(true).toUtf8()) > 0);
        // Closing flushes the buffered text to disk before the other process opens the file.
        f.close();
        // The assert relies on Python dicts keeping the order of the file; if it fails, the exit
        // code is not 0. round() turns seconds back into whole ms, and get() prints an empty field
        // for a key that was left out.
        const char* script = "import json,sys\n"
                             "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                             "assert list(d.keys())==['version','chapters'], d.keys()\n"
                             "print(d['version'])\n"
                             "for c in d['chapters']:\n"
                             "  print(round(c['startTime']*1000), c['title'], c.get('url',''), c.get('img',''), sep='|')\n";
        QProcess py;
        py.start("python3", {"-c", script, path});
        // This is also false when python3 cannot be started, so the test needs it on the PATH.
        QVERIFY(py.waitForFinished(20000));
        QCOMPARE(py.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()),
                 QString("1.2.0\n1001|Uno \"con\" comillas\ty tab|https://e.org/1|\n4011|Dos ñ «»||https://e.org/2.png\n"));
    }
};

QTEST_MAIN(TestChapterJson)
#include "tst_chapterjson.moc"
