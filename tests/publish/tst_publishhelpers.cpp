/*
 * Feeds fixed inputs to the helpers that build form-data headers, URL path segments, comparable
 * podcast names, podcast matches and publish times, and compares each result exactly. Qt Test runs
 * the slot ending in _data first, then the slot of the same name once per row of its table. The
 * two are tied at run time by column name and type, so a column changed in one must change in the
 * other. The rows share no state and can run in any order.
 */
#include "FormData.h"
#include "PodcastMatch.h"
#include "PublishSchedule.h"

#include <QTest>

class TstPublishHelpers : public QObject
{
    Q_OBJECT
private slots:
    void disposition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("expected");
        // A null file name stands for a plain field: the result has no filename parameter at all.
        QTest::newRow("field") << "title" << QString() << QByteArray(R"(form-data; name="title")");
        QTest::newRow("file") << "audio" << "ep 1.mp3" << QByteArray(R"(form-data; name="audio"; filename="ep 1.mp3")");
        // Left as it is, the first quote would close the file name and start a second name
        // parameter. Only the quotes change, to %22; the semicolon, space and equals sign stay.
        QTest::newRow("quote in file name")
            << "audio" << R"(a"; name="x.mp3)" << QByteArray(R"(form-data; name="audio"; filename="a%22; name=%22x.mp3")");
        QTest::newRow("CR LF cannot start a header")
            << "cover" << "a\r\nContent-Type: text/html.png"
            << QByteArray(R"(form-data; name="cover"; filename="a%0D%0AContent-Type: text/html.png")");
        QTest::newRow("quote in field name") << "x\"y" << QString() << QByteArray(R"(form-data; name="x%22y")");
        // The expected bytes are the UTF-8 of é, not a percent escape. The dot after \xa9 also
        // ends the hex escape, which would swallow a hex digit.
        QTest::newRow("utf-8 kept") << "audio" << "café.wav" << QByteArray("form-data; name=\"audio\"; filename=\"caf\xc3\xa9.wav\"");
    }
    void disposition()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, expected);
        QCOMPARE(formDataDisposition(name, fileName), expected);
    }

    void pathSegments_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number") << "42" << "42";
        // The dots stay, but with both slashes as %2F the id remains one segment and cannot climb
        // the path.
        QTest::newRow("slash") << "a/../b" << "a%2F..%2Fb";
        QTest::newRow("query and fragment") << "x?y#z" << "x%3Fy%23z";
        QTest::newRow("percent and space") << "50% off" << "50%25%20off";
    }
    void pathSegments()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(pathSegment(id), expected);
    }

    void normalise_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("accents and case") << "Café Tertulia" << "cafe tertulia";
        QTest::newRow("dashes and runs") << "  cafe--tertulia  " << "cafe tertulia";
        QTest::newRow("punctuation dropped") << "¡Hola, Radio 3!" << "hola radio 3";
        QTest::newRow("nothing left") << "¿¡!?" << "";
    }
    void normalise()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(normalizedPodcastName(name), expected);
    }

    void match_data()
    {
        auto pod = [](const QString& id, const QString& name, const QString& slug) {
            return QVariantMap{{"id", id}, {"name", name}, {"slug", slug}};
        };
        // Order matters: podcast 2 contains "cafe tertulia" and stands before podcast 3, which
        // equals it once normalised, so taking the first hit would give 2.
        const QVariantList list{pod("1", "Otra Cosa", ""), pod("2", "Cafe Tertulia Semanal", "semanal"),
                                pod("3", "cafe-tertulia", "ct")};
        QTest::addColumn<QVariantList>("podcasts");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expectedId");
        QTest::newRow("exact beats an earlier partial") << list << "Café Tertulia" << "3";
        QTest::newRow("exact by slug") << list << "SEMANAL" << "2";
        QTest::newRow("partial") << list << "Café" << "2";
        // Every string contains the empty one, so podcast 1's empty slug would match any name if
        // it were compared.
        QTest::newRow("empty slug is in no name") << list << "Programa nuevo" << "";
        QTest::newRow("empty project name matches nothing") << list << "¡!" << "";
        QTest::newRow("title when no name")
            << QVariantList{QVariantMap{{"id", "9"}, {"title", "Radio Uno"}}} << "radio uno" << "9";
    }
    void match()
    {
        QFETCH(QVariantList, podcasts);
        QFETCH(QString, name);
        QFETCH(QString, expectedId);
        // With no match the map yields no id, which reads as the empty string those rows expect.
        QCOMPARE(matchPodcast(podcasts, name).value("id").toString(), expectedId);
    }

    void publishAt_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("minutes get seconds") << QByteArray("America/Bogota") << " 2026-05-21 00:30 "
                                             << "2026-05-21T00:30:00-05:00";
        QTest::newRow("seconds kept") << QByteArray("America/Bogota") << "2026-05-21 00:30:15"
                                      << "2026-05-21T00:30:15-05:00";
        // With the summer row, shows that the offset follows the date given, +01:00 or +02:00, not
        // the day the test runs.
        QTest::newRow("winter date") << QByteArray("Europe/Madrid") << "2026-01-15 10:00"
                                     << "2026-01-15T10:00:00+01:00";
        QTest::newRow("summer date") << QByteArray("Europe/Madrid") << "2026-07-15 10:00"
                                     << "2026-07-15T10:00:00+02:00";
        QTest::newRow("half hours") << QByteArray("Asia/Kolkata") << "2026-07-15 10:00"
                                    << "2026-07-15T10:00:00+05:30";
        QTest::newRow("blank") << QByteArray("Europe/Madrid") << "   " << "";
    }
    void publishAt()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QTimeZone tz(zone);
        // Ends the row here if the system's time zone data lacks the zone.
        QVERIFY(tz.isValid());
        QCOMPARE(publishAtFromLocal(text, tz), expected);
    }
};

QTEST_GUILESS_MAIN(TstPublishHelpers)
#include "tst_publishhelpers.moc"
