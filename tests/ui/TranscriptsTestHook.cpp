// What the transcript scene tests need beyond TestSupport: a search path of
// their own, so stand-in programs replace `curl`, and scripts to put there.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QQmlEngine>

namespace {

// Swaps the process's PATH for a test's own folder and puts it back, and writes executable script
// files, all callable from QML. The class registers itself as a QML singleton while the
// application object is being constructed, so no test main has to name it.
class TranscriptsTestHook : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void setSearchPath(const QString& path)
    {
        // PATH is saved only while nothing is saved yet, so a second call cannot overwrite the
        // original with the first replacement.
        if (m_savedPath.isNull())
            m_savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(path));
    }
    Q_INVOKABLE void restoreSearchPath()
    {
        if (!m_savedPath.isNull())
            qputenv("PATH", m_savedPath);
    }
    Q_INVOKABLE bool writeScript(const QString& path, const QString& text) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
            return false;
        f.close();
        // Without the owner's execute bit the script could not be launched as a program.
        return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QByteArray m_savedPath;
};

void registerHook()
{
    qmlRegisterSingletonType<TranscriptsTestHook>("RvTranscriptsTest", 1, 0, "TranscriptsTest",
                                                  [](QQmlEngine*, QJSEngine*) -> QObject* {
                                                      return new TranscriptsTestHook;
                                                  });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerHook)

#include "TranscriptsTestHook.moc"
