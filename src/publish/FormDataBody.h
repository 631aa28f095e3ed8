#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

class QFile;

// A multipart/form-data request body that the network library can read only
// once. On a dropped connection Qt sends a request again by itself, reading
// its body from the start; for a publish that stores the episode a second
// time. This body refuses to go back to the start once reading has begun,
// so Qt fails the request (ContentReSendError) and the user decides whether
// to try again. The same holds for a 307 or 308 redirect, which asks for the
// body again: Qt 6.4 follows those for uploads unreliably, at times
// reporting a failure after the server has taken the episode at the new
// address. Files are streamed from disk while the request is sent.
class FormDataBody : public QIODevice
{
    Q_OBJECT
public:
    explicit FormDataBody(QObject* parent = nullptr);

    // Parts are added before the body is opened.
    void addField(const QString& name, const QString& value);
    // Takes the open file over; it is read when its turn comes.
    void addFile(const QString& name, const QString& fileName, const QByteArray& mimeType, QFile* file);
    // Closes the body to further parts and opens it for reading.
    bool finish();

    // The request's Content-Type, with the boundary.
    QByteArray contentType() const;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    struct Segment
    {
        QByteArray bytes;      // headers, delimiters and text values
        QFile* file = nullptr; // or a file's contents
        qint64 size = 0;
    };
    void addBytes(const QByteArray& bytes);

    QByteArray m_boundary;
    QList<Segment> m_segments;
    qint64 m_size = 0;
    bool m_started = false;
};
