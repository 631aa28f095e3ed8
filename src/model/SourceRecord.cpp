/*
 * Gives one view of a record's samples whichever form holds them: a filled mapping wins over the
 * list, and with neither the data is null and the counts are 0.
 */
#include "SourceRecord.h"

const QList<float> SourceRecord::m_emptyVec;

const float* SourceRecord::data() const
{
    if (isMapped())
        return mappedSamples->data();
    return samples ? samples->constData() : nullptr;
}

qint64 SourceRecord::sampleCount() const
{
    if (isMapped())
        return mappedSamples->count();
    return samples ? samples->size() : 0;
}

qint64 SourceRecord::frameCount() const
{
    // Counts whole frames only: 7 floats in 2 channels give 3.
    return channels < 1 ? 0 : sampleCount() / channels;
}

bool SourceRecord::denoisedCurrent() const
{
    // Equal length alone would accept a copy made before an in-place edit, so the version must
    // match too.
    return denoisedSamples && denoisedSamples->size() == sampleCount() && denoisedVersion == currentVersion();
}

QList<float>& SourceRecord::ensureSamplesList()
{
    if (!samples)
        samples = std::make_shared<QList<float>>();
    return *samples;
}
