#pragma once

#include <QObject>
#include <QString>

// What the scene's tests read back from the files the program writes:
// ffprobe's description of a media file, and a switch that hides external
// programs found through the PATH.
class TestProbe : public QObject
{
    Q_OBJECT
public:
    explicit TestProbe(QObject* parent = nullptr);

    // ffprobe's JSON (format with tags, and streams) for the file; empty
    // when ffprobe is missing, fails or takes longer than 20 s.
    Q_INVOKABLE QString ffprobe(const QString& path) const;
    // Replaces the PATH of this process; an empty string restores the one
    // it started with.
    Q_INVOKABLE void setSearchPath(const QString& path);

private:
    QByteArray m_startPath;
};
