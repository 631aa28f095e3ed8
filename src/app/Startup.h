#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QApplication;
class QQmlContext;
class QQmlEngine;
class QQmlApplicationEngine;
class AudioEngine;
class ChapterModel;
class CoreAudioManager;
class ExportManager;
class FileHelper;
class JobRunner;
class HeapTuning;
class LanguageManager;
class MasterChain;
class MorvPodClient;
class ProjectIO;
class SparkleUpdater;
class TrackModel;
class TranscriptionManager;
class UndoManager;

// The long-lived objects of one run, as start-up made them. Every one but the
// language singleton is a child of the application object.
struct AppServices
{
    QApplication* app = nullptr;
    QQmlApplicationEngine* engine = nullptr;
    JobRunner* jobRunner = nullptr;
    TrackModel* trackModel = nullptr;
    MasterChain* masterChain = nullptr; // the engine's and the exporter's
    AudioEngine* audioEngine = nullptr;
    CoreAudioManager* deviceManager = nullptr;
    ExportManager* exportManager = nullptr;
    UndoManager* undoManager = nullptr;
    ProjectIO* projectIO = nullptr;
    FileHelper* fileHelper = nullptr;
    TranscriptionManager* transcriptionManager = nullptr;
    ChapterModel* chapterModel = nullptr;
    MorvPodClient* morvPodClient = nullptr;
    SparkleUpdater* sparkleUpdater = nullptr;
    LanguageManager* languageManager = nullptr;
    HeapTuning* heapTuning = nullptr;
    QString commandLineProject; // the path start-up will open, empty for none
};

struct StartupOptions
{
    QUrl mainScene = QUrl(QStringLiteral("qrc:/src/ui/main.qml"));
    // Runs on the first turn of the event loop once the scene is loaded; tests
    // and the start-up benchmark inspect the running application from here.
    std::function<void(AppServices&)> onRunning;
};

// Start-up up to the scene, which the program and the scene tests' runner
// share, so that a scene under test meets the same process options, look,
// types and objects as the program's: the application object, the services
// made and wired, the device layer started. `run` is what the caller does
// with them (the program loads its scene and runs the loop, the runner runs
// its test files), and its result is returned once the audio units have
// stopped. argc is the caller's own, which Qt shortens by the options it
// takes.
int runWithAppServices(int& argc, char** argv, const std::function<int(AppServices&)>& run);

// Readies an engine before it loads a scene: the language installed, so the
// first frame already speaks it, and the services published under their names.
void prepareSceneEngine(QQmlEngine* engine, const AppServices& s);

// The steps of start-up one by one, for the benchmarks and tests that build a
// part of the program's surroundings.
void applyApplicationLook(QApplication& app);
void registerQmlTypes();
void createAppServices(AppServices& s, QApplication* app);
void publishAppServices(QQmlContext* ctx, const AppServices& s);

// The whole start-up, event loop and shutdown; main() is only this call.
int runReziVarivo(int argc, char** argv, const StartupOptions& options = {});

// The project named on the command line: the last argument when there are at
// least two and it names an existing file or folder, otherwise empty.
QString commandLineProjectPath(const QStringList& arguments);
