/*
 * Sets up what an end-to-end run needs and plays the user's hands. Stage::start brings up a
 * private audio server and then two sources looping different tones, all of which Stage::stop
 * takes down in the reverse order, and newHome writes the settings a run of the program starts
 * from. The other functions press keys and click through xdotool, or read a number out of a line
 * the child reported.
 */
#include "EndToEndSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace e2e {

bool xdo(const QStringList& args, QByteArray* out) { return run(QStringLiteral("xdotool"), args, out); }

bool writeTone(const QString& path, double hz, double seconds)
{
    return pwtest::writeWav(path, pwtest::tone(int(seconds * kRate), hz, 0.5f));
}

bool pressKeys(const QString& window, const QString& keys)
{
    // The key command names no window, so the keys go to whatever holds the focus; --sync waits
    // for the focus to arrive first.
    return xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window})
           && xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}


bool clickAt(int x, int y)
{
    return xdo({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                QStringLiteral("1")});
}

QString Stage::start(const QString& prefix, double hzA, double hzB, bool* skip)
{
    *skip = true;
    if (!pwtest::PrivateServer::available())
        return QStringLiteral("pipewire, wireplumber or pw-cli not installed");
    m_server = std::make_unique<pwtest::PrivateServer>();
    if (!m_server->startServer())
        return QStringLiteral("the test's own PipeWire server did not come up");
    *skip = false;
    // `skip` is already false here, so a missing xdotool counts as a failure and not as a skipped
    // test.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return QStringLiteral("xdotool is missing (scripts/setup.sh installs it)");
    const QString wavA = m_dir.filePath(QStringLiteral("a.wav")), wavB = m_dir.filePath(QStringLiteral("b.wav"));
    if (!writeTone(wavA, hzA, 60) || !writeTone(wavB, hzB, 60))
        return QStringLiteral("could not write the tones");
    // The process id keeps node names apart between runs.
    const QString tag = QString::number(QCoreApplication::applicationPid());
    m_a = std::make_unique<ToneSource>(prefix + QStringLiteral("-a-") + tag, wavA);
    m_b = std::make_unique<ToneSource>(prefix + QStringLiteral("-b-") + tag, wavB);
    if (!m_a->ok() || !m_b->ok())
        return QStringLiteral("the tone sources did not come up");
    return QString();
}

void Stage::stop()
{
    // The sources' destructors still run pw-cli to destroy their nodes, so they go before the
    // server.
    m_a.reset();
    m_b.reset();
    m_server.reset();
}

QString Stage::newHome(const QString& name)
{
    const QString home = m_dir.filePath(name);
    QDir().mkpath(home + QStringLiteral("/config/Morv"));
    QDir().mkpath(home + QStringLiteral("/projects"));
    QFile conf(home + QStringLiteral("/config/Morv/ReziVarivo.conf"));
    if (conf.open(QIODevice::WriteOnly))
        conf.write("[app]\nshowLibraryOnStart=false\nprefProjectsDir=" + QFile::encodeName(home) + "/projects\n");
    return home;
}

double field(const QString& line, const QString& key)
{
    // The key must open the word: in "x ab=3 b=7", "b" gives 7. Text that is no number gives 0,
    // not -1.
    for (const QString& f : line.split(' '))
        if (f.startsWith(key + '='))
            return f.mid(key.size() + 1).toDouble();
    return -1;
}

} // namespace e2e
