// The process tst_projectcrash kills. It works on the document as the
// application does and reports on stdout how far it got, one line a step:
//   save <target> <floats>   saves a small project, then one with a source of
//                            <floats> more onto the same file ("saved", "saving")
//   backup <floats> <n>      backs up n sources of <floats>, new content every
//                            round ("backup <round>" once a round is complete)
//   take                     records a take block by block under the backup
//                            timer ("block <k>" once block k is in the take
//                            and in its copy on disk)
//   takes                    records one-block takes on an emptied track, one
//                            after another, each copy replacing the one
//                            before ("take <k>" once take k's copy holds it)
// The test hands it its own XDG_DATA_HOME and HOME.
#include "ProjectCrashContent.h"
#include "JobRunner.h"
#include "ProjectIO.h"
#include "RecoveryWorker.h"
#include "TrackModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

using namespace crashcontent;

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setSources(TrackModel& tracks, int n, qint64 floats, int round)
{
    for (int t = 0; t < n; ++t) {
        if (t >= tracks.count())
            tracks.addTrack(QStringLiteral("T%1").arg(t));
        tracks.clearAudio(t);
        tracks.addSourceToTrack(t, tone(floats, round * 10 + t), kRate, 1);
        tracks.addClipRaw(t, 0, 0, 0, floats);
    }
}

int saveMode(const QString& target, qint64 bigFloats)
{
    TrackModel tracks;
    ProjectIO io;
    io.setTrackModel(&tracks);
    setSources(tracks, 2, 96000, 1);
    if (!io.save(target))
        return 2;
    say("saved");
    tracks.addTrack(QStringLiteral("Big"));
    tracks.addSourceToTrack(2, tone(bigFloats, 99), kRate, 1);
    tracks.addClipRaw(2, 0, 0, 0, bigFloats);
    say("saving");
    if (!io.save(target))
        return 3;
    say("saved again");
    return 0;
}

int backupMode(qint64 floats, int sources)
{
    TrackModel tracks;
    ProjectIO io;
    io.setTrackModel(&tracks);
    for (int round = 1; round <= 200; ++round) {
        setSources(tracks, sources, floats, round);
        QMetaObject::invokeMethod(&io, "saveRecoveryBackup", Qt::DirectConnection);
        io.jobRunner()->waitForIdle(); // the backup is written by the runner's worker
        say("backup " + QByteArray::number(round));
    }
    return 0;
}

int takeMode(QCoreApplication& app)
{
    TrackModel tracks;
    ProjectIO io;
    io.setTrackModel(&tracks);
    ProjectIO::connectDirtyTracking(&io, &tracks, nullptr, nullptr);
    tracks.addTrack(QStringLiteral("Voz"));
    if (tracks.beginRecording(0, 0, kRate, 1) != 0)
        return 2;
    const QString copy = RecoveryWorker::copyPath(io.recoveryDir(), 0, 0);
    int written = 0, reported = 0;
    QList<float> block(kBlockFrames);
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, &app, [&] {
        // A block is reported once its copy holds it: what the recovery
        // writer has written is what a crash must not lose.
        const qint64 onDisk = (QFileInfo(copy).size() - 44) / 4;
        while (reported < written && onDisk >= qint64(reported + 1) * kBlockFrames)
            say("block " + QByteArray::number(reported++));
        for (int i = 0; i < kBlockFrames; ++i)
            block[i] = sample(qint64(written) * kBlockFrames + i, 7);
        tracks.writeSamplesAt(0, qint64(written) * kBlockFrames, block.constData(), kBlockFrames, kRate, 1);
        ++written;
    });
    feed.start(10);
    QTimer::singleShot(180000, &app, &QCoreApplication::quit); // never left running, even on a slow machine
    return app.exec();
}

int takesMode()
{
    TrackModel tracks;
    tracks.addTrack(QStringLiteral("Voz"));
    const RecoveryWorker* writer = tracks.recoveryWorker();
    if (!writer)
        return 2;
    const QString copy = RecoveryWorker::copyPath(writer->folder(), 0, 0);
    QElapsedTimer clock;
    clock.start();
    QList<float> block(kBlockFrames + 1);
    for (int k = 0; clock.elapsed() < 180000; ++k) { // never left running, even on a slow machine
        // Lengths alternate, so the copy's size tells this take's from the last.
        const int frames = kBlockFrames + k % 2;
        for (int i = 0; i < frames; ++i)
            block[i] = sample(i, k);
        tracks.clearAudio(0);
        if (tracks.beginRecording(0, 0, kRate, 1) != 0)
            return 3;
        tracks.writeSamplesAt(0, 0, block.constData(), frames, kRate, 1);
        tracks.finishRecording(0);
        while (QFileInfo(copy).size() != 44 + qint64(frames) * 4) {
            if (clock.elapsed() >= 180000)
                return 4;
            QThread::yieldCurrentThread();
        }
        say("take " + QByteArray::number(k));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    crashcontent::nameApplication();
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "save")
        return saveMode(args[2], args[3].toLongLong());
    if (args.size() == 4 && args[1] == "backup")
        return backupMode(args[2].toLongLong(), args[3].toInt());
    if (args.size() == 2 && args[1] == "take")
        return takeMode(app);
    if (args.size() == 2 && args[1] == "takes")
        return takesMode();
    std::fprintf(stderr, "usage: projectcrash_child save <target> <floats> | backup <floats> <n> | take | takes\n");
    return 1;
}
