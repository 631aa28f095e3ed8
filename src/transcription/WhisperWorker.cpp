/*
 * Holds one transcription request until the pool runs it; run() then answers through failed(),
 * tagged with the track index.
 */
#include "WhisperWorker.h"

WhisperWorker::WhisperWorker(const QString& modelPath, const QList<float>& samples, int trackIndex,
                             const QString& language, bool useGpu, QObject* parent)
    : QObject(parent)
    , m_modelPath(modelPath)
    , m_samples(samples)
    , m_trackIndex(trackIndex)
    , m_language(language)
    , m_useGpu(useGpu)
{
    // The pool deletes the object after run().
    setAutoDelete(true);
}

void WhisperWorker::run()
{
    emit failed(m_trackIndex, tr("Morv se compiló sin soporte de transcripción (whisper.cpp)."));
}
