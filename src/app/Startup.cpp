#include "Startup.h"

#include "AppTheme.h"
#include "AppVersion.h"
#include "AudioEngine.h"
#include "ChapterModel.h"
#include "MorvPodClient.h"
#include "CoreAudioManager.h"
#include "CoreAudioOutputsModel.h"
#include "ExportManager.h"
#include "JobRunner.h"
#include "FileHelper.h"
#include "HeapTuning.h"
#include "LanguageManager.h"
#include "MacPermissions.h"
#include "MasterChain.h"
#include "MmapAudioBuffer.h"
#include "ProjectIO.h"
#include "ServiceSingletons.h"
#include "SparkleUpdater.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "TranscriptionManager.h"
#include "UndoManager.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>

#include <memory>

QString commandLineProjectPath(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return QString();
    const QString last = arguments.last();
    return QFile::exists(last) ? last : QString();
}

void applyApplicationLook(QApplication& app)
{
    // The identity is set before any service exists: it selects the default
    // settings store, which several services read as they are constructed.
    app.setStyleSheet(AppTheme::styleSheet());
    QApplication::setPalette(AppTheme::palette());
    QCoreApplication::setOrganizationName(QStringLiteral("Morv"));
    QCoreApplication::setApplicationName(QStringLiteral("ReziVarivo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("rezivarivo"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));

    // The icon font is in place before the scene loads, so its glyphs resolve on
    // the first frame; without it they show as their ligature names, which is
    // no reason to stop.
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/rezivarivo.svg")));
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/src/ui/fonts/MaterialSymbolsOutlined-ExtraLight.ttf")) < 0)
        qWarning().noquote() << "[main] No se pudo cargar la fuente Material Symbols";
}

// The type registrations Qt generates for each QML module the scene imports.
// In a static build no plugin runs them when an import is first met, and a
// registration nothing refers to would be left out by the linker.
void qml_register_types_MorvComponents();
void qml_register_types_MorvIcons();
void qml_register_types_MorvEffects();
void qml_register_types_MorvLibrary();
void qml_register_types_MorvServices();

void registerQmlTypes()
{
    qml_register_types_MorvComponents();
    qml_register_types_MorvIcons();
    qml_register_types_MorvEffects();
    qml_register_types_MorvLibrary();
    qml_register_types_MorvServices();
    // TrackModel declares the chain only by name, so its invokable returning
    // one is unusable from QML until the pointer types are known by id.
    qRegisterMetaType<TrackFxChain*>("TrackFxChain*");
    qRegisterMetaType<MasterEffect*>("MasterEffect*");
}

void createAppServices(AppServices& s, QApplication* app)
{
    // The long-lived objects, children of the application, so they are
    // destroyed with it in the order they are created here. No constructor
    // needs another service: the cross references follow once all exist.
    s.app = app;
    // First made, first destroyed: the runner stops its job and drops the
    // installs not made yet while the document they would touch still exists.
    s.jobRunner = new JobRunner(app);
    s.trackModel = new TrackModel(app);
    // Mapping folders left by killed runs can hold gigabytes; they go at every
    // start, off the GUI thread, even when this run never maps a buffer.
    QThreadPool::globalInstance()->start([] { MmapAudioBuffer::removeStaleFolders(); });
    // One master chain for listening and exporting; made before the engine,
    // which holds it from its construction on, and destroyed before it, once
    // the audio units have stopped.
    s.masterChain = new MasterChain(app);
    s.audioEngine = new AudioEngine(s.masterChain, app);
    s.deviceManager = new CoreAudioManager(app);
    s.exportManager = new ExportManager(app);
    s.undoManager = new UndoManager(app);
    s.projectIO = new ProjectIO(app);
    s.fileHelper = new FileHelper(app);
    s.transcriptionManager = new TranscriptionManager(app);
    s.chapterModel = new ChapterModel(app);
    s.morvPodClient = new MorvPodClient(app);
    s.morvPodClient->restoreSession();
    s.sparkleUpdater = new SparkleUpdater(app);
    s.heapTuning = new HeapTuning(app);

    // Cross references and dirty tracking are in place before the device layer
    // starts and the scene loads, so the first input block or edit finds every
    // object wired and marks the project dirty.
    s.audioEngine->setTrackModel(s.trackModel);
    s.deviceManager->setAudioEngine(s.audioEngine);
    s.deviceManager->setTrackModel(s.trackModel);
    s.exportManager->setJobRunner(s.jobRunner);
    s.exportManager->setTrackModel(s.trackModel);
    s.exportManager->setAudioEngine(s.audioEngine);
    s.exportManager->setMasterChain(s.masterChain);
    s.exportManager->setChapterModel(s.chapterModel);
    s.trackModel->setJobRunner(s.jobRunner);
    s.undoManager->setTrackModel(s.trackModel);
    s.undoManager->setJobRunner(s.jobRunner);
    s.undoManager->setChapterModel(s.chapterModel);
    s.projectIO->setJobRunner(s.jobRunner);
    s.projectIO->setTrackModel(s.trackModel);
    s.projectIO->setTranscriptionManager(s.transcriptionManager);
    s.projectIO->setChapterModel(s.chapterModel);
    s.transcriptionManager->setTrackModel(s.trackModel);
    s.chapterModel->setTrackModel(s.trackModel);
    // The heap an open's objects will take is faulted in while it reads.
    QObject::connect(s.projectIO, &ProjectIO::openingChanged, s.heapTuning,
                     [io = s.projectIO, heap = s.heapTuning] { io->isOpening() ? heap->openStarted() : heap->openEnded(); });
    QObject::connect(s.projectIO, &ProjectIO::documentRead, s.heapTuning, &HeapTuning::documentRead);
    ProjectIO::connectDirtyTracking(s.projectIO, s.trackModel, s.chapterModel, s.transcriptionManager);
    // Effect settings are part of the episode as much as its clips: a switch
    // or a preset left unmarked would be lost at the next quit without a word.
    // Loading a project sets the chains too; markDirty ignores that.
    QObject::connect(s.trackModel, &TrackModel::trackFxChanged, s.projectIO, &ProjectIO::markDirty);
    QObject::connect(s.audioEngine, &AudioEngine::masterFxChanged, s.projectIO, &ProjectIO::markDirty);
}

void publishAppServices(QQmlContext* ctx, const AppServices& s)
{
    // The scene reaches the native objects only through these names (and the
    // registered types), so the names must stay as they are; their order does
    // not matter. The services are the singletons of the same names too
    // (MorvServices), which is how the files that import the module meet
    // them and how the QML tools learn their members.
    publishServiceSingletons(s);
    ctx->setContextProperty(QStringLiteral("LanguageManager"), s.languageManager);
    ctx->setContextProperty(QStringLiteral("AudioEngine"), s.audioEngine);
    ctx->setContextProperty(QStringLiteral("TrackModel"), s.trackModel);
    ctx->setContextProperty(QStringLiteral("ExportManager"), s.exportManager);
    ctx->setContextProperty(QStringLiteral("UndoManager"), s.undoManager);
    ctx->setContextProperty(QStringLiteral("JobRunner"), s.jobRunner);
    ctx->setContextProperty(QStringLiteral("ProjectIO"), s.projectIO);
    ctx->setContextProperty(QStringLiteral("Transcription"), s.transcriptionManager);
    ctx->setContextProperty(QStringLiteral("ChapterModel"), s.chapterModel);
    ctx->setContextProperty(QStringLiteral("MorvPod"), s.morvPodClient);
    ctx->setContextProperty(QStringLiteral("PipeWireManager"), s.deviceManager);
    ctx->setContextProperty(QStringLiteral("PipeWireOutputs"), s.deviceManager->outputsModel());
    ctx->setContextProperty(QStringLiteral("FileHelper"), s.fileHelper);
    ctx->setContextProperty(QStringLiteral("FeatureMorvPod"), true);
    ctx->setContextProperty(QStringLiteral("SparkleUpdater"), s.sparkleUpdater);
    ctx->setContextProperty(QStringLiteral("AppVersion"), QString::fromLatin1(kAppVersion));
    ctx->setContextProperty(QStringLiteral("FeatureJack"), true);
    ctx->setContextProperty(QStringLiteral("FeatureSamplerate"), false);
    ctx->setContextProperty(QStringLiteral("FeatureTagLib"), false);
    ctx->setContextProperty(QStringLiteral("FeatureWhisper"), false);
    ctx->setContextProperty(QStringLiteral("FeatureDeepFilterNet"), false);
    // The scene's fixed-width texts (time displays, shortcut keys) use the
    // system's own fixed-width family.
    ctx->setContextProperty(QStringLiteral("FixedFontFamily"),
                            QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

int runWithAppServices(int& argc, char** argv, const std::function<int(AppServices&)>& run)
{
    // Process-wide options come first: Qt reads them when the application
    // object and the first controls are created.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    qputenv("QT_DONT_USE_NATIVE_DIALOGS", "1");
    HeapTuning::setSceneAtlasSize();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    // A QApplication rather than a QGuiApplication: the file dialogs are Widgets.
    QApplication app(argc, argv);
    applyApplicationLook(app);

    // Registered before any QML engine exists, so the scene's imports resolve
    // on its first load.
    registerQmlTypes();

    AppServices s;
    createAppServices(s, &app);

    // The permission is asked before the device layer starts, since starting
    // it opens the inputs of armed tracks; the request never waits for its
    // answer. A machine without an audio server still starts, with empty
    // device lists.
    MacPermissions::requestMicrophoneAccess();
    s.deviceManager->start();
    s.languageManager = LanguageManager::instance();

    const int code = run(s);
    // The audio units stop before the services go with the application, so no
    // audio callback runs into an object being destroyed (stopping twice does
    // nothing, for a caller that stopped them before its own teardown).
    s.deviceManager->stopAll();
    return code;
}

void prepareSceneEngine(QQmlEngine* engine, const AppServices& s)
{
    s.languageManager->init(engine);
    publishAppServices(engine->rootContext(), s);
}

// The program's own part of start-up: its scene, the loop and the scene's end.
static int runMainScene(AppServices& s, const StartupOptions& options)
{
    QApplication& app = *s.app;
    auto engine = std::make_unique<QQmlApplicationEngine>();
    s.engine = engine.get();
    prepareSceneEngine(engine.get(), s);

    // exit() only takes effect inside a running loop, so a failed load is
    // reported through a queued call that runs once it starts.
    const QUrl mainUrl = options.mainScene;
    QObject::connect(
        engine.get(), &QQmlApplicationEngine::objectCreated, &app,
        [mainUrl](QObject* obj, const QUrl& url) {
            if (!obj && url == mainUrl)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    engine->load(mainUrl);
    s.heapTuning->setWindow(qobject_cast<QQuickWindow*>(engine->rootObjects().value(0)));

    // Loading the scene and opening a project free far more than they keep
    // (the document's text, the sources read before they are mapped, the
    // scene's compilation): given back once the load, and each open, settles.
    QObject::connect(s.projectIO, &ProjectIO::projectLoaded, s.heapTuning, &HeapTuning::releaseFreedHeapWhenSettled);
    s.heapTuning->releaseFreedHeapWhenSettled();

    // The command-line project opens once the loop runs, when the scene exists
    // and learns of it through ProjectIO's signals as of any other open.
    s.commandLineProject = commandLineProjectPath(QCoreApplication::arguments());
    if (!s.commandLineProject.isEmpty()) {
        // Its result is not shown: a failed open leaves the editor empty and
        // the reason in lastError().
        QTimer::singleShot(200, Qt::PreciseTimer, s.projectIO,
                           [io = s.projectIO, path = s.commandLineProject] { io->open(path); });
    }

    if (options.onRunning) {
        QTimer::singleShot(0, &app, [&s, &options] { options.onRunning(s); });
    }

    // Shutdown: the audio units stop first, so no audio callback runs into an
    // object being destroyed; then the scene, whose bindings read the
    // services, goes before the services go with the application.
    const int code = app.exec();
    s.deviceManager->stopAll();
    engine.reset();
    s.engine = nullptr;
    return code;
}

int runReziVarivo(int argc, char** argv, const StartupOptions& options)
{
    return runWithAppServices(argc, argv, [&options](AppServices& s) { return runMainScene(s, options); });
}
