/*
 * Starts the real program with a hook, and from that hook runs a Qt Test object against the live
 * window, QML engine and services. All the test functions share that one running application, so
 * those that edit the document begin with a new project and leave an empty one behind. Two checks
 * need a start-up of their own: they launch this same executable again, and an environment
 * variable makes main() take another branch, one reporting the project it opened and the other
 * loading a scene that cannot compile. The process status joins the test result with what the
 * start-up function returned, so a bad shutdown also fails the run.
 */
#include "AppTheme.h"
#include "AudioEngine.h"
#include "CoreAudioManager.h"
#include "CoreAudioOutputsModel.h"
#include "ExportManager.h"
#include "FileHelper.h"
#include "HeapTuning.h"
#include "JobRunner.h"
#include "MorvPodClient.h"
#include "ChapterModel.h"
#include "LanguageManager.h"
#include "ProcessMemory.h"
#include "Sanitizers.h"
#include "ProjectIO.h"
#include "SparkleUpdater.h"
#include "Startup.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "TranscriptionManager.h"
#include "UndoManager.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// Runs the real start-up function; the checks execute inside the running
// application, on the first turn of its event loop.
class TestStartup : public QObject
{
    Q_OBJECT
public:
    explicit TestStartup(AppServices& s) : s(s) {}

private:
    // A reference, not a copy: what one test changes in the services is still changed when the
    // next one runs. main() creates the test object inside the start-up hook, so the services
    // outlive it.
    AppServices& s;
    // Gives null both when the engine has loaded no root object and when the first root is not a
    // window, so a caller has to check the result before using it.
    QQuickWindow* window() const
    {
        const auto roots = s.engine->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    }

private slots:
    // Qt Test runs the slots in the order they are declared, so this one meets the window before
    // another test has touched the document.
    void windowHasThemeAndGeometry()
    {
        QQuickWindow* w = window();
        QVERIFY(w);
        // An X window is shown some time after the program asks for it, and grabbing its contents
        // makes sense only once it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->size(), QSize(1368, 800));
        QCOMPARE(w->minimumSize(), QSize(960, 600));
        QCOMPARE(w->color(), QColor("#1a1d21"));
        // The library screen is shown first, and the title is translated:
        // this run's locale is English.
        QCOMPARE(w->title(), QStringLiteral("Morv Editor — Library"));
        // The colour property alone would not show that anything was drawn, so a pixel of the
        // rendered window is read. Exposure can come before the first finished frame, hence the
        // macro that grabs again until the colour matches or its time runs out.
        QTRY_COMPARE(w->grabWindow().pixelColor(10, 10), QColor("#1a1d21"));
    }

    void applicationLookAndIdentity()
    {
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#1a1d21"));
        QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::Highlight), QColor("#e74c3c"));
        QCOMPARE(s.app->styleSheet(), AppTheme::styleSheet());
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Morv"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("ReziVarivo"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("rezivarivo"));
        QCOMPARE(qgetenv("QT_DONT_USE_NATIVE_DIALOGS"), QByteArray("1"));
        QVERIFY(!QGuiApplication::windowIcon().isNull());
        // The scene refers to the icon font by family name, the same one iconsSingleton() expects.
        // If the font were not registered under it, Qt would silently substitute another and the
        // icons would appear as words.
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Material Symbols Outlined")));
    }

    void contextProperties_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        // The expected values are literals, so a new version number has to be entered here as
        // well. The rows that expect false also prove that the name exists: an unknown context
        // property comes back as an invalid QVariant, which does not equal QVariant(false).
        QTest::newRow("AppVersion") << "AppVersion" << QVariant(QStringLiteral("2.82"));
        QTest::newRow("FeatureMorvPod") << "FeatureMorvPod" << QVariant(true);
        QTest::newRow("FeatureJack") << "FeatureJack" << QVariant(true);
        QTest::newRow("FeatureSamplerate") << "FeatureSamplerate" << QVariant(false);
        QTest::newRow("FeatureTagLib") << "FeatureTagLib" << QVariant(false);
        QTest::newRow("FeatureWhisper") << "FeatureWhisper" << QVariant(false);
        QTest::newRow("FeatureDeepFilterNet") << "FeatureDeepFilterNet" << QVariant(false);
    }
    void contextProperties()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QCOMPARE(s.engine->rootContext()->contextProperty(name), value);
    }

    void servicesArePublished()
    {
        QQmlContext* ctx = s.engine->rootContext();
        QCOMPARE(ctx->contextProperty("LanguageManager").value<QObject*>(), LanguageManager::instance());
        QCOMPARE(ctx->contextProperty("FileHelper").value<QObject*>(), s.fileHelper);
        QCOMPARE(ctx->contextProperty("SparkleUpdater").value<QObject*>(), s.sparkleUpdater);
        QCOMPARE(ctx->contextProperty("TrackModel").value<QObject*>(), s.trackModel);
        QCOMPARE(ctx->contextProperty("AudioEngine").value<QObject*>(), s.audioEngine);
        // QML knows the device manager and its outputs model by names that differ from the C++
        // members. The scene looks them up by these strings, so renaming one side alone breaks the
        // lookup.
        QCOMPARE(ctx->contextProperty("PipeWireManager").value<QObject*>(), s.deviceManager);
        QCOMPARE(ctx->contextProperty("PipeWireOutputs").value<QObject*>(),
                 static_cast<QObject*>(s.deviceManager->outputsModel()));
        // The application is the QObject parent and deletes these objects when it is destroyed, so
        // no other owner may delete them. The casts give the braced list the single element type
        // that the loop needs.
        for (QObject* o : {static_cast<QObject*>(s.trackModel), static_cast<QObject*>(s.audioEngine),
                           static_cast<QObject*>(s.deviceManager)})
            QCOMPARE(o->parent(), s.app);
        QCOMPARE(ctx->contextProperty("ExportManager").value<QObject*>(), s.exportManager);
        QCOMPARE(ctx->contextProperty("UndoManager").value<QObject*>(), s.undoManager);
        QCOMPARE(ctx->contextProperty("ProjectIO").value<QObject*>(), s.projectIO);
        QCOMPARE(ctx->contextProperty("Transcription").value<QObject*>(), s.transcriptionManager);
        QCOMPARE(ctx->contextProperty("ChapterModel").value<QObject*>(), s.chapterModel);
        for (QObject* o : {static_cast<QObject*>(s.exportManager), static_cast<QObject*>(s.undoManager),
                           static_cast<QObject*>(s.projectIO),
                           static_cast<QObject*>(s.transcriptionManager), static_cast<QObject*>(s.chapterModel)})
            QCOMPARE(o->parent(), s.app);
        // Saving and opening must work on the very models the scene shows. The document tests
        // below rely on it: they edit through these models and then ask the project object whether
        // something changed.
        QCOMPARE(s.projectIO->trackModel(), s.trackModel);
        QCOMPARE(s.projectIO->chapterModel(), s.chapterModel);
        QCOMPARE(s.projectIO->transcriptionManager(), s.transcriptionManager);
        QCOMPARE(s.fileHelper->parent(), s.app);
        QCOMPARE(s.sparkleUpdater->parent(), s.app);
        QVERIFY(s.sparkleUpdater->controller());
        // main() sets LC_ALL to en_US.UTF-8 and points XDG_CONFIG_HOME into an empty temporary
        // folder, so a language chosen by whoever runs the test has no influence here.
        QCOMPARE(LanguageManager::instance()->effectiveLanguage(), QStringLiteral("en"));
    }

    // Each service is also the singleton of its name in MorvServices, and the
    // singleton is the object start-up made: an engine that knows only the
    // module (no context property of its own) meets that very object, and
    // destroying that engine leaves the services alive.
    void serviceSingletons_data()
    {
        // The rows hold live pointers. That works because Qt Test calls this function just before
        // the test itself, when start-up has already made the services.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QObject*>("service");
        QTest::newRow("LanguageManager") << "LanguageManager" << static_cast<QObject*>(LanguageManager::instance());
        QTest::newRow("AudioEngine") << "AudioEngine" << static_cast<QObject*>(s.audioEngine);
        QTest::newRow("TrackModel") << "TrackModel" << static_cast<QObject*>(s.trackModel);
        QTest::newRow("ExportManager") << "ExportManager" << static_cast<QObject*>(s.exportManager);
        QTest::newRow("UndoManager") << "UndoManager" << static_cast<QObject*>(s.undoManager);
        // JobRunner, and MorvPod below, are not compared in servicesArePublished(); these rows are
        // what checks their context properties too.
        QTest::newRow("JobRunner") << "JobRunner" << static_cast<QObject*>(s.jobRunner);
        QTest::newRow("ProjectIO") << "ProjectIO" << static_cast<QObject*>(s.projectIO);
        QTest::newRow("Transcription") << "Transcription" << static_cast<QObject*>(s.transcriptionManager);
        QTest::newRow("ChapterModel") << "ChapterModel" << static_cast<QObject*>(s.chapterModel);
        QTest::newRow("MorvPod") << "MorvPod" << static_cast<QObject*>(s.morvPodClient);
        QTest::newRow("PipeWireManager") << "PipeWireManager" << static_cast<QObject*>(s.deviceManager);
        QTest::newRow("PipeWireOutputs") << "PipeWireOutputs" << static_cast<QObject*>(s.deviceManager->outputsModel());
        QTest::newRow("FileHelper") << "FileHelper" << static_cast<QObject*>(s.fileHelper);
        QTest::newRow("SparkleUpdater") << "SparkleUpdater" << static_cast<QObject*>(s.sparkleUpdater);
    }
    void serviceSingletons()
    {
        QFETCH(QString, name);
        QFETCH(QObject*, service);
        // The row's name replaces %1, so the row AudioEngine compiles a small object whose
        // property is bound to AudioEngine. Reading that property back from C++ shows which object
        // the name resolved to.
        const QString source = QStringLiteral("import QtQml\nimport MorvServices\nQtObject { property QtObject service: %1 }");
        // In the program's engine the module's name and the context property
        // are one object.
        QQmlComponent inScene(s.engine);
        // The text is compiled from memory. The URL gives the component a base address and a name
        // for error messages; no document is loaded from it.
        inScene.setData(source.arg(name).toUtf8(), QUrl("qrc:/probe/services.qml"));
        std::unique_ptr<QObject> probe(inScene.create());
        QVERIFY2(probe, qPrintable(inScene.errorString()));
        QCOMPARE(probe->property("service").value<QObject*>(), service);
        QCOMPARE(s.engine->rootContext()->contextProperty(name).value<QObject*>(), service);

        // A QPointer turns null when its object is deleted, so the check after the inner block can
        // tell whether the second engine took the service with it.
        QPointer<QObject> alive(service);
        {
            // The order of declaration matters: locals are destroyed in reverse, so the created
            // object goes first, then its component, and the engine last.
            QQmlEngine other;
            QQmlComponent c(&other);
            c.setData(source.arg(name).toUtf8(), QUrl("qrc:/probe/services.qml"));
            std::unique_ptr<QObject> o(c.create());
            QVERIFY2(o, qPrintable(c.errorString()));
            QCOMPARE(o->property("service").value<QObject*>(), service);
            // An engine may delete objects that JavaScript owns. C++ ownership is what keeps a
            // service alive when this engine is destroyed at the end of the block.
            QCOMPARE(QJSEngine::objectOwnership(service), QJSEngine::CppOwnership);
        }
        QVERIFY(alive);
    }

    void iconsSingleton()
    {
        QQmlComponent c(s.engine);
        c.setData("import QtQml\nimport MorvIcons 1.0\nQtObject { property string p: Icons.play; "
                  "property string f: Icons.fontFamily }",
                  QUrl("qrc:/probe/icons.qml"));
        std::unique_ptr<QObject> o(c.create());
        QVERIFY2(o, qPrintable(c.errorString()));
        // The icon is text: the font draws the ligature name play_arrow as a single symbol, so a
        // misspelt name would show as letters.
        QCOMPARE(o->property("p").toString(), QStringLiteral("play_arrow"));
        QCOMPARE(o->property("f").toString(), QStringLiteral("Material Symbols Outlined"));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("opens");
        // The test's own executable serves as a file that is sure to exist, and its folder as one
        // that is sure to be there.
        const QString existing = QCoreApplication::applicationFilePath();
        const QString folder = QCoreApplication::applicationDirPath();
        QTest::newRow("no arguments") << QStringList{} << false;
        // The first argument is the program itself and must not be taken for a project, even
        // though here it names an existing file.
        QTest::newRow("program only") << QStringList{existing} << false;
        QTest::newRow("existing file") << QStringList{"prog", existing} << true;
        QTest::newRow("folder") << QStringList{"prog", folder} << true;
        QTest::newRow("missing file ignored") << QStringList{"prog", "/no/such/show.morvproj"} << false;
        // When the last argument does not exist the result is empty; the search does not fall back
        // to the earlier argument, although that one exists.
        QTest::newRow("only the last counts") << QStringList{"prog", existing, "/no/such"} << false;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, opens);
        QCOMPARE(commandLineProjectPath(args), opens ? args.last() : QString());
        QCOMPARE(s.commandLineProject, QString()); // this run was started without a project
    }

    // Edits of the document make the project dirty; writing the episode
    // duration, which the timeline does on its own, does not.
    void dirtyTracking()
    {
        // A failed check returns from the test function at once and skips the clean-up at its end.
        // Starting from a new project keeps such leftovers out of the next test.
        QVERIFY(s.projectIO->newProject());
        QVERIFY(!s.projectIO->isDirty());
        s.chapterModel->addChapter(1000, QStringLiteral("Intro"));
        QVERIFY(s.projectIO->isDirty());
        QVERIFY(s.projectIO->newProject());
        QCOMPARE(s.chapterModel->rowCount(), 0); // a new project starts without chapters
        s.chapterModel->addChapter(1000, QStringLiteral("Intro"));
        // Called while the added chapter is still unsaved: newProject() has to succeed and drop it
        // all the same.
        QVERIFY(s.projectIO->newProject() && s.chapterModel->rowCount() == 0);
        s.chapterModel->setEpisodeDurationMs(90000);
        QVERIFY(!s.projectIO->isDirty());
        s.trackModel->addTrack(QStringLiteral("Voz"));
        QVERIFY(s.projectIO->isDirty());
        QVERIFY(s.projectIO->newProject());
        QCOMPARE(s.trackModel->count(), 0);
        s.projectIO->discardRecovery();
    }

    // Effect settings are part of the episode: any change of a track's chain
    // or of the master chain is an unsaved change.
    void effectChangesAreUnsaved_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("track effect switched on") << "switch";
        QTest::newRow("track effect value") << "value";
        QTest::newRow("track preset loaded") << "preset";
        QTest::newRow("master effect switched on") << "master";
    }
    void effectChangesAreUnsaved()
    {
        // The word in the row picks the branch below. The last branch, for the master chain, has
        // no test of its own, so a new row needs its own branch or it would change the master
        // limiter.
        QFETCH(QString, change);
        QTemporaryDir dir;
        QVERIFY(s.projectIO->newProject());
        s.trackModel->addTrack(QStringLiteral("Voz"));
        // Adding the track already made the project dirty. Saving clears that, so the dirty mark
        // checked further down can come only from the effect change.
        QVERIFY2(s.projectIO->save(dir.path() + "/fx.morvproj"), qPrintable(s.projectIO->lastError()));
        QVERIFY(!s.projectIO->isDirty());
        TrackFxChain* chain = s.trackModel->trackFxChain(0);
        QVERIFY(chain);
        if (change == "switch") {
            chain->compressor->setEnabled(true);
        } else if (change == "value") {
            // Only the value changes; the limiter's switch is left alone, so setting a value has
            // to count as a change by itself.
            chain->limiter->setThresholdDb(-3.0f);
        } else if (change == "preset") {
            // This chain belongs to no track, so switching its limiter on does not touch the
            // document. Merging its JSON into the track's chain is the change under test.
            TrackFxChain preset;
            preset.limiter->setEnabled(true);
            QCOMPARE(chain->mergeJson(preset.toJson()), 1);
        } else {
            s.audioEngine->setLimiterEnabled(true);
        }
        QVERIFY(s.projectIO->isDirty());
        // The master limiter sits in the audio engine, which the following tests share, so it is
        // switched off again after each row, including those that did not turn it on.
        s.audioEngine->setLimiterEnabled(false);
        QVERIFY(s.projectIO->newProject());
        s.projectIO->discardRecovery();
    }

    // Opening a project sets the chains it stores; that is no change.
    void projectWithEffectsOpensClean()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/fx.morvproj";
        QVERIFY(s.projectIO->newProject());
        s.trackModel->addTrack(QStringLiteral("Voz"));
        // 9600 samples in two channels are 4800 frames, a tenth of a second at 48000 Hz, which is
        // the length of the clip added next.
        s.trackModel->addSourceToTrack(0, QList<float>(9600, 0.25f), 48000, 2);
        s.trackModel->addClipRaw(0, 0, 0, 0, 4800);
        s.trackModel->trackFxChain(0)->compressor->setEnabled(true);
        QVERIFY2(s.projectIO->save(path), qPrintable(s.projectIO->lastError()));
        // Emptying the document first means that the track and the enabled compressor seen after
        // opening can come only from the file.
        QVERIFY(s.projectIO->newProject());
        QVERIFY2(s.projectIO->open(path), qPrintable(s.projectIO->lastError()));
        // The check is repeated while events are processed, so it does not depend on the load
        // being complete when open() returns. The track count is tested first, which keeps
        // trackFxChain(0) from being called before there is a track.
        QTRY_VERIFY(s.trackModel->count() == 1 && s.trackModel->trackFxChain(0)->compressor->isEnabled());
        QCoreApplication::processEvents(); // queued reactions to the loaded chains
        QVERIFY(!s.projectIO->isDirty());
        QVERIFY(s.projectIO->newProject());
        s.projectIO->discardRecovery();
    }

    // The exporter is wired to the document and the engine it mixes.
    void exportReachesTheDocument()
    {
        QVERIFY(s.projectIO->newProject());
        s.trackModel->addTrack(QStringLiteral("Voz"));
        // 96000 samples in two channels are 48000 frames, one second, and the clip covers them
        // all.
        s.trackModel->addSourceToTrack(0, QList<float>(96000, 0.5f), 48000, 2);
        s.trackModel->addClipRaw(0, 0, 0, 0, 48000);
        QTemporaryDir dir;
        const QString out = dir.path() + "/mix.wav";
        QVERIFY2(s.exportManager->exportToWAV(out), qPrintable(s.exportManager->lastError()));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // 48000 frames of 2 channels with 3 bytes each are 288000 bytes, and the 44-byte header
        // makes 288044. An exporter that did not see the clip would not arrive at this length.
        QCOMPARE(f.size(), 44 + 48000 * 2 * 3); // one second of 24-bit stereo
        QVERIFY(s.projectIO->newProject());
        s.projectIO->discardRecovery();
    }

    // The project named on the command line opens once the loop runs.
    void commandLineProjectOpens()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/show.morvproj";
        {
            // The project is written with a model and a project object of its own, so the running
            // application's document stays untouched. The project object is declared last and
            // therefore destroyed before the model it points to.
            TrackModel tracks;
            ProjectIO io;
            io.setTrackModel(&tracks);
            tracks.addTrack(QStringLiteral("Entrevista"));
            tracks.addSourceToTrack(0, QList<float>(9600, 0.25f), 48000, 2);
            tracks.addClipRaw(0, 0, 0, 0, 4800);
            QVERIFY2(io.save(path), qPrintable(io.lastError()));
        }
        QProcess child;
        // The child starts from this process's environment, which it needs for DISPLAY: without
        // that, main() would skip the run. RV_OPEN_PROBE sends it to the reporting branch instead
        // of running the tests again.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RV_OPEN_PROBE", "1");
        env.insert("XDG_DATA_HOME", dir.path() + "/data");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {path});
        // The child gives up by itself after 10 seconds with status 3, well within this wait, so a
        // project that never loads shows up as a wrong exit code.
        QVERIFY(child.waitForFinished(30000 * kSanitizerSlowdown));
        QCOMPARE(child.exitCode(), 0);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("OPENED tracks=1 name=Entrevista path=%1").arg(path)), qPrintable(out));
    }

    // What a worker thread freed between blocks still in use stays resident
    // until it is given back.
    void freedHeapIsGivenBack()
    {
#if !defined(__GLIBC__)
        QSKIP("only glibc keeps freed heap memory for reuse");
#else
        RV_SKIP_UNDER_SANITIZER("it measures glibc's heap, which the sanitizer's allocator replaces");
        const auto anonMb = [] { return double(ProcessMemory::anonymousKb()) / 1024.0; };
        // 96 MB in 64 KB blocks, each followed by a small one still in use
        // after the large ones go, so no freed block can merge into the
        // arena's top and leave with it.
        std::vector<void*> pins;
        // The worker fills the list of pins without a lock; that is sound because this thread
        // reads it only after join(). The blocks are 64 KB, below glibc's default mmap threshold
        // of 128 KB, since larger ones could be mapped singly and returned to the system as soon
        // as they are freed.
        std::thread worker([&pins] {
            std::vector<char*> blocks(1536);
            for (char*& b : blocks) {
                b = static_cast<char*>(std::malloc(64 * 1024));
                // Writing to the block makes its pages resident. Memory that was only allocated
                // would hardly show in the measurement.
                std::memset(b, 1, 64 * 1024);
                pins.push_back(std::malloc(64));
            }
            for (char* b : blocks)
                std::free(b);
        });
        worker.join();
        const double before = anonMb();
        QVERIFY(before > 0);
        HeapTuning::releaseFreedHeap();
        const double after = anonMb();
        // Freed before the check, because a failing QVERIFY2 returns from the function and would
        // leak them.
        for (void* p : pins)
            std::free(p);
        // Half of the 96 MB has to go. The margin allows for partly used pages around the pins and
        // for whatever else the running application allocates: a drop of 60 MB passes, one of 40
        // MB fails.
        QVERIFY2(before - after > 48, qPrintable(QStringLiteral("%1 MB before, %2 MB after").arg(before).arg(after)));
#endif
    }

    void brokenSceneExitsWithMinusOne()
    {
        QTemporaryDir dir;
        const QString qml = dir.path() + "/main.qml";
        QFile f(qml);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("import QtQuick\nItem { this is not qml }\n");
        f.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variable does two jobs: its presence selects the branch in main(), and its value is
        // the URL of the scene to load.
        env.insert("RV_BROKEN_SCENE", QUrl::fromLocalFile(qml).toString());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000 * kSanitizerSlowdown));
        // An exit code means something only after a normal exit, so a child that crashed is ruled
        // out first.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 255); // -1 as a process status
    }
};

// The environment is set before the start-up function runs, because Qt picks its platform plugin
// and locale when the application object is created. Both child runs come through here as well,
// each with a temporary home of its own, which is removed when main() returns.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: the start-up test needs an X display (the test command starts Xvfb)");
        // A status apart from 0 and 1 lets the caller tell a skipped run from a passed or failed
        // one.
        return 77;
    }
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("QT_QPA_PLATFORM", "xcb");

    StartupOptions options;
    if (qEnvironmentVariableIsSet("RV_BROKEN_SCENE")) {
        options.mainScene = QUrl(qEnvironmentVariable("RV_BROKEN_SCENE"));
        char* childArgv[] = {argv[0], nullptr};
        return runReziVarivo(1, childArgv, options);
    }
    if (qEnvironmentVariableIsSet("RV_OPEN_PROBE")) {
        // A run started with a project: report what it opened, then quit.
        options.onRunning = [](AppServices& s) {
            // Connected in the hook, before the event loop gets to opening the project, so the
            // signal cannot be missed. The handler keeps a reference to the services after the
            // hook has returned, so they have to live as long as the loop runs.
            QObject::connect(s.projectIO, &ProjectIO::projectLoaded, s.app, [&s] {
                std::printf("OPENED tracks=%d name=%s path=%s\n", s.trackModel->count(),
                            qPrintable(s.trackModel->getTrackData(0).value("name").toString()),
                            qPrintable(s.projectIO->currentPath()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
            QTimer::singleShot(10000, s.app, [] { QCoreApplication::exit(3); });
        };
        return runReziVarivo(argc, argv, options);
    }
    // Starts as a failure: if start-up ends without reaching the hook, no test has run, and the
    // comparison at the end must not report success.
    int result = 1;
    QStringList testArgs;
    for (int i = 0; i < argc; ++i)
        testArgs << QString::fromLocal8Bit(argv[i]);
    // The hook captures locals by reference, which holds because runReziVarivo() returns only
    // after the event loop has ended. Leaving the loop with the test result lets the normal
    // shutdown run and be checked too.
    options.onRunning = [&](AppServices& s) {
        TestStartup t(s);
        result = QTest::qExec(&t, testArgs);
        QCoreApplication::exit(result);
    };
    // Start-up gets the program name alone. The other arguments are meant for Qt Test, and one of
    // them could otherwise be taken for a project to open.
    char* appArgv[] = {argv[0], nullptr};
    const int code = runReziVarivo(1, appArgv, options);
    // The language manager is still reachable after the engine is gone, so a pointer it kept would
    // dangle.
    if (LanguageManager::instance()->engine()) {
        std::puts("FAIL: the language manager still holds the QML engine after shutdown");
        return 1;
    }
    // With 0 failed tests and a return value of 0 the status is 0, and with 3 and 3 it is 3. If
    // the tests gave 0 but the start-up function returned something else, the status is 1.
    return code == result ? result : 1;
}

#include "tst_startup.moc"
