// The folder of one benchmark run. Benchmarks generate gigabytes (projects,
// mapped sources, exports, recovery copies), so all of it goes into a folder
// of the run's own under the temporary folder, which goes when the run ends,
// whether it returns, exits, or is stopped with SIGINT, SIGTERM or SIGHUP.
#pragma once

#include <QString>

namespace bench {

class TempFolder
{
public:
    // Makes "<name>-XXXXXX" in the temporary folder (TMPDIR, else /tmp) and
    // points TMPDIR there, so the libraries' own temporary files (mapped
    // sources, extracted projects, export passes) and the children's land in
    // it too; the data and configuration folders (XDG_DATA_HOME,
    // XDG_CONFIG_HOME) move into it as well, so what the document writes
    // beside itself (recovery copies, settings) stays out of the user's home.
    // Make it first in main, before any thread or child starts, and only once
    // a process. With RV_BENCH_KEEP set, the folder is left for a look.
    explicit TempFolder(const char* name);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // False when the folder could not be made; nothing was changed then.
    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
};

} // namespace bench
