#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

class HeapReserve;
class QQuickWindow;
class QTimer;

// Housekeeping of the process's heap around the work that makes and frees
// the most of it, opening a project; start-up attaches it to the project
// service's signals, so the project code reads files and nothing else.
//
// - While an open reads its file, the interface thread only waits and
//   paints: it faults in a reserve of heap a step at a time, handed back to
//   the allocator just before the document's objects are made there (see
//   HeapReserve), and the render thread of the window does the same for the
//   vertices and glyphs of the first frames that show the new document.
// - Loading the scene and opening a project free far more than they keep;
//   glibc holds that memory in the arenas of the threads that freed it, for
//   reuse the session may never make. Once a burst has settled it is given
//   back, off the interface thread, which the scan of the arenas would hold.
// - The scene graph's atlas is sized before the application object exists.
class HeapTuning : public QObject
{
    Q_OBJECT
public:
    // Qt Quick packs a window's small images into one texture sized to the
    // power of two above the window; this sets it to what the scene's icons
    // need, unless the user chose a size. Call it before the application
    // object is made.
    static void setSceneAtlasSize();

    // Gives back to the system the heap memory freed since the last call,
    // where the C library keeps it for reuse (glibc); elsewhere it does
    // nothing.
    static void releaseFreedHeap();

    explicit HeapTuning(QObject* parent = nullptr);
    ~HeapTuning() override;

    // The window whose render thread warms its heap while an open reads.
    void setWindow(QQuickWindow* window);

public slots:
    // An open began reading its file.
    void openStarted();
    // The open has read its file and is about to make the document's
    // objects: the interface thread's reserve goes back to the allocator.
    void documentRead();
    // The open ended, read or not.
    void openEnded();
    // Gives the freed heap back once work has settled: a while after the
    // last call, so a burst of calls gives it back once.
    void releaseFreedHeapWhenSettled();

private:
    void growInterfaceReserve();

    std::unique_ptr<HeapReserve> m_interfaceReserve;
    QTimer* m_interfaceSteps = nullptr;
    QPointer<QQuickWindow> m_window;
    std::shared_ptr<HeapReserve> m_renderReserve;
    QMetaObject::Connection m_renderFrames;
    QTimer* m_release = nullptr;
};
