#pragma once

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <condition_variable>
#include <memory>
#include <mutex>

class QQuickWindow;

// What the scene's tests need beyond the program's own objects: answering the
// modal file dialogs as a user would, reading the settings store, temporary
// files and audio fixtures, and screenshots for people to look at.
class TestSupport : public QObject
{
    Q_OBJECT
public:
    explicit TestSupport(QObject* parent = nullptr);

    // The next modal file dialog that opens gets this path typed into its
    // name field and is accepted; an empty path cancels it instead. Answers
    // queue up, one per dialog, in order.
    Q_INVOKABLE void answerFileDialog(const QString& path);
    Q_INVOKABLE void cancelFileDialog();
    Q_INVOKABLE int pendingFileDialogAnswers() const { return m_answers.size(); }
    // Titles of the file dialogs answered so far, oldest first.
    Q_INVOKABLE QStringList fileDialogTitles() const { return m_titles; }
    // The folder or file each answered dialog proposed when it opened.
    Q_INVOKABLE QStringList fileDialogProposals() const { return m_proposals; }
    // The folder each answered dialog showed, and the text its file-name
    // field held, when it opened.
    Q_INVOKABLE QStringList fileDialogFolders() const { return m_folders; }
    Q_INVOKABLE QStringList fileDialogNames() const { return m_names; }
    // The texts of the buttons of each answered dialog, joined by "|"
    // ("&" marks left out), and the next dialog's picture saved under this
    // name in the screenshots folder.
    Q_INVOKABLE QStringList fileDialogButtons() const { return m_buttons; }
    Q_INVOKABLE void screenshotNextFileDialog(const QString& name) { m_dialogShot = name; }

    Q_INVOKABLE QVariant settingsValue(const QString& key) const;
    Q_INVOKABLE bool hasSetting(const QString& key) const;
    Q_INVOKABLE void setSettingsValue(const QString& key, const QVariant& value);
    Q_INVOKABLE void removeSetting(const QString& key);

    // A folder that lives as long as the test process.
    Q_INVOKABLE QString tempDir() const { return m_temp.path(); }
    Q_INVOKABLE QString appDataDir() const;
    Q_INVOKABLE bool fileExists(const QString& path) const;
    Q_INVOKABLE bool removeFile(const QString& path) const;
    Q_INVOKABLE bool writeTextFile(const QString& path, const QString& text) const;
    // A symbolic link at `link` naming `target`, and whether an entry is one.
    Q_INVOKABLE bool makeLink(const QString& target, const QString& link) const;
    Q_INVOKABLE bool isLink(const QString& path) const;

    // A 16-bit PCM WAV of a sine tone.
    Q_INVOKABLE bool writeToneWav(const QString& path, double seconds, double frequencyHz,
                                  int sampleRate = 48000, int channels = 2, double amplitude = 0.5) const;

    // Calls a slot of one of the program's objects by name, as its own
    // timer would: the crash-recovery backup comes due at a chosen moment.
    Q_INVOKABLE bool invokeSlot(QObject* target, const QString& slot) const;

    // Holds the program's job runner: a job of the test's own, working on the
    // whole document, runs until releaseJobs(), so what is asked for
    // meanwhile waits behind it as it would behind a long edit. False when
    // it could not start (or a hold is already on).
    Q_INVOKABLE bool holdJobs(QObject* jobRunner, const QString& label);
    Q_INVOKABLE void releaseJobs();

    // Writes the window's current frame to <build>/screenshots/<name>.png and
    // returns the path (empty on failure).
    Q_INVOKABLE QString saveScreenshot(QObject* window, const QString& name) const;
    // The colour of one pixel of the window's current frame, as "#rrggbb".
    Q_INVOKABLE QString pixelColor(QObject* window, int x, int y) const;
    // How bright the text in a rectangle of the window's frame is: the
    // lightness (0 to 1) of its brightest pixel.
    Q_INVOKABLE double textLevel(QObject* window, int x, int y, int w, int h) const;
    // The rows of the popup menu (a Widgets menu) open now, first to last,
    // each {text, enabled, level} with level as textLevel measures it; the
    // menu's picture is saved under `screenshotName` when one is given.
    // Empty while no such menu is open.
    Q_INVOKABLE QVariantList openPopupMenuRows(const QString& screenshotName) const;
    Q_INVOKABLE void closePopupMenu() const;
    // The object names of the Qt Quick windows owned by `owner` (their
    // QObject parent) that exist now, shown or not, sorted; a window made on
    // demand is absent until it is made.
    Q_INVOKABLE QStringList quickWindowNames(QObject* owner) const;
    // How many windows exist now, shown or not: a part of the scene that
    // builds its windows ahead of use shows as a count that grows with it.
    Q_INVOKABLE int windowCount() const;

private:
    void pollForDialog();

    struct Hold
    {
        std::mutex mutex;
        std::condition_variable released;
        bool done = false;
    };
    std::shared_ptr<Hold> m_hold;

    QStringList m_answers; // empty string = cancel
    QStringList m_titles;
    QStringList m_proposals;
    QStringList m_folders;
    QStringList m_names;
    QStringList m_buttons;
    QString m_dialogShot;
    QTemporaryDir m_temp;
};
