#pragma once

#include <QList>
#include <QtGlobal>

#include <memory>

class RecoveryStream;

// One job of the recovery writer; Append and Close carry the default rate and
// channel count, the copy keeps those its Open job gave. Feed hands the copy
// a stream through which its producer sends the take's blocks from then on,
// without queueing a job for each.
struct RecoveryJob
{
    enum Type : qint32 { Open = 0, Append = 1, Close = 2, Feed = 3 };

    Type type = Open;
    int trackIndex = -1;
    int sourceIdx = -1;
    int sampleRate = 48000;
    int channels = 2;
    QList<float> samples;
    std::shared_ptr<RecoveryStream> stream;
};
