/*
 * Checks graphics card detection on made-up machines. Rows of test data become a folder tree
 * shaped like the kernel's drm listing and small shell scripts that take the place of vulkaninfo
 * and nvidia-smi at the front of PATH. The probe is then called directly, or started by building a
 * TranscriptionManager, which reports its result later through gpuDetected. PATH is shared by the
 * whole process, so it is put back after every test. The last test counts open descriptors through
 * /proc, which ties it to Linux.
 */
#include "GpuProbe.h"
#include "TranscriptionManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A failed QVERIFY returns from this helper and marks the test failed, but by default the calling
// test still runs on.
void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    // QFile::open does not create missing folders, and the drm entries sit two levels down, as in
    // card0/device/uevent.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    // Linux refuses to execute a file that is still open for writing, so the script has to be
    // closed before it is run.
    f.close();
    if (executable)
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A stand-in program: "" leaves it out, "hang" never finishes in time,
// "fail" exits 1, anything else is printed and exits 0.
QByteArray script(const QByteArray& behaviour)
{
    // With exec the shell becomes the sleep, so killing the started process leaves no child behind
    // holding the output pipe.
    if (behaviour == "hang")
        return "#!/bin/sh\nexec sleep 20\n";
    // A usable deviceName line comes out before the failure, so only a probe that looks at the
    // exit code ignores it.
    if (behaviour == "fail")
        return "#!/bin/sh\necho 'deviceName = Broken'\nexit 1\n";
    // The text lands inside single quotes and must not contain one. Newlines, percent signs and
    // backslashes pass through '%s' unchanged, and no newline is added.
    return "#!/bin/sh\nprintf '%s' '" + behaviour + "'\n";
}

// The descriptors this process has open.
int openDescriptors()
{
    // Links to pipes and sockets are listed only with QDir::System. The listing itself holds a
    // descriptor, which adds the same amount to each count, so only differences between two counts
    // mean something.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

} // namespace

class TestGpuProbe : public QObject
{
    Q_OBJECT

    QByteArray m_oldPath = qgetenv("PATH");

private slots:
    // QTest calls this after every data row, failed ones included, so no row inherits a PATH into
    // another row's deleted folder.
    void cleanup() { qputenv("PATH", m_oldPath); }

    void probe_data()
    {
        // drm: "card<N>:<file>=<content>" entries, ';'-separated.
        QTest::addColumn<QString>("drm");
        QTest::addColumn<QByteArray>("vulkaninfo");
        QTest::addColumn<QByteArray>("nvidiaSmi");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("backend");

        QTest::newRow("nothing") << QString() << QByteArray() << QByteArray() << "No detectada" << "CPU";
        // A product_name file that exists but is empty still settles the name, so the result is ""
        // and not "No detectada".
        QTest::newRow("empty product name") << "card0:product_name=" << QByteArray() << QByteArray() << "" << "CPU";
        QTest::newRow("label") << "card1:label= Radeon Pro \n" << QByteArray() << QByteArray() << "Radeon Pro" << "CPU";
        QTest::newRow("amdgpu driver") << "card0:uevent=DRIVER=amdgpu\nPCI_ID=1002" << QByteArray() << QByteArray()
                                       << "AMD GPU" << "CPU";
        // A driver without a known name passes the search on to card1, and the driver name matches
        // in upper case too.
        QTest::newRow("unknown driver, next card") << "card0:uevent=DRIVER=vkms;card1:uevent=DRIVER=NOUVEAU"
                                                   << QByteArray() << QByteArray() << "NVIDIA GPU" << "CPU";
        QTest::newRow("card10 is no card") << "card10:product_name=Nope" << QByteArray() << QByteArray()
                                           << "No detectada" << "CPU";
        QTest::newRow("vulkan wins over drm")
            << "card0:uevent=DRIVER=i915" << QByteArray("GPU0:\n    deviceName   =   Intel Arc A770  \n")
            << QByteArray("should not run") << "Intel Arc A770" << "Vulkan";
        // The first deviceName line has no '=', and the valid second line is not used instead:
        // nvidia-smi answers, with both of its lines as the name.
        QTest::newRow("vulkan line without =") << QString() << QByteArray("deviceName: X\ndeviceName = Y\n")
                                               << QByteArray("RTX 4090\nRTX 3060\n") << "RTX 4090\nRTX 3060" << "CUDA";
        // Output of blanks alone counts as no card.
        QTest::newRow("vulkan fails") << QString() << QByteArray("fail") << QByteArray("  ") << "No detectada" << "CPU";
        QTest::newRow("both hang") << "card0:uevent=DRIVER=amdgpu" << QByteArray("hang") << QByteArray("hang")
                                   << "AMD GPU" << "CPU";
    }

    void probe()
    {
        QFETCH(QString, drm);
        QFETCH(QByteArray, vulkaninfo);
        QFETCH(QByteArray, nvidiaSmi);
        QFETCH(QString, name);
        QFETCH(QString, backend);

        QTemporaryDir dir;
        const QString bin = dir.filePath("bin");
        QDir().mkpath(bin);
        if (!vulkaninfo.isEmpty())
            writeFile(bin + "/vulkaninfo", script(vulkaninfo), true);
        if (!nvidiaSmi.isEmpty())
            writeFile(bin + "/nvidia-smi", script(nvidiaSmi), true);
        // The system folders stay on PATH because the scripts call sleep, which is a program of
        // its own.
        qputenv("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");

        QString root = dir.filePath("no-drm");
        if (!drm.isEmpty()) {
            root = dir.filePath("drm");
            for (const QString& entry : drm.split(';')) {
                const QString card = entry.section(':', 0, 0);
                const QString file = entry.section(':', 1).section('=', 0, 0);
                // Everything after the first '=' is kept: "card0:uevent=DRIVER=amdgpu" gives
                // card0, uevent and "DRIVER=amdgpu".
                const QString content = entry.section(':', 1).section('=', 1);
                writeFile(root + "/" + card + "/device/" + file, content.toUtf8());
            }
        }

        QElapsedTimer timer;
        timer.start();
        const GpuInfo info = GpuProbe::detect(root, 300);
        // Each hanging script sleeps 20 seconds, so this bound holds only if the probe gives up on
        // both.
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(info.name, name);
        QCOMPARE(info.backend, backend);
        // A name alone is not enough: "AMD GPU" with the CPU backend must report no GPU.
        QCOMPARE(info.hasGpu(), backend != "CPU");
    }

    void startupNeverWaits()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("vulkaninfo"), "#!/bin/sh\nsleep 1\necho 'deviceName = Late Card'\n", true);
        qputenv("PATH", QFile::encodeName(dir.path()) + ":/usr/bin:/bin");

        QElapsedTimer timer;
        timer.start();
        TranscriptionManager m;
        QVERIFY2(timer.elapsed() < 500, "the constructor waited for the probe");
        QVERIFY(!m.gpuProbeDone());
        QCOMPARE(m.gpuBackend(), QStringLiteral("CPU"));
        // The script's one-second sleep leaves time to attach the spy after the constructor has
        // already started the probe.
        QSignalSpy detected(&m, &TranscriptionManager::gpuDetected);
        QVERIFY(detected.wait(8000));
        QCOMPARE(m.gpuName(), QStringLiteral("Late Card"));
        QCOMPARE(m.gpuBackend(), QStringLiteral("Vulkan"));
        QVERIFY(m.hasGpu());
    }

    // Every manager's probe releases what it opened (its programs' pipes)
    // by the time the manager is gone: probes that found their programs,
    // probes that found none, and probes still waiting for a hanging one.
    void probesLeaveNoDescriptorsBehind_data()
    {
        QTest::addColumn<QByteArray>("vulkaninfo");
        QTest::addColumn<QByteArray>("nvidiaSmi");
        QTest::addColumn<bool>("waitForProbe");
        QTest::newRow("no programs") << QByteArray() << QByteArray() << true;
        QTest::newRow("no card named") << QByteArray("fail") << QByteArray("  ") << true;
        QTest::newRow("a card named") << QByteArray("deviceName = Card") << QByteArray() << true;
        QTest::newRow("gone while the probe runs") << QByteArray("hang") << QByteArray("hang") << false;
    }
    void probesLeaveNoDescriptorsBehind()
    {
        QFETCH(QByteArray, vulkaninfo);
        QFETCH(QByteArray, nvidiaSmi);
        QFETCH(bool, waitForProbe);
        QTemporaryDir dir;
        if (!vulkaninfo.isEmpty())
            writeFile(dir.filePath("vulkaninfo"), script(vulkaninfo), true);
        if (!nvidiaSmi.isEmpty())
            writeFile(dir.filePath("nvidia-smi"), script(nvidiaSmi), true);
        qputenv("PATH", QFile::encodeName(dir.path()) + ":/usr/bin:/bin");

        // Counted once the scripts are written, so the managers are the only thing between the two
        // counts.
        const int before = openDescriptors();
        const int managers = waitForProbe ? 50 : 10;
        for (int i = 0; i < managers; ++i) {
            TranscriptionManager m;
            if (waitForProbe) {
                QSignalSpy detected(&m, &TranscriptionManager::gpuDetected);
                QVERIFY(detected.wait(20000));
            }
        }
        // No event loop turn follows the last manager's destructor, so the destructor itself must
        // have released everything.
        QCOMPARE(openDescriptors(), before);
    }
};

int main(int argc, char** argv)
{
    // Declared first and so destroyed last: the folder outlives the application and the tests.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    QCoreApplication app(argc, argv);
    TestGpuProbe t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_gpuprobe.moc"
