#include "HeapTuning.h"

#include "HeapReserve.h"

#include <QQuickWindow>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// About what the timeline's lanes and clip rectangles take for a long
// episode of a few thousand clips, touched 2 MB a step: a few milliseconds
// between two frames where faults are dear, far less elsewhere.
constexpr std::size_t kInterfaceHeapReserve = 96u << 20;
constexpr std::size_t kInterfaceHeapStep = 2u << 20;

// The first frames after an open upload thousands of new vertices and glyphs,
// and the render thread's heap is as fresh as the interface thread's was: on
// machines that fault pages in slowly, its first frame with the new lanes
// would spend tens of milliseconds on faults. Each frame while the open reads
// touches a little more of that thread's heap.
constexpr std::size_t kRenderHeapReserve = 64u << 20;
constexpr std::size_t kRenderHeapStep = 2u << 20;
constexpr std::size_t kRenderHeapBlock = 256u << 10;

// Long enough for the threads that freed memory to have settled.
constexpr int kReleaseDelayMs = 1500;

} // namespace

void HeapTuning::setSceneAtlasSize()
{
    // 2048 x 1024 for a usual main window is 8 MB in the renderer and a copy
    // of it beside, while the scene's icons fill a corner of it. A 512-pixel
    // square holds them; an image that does not fit gets a texture of its
    // own, as large ones always did.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
}

void HeapTuning::releaseFreedHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

HeapTuning::HeapTuning(QObject* parent)
    : QObject(parent)
{
    // Steps between the events of the loop the open waits in, so the
    // interface thread touches the reserve only while it has nothing else
    // to do.
    m_interfaceSteps = new QTimer(this);
    m_interfaceSteps->setInterval(0);
    connect(m_interfaceSteps, &QTimer::timeout, this, &HeapTuning::growInterfaceReserve);

    m_release = new QTimer(this);
    m_release->setSingleShot(true);
    m_release->setInterval(kReleaseDelayMs);
    connect(m_release, &QTimer::timeout, this,
            [] { QThreadPool::globalInstance()->start([] { releaseFreedHeap(); }); });
}

HeapTuning::~HeapTuning() = default;

void HeapTuning::setWindow(QQuickWindow* window)
{
    m_window = window;
}

void HeapTuning::openStarted()
{
    if (!m_interfaceReserve) {
        m_interfaceReserve = std::make_unique<HeapReserve>(kInterfaceHeapReserve);
        m_interfaceSteps->start();
    }
    if (m_window && !m_renderReserve) {
        auto reserve = std::make_shared<HeapReserve>(kRenderHeapReserve, kRenderHeapBlock);
        m_renderReserve = reserve;
        // Emitted on the render thread, which alone touches the reserve.
        m_renderFrames = connect(
            m_window, &QQuickWindow::frameSwapped, m_window, [reserve] { reserve->grow(kRenderHeapStep); },
            Qt::DirectConnection);
    }
}

void HeapTuning::growInterfaceReserve()
{
    if (!m_interfaceReserve || !m_interfaceReserve->grow(kInterfaceHeapStep))
        m_interfaceSteps->stop();
}

void HeapTuning::documentRead()
{
    m_interfaceSteps->stop();
    m_interfaceReserve.reset(); // hands the blocks back to this thread's heap
}

void HeapTuning::openEnded()
{
    documentRead();
    if (!m_renderReserve)
        return;
    disconnect(m_renderFrames);
    // Queued to the render thread ahead of the next frame's synchronisation,
    // so the blocks go back to that thread's heap before the first frame of
    // the new document; dropped unrun when the window has no renderer, and
    // the reserve then goes with its last holder.
    if (m_window)
        m_window->scheduleRenderJob(QRunnable::create([reserve = std::move(m_renderReserve)] { reserve->release(); }),
                                    QQuickWindow::NoStage);
    m_renderReserve.reset();
}

void HeapTuning::releaseFreedHeapWhenSettled()
{
    m_release->start();
}
