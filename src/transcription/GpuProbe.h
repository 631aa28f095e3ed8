#pragma once

#include <QString>

#include <atomic>

// What the machine's graphics card is called and which compute back end
// recognition would use on it. Pure and blocking: callers keep it off the
// GUI thread, since a hanging helper program costs up to two waits.
struct GpuInfo
{
    QString name = QStringLiteral("No detectada");
    QString backend = QStringLiteral("CPU");

    bool hasGpu() const { return backend != QLatin1String("CPU"); }
};

class GpuProbe
{
public:
    // Reads the display devices under drmRoot, then asks `vulkaninfo` and,
    // without Vulkan, `nvidia-smi` (both looked up on PATH), each given at most
    // waitMs to finish. Every missing or failing source is passed over. Once
    // `stop` is set (from any thread) a running program is ended and nothing
    // more is asked.
    static GpuInfo detect(const QString& drmRoot = QStringLiteral("/sys/class/drm"), int waitMs = 3000,
                          const std::atomic<bool>* stop = nullptr);

    // The name from the first card folder that yields one; empty when none does.
    static bool nameFromDrm(const QString& drmRoot, QString* name);
    static bool nameFromVulkanSummary(const QString& output, QString* name);
};
