/*
 * Lays a form out as a list of segments, byte runs and open files, and serves it as one stream
 * whose total length is known before the first read. Each part adds its delimiter and headers as
 * bytes and moves m_size along; finish() appends the closing delimiter and opens the device.
 * readData() then maps the device position onto the segments, copying bytes from memory and
 * reading files piece by piece. Its first call sets m_started, and from then on seek() turns down
 * a step backwards.
 */
#include "FormDataBody.h"

#include "FormData.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

FormDataBody::FormDataBody(QObject* parent) : QIODevice(parent)
{
    // 192 random bits: the boundary cannot turn up inside a file by chance.
    m_boundary = "boundary_.oOo._";
    for (int i = 0; i < 3; ++i)
        m_boundary += QByteArray::number(QRandomGenerator::global()->generate64(), 16).toBase64();
}

void FormDataBody::addBytes(const QByteArray& bytes)
{
    if (!m_segments.isEmpty() && !m_segments.last().file) {
        m_segments.last().bytes += bytes;
        m_segments.last().size += bytes.size();
    } else {
        m_segments.append({bytes, nullptr, bytes.size()});
    }
    m_size += bytes.size();
}

void FormDataBody::addField(const QString& name, const QString& value)
{
    Q_ASSERT(!isOpen());
    addBytes("--" + m_boundary + "\r\nContent-Disposition: " + formDataDisposition(name) + "\r\n\r\n"
             + value.toUtf8() + "\r\n");
}

void FormDataBody::addFile(const QString& name, const QString& fileName, const QByteArray& mimeType, QFile* file)
{
    Q_ASSERT(!isOpen());
    file->setParent(this);
    addBytes("--" + m_boundary + "\r\nContent-Disposition: " + formDataDisposition(name, fileName)
             + "\r\nContent-Type: " + mimeType + "\r\n\r\n");
    // The length is fixed here and counted into size(). Bytes the file gains later are not sent,
    // since readData() does not read past it.
    const qint64 bytes = std::max<qint64>(0, file->size());
    m_segments.append({{}, file, bytes});
    m_size += bytes;
    addBytes("\r\n");
}

bool FormDataBody::finish()
{
    addBytes("--" + m_boundary + "--\r\n");
    // Unbuffered: pos() is always where readData goes on.
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

QByteArray FormDataBody::contentType() const
{
    // The quotes are needed: the Base64 padding puts "=" into the boundary, which an unquoted
    // parameter value may not contain.
    return "multipart/form-data; boundary=\"" + m_boundary + '"';
}

bool FormDataBody::seek(qint64 pos)
{
    if (pos < 0 || pos > m_size)
        return false;
    if (m_started && pos < this->pos()) {
        qWarning().noquote() << "[MorvPodClient] the network library asked to send the upload again: refused";
        return false;
    }
    return QIODevice::seek(pos);
}

qint64 FormDataBody::readData(char* data, qint64 maxSize)
{
    if (maxSize <= 0)
        return 0;
    m_started = true;
    qint64 at = pos();
    qint64 done = 0;
    qint64 offset = 0;
    for (const Segment& s : m_segments) {
        if (done == maxSize)
            break;
        // With segments of 100, 5000 and 2 bytes, position 5100 passes the first two and reads at
        // 0 of the third. An empty file is passed the same way.
        if (at >= offset + s.size) {
            offset += s.size;
            continue;
        }
        const qint64 within = at - offset;
        const qint64 want = std::min(maxSize - done, s.size - within);
        if (s.file) {
            if (s.file->pos() != within && !s.file->seek(within))
                return done > 0 ? done : -1;
            const qint64 got = s.file->read(data + done, want);
            // A file that shrank since the body was sized cannot fill its
            // declared length: an error, never a body of the wrong length.
            if (got <= 0)
                return done > 0 ? done : -1;
            done += got;
            at += got;
            if (got < want)
                break; // the rest of this file comes with the next read
        } else {
            std::memcpy(data + done, s.bytes.constData() + within, size_t(want));
            done += want;
            at += want;
        }
        offset += s.size;
    }
    return done;
}

qint64 FormDataBody::writeData(const char*, qint64)
{
    return -1;
}
