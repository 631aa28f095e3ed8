#pragma once

#include "TranscriptSegment.h"

#include <QList>
#include <QObject>
#include <QRunnable>
#include <QString>

// The job of transcribing one track on the global thread pool: the model
// file, the track's 16 kHz mono samples, the language code and whether to
// use the graphics card. This build has no recognition engine, so a run
// only reports that. Its signals must reach the manager queued.
class WhisperWorker : public QObject, public QRunnable
{
    Q_OBJECT
public:
    WhisperWorker(const QString& modelPath, const QList<float>& samples, int trackIndex, const QString& language,
                  bool useGpu, QObject* parent = nullptr);

    void run() override;

signals:
    void finished(int trackIndex, QList<TranscriptSegment> segments);
    void failed(int trackIndex, QString errorMessage);
    void progressChanged(int trackIndex, float progress);

private:
    QString m_modelPath;
    QList<float> m_samples;
    int m_trackIndex;
    QString m_language;
    bool m_useGpu;
};
