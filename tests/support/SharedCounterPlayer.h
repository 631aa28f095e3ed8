#pragma once

#include "ClockedCounterSource.h"
#include "PipeWireTestSession.h"
#include "TakeWitness.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <memory>
#include <vector>

// One player of the witness's frame counter wired into several virtual
// sources at once, as one speaker reaches several microphones: takes of those
// sources hold the same counter at the same moment, so one take's frames can
// be set against another's. A source can be taken away (its node destroyed)
// and made again under the same name, wired to the same player again, while
// the player plays on; pw-record can witness any source. The player is
// pw-play of the counter from its first frame on (File), or a stream of this
// process whose counter keeps the time (Clocked, a ClockedCounterSource),
// which goes on by the time it was away when the audio server is restarted
// and everything is made again.
namespace takewitness {

class SharedCounterPlayer
{
public:
    enum class Kind { File, Clocked };

    // sources: the virtual source nodes to make; seconds: how long the
    // counter of a file plays.
    SharedCounterPlayer(Kind kind, const QStringList& sources, const QString& folder, int seconds)
        : m_sources(sources),
          m_wav(folder + QLatin1Char('/') + sources.value(0) + QStringLiteral("-shared.wav")), m_folder(folder),
          m_seconds(seconds), m_made(size_t(sources.size()), false)
    {
        // It asks for the inputs' block itself: a graph that started at its
        // own shorter block would change it when they come, and the counter
        // with it.
        if (kind == Kind::Clocked)
            m_clocked = std::make_unique<ClockedCounterSource>(player(), 2048, QByteArrayLiteral("Stream/Output/Audio"));
    }
    ~SharedCounterPlayer() { stop(); }
    SharedCounterPlayer(const SharedCounterPlayer&) = delete;
    SharedCounterPlayer& operator=(const SharedCounterPlayer&) = delete;

    QString player() const { return m_sources.value(0) + QStringLiteral("-player"); }

    // Makes every source, then plays the counter into all of them; after a
    // restart of the audio server, makes them all again (a clocked player).
    bool start()
    {
        for (int i = 0; i < m_sources.size(); ++i) {
            if (!pwtest::createNode(m_sources.at(i), QStringLiteral("Audio/Source/Virtual")))
                return false;
            m_made[size_t(i)] = true;
        }
        if (m_clocked) {
            if (!m_clocked->plug())
                return false;
            for (int i = 0; i < m_sources.size(); ++i) {
                if (!link(i))
                    return false;
            }
            return true;
        }
        if (!writeCounterWav(m_wav, qint64(m_seconds) * 48000))
            return false;
        m_player = std::make_unique<QProcess>();
        m_player->setStandardOutputFile(QProcess::nullDevice());
        m_player->setStandardErrorFile(QProcess::nullDevice());
        m_player->start(QStringLiteral("pw-play"), {QStringLiteral("--target"), QStringLiteral("0"), QStringLiteral("-P"),
                                                    QStringLiteral("{ node.name = %1 }").arg(player()), m_wav});
        if (!m_player->waitForStarted())
            return false;
        for (int i = 0; i < m_sources.size(); ++i) {
            if (!link(i))
                return false;
        }
        return true;
    }

    // Starts pw-record on source i, which records until stopWitnesses() (or
    // the server goes); its number for witnessed(), -1 when it did not start.
    int witness(int i)
    {
        auto w = std::make_unique<QProcess>();
        w->setStandardOutputFile(QProcess::nullDevice());
        w->setStandardErrorFile(QProcess::nullDevice());
        const QString file = witnessFile(int(m_witnesses.size()));
        w->start(QStringLiteral("pw-record"), {QStringLiteral("--target"), m_sources.at(i), QStringLiteral("--rate"),
                                               QStringLiteral("48000"), QStringLiteral("--channels"), QStringLiteral("2"),
                                               QStringLiteral("--format"), QStringLiteral("s16"), file});
        if (!w->waitForStarted())
            return -1;
        m_witnesses.push_back(std::move(w));
        return int(m_witnesses.size()) - 1;
    }

    // What a witness recorded; its recording must have ended.
    QList<float> witnessed(int witness) const { return readWav16(witnessFile(witness)); }

    // The source's node goes, as a microphone unplugged.
    bool unplug(int i)
    {
        if (!m_made[size_t(i)])
            return false;
        m_made[size_t(i)] = false;
        return pwtest::destroyNode(m_sources.at(i));
    }

    // The source is made again under its name and wired to the player again.
    bool plug(int i)
    {
        if (m_made[size_t(i)] || !pwtest::createNode(m_sources.at(i), QStringLiteral("Audio/Source/Virtual")))
            return false;
        m_made[size_t(i)] = true;
        return link(i);
    }

    void stopWitnesses()
    {
        for (auto& w : m_witnesses) {
            if (w->state() == QProcess::NotRunning)
                continue;
            ::kill(pid_t(w->processId()), SIGINT);
            if (!w->waitForFinished(5000)) {
                w->kill();
                w->waitForFinished(2000);
            }
        }
    }

    // The audio server went away with every node on it.
    void serverGone()
    {
        stopWitnesses();
        if (m_clocked)
            m_clocked->unplug();
        std::fill(m_made.begin(), m_made.end(), false);
    }

    void stop()
    {
        stopWitnesses();
        if (m_clocked)
            m_clocked->unplug();
        if (m_player && m_player->state() != QProcess::NotRunning) {
            m_player->kill();
            m_player->waitForFinished(2000);
        }
        m_player.reset();
        for (int i = 0; i < m_sources.size(); ++i) {
            if (m_made[size_t(i)])
                pwtest::destroyNode(m_sources.at(i));
            m_made[size_t(i)] = false;
        }
    }

private:
    QString witnessFile(int n) const
    {
        return m_folder + QLatin1Char('/') + m_sources.value(0) + QStringLiteral("-witness-%1.wav").arg(n);
    }

    // The session manager links players to sinks only: wired by hand, once
    // the player's ports and the source's are there, each port once.
    bool link(int i)
    {
        const QString to = m_sources.at(i);
        bool linked[2] = {false, false};
        const char* ports[2] = {"FL", "FR"};
        const QDeadlineTimer deadline(30000);
        do {
            for (int p = 0; p < 2; ++p) {
                if (!linked[p])
                    linked[p] = pwtest::run(QStringLiteral("pw-link"),
                                            {player() + QStringLiteral(":output_") + QLatin1String(ports[p]),
                                             to + QStringLiteral(":input_") + QLatin1String(ports[p])});
            }
            if (linked[0] && linked[1])
                return true;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        return false;
    }

    QStringList m_sources;
    std::unique_ptr<ClockedCounterSource> m_clocked;
    QString m_wav;
    QString m_folder;
    int m_seconds;
    std::vector<bool> m_made;
    std::unique_ptr<QProcess> m_player;
    std::vector<std::unique_ptr<QProcess>> m_witnesses;
};

} // namespace takewitness
