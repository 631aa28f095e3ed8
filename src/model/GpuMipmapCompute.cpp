/*
 * Both initialize() and buildMipmap() just return false, leaving m_available and the caller's
 * levels untouched, so isAvailable() stays false.
 */
#include "GpuMipmapCompute.h"

GpuMipmapCompute& GpuMipmapCompute::instance()
{
    static GpuMipmapCompute builder;
    return builder;
}

bool GpuMipmapCompute::initialize()
{
    return false;
}

bool GpuMipmapCompute::isAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

bool GpuMipmapCompute::buildMipmap(const float*, qint64, int, int, QList<MipmapLevel>&)
{
    return false;
}
