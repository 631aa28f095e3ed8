/*
 * Keeps one process-wide copy of the service pointers and gives them to QML engines on request.
 * publishServiceSingletons fills that copy and marks the objects as owned by C++; each create()
 * then reads its pointer from it and passes it through handOut, ignoring both engine arguments, so
 * two engines get the same object. Publishing has to come before the first create(), or the engine
 * gets null and a warning is logged.
 */
#include "ServiceSingletons.h"

#include "Startup.h"

#include <QDebug>
#include <QJSEngine>

namespace {

// The run's services, as start-up published them. One set per process: the
// program and the test runner each make their services once, and every
// engine they load a scene in hands out the same objects.
AppServices g_published;

// The name serves only the warning and is the QML element name, so a missing TranscriptionManager
// is reported as "Transcription".
template <typename T>
T* handOut(T* service, const char* name)
{
    if (!service)
        qWarning().noquote() << "[MorvServices]" << name << "pedido antes de que el arranque publicara los servicios";
    return service;
}

} // namespace

void publishServiceSingletons(const AppServices& s)
{
    // Copies the pointers, not the services: a field changed in s afterwards stays unseen until
    // the next publish, which replaces the whole set.
    g_published = s;
    const QObject* services[] = {s.languageManager, s.audioEngine, s.trackModel, s.exportManager, s.undoManager,
                                 s.jobRunner, s.projectIO, s.transcriptionManager, s.chapterModel, s.morvPodClient,
                                 s.deviceManager, s.deviceManager ? s.deviceManager->outputsModel() : nullptr,
                                 s.fileHelper, s.sparkleUpdater};
    // A null field is skipped here and shows up only as handOut's warning, once its singleton is
    // asked for.
    for (const QObject* o : services) {
        if (o)
            QJSEngine::setObjectOwnership(const_cast<QObject*>(o), QJSEngine::CppOwnership);
    }
}

LanguageManager* LanguageManagerSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.languageManager, "LanguageManager");
}

AudioEngine* AudioEngineSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.audioEngine, "AudioEngine");
}

TrackModel* TrackModelSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.trackModel, "TrackModel");
}

ExportManager* ExportManagerSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.exportManager, "ExportManager");
}

UndoManager* UndoManagerSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.undoManager, "UndoManager");
}

JobRunner* JobRunnerSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.jobRunner, "JobRunner");
}

ProjectIO* ProjectIOSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.projectIO, "ProjectIO");
}

TranscriptionManager* TranscriptionSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.transcriptionManager, "Transcription");
}

ChapterModel* ChapterModelSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.chapterModel, "ChapterModel");
}

MorvPodClient* MorvPodSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.morvPodClient, "MorvPod");
}

CoreAudioManager* PipeWireManagerSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.deviceManager, "PipeWireManager");
}

CoreAudioOutputsModel* PipeWireOutputsSingleton::create(QQmlEngine*, QJSEngine*)
{
    // AppServices has no field for the outputs model, so it is fetched through the device manager
    // on each call; without a manager handOut gets null and warns.
    return handOut(g_published.deviceManager ? g_published.deviceManager->outputsModel() : nullptr, "PipeWireOutputs");
}

FileHelper* FileHelperSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.fileHelper, "FileHelper");
}

SparkleUpdater* SparkleUpdaterSingleton::create(QQmlEngine*, QJSEngine*)
{
    return handOut(g_published.sparkleUpdater, "SparkleUpdater");
}
