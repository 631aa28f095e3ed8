// The English window shows a text in English only when the catalogue holds a
// finished entry for it under the name it is looked up by. Every text the
// sources pass through the translation system (the scene's qsTr and
// qsTranslate, the native tr and QCoreApplication::translate) is found here
// as lupdate finds it, over every file under src/, and looked up in the
// committed catalogue; a text added anywhere without its entry fails here,
// not in front of an English-speaking user.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

struct Message
{
    QString context;
    QString source;
    QStringList translations; // one, or one per plural form
    QString type;             // "unfinished", "obsolete", "vanished" or empty
    QStringList where;        // file:line of each use
};

QList<Message> readCatalogue(const QString& path, QString* error)
{
    QList<Message> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = path + QLatin1String(": ") + f.errorString();
        return out;
    }
    QXmlStreamReader xml(&f);
    QString context;
    Message m;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("context")) {
                context.clear();
            } else if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                m = Message{context, {}, {}, {}, {}};
            } else if (name == QLatin1String("location")) {
                // lupdate writes each file relative to the catalogue's folder.
                const auto a = xml.attributes();
                const QString file = QFileInfo(path).dir().absoluteFilePath(a.value("filename").toString());
                m.where << QDir(QStringLiteral(RV_SOURCE_DIR)).relativeFilePath(file) + u':' + a.value("line").toString();
            } else if (name == QLatin1String("source")) {
                m.source = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                m.type = xml.attributes().value("type").toString();
                // A plural entry holds its forms as children.
                QString text;
                while (!(xml.isEndElement() && xml.name() == QLatin1String("translation")) && !xml.atEnd()) {
                    xml.readNext();
                    if (xml.isCharacters())
                        text += xml.text();
                    else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform"))
                        m.translations << xml.readElementText();
                }
                if (m.translations.isEmpty())
                    m.translations << text;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            out << m;
        }
    }
    if (xml.hasError())
        *error = path + QLatin1String(": ") + xml.errorString();
    return out;
}

QString key(const QString& context, const QString& source)
{
    return context + QChar(0) + source;
}

// Names lupdate files a text under that differ from the one the text is
// looked up by when it runs: the project archive's functions sit in a
// namespace of that name, and its errors, which the project service reports
// as its own, go through a helper that translates them as the service's.
struct RunTimeContext
{
    const char* found;
    const char* used;
    const char* file; // where the helper says so
};
const RunTimeContext kRunTimeContexts[] = {
    {"ProjectArchive", "ProjectIO", "src/project/ProjectArchive.cpp"},
};

// Texts that pass through the translation system and still have no English
// entry, on purpose: the transcript panel's lines for a track without a
// transcript and its button that starts one, which read in Spanish in
// either language. The panel is hidden in this build (no speech recogniser
// is bundled).
const char* const kLeftOut[][2] = {
    {"TranscriptionPanel", "Selecciona una pista para ver o generar su transcripción."},
    {"TranscriptionPanel", "No hay transcripción para la pista seleccionada."},
    {"TranscriptionPanel", "Transcribir pista"},
};

QString placeholders(const QString& text)
{
    static const QRegularExpression arg(QStringLiteral("%(\\d+|n)"));
    QStringList found;
    for (auto it = arg.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.removeDuplicates();
    found.sort();
    return found.join(u' ');
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QList<Message> m_found;
    QList<Message> m_catalogue;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString found = m_dir.filePath(QStringLiteral("found.ts"));
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(QStringLiteral(RV_LUPDATE),
                      {QStringLiteral("-silent"), QStringLiteral("-recursive"), QStringLiteral("-extensions"),
                       QStringLiteral("cpp,h,qml,js"), QStringLiteral("-locations"), QStringLiteral("absolute"),
                       QStringLiteral(RV_SOURCE_DIR "/src"), QStringLiteral("-ts"), found});
        QVERIFY2(lupdate.waitForFinished(120000), "lupdate did not finish");
        QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
                 lupdate.readAll().constData());
        QString error;
        m_found = readCatalogue(found, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_catalogue = readCatalogue(QStringLiteral(RV_SOURCE_DIR "/i18n/rezivarivo_en.ts"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A search that finds nothing proves nothing: the sources pass
        // hundreds of texts through the translator.
        QVERIFY2(m_found.size() > 500, qPrintable(QString::number(m_found.size())));
    }

    // Each text found in the sources has a finished English entry under the
    // name it is looked up by, unless it is one of the few left out above.
    void everyTextHasItsEntry()
    {
        QHash<QString, const Message*> entries;
        for (const Message& m : std::as_const(m_catalogue))
            entries.insert(key(m.context, m.source), &m);
        QHash<QString, QString> runTime;
        for (const RunTimeContext& c : kRunTimeContexts)
            runTime.insert(QLatin1String(c.found), QLatin1String(c.used));
        QSet<QString> leftOut;
        for (const auto& l : kLeftOut)
            leftOut.insert(key(QString::fromUtf8(l[0]), QString::fromUtf8(l[1])));

        QStringList missing;
        QSet<QString> leftOutSeen;
        for (const Message& m : std::as_const(m_found)) {
            const QString context = runTime.value(m.context, m.context);
            const QString k = key(context, m.source);
            if (leftOut.contains(k)) {
                leftOutSeen.insert(k);
                continue;
            }
            const Message* e = entries.value(k);
            QString why;
            if (!e)
                why = QStringLiteral("no entry");
            else if (!e->type.isEmpty())
                why = QStringLiteral("entry marked %1").arg(e->type);
            else if (std::any_of(e->translations.cbegin(), e->translations.cend(),
                                 [](const QString& t) { return t.trimmed().isEmpty(); }))
                why = QStringLiteral("empty translation");
            if (!why.isEmpty())
                missing << QStringLiteral("%1 \"%2\" (%3): %4").arg(context, m.source, m.where.join(u' '), why);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 texts shown in Spanish in the English window:\n")
                                                   .arg(missing.size()) + missing.join(u'\n')));
        // A text left out that the sources no longer use is a stale line here.
        QCOMPARE(leftOutSeen.size(), leftOut.size());
    }

    // What a remapped name rests on: the helper still translates under it.
    void runTimeContextsHold()
    {
        for (const RunTimeContext& c : kRunTimeContexts) {
            QFile f(QStringLiteral(RV_SOURCE_DIR "/") + QLatin1String(c.file));
            QVERIFY2(f.open(QIODevice::ReadOnly), c.file);
            const QString call = QStringLiteral("QCoreApplication::translate(\"%1\"").arg(QLatin1String(c.used));
            QVERIFY2(QString::fromUtf8(f.readAll()).contains(call), qPrintable(QLatin1String(c.file) + " lacks " + call));
        }
    }

    // An English text shows what its Spanish source shows: the same
    // placeholders, so no number or name goes missing; and no Spanish left
    // behind in it.
    void translationsAreWholeAndEnglish()
    {
        static const QRegularExpression spanish(QStringLiteral("[áéíóúñÁÉÍÓÚÑ¿¡]"));
        QStringList wrong;
        for (const Message& m : std::as_const(m_catalogue)) {
            if (!m.type.isEmpty())
                continue;
            for (const QString& t : m.translations) {
                if (placeholders(t) != placeholders(m.source))
                    wrong << QStringLiteral("%1 \"%2\" → \"%3\": placeholders differ").arg(m.context, m.source, t);
                else if (spanish.match(t).hasMatch())
                    wrong << QStringLiteral("%1 \"%2\" → \"%3\": still Spanish").arg(m.context, m.source, t);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)

#include "tst_catalogue.moc"
