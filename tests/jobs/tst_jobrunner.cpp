#include "JobRunner.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace {

// A job that holds the worker until the test lets it go, so the test sees the
// runner with a job running.
struct Gate
{
    std::binary_semaphore open{0};
    std::atomic<bool> entered{false};
};

JobRunner::Job gatedJob(const QString& label, QList<int> tracks, bool documentWide, Gate* gate,
                        std::function<void()> finish = {})
{
    JobRunner::Job j;
    j.label = label;
    j.tracks = std::move(tracks);
    j.documentWide = documentWide;
    j.work = [gate](JobContext&) {
        gate->entered = true;
        gate->open.acquire();
    };
    j.finish = std::move(finish);
    return j;
}

} // namespace

class TestJobRunner : public QObject
{
    Q_OBJECT

private slots:
    void reentryRule_data();
    void reentryRule();
    void finishesInStartOrderOnTheGuiThread();
    void progressAndLabelWhileRunning();
    void finishMayStartAnEditOfItsOwnTracks();
    void failedWorkSkipsItsFinishOnly();
    void destructionCancelsAndDropsFinishes();
    void waitAfterQuitWasAskedStillEnds();
    void aJobThatLetsEditsGoOnBlocksNoTrack();
    void whatWaitsIsNamedBesideWhatRuns();
    void aFinishMayWaitForAJobThatWaits();
};

void TestJobRunner::reentryRule_data()
{
    QTest::addColumn<QList<int>>("firstTracks");
    QTest::addColumn<bool>("firstWide");
    QTest::addColumn<QList<int>>("secondTracks");
    QTest::addColumn<bool>("secondWide");
    QTest::addColumn<bool>("accepted");
    // The second may wait its turn (a save), or is one nobody asked for (a
    // backup); the first replaces the document (an open).
    QTest::addColumn<bool>("mayWait");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("firstReplaces");
    QTest::addColumn<QString>("secondLabel");

    const QString second = QStringLiteral("Segundo");
    QTest::newRow("same track") << QList<int>{2} << false << QList<int>{2} << false << false << false << false
                                << false << second;
    QTest::newRow("one track in common") << QList<int>{0, 1, 2} << false << QList<int>{5, 2} << false << false
                                         << false << false << false << second;
    QTest::newRow("other tracks") << QList<int>{0, 1} << false << QList<int>{2, 3} << false << true << false << false
                                  << false << second;
    QTest::newRow("no track beside a track") << QList<int>{} << false << QList<int>{0} << false << true << false
                                             << false << false << second;
    QTest::newRow("document-wide running") << QList<int>{} << true << QList<int>{4} << false << false << false
                                           << false << false << second;
    QTest::newRow("document-wide after a track") << QList<int>{4} << false << QList<int>{} << true << false << false
                                                 << false << false << second;
    QTest::newRow("document-wide after no track") << QList<int>{} << false << QList<int>{} << true << false << false
                                                  << false << false << second;
    QTest::newRow("two document-wide") << QList<int>{} << true << QList<int>{} << true << false << false << false
                                       << false << second;

    // A request that may wait queues behind what it conflicts with...
    QTest::newRow("waits behind its track") << QList<int>{2} << false << QList<int>{2} << false << true << true
                                            << false << false << second;
    QTest::newRow("document-wide waits behind a track") << QList<int>{4} << false << QList<int>{} << true << true
                                                        << true << false << false << second;
    QTest::newRow("waits behind document-wide") << QList<int>{} << true << QList<int>{} << true << true << true
                                                << false << false << second;
    // ...but not behind a job that replaces the document, nor behind its own kind.
    QTest::newRow("no wait behind a replaced document") << QList<int>{} << true << QList<int>{} << true << false
                                                        << true << false << true << second;
    QTest::newRow("no wait behind its own label") << QList<int>{3} << false << QList<int>{} << true << false << true
                                                  << false << false << QStringLiteral("Normalizando…");
    // One nobody asked for is refused without a word to the user.
    QTest::newRow("silent on its track") << QList<int>{2} << false << QList<int>{2} << false << false << false << true
                                         << false << second;
    QTest::newRow("silent beside document-wide") << QList<int>{} << true << QList<int>{} << true << false << false
                                                 << true << false << second;
    QTest::newRow("silent on other tracks") << QList<int>{0} << false << QList<int>{1} << false << true << false
                                            << true << false << second;
}

void TestJobRunner::reentryRule()
{
    QFETCH(QList<int>, firstTracks);
    QFETCH(bool, firstWide);
    QFETCH(QList<int>, secondTracks);
    QFETCH(bool, secondWide);
    QFETCH(bool, accepted);
    QFETCH(bool, mayWait);
    QFETCH(bool, silent);
    QFETCH(bool, firstReplaces);
    QFETCH(QString, secondLabel);

    JobRunner runner;
    QSignalSpy refused(&runner, &JobRunner::refused);
    Gate running, queued;
    // What ran on the GUI thread, in order: the first's finish (its
    // install) and the second's begin.
    QStringList order;
    // The conflict is checked against one that only waits in the queue
    // behind the running job (a document-wide job cannot queue behind one).
    if (!firstWide)
        QVERIFY(runner.start(gatedJob(QStringLiteral("Primero"), {100}, false, &running)));
    JobRunner::Job first = gatedJob(QStringLiteral("Normalizando…"), firstTracks, firstWide, &queued,
                                    [&order] { order << QStringLiteral("first installed"); });
    first.replacesDocument = firstReplaces;
    QVERIFY(runner.start(std::move(first)));
    QTRY_VERIFY_WITH_TIMEOUT(firstWide ? queued.entered.load() : running.entered.load(), 30000);

    std::atomic<bool> secondRan{false};
    std::atomic<bool> began{false};
    std::atomic<bool> ranAfterBegin{false};
    QString why;
    JobRunner::Job second;
    second.label = secondLabel;
    second.tracks = secondTracks;
    second.documentWide = secondWide;
    second.mayWait = mayWait;
    second.silent = silent;
    second.begin = [&order, &began] {
        order << QStringLiteral("second began");
        began = true;
    };
    second.work = [&](JobContext&) {
        ranAfterBegin = began.load();
        secondRan = true;
    };
    if (!accepted && silent)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[JobRunner\\] not now: ")));
    QCOMPARE(runner.start(std::move(second), &why), accepted);
    if (accepted) {
        QVERIFY(why.isEmpty());
        QCOMPARE(refused.count(), 0);
    } else {
        QVERIFY2(why.contains(secondLabel), qPrintable(why));
        if (!secondWide)
            QVERIFY2(why.contains(QStringLiteral("Normalizando…")), qPrintable(why));
        // Refused, one nobody asked for leaves the window nothing to say.
        QCOMPARE(refused.count(), silent ? 0 : 1);
        if (!silent)
            QCOMPARE(refused.at(0).at(0).toString(), why);
    }
    // One that waits does not begin before the job it waits for has
    // finished, and is named as waiting meanwhile.
    const bool waits = accepted && mayWait;
    if (waits) {
        QVERIFY(order.isEmpty());
        QVERIFY(runner.has(secondLabel));
        if (firstWide)
            QCOMPARE(runner.waiting(), secondLabel);
    }
    for (int t : firstTracks)
        QVERIFY(runner.isTrackBusy(t));
    if (firstWide)
        QVERIFY(runner.isTrackBusy(77));

    if (!firstWide)
        running.open.release();
    queued.open.release();
    runner.waitForIdle();
    QVERIFY(!runner.busy());
    QCOMPARE(secondRan.load(), accepted);
    QCOMPARE(ranAfterBegin.load(), accepted);
    if (waits)
        QCOMPARE(order, (QStringList{"first installed", "second began"}));
    for (int t : firstTracks + secondTracks)
        QVERIFY(!runner.isTrackBusy(t));
    QCOMPARE(runner.waiting(), QString());
}

void TestJobRunner::finishesInStartOrderOnTheGuiThread()
{
    JobRunner runner;
    QSignalSpy finished(&runner, &JobRunner::jobFinished);
    QSignalSpy busy(&runner, &JobRunner::busyChanged);
    QThread* gui = QThread::currentThread();
    QStringList order;
    std::atomic<int> workOffGui{0};

    for (int i = 0; i < 6; ++i) {
        JobRunner::Job j;
        j.label = QStringLiteral("J%1").arg(i);
        j.tracks = {i};
        // Early jobs take longest, so a runner that finished whatever ended
        // first would show it.
        j.work = [i, gui, &workOffGui](JobContext&) {
            if (QThread::currentThread() != gui)
                ++workOffGui;
            QThread::msleep(5 * (6 - i));
        };
        j.finish = [i, gui, &order] {
            QCOMPARE(QThread::currentThread(), gui);
            order << QStringLiteral("J%1").arg(i);
        };
        QVERIFY(runner.start(std::move(j)));
    }
    QVERIFY(runner.busy());
    runner.waitForIdle();
    QVERIFY(!runner.busy());
    QCOMPARE(order, (QStringList{"J0", "J1", "J2", "J3", "J4", "J5"}));
    QCOMPARE(workOffGui.load(), 6);
    QCOMPARE(finished.count(), 6);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(finished.at(i).at(0).toString(), QStringLiteral("J%1").arg(i));
    QVERIFY(busy.count() >= 2);
    QCOMPARE(runner.label(), QString());
}

void TestJobRunner::progressAndLabelWhileRunning()
{
    JobRunner runner;
    QSignalSpy progress(&runner, &JobRunner::progressChanged);
    std::binary_semaphore step{0}, stepped{0};
    JobRunner::Job j;
    j.label = QStringLiteral("Normalizando…");
    j.tracks = {0};
    j.work = [&](JobContext& ctx) {
        for (double f : {0.25, 0.5, 7.0}) { // out of range is held to 1
            step.acquire();
            ctx.setProgress(f);
            stepped.release();
        }
        // A flood of tiny steps must not flood the GUI thread with signals.
        step.acquire();
        for (int i = 0; i <= 100000; ++i)
            ctx.setProgress(i / 100000.0);
        stepped.release();
    };
    QVERIFY(runner.start(std::move(j)));
    QCOMPARE(runner.label(), QStringLiteral("Normalizando…"));
    QVERIFY(runner.busy());
    QVERIFY(runner.progress() < 0);

    for (double want : {0.25, 0.5, 1.0}) {
        step.release();
        stepped.acquire();
        QTRY_COMPARE_WITH_TIMEOUT(runner.progress(), want, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 30000);
    }
    progress.clear();
    step.release();
    stepped.acquire();
    runner.waitForIdle();
    QVERIFY2(progress.count() <= 250, qPrintable(QString::number(progress.count())));
    QCOMPARE(runner.progress(), 1.0);
}

void TestJobRunner::finishMayStartAnEditOfItsOwnTracks()
{
    JobRunner runner;
    bool chainedAccepted = false;
    bool chainedRan = false;
    bool busyInFinish = false;
    JobRunner::Job j;
    j.label = QStringLiteral("Fusionando…");
    j.tracks = {3};
    j.work = [](JobContext&) {};
    j.finish = [&] {
        // The install happens here; an edit of the same track it triggers
        // must not be refused as a conflict with the job installing it.
        busyInFinish = runner.isTrackBusy(3);
        JobRunner::Job k;
        k.label = QStringLiteral("Siguiente");
        k.tracks = {3};
        k.work = [](JobContext&) {};
        k.finish = [&] { chainedRan = true; };
        chainedAccepted = runner.start(std::move(k));
    };
    QVERIFY(runner.start(std::move(j)));
    QVERIFY(runner.isTrackBusy(3));
    runner.waitForIdle();
    QVERIFY(!busyInFinish);
    QVERIFY(chainedAccepted);
    QVERIFY(chainedRan);
    QVERIFY(!runner.busy());
}

void TestJobRunner::failedWorkSkipsItsFinishOnly()
{
    JobRunner runner;
    bool failedFinish = false, nextFinish = false;
    JobRunner::Job bad;
    bad.label = QStringLiteral("Malo");
    bad.tracks = {0};
    bad.work = [](JobContext&) { throw std::bad_alloc(); };
    bad.finish = [&] { failedFinish = true; };
    JobRunner::Job good;
    good.label = QStringLiteral("Bueno");
    good.tracks = {1};
    good.work = [](JobContext&) {};
    good.finish = [&] { nextFinish = true; };
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[JobRunner\\] Malo failed")));
    QVERIFY(runner.start(std::move(bad)));
    QVERIFY(runner.start(std::move(good)));
    runner.waitForIdle();
    QVERIFY(!failedFinish);
    QVERIFY(nextFinish);
    QVERIFY(!runner.isTrackBusy(0));
}

void TestJobRunner::destructionCancelsAndDropsFinishes()
{
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> entered{false};
    bool finished = false;
    {
        JobRunner runner;
        JobRunner::Job j;
        j.label = QStringLiteral("Largo");
        j.documentWide = true;
        j.work = [&](JobContext& ctx) {
            entered = true;
            while (!ctx.cancelRequested())
                QThread::msleep(1);
            sawCancel = true;
        };
        j.finish = [&] { finished = true; };
        QVERIFY(runner.start(std::move(j)));
        QTRY_VERIFY_WITH_TIMEOUT(entered.load(), 30000);
    }
    QVERIFY(sawCancel.load());
    QCoreApplication::processEvents();
    QVERIFY(!finished);
}

// "Discard and quit" during a save: the application was told to quit, after
// which every new event loop returns at once; the wait must still let the
// job's finish run and end, not spin until killed.
void TestJobRunner::waitAfterQuitWasAskedStillEnds()
{
    JobRunner runner;
    Gate gate;
    bool finished = false;
    QVERIFY(runner.start(gatedJob(QStringLiteral("Guardar"), {}, true, &gate, [&] { finished = true; })));
    QTRY_VERIFY_WITH_TIMEOUT(gate.entered.load(), 30000);
    QCoreApplication::exit(0);
    std::thread opener([&gate] {
        QThread::msleep(20);
        gate.open.release();
    });
    runner.waitForIdle();
    opener.join();
    QVERIFY(finished);
    QVERIFY(!runner.busy());
    // exec() clears the quit request again, for whatever runs after this.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// The crash-recovery backup runs document-wide but only reads what it took
// by reference: edits of any track go on meanwhile, and a job started while
// it runs is not refused: the backup is told to stop and the job runs after.
void TestJobRunner::aJobThatLetsEditsGoOnBlocksNoTrack()
{
    JobRunner runner;
    Gate gate;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    JobRunner::Job backup = gatedJob(QStringLiteral("Copia"), {}, true, &gate);
    backup.blocksEdits = false;
    backup.giveWay = stop;
    QVERIFY(runner.start(std::move(backup)));
    QTRY_VERIFY_WITH_TIMEOUT(gate.entered.load(), 30000);
    QVERIFY(!runner.isTrackBusy(0));
    QVERIFY(!runner.editsBlocked());
    QVERIFY(!stop->load());

    std::atomic<bool> normalised{false};
    JobRunner::Job normalise;
    normalise.label = QStringLiteral("Normalizar");
    normalise.tracks = {0};
    normalise.work = [&normalised](JobContext&) { normalised = true; };
    QString why;
    QVERIFY(runner.start(std::move(normalise), &why));
    QVERIFY(why.isEmpty());
    QVERIFY(stop->load());
    // Queued behind the backup, it already holds its track, and a refused
    // edit names it rather than the backup in front.
    QVERIFY(runner.isTrackBusy(0));
    QVERIFY(!runner.isTrackBusy(1));
    QVERIFY(runner.editsBlocked());
    QCOMPARE(runner.editsBlockedBy(), QStringLiteral("Normalizar"));
    QVERIFY(!normalised.load());
    gate.open.release();
    runner.waitForIdle();
    QVERIFY(normalised.load());

    // A job that does not give way still refuses what conflicts with it.
    Gate second;
    QVERIFY(runner.start(gatedJob(QStringLiteral("Guardar"), {}, true, &second)));
    QTRY_VERIFY_WITH_TIMEOUT(second.entered.load(), 30000);
    QVERIFY(runner.isTrackBusy(0));
    QVERIFY(runner.editsBlocked());
    JobRunner::Job late = gatedJob(QStringLiteral("Normalizar"), {0}, false, &second);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused: «Normalizar»")));
    QVERIFY(!runner.start(std::move(late), &why));
    QVERIFY(why.contains(QStringLiteral("Guardar")));
    second.open.release();
    runner.waitForIdle();
}

// The window shows the running job the user asked for and names what waits
// behind it; a job nobody asked for is not shown.
void TestJobRunner::whatWaitsIsNamedBesideWhatRuns()
{
    JobRunner runner;
    QSignalSpy busy(&runner, &JobRunner::busyChanged);
    Gate backupGate, editGate;
    JobRunner::Job backup = gatedJob(QStringLiteral("Copia"), {}, true, &backupGate);
    backup.silent = true;
    backup.blocksEdits = false;
    backup.giveWay = std::make_shared<std::atomic<bool>>(false);
    QVERIFY(runner.start(std::move(backup)));
    QTRY_VERIFY_WITH_TIMEOUT(backupGate.entered.load(), 30000);
    QVERIFY(runner.busy());
    QVERIFY(!runner.shown());
    QCOMPARE(runner.waiting(), QString());

    JobRunner::Job save = gatedJob(QStringLiteral("Guardar"), {}, true, &editGate);
    save.mayWait = true;
    busy.clear();
    QVERIFY(runner.start(std::move(save)));
    QCOMPARE(runner.waiting(), QStringLiteral("Guardar"));
    QVERIFY(busy.count() >= 1);
    backupGate.open.release();
    QTRY_VERIFY_WITH_TIMEOUT(editGate.entered.load(), 30000);
    QVERIFY(runner.shown());
    QCOMPARE(runner.label(), QStringLiteral("Guardar"));
    QCOMPARE(runner.waiting(), QString());

    // Behind a job of the user's, another that waits is named; one nobody
    // asked for is refused, silently, and named nowhere.
    Gate exportGate;
    JobRunner::Job exporting = gatedJob(QStringLiteral("Exportar"), {}, true, &exportGate);
    exporting.mayWait = true;
    QVERIFY(runner.start(std::move(exporting)));
    QSignalSpy refused(&runner, &JobRunner::refused);
    JobRunner::Job late = gatedJob(QStringLiteral("Copia"), {}, true, &backupGate);
    late.silent = true;
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[JobRunner\\] not now: «Copia»")));
    QVERIFY(!runner.start(std::move(late)));
    QCOMPARE(refused.count(), 0);
    QCOMPARE(runner.label(), QStringLiteral("Guardar"));
    QCOMPARE(runner.waiting(), QStringLiteral("Exportar"));
    busy.clear();
    editGate.open.release();
    QTRY_VERIFY_WITH_TIMEOUT(exportGate.entered.load(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(runner.label(), QStringLiteral("Exportar"), 30000);
    QCOMPARE(runner.waiting(), QString());
    QVERIFY(busy.count() >= 1);
    exportGate.open.release();
    runner.waitForIdle();
    QVERIFY(!runner.shown());
    QCOMPARE(runner.waiting(), QString());
}

// A finish that starts a job which waits, and waits for it in turn (a save
// asked for from a handler of the install's signal), must not wait for
// itself: the job begins once the finish waits.
void TestJobRunner::aFinishMayWaitForAJobThatWaits()
{
    JobRunner runner;
    Gate gate;
    int installed = 0;
    int seenAtBegin = -1;
    bool saved = false;
    bool waitedInFinish = false;
    JobRunner::Job edit = gatedJob(QStringLiteral("Declic"), {1}, false, &gate, [&] {
        installed = 1;
        JobRunner::Job save;
        save.label = QStringLiteral("Guardar");
        save.documentWide = true;
        save.mayWait = true;
        save.begin = [&] { seenAtBegin = installed; };
        save.work = [](JobContext&) {};
        save.finish = [&] { saved = true; };
        QVERIFY(runner.start(std::move(save)));
        runner.waitForIdle();
        waitedInFinish = saved;
    });
    QVERIFY(runner.start(std::move(edit)));
    QTRY_VERIFY_WITH_TIMEOUT(gate.entered.load(), 30000);
    gate.open.release();
    runner.waitForIdle();
    QVERIFY(waitedInFinish);
    QCOMPARE(seenAtBegin, 1);
    QVERIFY(!runner.busy());
}

QTEST_GUILESS_MAIN(TestJobRunner)
#include "tst_jobrunner.moc"
