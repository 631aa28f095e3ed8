/*
 * Gives QML tests access to what they cannot reach themselves: widget file dialogs and menus,
 * settings, files, window pixels and the job runner. Dialog answers are queued before the dialog
 * opens; pollForDialog then waits for one from a timer, records what it showed and closes it with
 * the next answer. holdJobs and releaseJobs form a pair that shares m_hold with a running job.
 * Screenshots from the various methods go to the same folder, which is created on demand.
 */
#include "TestSupport.h"

#include "JobRunner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QAction>
#include <QPushButton>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>

TestSupport::TestSupport(QObject* parent) : QObject(parent) {}

// Call this before opening the dialog, whose exec() blocks the caller. An empty path queues the
// same marker as cancelFileDialog, so it rejects the dialog.
void TestSupport::answerFileDialog(const QString& path)
{
    m_answers.append(path.isEmpty() ? QStringLiteral("\x01") : path);
    QTimer::singleShot(0, this, &TestSupport::pollForDialog);
}

void TestSupport::cancelFileDialog()
{
    m_answers.append(QStringLiteral("\x01"));
    QTimer::singleShot(0, this, &TestSupport::pollForDialog);
}

// The dialogs run their own event loop inside exec(); this keeps polling from
// the application's timers, which that loop also serves.
void TestSupport::pollForDialog()
{
    // Each queued answer starts its own chain of timers, so one chain may find that another has
    // used up the queue, and it simply ends.
    if (m_answers.isEmpty())
        return;
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dlg || !dlg->isVisible()) {
        // No dialog yet: the answer stays queued and the search repeats every 20 ms without a
        // limit.
        QTimer::singleShot(20, this, &TestSupport::pollForDialog);
        return;
    }
    const QString answer = m_answers.takeFirst();
    // Titles, proposals, folders, names and buttons each gain one entry per dialog, even when a
    // value is missing, so the same index refers to the same dialog in all of them.
    m_titles.append(dlg->windowTitle());
    const QStringList sel = dlg->selectedFiles();
    m_proposals.append(sel.isEmpty() ? dlg->directory().absolutePath() : sel.first());
    m_folders.append(dlg->directory().absolutePath());
    const auto* nameEdit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    m_names.append(nameEdit ? nameEdit->text() : QString());
    QStringList buttons;
    for (const QAbstractButton* b : dlg->findChildren<QAbstractButton*>()) {
        // Hidden buttons and other button kinds are skipped, and the & that marks a shortcut is
        // removed, so the recorded labels read as on screen.
        if (qobject_cast<const QPushButton*>(b) && b->isVisible())
            buttons.append(b->text().remove(QLatin1Char('&')));
    }
    m_buttons.append(buttons.join(QLatin1Char('|')));
    // Taken before the answer is typed, so it shows the dialog as it opened. Clearing the name
    // makes the request apply to one dialog.
    if (!m_dialogShot.isEmpty()) {
        const QString dir = QStringLiteral(RV_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        dlg->grab().save(dir + QLatin1Char('/') + m_dialogShot + QStringLiteral(".png"));
        m_dialogShot.clear();
    }
    if (answer == QStringLiteral("\x01")) {
        dlg->reject();
    } else {
        // Typed into the name field, as a user would, so the dialog's own
        // suffix and overwrite handling apply.
        if (auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(answer);
        else
            dlg->selectFile(answer);
        // accept is protected in QFileDialog but public and virtual in QDialog, so the call
        // through the base class still reaches the file dialog's version.
        static_cast<QDialog*>(dlg)->accept(); // QFileDialog::accept checks the name as the OK button does
    }
    if (!m_answers.isEmpty())
        QTimer::singleShot(20, this, &TestSupport::pollForDialog);
}

QVariant TestSupport::settingsValue(const QString& key) const
{
    QSettings settings;
    // Picks up changes written to the store from elsewhere before the value is read.
    settings.sync();
    return settings.value(key);
}

bool TestSupport::hasSetting(const QString& key) const
{
    QSettings settings;
    settings.sync();
    return settings.contains(key);
}

void TestSupport::setSettingsValue(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(key, value);
    // Writes the change out now, so that it is stored when the method returns.
    settings.sync();
}

void TestSupport::removeSetting(const QString& key)
{
    QSettings settings;
    settings.remove(key);
    settings.sync();
}

QString TestSupport::appDataDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool TestSupport::fileExists(const QString& path) const
{
    return QFile::exists(path);
}

bool TestSupport::removeFile(const QString& path) const
{
    return QFile::remove(path);
}

bool TestSupport::writeTextFile(const QString& path, const QString& text) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text.toUtf8()) >= 0;
}

bool TestSupport::makeLink(const QString& target, const QString& link) const
{
    return QFile::link(target, link);
}

bool TestSupport::isLink(const QString& path) const
{
    return QFileInfo(path).isSymLink();
}

// Writes a 16-bit PCM WAV file. For 0.5 s at 48000 Hz in stereo that is 24000 frames and 96000
// data bytes after a 44-byte header. A length of zero is accepted and gives a header without
// samples.
bool TestSupport::writeToneWav(const QString& path, double seconds, double frequencyHz, int sampleRate,
                               int channels, double amplitude) const
{
    if (seconds < 0 || sampleRate <= 0 || channels <= 0)
        return false;
    const qint64 frames = qint64(seconds * sampleRate);
    const quint32 dataBytes = quint32(frames * channels * 2);
    QByteArray out;
    out.reserve(44 + int(dataBytes));
    auto u32 = [&out](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    auto u16 = [&out](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    out.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes, so it is 44 - 8 = 36 plus the data: 96036 in
    // the example above.
    u32(36 + dataBytes);
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(sampleRate));
    // Bytes per second, then bytes per frame below; 48000 Hz stereo gives 192000 and 4. Both must
    // agree with the 16 bits per sample written after them.
    u32(quint32(sampleRate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    out.append("data");
    u32(dataBytes);
    for (qint64 i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * frequencyHz * double(i) / sampleRate);
        // Clamping before scaling makes an amplitude above 1 clip at 32767 in place of overflowing
        // the 16-bit sample.
        const qint16 s = qint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
        for (int c = 0; c < channels; ++c)
            u16(quint16(s));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size();
}

QStringList TestSupport::quickWindowNames(QObject* owner) const
{
    QStringList names;
    // QWindow has its own parent() that returns the parent window, so the cast is needed to
    // compare the QObject owner. The names are sorted because the order of the window list should
    // not matter to a test.
    for (QWindow* w : QGuiApplication::allWindows())
        if (qobject_cast<QQuickWindow*>(w) && static_cast<QObject*>(w)->parent() == owner)
            names << w->objectName();
    names.sort();
    return names;
}

int TestSupport::windowCount() const
{
    return int(QGuiApplication::allWindows().size());
}

// Occupies the runner with a job that waits until releaseJobs is called. Returns false for an
// object that is not a JobRunner, while another hold is active, or when the runner refuses the
// job.
bool TestSupport::holdJobs(QObject* jobRunner, const QString& label)
{
    auto* runner = qobject_cast<JobRunner*>(jobRunner);
    if (!runner || m_hold)
        return false;
    // Shared between this object and the job, so the mutex and condition stay alive until the job
    // has left its wait, even after m_hold is reset.
    auto hold = std::make_shared<Hold>();
    JobRunner::Job job;
    job.label = label;
    job.documentWide = true;
    // A runner torn down under a hold (a failed case) cancels it.
    job.work = [hold](JobContext& context) {
        std::unique_lock<std::mutex> lock(hold->mutex);
        // Waking every 50 ms lets the loop notice a cancel request, which need not notify the
        // condition.
        while (!hold->done && !context.cancelRequested())
            hold->released.wait_for(lock, std::chrono::milliseconds(50));
    };
    job.finish = [] {};
    if (!runner->start(std::move(job)))
        return false;
    // Stored after a successful start, so a refused job leaves no hold behind to block the next
    // attempt.
    m_hold = std::move(hold);
    return true;
}

void TestSupport::releaseJobs()
{
    if (!m_hold)
        return;
    {
        // done changes under the mutex, so the job cannot miss the wake-up between checking the
        // flag and starting to wait.
        std::lock_guard<std::mutex> lock(m_hold->mutex);
        m_hold->done = true;
    }
    m_hold->released.notify_all();
    m_hold.reset();
}

bool TestSupport::invokeSlot(QObject* target, const QString& slot) const
{
    // A direct connection runs the slot before this returns. False means a null target or a method
    // that could not be invoked.
    return target && QMetaObject::invokeMethod(target, slot.toUtf8().constData(), Qt::DirectConnection);
}

QString TestSupport::saveScreenshot(QObject* window, const QString& name) const
{
    auto* w = qobject_cast<QQuickWindow*>(window);
    if (!w)
        return QString();
    const QString dir = QStringLiteral(RV_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    return w->grabWindow().save(path) ? path : QString();
}

QString TestSupport::pixelColor(QObject* window, int x, int y) const
{
    auto* w = qobject_cast<QQuickWindow*>(window);
    if (!w)
        return QString();
    const QImage img = w->grabWindow();
    // Here x and y count pixels of the grabbed image, with no scaling by the device pixel ratio as
    // in textLevel.
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return QString();
    return img.pixelColor(x, y).name();
}

namespace {
// Returns the highest HSL lightness in the area, from 0 for black to 1 for white. The area is
// first cut to the image; -1 means nothing was left to measure, which a black area cannot produce.
double brightestLevel(const QImage& img, const QRect& r)
{
    const QRect area = r.intersected(img.rect());
    if (area.isEmpty())
        return -1;
    double best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, double(img.pixelColor(x, y).lightnessF()));
    return best;
}
} // namespace

double TestSupport::textLevel(QObject* window, int x, int y, int w, int h) const
{
    auto* win = qobject_cast<QQuickWindow*>(window);
    if (!win)
        return -1;
    const QImage img = win->grabWindow();
    const qreal dpr = img.devicePixelRatio();
    // The arguments are in window units while the image is in device pixels: at a ratio of 2, x =
    // 10 becomes pixel 20.
    return brightestLevel(img, QRect(int(x * dpr), int(y * dpr), int(w * dpr), int(h * dpr)));
}

QVariantList TestSupport::openPopupMenuRows(const QString& screenshotName) const
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible())
        return {};
    const QImage img = menu->grab().toImage();
    if (!screenshotName.isEmpty()) {
        const QString dir = QStringLiteral(RV_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        img.save(dir + QLatin1Char('/') + screenshotName + QStringLiteral(".png"));
    }
    const qreal dpr = img.devicePixelRatio();
    QVariantList rows;
    for (QAction* a : menu->actions()) {
        // Separators and hidden actions are left out, so a row's index can differ from the
        // action's index in the menu.
        if (a->isSeparator() || !a->isVisible())
            continue;
        // actionGeometry is in widget units and is scaled like the area in textLevel, so that
        // level measures the pixels of this row.
        const QRect g = menu->actionGeometry(a);
        const QRect px(int(g.x() * dpr), int(g.y() * dpr), int(g.width() * dpr), int(g.height() * dpr));
        rows.append(QVariantMap{{QStringLiteral("text"), a->text()},
                                {QStringLiteral("enabled"), a->isEnabled()},
                                {QStringLiteral("level"), brightestLevel(img, px)}});
    }
    return rows;
}

void TestSupport::closePopupMenu() const
{
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        menu->close();
}
