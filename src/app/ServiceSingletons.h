#pragma once

#include <QtQml/qqml.h>

#include "AudioEngine.h"
#include "ChapterModel.h"
#include "CoreAudioManager.h"
#include "CoreAudioOutputsModel.h"
#include "ExportManager.h"
#include "FileHelper.h"
#include "JobRunner.h"
#include "LanguageManager.h"
#include "MorvPodClient.h"
#include "ProjectIO.h"
#include "SparkleUpdater.h"
#include "TrackModel.h"
#include "TranscriptionManager.h"
#include "UndoManager.h"

struct AppServices;

// The services start-up makes, as the singletons of MorvServices 1.0, under
// the names the scene has always called them by. The scene reached them only
// as context properties, which the QML tools cannot see, so nothing checked
// a member read on them; as typed singletons qmllint knows every property,
// method and signal they have. The engine makes none of them: each singleton
// is the object start-up made, the same one published as the context
// property of that name, and it stays owned by C++ (the engine would
// otherwise delete it with itself, and the language service outlives the
// engine).

// Sets the objects the singletons hand out, from the same services the
// context properties publish. Start-up calls it before the scene loads; an
// engine asks for a singleton when a file that imports the module first
// reads its name.
void publishServiceSingletons(const AppServices& s);

struct LanguageManagerSingleton
{
    Q_GADGET
    QML_FOREIGN(LanguageManager)
    QML_NAMED_ELEMENT(LanguageManager)
    QML_SINGLETON
public:
    static LanguageManager* create(QQmlEngine*, QJSEngine*);
};

struct AudioEngineSingleton
{
    Q_GADGET
    QML_FOREIGN(AudioEngine)
    QML_NAMED_ELEMENT(AudioEngine)
    QML_SINGLETON
public:
    static AudioEngine* create(QQmlEngine*, QJSEngine*);
};

struct TrackModelSingleton
{
    Q_GADGET
    QML_FOREIGN(TrackModel)
    QML_NAMED_ELEMENT(TrackModel)
    QML_SINGLETON
public:
    static TrackModel* create(QQmlEngine*, QJSEngine*);
};

struct ExportManagerSingleton
{
    Q_GADGET
    QML_FOREIGN(ExportManager)
    QML_NAMED_ELEMENT(ExportManager)
    QML_SINGLETON
public:
    static ExportManager* create(QQmlEngine*, QJSEngine*);
};

struct UndoManagerSingleton
{
    Q_GADGET
    QML_FOREIGN(UndoManager)
    QML_NAMED_ELEMENT(UndoManager)
    QML_SINGLETON
public:
    static UndoManager* create(QQmlEngine*, QJSEngine*);
};

struct JobRunnerSingleton
{
    Q_GADGET
    QML_FOREIGN(JobRunner)
    QML_NAMED_ELEMENT(JobRunner)
    QML_SINGLETON
public:
    static JobRunner* create(QQmlEngine*, QJSEngine*);
};

struct ProjectIOSingleton
{
    Q_GADGET
    QML_FOREIGN(ProjectIO)
    QML_NAMED_ELEMENT(ProjectIO)
    QML_SINGLETON
public:
    static ProjectIO* create(QQmlEngine*, QJSEngine*);
};

struct TranscriptionSingleton
{
    Q_GADGET
    QML_FOREIGN(TranscriptionManager)
    QML_NAMED_ELEMENT(Transcription)
    QML_SINGLETON
public:
    static TranscriptionManager* create(QQmlEngine*, QJSEngine*);
};

struct ChapterModelSingleton
{
    Q_GADGET
    QML_FOREIGN(ChapterModel)
    QML_NAMED_ELEMENT(ChapterModel)
    QML_SINGLETON
public:
    static ChapterModel* create(QQmlEngine*, QJSEngine*);
};

struct MorvPodSingleton
{
    Q_GADGET
    QML_FOREIGN(MorvPodClient)
    QML_NAMED_ELEMENT(MorvPod)
    QML_SINGLETON
public:
    static MorvPodClient* create(QQmlEngine*, QJSEngine*);
};

struct PipeWireManagerSingleton
{
    Q_GADGET
    QML_FOREIGN(CoreAudioManager)
    QML_NAMED_ELEMENT(PipeWireManager)
    QML_SINGLETON
public:
    static CoreAudioManager* create(QQmlEngine*, QJSEngine*);
};

struct PipeWireOutputsSingleton
{
    Q_GADGET
    QML_FOREIGN(CoreAudioOutputsModel)
    QML_NAMED_ELEMENT(PipeWireOutputs)
    QML_SINGLETON
public:
    static CoreAudioOutputsModel* create(QQmlEngine*, QJSEngine*);
};

struct FileHelperSingleton
{
    Q_GADGET
    QML_FOREIGN(FileHelper)
    QML_NAMED_ELEMENT(FileHelper)
    QML_SINGLETON
public:
    static FileHelper* create(QQmlEngine*, QJSEngine*);
};

struct SparkleUpdaterSingleton
{
    Q_GADGET
    QML_FOREIGN(SparkleUpdater)
    QML_NAMED_ELEMENT(SparkleUpdater)
    QML_SINGLETON
public:
    static SparkleUpdater* create(QQmlEngine*, QJSEngine*);
};
