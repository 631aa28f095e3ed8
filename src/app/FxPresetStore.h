#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The effect presets of the track effects window: one "<name>.json" file per
// preset in one folder. Whatever a name holds (separators, "..", percent
// escapes, control characters, thousands of characters), it maps to a single
// file name inside that folder, and nothing here ever decodes it as a URL, so
// no preset name reaches anything outside the folder. A preset file that is a
// link the user put there is read and saved through (the link stays).
class FxPresetStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
public:
    explicit FxPresetStore(QObject* parent = nullptr);

    QString folder() const { return m_folder; }
    void setFolder(const QString& folder);

    // The file name (without folder) a preset name is stored under; empty
    // when the name is empty once its surrounding blanks are gone.
    Q_INVOKABLE static QString fileNameFor(const QString& name);
    // Preset names, that is the ".json" files of the folder without that
    // ending, sorted; the folder is created when missing.
    Q_INVOKABLE QStringList names() const;
    // Writes the text as the preset's file through the atomic writer,
    // replacing a preset of that name (the file a link there names). False
    // (with a warning) on an empty name, no folder, or any failed write; the
    // old file then stays.
    Q_INVOKABLE bool save(const QString& name, const QString& text) const;
    // The preset's text, empty when there is no such preset.
    Q_INVOKABLE QString load(const QString& name) const;
    Q_INVOKABLE bool remove(const QString& name) const;

signals:
    void folderChanged();

private:
    QString pathFor(const QString& name) const;
    bool ensureFolder() const;

    QString m_folder;
};
