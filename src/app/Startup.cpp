#include "Startup.h"

#include "AppTheme.h"
#include "AppVersion.h"
#include "AudioEngine.h"
#include "ChapterModel.h"
#include "MorvPodClient.h"
#include "CoreAudioManager.h"
#include "CoreAudioOutputsModel.h"
#include "ExportManager.h"
#include "FileHelper.h"
#include "FxPresetStore.h"
#include "LanguageManager.h"
#include "LibraryFiles.h"
#include "MacPermissions.h"
#include "MmapAudioBuffer.h"
#include "ProjectIO.h"
#include "SparkleUpdater.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "TranscriptionManager.h"
#include "UndoManager.h"
#include "WaveformItem.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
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
    // 5-7: look and identity; the identity selects the default settings store.
    app.setStyleSheet(AppTheme::styleSheet());
    QApplication::setPalette(AppTheme::palette());
    QCoreApplication::setOrganizationName(QStringLiteral("Morv"));
    QCoreApplication::setApplicationName(QStringLiteral("ReziVarivo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("rezivarivo"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));

    // 8-9: window icon and icon font.
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/rezivarivo.svg")));
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/src/ui/fonts/MaterialSymbolsOutlined-ExtraLight.ttf")) < 0)
        qWarning().noquote() << "[main] No se pudo cargar la fuente Material Symbols";
}

void registerQmlTypes()
{
    qmlRegisterType<WaveformItem>("MorvComponents", 1, 0, "WaveformItem");
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/src/ui/Icons.qml")), "MorvIcons", 1, 0, "Icons");
    qmlRegisterType<FxPresetStore>("MorvEffects", 1, 0, "FxPresetStore");
    // TrackModel declares the chain only by name, so its invokable returning
    // one is unusable from QML until the pointer types are known by id.
    qRegisterMetaType<TrackFxChain*>("TrackFxChain*");
    qRegisterMetaType<MasterEffect*>("MasterEffect*");
    registerLibraryQmlTypes();
}

void createAppServices(AppServices& s, QApplication* app)
{
    // 11: the long-lived objects, children of the application, in this order:
    // TrackModel, AudioEngine, CoreAudioManager, ExportManager, UndoManager,
    // ProjectIO, FileHelper, TranscriptionManager, ChapterModel, MorvPodClient,
    // SparkleUpdater.
    s.app = app;
    s.trackModel = new TrackModel(app);
    // Mapping folders left by killed runs can hold gigabytes; they go at every
    // start, off the GUI thread, even when this run never maps a buffer.
    QThreadPool::globalInstance()->start([] { MmapAudioBuffer::removeStaleFolders(); });
    s.audioEngine = new AudioEngine(app);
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

    // 12: cross references, then dirty tracking.
    s.audioEngine->setTrackModel(s.trackModel);
    s.deviceManager->setAudioEngine(s.audioEngine);
    s.deviceManager->setTrackModel(s.trackModel);
    s.exportManager->setTrackModel(s.trackModel);
    s.exportManager->setAudioEngine(s.audioEngine);
    s.exportManager->setChapterModel(s.chapterModel);
    s.undoManager->setTrackModel(s.trackModel);
    s.undoManager->setChapterModel(s.chapterModel);
    s.projectIO->setTrackModel(s.trackModel);
    s.projectIO->setTranscriptionManager(s.transcriptionManager);
    s.projectIO->setChapterModel(s.chapterModel);
    s.transcriptionManager->setTrackModel(s.trackModel);
    s.chapterModel->setTrackModel(s.trackModel);
    ProjectIO::connectDirtyTracking(s.projectIO, s.trackModel, s.chapterModel, s.transcriptionManager);
    // Effect settings are part of the episode as much as its clips: a switch
    // or a preset left unmarked would be lost at the next quit without a word.
    // Loading a project sets the chains too; markDirty ignores that.
    QObject::connect(s.trackModel, &TrackModel::trackFxChanged, s.projectIO, &ProjectIO::markDirty);
    QObject::connect(s.audioEngine, &AudioEngine::masterFxChanged, s.projectIO, &ProjectIO::markDirty);
}

void publishAppServices(QQmlContext* ctx, const AppServices& s)
{
    // 15: the QML context; the scene relies on the names only.
    ctx->setContextProperty(QStringLiteral("LanguageManager"), s.languageManager);
    ctx->setContextProperty(QStringLiteral("AudioEngine"), s.audioEngine);
    ctx->setContextProperty(QStringLiteral("TrackModel"), s.trackModel);
    ctx->setContextProperty(QStringLiteral("ExportManager"), s.exportManager);
    ctx->setContextProperty(QStringLiteral("UndoManager"), s.undoManager);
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

int runReziVarivo(int argc, char** argv, const StartupOptions& options)
{
    // 1-3: process-wide options that must precede the application object.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    qputenv("QT_DONT_USE_NATIVE_DIALOGS", "1");
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    // 4: a QApplication, since the file dialogs are Widgets.
    QApplication app(argc, argv);
    applyApplicationLook(app);

    // 10: QML types.
    registerQmlTypes();

    AppServices s;
    createAppServices(s, &app);

    // 13: microphone permission (answered later), then the device layer; a
    // machine without an audio server still starts, with empty device lists.
    MacPermissions::requestMicrophoneAccess();
    s.deviceManager->start();

    // 14: the QML engine and the interface language.
    auto engine = std::make_unique<QQmlApplicationEngine>();
    s.engine = engine.get();
    s.languageManager = LanguageManager::instance();
    s.languageManager->init(engine.get());

    publishAppServices(engine->rootContext(), s);

    // 16: load the scene. exit() only takes effect inside a running loop, so
    // a failed load is reported through a queued call that runs once it starts.
    const QUrl mainUrl = options.mainScene;
    QObject::connect(
        engine.get(), &QQmlApplicationEngine::objectCreated, &app,
        [mainUrl](QObject* obj, const QUrl& url) {
            if (!obj && url == mainUrl)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    engine->load(mainUrl);

    // 17: the command-line project opens once the loop runs.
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

    // 18: the event loop, then shutdown: audio units first, then the scene,
    // then the objects with the application.
    const int code = app.exec();
    s.deviceManager->stopAll();
    engine.reset();
    return code;
}
