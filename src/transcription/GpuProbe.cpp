#include "GpuProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

static bool readWhole(const QString& path, QString* out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = QString::fromUtf8(f.readAll());
    return true;
}

bool GpuProbe::nameFromDrm(const QString& drmRoot, QString* name)
{
    const QDir root(drmRoot);
    if (!root.exists())
        return false;
    // Unsorted on purpose: the first card the file system lists wins.
    const QStringList cards = root.entryList({QStringLiteral("card?")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& card : cards) {
        const QString device = root.filePath(card) + QStringLiteral("/device");
        QString path = device + QStringLiteral("/product_name");
        if (!QFile::exists(path))
            path = device + QStringLiteral("/label");
        QString text;
        if (readWhole(path, &text)) {
            // An empty product name still ends the walk: the card answered.
            *name = text.trimmed();
            return true;
        }
        if (!readWhole(device + QStringLiteral("/uevent"), &text))
            continue;
        if (text.contains(QLatin1String("amdgpu"), Qt::CaseInsensitive))
            *name = QStringLiteral("AMD GPU");
        else if (text.contains(QLatin1String("nvidia"), Qt::CaseInsensitive)
                 || text.contains(QLatin1String("nouveau"), Qt::CaseInsensitive))
            *name = QStringLiteral("NVIDIA GPU");
        else if (text.contains(QLatin1String("i915"), Qt::CaseInsensitive)
                 || text.contains(QLatin1String("xe"), Qt::CaseInsensitive))
            *name = QStringLiteral("Intel GPU");
        else
            continue;
        return true;
    }
    return false;
}

bool GpuProbe::nameFromVulkanSummary(const QString& output, QString* name)
{
    for (const QString& raw : output.split(u'\n')) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1String("deviceName"), Qt::CaseInsensitive))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            return false;
        *name = line.mid(eq + 1).trimmed();
        return true;
    }
    return false;
}

static bool stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// Standard output of a program that ended by itself with code 0 within
// waitMs; a program still running then, or when `stop` is set, is killed when
// its process object goes. A program not on PATH is never started: Qt 6.4's
// process object keeps a pipe open for every start that fails.
static bool runProgram(const QString& program, const QStringList& args, int waitMs, const std::atomic<bool>* stop,
                       QString* output)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty() || stopped(stop))
        return false;
    QProcess p;
    p.start(path, args);
    // In slices, so a stop request is seen within one.
    constexpr int kSliceMs = 50;
    QElapsedTimer waited;
    waited.start();
    while (!p.waitForFinished(int(std::clamp<qint64>(waitMs - waited.elapsed(), 1, kSliceMs)))) {
        if (p.state() == QProcess::NotRunning || stopped(stop) || waited.elapsed() >= waitMs)
            return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    *output = QString::fromUtf8(p.readAllStandardOutput());
    return true;
}

GpuInfo GpuProbe::detect(const QString& drmRoot, int waitMs, const std::atomic<bool>* stop)
{
    GpuInfo info;
    QString name;
    if (nameFromDrm(drmRoot, &name))
        info.name = name;

    QString out;
    if (runProgram(QStringLiteral("vulkaninfo"), {QStringLiteral("--summary")}, waitMs, stop, &out)
        && nameFromVulkanSummary(out, &name)) {
        info.name = name;
        info.backend = QStringLiteral("Vulkan");
    }

    if (!info.hasGpu()
        && runProgram(QStringLiteral("nvidia-smi"),
                      {QStringLiteral("--query-gpu=name"), QStringLiteral("--format=csv,noheader,nounits")}, waitMs,
                      stop, &out)) {
        const QString names = out.trimmed();
        if (!names.isEmpty()) {
            info.name = names;
            info.backend = QStringLiteral("CUDA");
        }
    }
    return info;
}
