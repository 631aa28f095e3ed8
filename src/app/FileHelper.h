#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// File and folder services for the QML scene, which has no file system access
// of its own. Every path argument may be a plain path or a "file:" URL; each
// method first turns it into a local path with urlToLocalFile.
class FileHelper : public QObject
{
    Q_OBJECT
public:
    explicit FileHelper(QObject* parent = nullptr);

    Q_INVOKABLE QString urlToLocalFile(const QString& urlOrPath) const;
    Q_INVOKABLE QString pathToUrl(const QString& path) const;
    Q_INVOKABLE bool exists(const QString& path) const;
    Q_INVOKABLE bool fileExists(const QString& path) const;
    Q_INVOKABLE QString homeDir() const;
    Q_INVOKABLE QString configDir() const;
    Q_INVOKABLE QStringList listDir(const QString& path) const;
    Q_INVOKABLE bool ensureDir(const QString& path) const;
    Q_INVOKABLE QStringList listDirs(const QString& path) const;
    Q_INVOKABLE QStringList listFiles(const QString& path, const QString& filter) const;
    Q_INVOKABLE QStringList listFiles(const QString& path) const;
    Q_INVOKABLE QString readTextFile(const QString& path) const;
    Q_INVOKABLE qlonglong lastModified(const QString& path) const;
    Q_INVOKABLE bool writeTextFile(const QString& path, const QString& content) const;
    Q_INVOKABLE bool removeFile(const QString& path) const;
    Q_INVOKABLE bool removeDir(const QString& path) const;
    Q_INVOKABLE bool copyFile(const QString& src, const QString& dst) const;
    Q_INVOKABLE QString fileName(const QString& path) const;
    Q_INVOKABLE QString baseName(const QString& path) const;
    Q_INVOKABLE bool renameDir(const QString& oldPath, const QString& newName) const;
    Q_INVOKABLE QString getOpenFileName(const QString& title, const QString& dir, const QString& filter) const;
    Q_INVOKABLE QString getSaveFileName(const QString& title, const QString& dir, const QString& filter,
                                        const QString& defaultSuffix) const;
    Q_INVOKABLE QString getSaveFileName(const QString& title, const QString& dir, const QString& filter) const;
    Q_INVOKABLE QStringList getOpenFileNames(const QString& title, const QString& dir, const QString& filter) const;
    // writeTextFile for a destination the user chose in a dialog: a link
    // there is followed and the file it names is replaced, so the link keeps
    // working. writeTextFile replaces a link itself, for the files the
    // program places in its own folders.
    Q_INVOKABLE bool writeChosenTextFile(const QString& path, const QString& content) const;
    // Empty when the file can be an episode's or a podcast's cover: a
    // regular file whose content is a JPEG, PNG or WebP image, whatever its
    // name says. Otherwise the message that tells the user why not, naming
    // the file; every place that takes a cover gives this one.
    Q_INVOKABLE QString coverError(const QString& path) const;

    // Where a file dialog starts, given the local folder or file it was asked
    // to start with. An existing folder or file stays as it is. A missing
    // folder is never handed to the dialog, which would open in the working
    // folder then, or take the folder's name for a file name: an open dialog
    // starts in the nearest existing folder above it, a save dialog there with
    // the proposed file's name. Nothing left but the file system's root means
    // the home folder.
    static QString dialogStartLocation(const QString& localPath, bool forSave, const QString& home);
};
