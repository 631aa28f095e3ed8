#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The podcast library's file operations that a plain file service cannot make
// safe: names typed by the user become folder names, so they are checked
// before anything is created; folders go only as direct children of the
// folder that lists them, never through a link; renames never replace what is
// already there; and a cover is replaced only once its copy is in place.
// Every path may be a plain path or a "file:" URL. The scene reaches it as
// the singleton LibraryFiles, one per engine.
class LibraryFiles : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit LibraryFiles(QObject* parent = nullptr);

    // Empty when the name (trimmed) can be a folder name inside the library,
    // otherwise the message that says why not.
    Q_INVOKABLE QString nameError(const QString& name) const;

    // A folder counts as a podcast only while it holds "podcast.json".
    Q_INVOKABLE bool isPodcastFolder(const QString& folder) const;

    // Removes `parentDir`/`name` with everything in it. The name must be a
    // single folder name; a link there is removed itself, and links inside
    // are removed without being followed, as are other file systems mounted
    // below it. False when nothing was removed or something stayed.
    Q_INVOKABLE bool removeFolder(const QString& parentDir, const QString& name) const;

    // Renames `parentDir`/`oldName` to `newName` in the same folder. Never
    // replaces an existing entry; a change of letter case alone goes through
    // a temporary name of this call's own, and is undone when the second step
    // fails. Nothing is deleted.
    Q_INVOKABLE bool renameFolder(const QString& parentDir, const QString& oldName, const QString& newName) const;

    // Makes `chosenFile` the podcast's cover: copied to "cover" + its
    // extension (lower-cased; one of .jpg .jpeg .png .webp, or for a JPEG,
    // PNG or WebP image whose name has none of them, the one of its kind),
    // then the other cover files go. The chosen file is never deleted, even
    // when it is one of the podcast's covers. Returns the new cover's path,
    // or empty on failure with the old cover kept. What the file holds is
    // the caller's to check (FileHelper::coverError).
    Q_INVOKABLE QString replaceCover(const QString& podcastDir, const QString& chosenFile) const;

    // The podcast folder a project file belongs to (the folder above the
    // episode folder holding it), when that folder holds "podcast.json";
    // otherwise empty.
    Q_INVOKABLE QString podcastFolderOfProject(const QString& projectPath) const;

    // Writes a new file; false without touching anything when an entry of
    // that name already exists.
    Q_INVOKABLE bool createTextFile(const QString& path, const QString& content) const;
};
