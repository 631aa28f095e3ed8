// A seeded mutation fuzzer for the readers of project files, run under
// AddressSanitizer and UndefinedBehaviorSanitizer. Each target names a seed
// corpus of valid inputs, the mutations that suit its format and a function
// that feeds it one mutated input (written to a file) and checks what must
// hold whatever the input. A failed check aborts with the seed, the target,
// the iteration and the folder where the input stays.
//
// RV_FUZZ_SECONDS: the time budget of the whole run (default 18 s), shared by
// the targets by weight. RV_FUZZ_SEED: the seed to replay. RV_FUZZ_TARGET:
// the one target to run (with the whole budget).

#include "FloatWavFile.h"
#include "ImageFileCheck.h"
#include "MmapAudioBuffer.h"
#include "ProjectArchive.h"
#include "ProjectFixture.h"
#include "TrackFxChain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace ProjectArchive;

namespace {

using Rng = std::mt19937_64;

struct Context
{
    QString target;
    qint64 iteration = 0;
    quint64 seed = 0;
    QString work;  // a folder of the target's own
    QString input; // the mutated bytes, as a file
};

// Inputs the code under test took as valid, per target (printed with the
// iterations, to show how far the mutants get).
qint64 g_accepted = 0;

[[noreturn]] void fail(const Context& ctx, const QString& what)
{
    std::fprintf(stderr, "[fuzz] FAILED %s: %s\n[fuzz] seed %llu, iteration %lld, input kept in %s\n",
                 qPrintable(ctx.target), qPrintable(what), static_cast<unsigned long long>(ctx.seed),
                 static_cast<long long>(ctx.iteration), qPrintable(ctx.input));
    std::abort();
}

void check(const Context& ctx, bool ok, const char* what)
{
    if (!ok)
        fail(ctx, QString::fromUtf8(what));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Relative paths below root; folders end in "/", links in "@".
QStringList tree(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        out << QDir(root).relativeFilePath(fi.filePath()) + (fi.isSymLink() ? "@" : fi.isDir() ? "/" : "");
    }
    out.sort();
    return out;
}

quint64 pick(Rng& rng, quint64 n)
{
    return n == 0 ? 0 : rng() % n;
}

bool chance(Rng& rng, int percent)
{
    return int(pick(rng, 100)) < percent;
}

// ---- seed inputs ----------------------------------------------------------

QByteArray floats(qint64 count, int seed, bool withNonFinite = false)
{
    QByteArray b(count * 4, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i) {
        float v = float(std::sin(0.01 * double(i + seed)));
        if (withNonFinite && i % 97 == 5)
            v = i % 2 ? NAN : INFINITY;
        std::memcpy(b.data() + i * 4, &v, 4);
    }
    return b;
}

QByteArray wav(qint64 frames, int rate, int channels, int seed = 0)
{
    return FloatWavFile::header(frames, rate, channels) + floats(frames * channels, seed);
}

QByteArray entry(const QString& name, const QByteArray& data)
{
    return makeTarHeader(name, quint64(data.size())) + data + QByteArray((512 - data.size() % 512) % 512, '\0');
}

const QByteArray kJson = R"({"metadata":{"title":"Episodio","author":"A"},"tracks":[{"sources":[{"file":"sources/track0_src0.wav"}]}]})";
const QByteArray kEnd(1024, '\0');

QList<QByteArray> archiveCorpus()
{
    return {
        entry("project.json", kJson) + entry("sources/track0_src0.wav", wav(300, 48000, 2))
            + entry("sources/track0_src1.wav", wav(100, 44100, 1, 3)) + entry("cover.jpg", QByteArray(700, 'j')) + kEnd,
        entry("project.json", kJson) + kEnd,
        entry("project.json", kJson) + entry("sources/track1_src0.wav", wav(10, 48000, 3)),
        entry("sources/track0_src0.wav", wav(16384 + 9, 48000, 1)) + entry("project.json", kJson)
            + entry("notes.txt", "n") + kEnd,
        entry("project.json", "{}") + entry("sources/a/b.wav", QByteArray()) + entry("cover", QByteArray(512, 'c'))
            + entry("project.json", kJson) + kEnd + entry("cover.png", "after the end"),
    };
}

QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray c(id, 4);
    const quint32 n = quint32(body.size());
    c += QByteArray(reinterpret_cast<const char*>(&n), 4) + body;
    return c;
}

QList<QByteArray> wavCorpus()
{
    QByteArray withList = FloatWavFile::header(50, 48000, 2);
    withList.insert(36, chunk("LIST", "odd"));
    withList.insert(36 + 11, '\0');
    withList += floats(100, 1, true);
    QByteArray longFmt = FloatWavFile::header(20, 22050, 1);
    longFmt[16] = 18;
    longFmt.insert(36, QByteArray(2, '\0'));
    longFmt += floats(20, 2);
    QByteArray sizeZero = wav(64, 48000, 2);
    std::memset(sizeZero.data() + 40, 0, 4);
    QByteArray claimsMore = wav(64, 48000, 2);
    claimsMore[42] = 0x7f;
    // The layouts other tools write: 16-bit PCM, and float in the extensible
    // form with its sub-format after the usual 16 bytes.
    QByteArray pcm = wav(64, 48000, 2);
    pcm[20] = 1;
    pcm[32] = 4;
    pcm[34] = 16;
    QByteArray extensible = wav(64, 44100, 2);
    extensible[16] = 40;
    extensible[20] = char(0xfe);
    extensible[21] = char(0xff);
    extensible.insert(36, QByteArray::fromHex("16002000030000000300000000001000800000aa00389b71"));
    return {wav(256, 48000, 2), wav(1, 8000, 1), wav(33, 48000, 5), withList, longFmt, sizeZero, claimsMore,
            pcm, extensible};
}

// ---- mutations ------------------------------------------------------------

void genericMutation(Rng& rng, QByteArray& b)
{
    if (b.isEmpty()) {
        b.append(char(rng()));
        return;
    }
    const qint64 at = qint64(pick(rng, quint64(b.size())));
    switch (pick(rng, 7)) {
    case 0: // truncation, often near a block edge
        b.truncate(chance(rng, 50) ? at : std::max<qint64>(0, (at / 512) * 512 + qint64(pick(rng, 3)) - 1));
        break;
    case 1:
        b[at] = char(b[at] ^ (1 << pick(rng, 8)));
        break;
    case 2: {
        static const char values[] = {0, char(0xff), ' ', '0', '7', '9', '/', '.', char(0x80)};
        b[at] = values[pick(rng, sizeof values)];
        break;
    }
    case 3:
        b[at] = char(rng());
        break;
    case 4:
        b.insert(at, QByteArray(qsizetype(1 + pick(rng, chance(rng, 20) ? 1024 : 8)), char(rng())));
        break;
    case 5:
        b.remove(at, qsizetype(1 + pick(rng, chance(rng, 20) ? 1024 : 8)));
        break;
    default: // a block repeated elsewhere (a header twice, data as a header)
        if (b.size() >= 1024) {
            const qint64 from = qint64(pick(rng, quint64(b.size() / 512))) * 512;
            b.insert((at / 512) * 512, b.mid(from, 512));
        }
        break;
    }
}

void fixChecksum(char* h)
{
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(h[i]);
    std::snprintf(h + 148, 8, "%06o", sum);
    h[155] = ' ';
}

QByteArray octalField(quint64 v)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%011llo", static_cast<unsigned long long>(v));
    return QByteArray(digits).right(11) + '\0';
}

// Rewrites a field of one of the headers (a 512-aligned block with "ustar"
// at 257), usually fixing the checksum so that the change gets past it.
void tarMutation(Rng& rng, QByteArray& b)
{
    QList<qint64> headers;
    for (qint64 off = 0; off + 512 <= b.size(); off += 512)
        if (std::memcmp(b.constData() + off + 257, "ustar", 5) == 0)
            headers << off;
    if (headers.isEmpty()) {
        genericMutation(rng, b);
        return;
    }
    const qint64 off = headers[qsizetype(pick(rng, quint64(headers.size())))];
    char* h = b.data() + off;
    const qint64 rest = b.size() - off - 512;
    switch (pick(rng, 5)) {
    case 0:
    case 1: { // the size field
        QByteArray field;
        switch (pick(rng, 8)) {
        case 0: field = octalField(pick(rng, 4) == 0 ? 0 : pick(rng, 2048)); break;
        case 1: field = octalField(quint64(std::max<qint64>(0, rest + qint64(pick(rng, 1025)) - 512))); break;
        case 2: field = octalField(pick(rng, quint64(1) << 33)); break;
        case 3: field = QByteArray("77777777777\0", 12); break;
        case 4: { // base-256, small or enormous
            field = QByteArray(12, '\0');
            field[0] = char(0x80);
            const quint64 v = chance(rng, 50) ? pick(rng, quint64(rest) + 2) : rng();
            for (int i = 0; i < 8; ++i)
                field[11 - i] = char((v >> (8 * i)) & 0xff);
            if (chance(rng, 20))
                field[1] = char(rng());
            break;
        }
        case 5: field = QByteArray(12, '\xff'); break;
        case 6: field = " " + octalField(pick(rng, 4096)).left(11); break;
        default: field = QByteArray(12, char(rng())); break;
        }
        std::memcpy(h + 124, field.constData(), 12);
        break;
    }
    case 2: { // the name
        static const char* names[] = {"project.json", "../x", "/etc/x", "sources/../../x", "sources/", "sources/.",
                                      "sources/..", "cover", "cover/../../y", "sources/a/b/c.wav", "./project.json",
                                      "sources/track0_src0.wav", "x/../sources/z.wav", ""};
        const char* name = names[pick(rng, sizeof names / sizeof *names)];
        std::memset(h, 0, 100);
        std::memcpy(h, name, std::strlen(name));
        if (chance(rng, 10))
            std::memset(h, 'n', 100); // no terminator
        break;
    }
    case 3: { // the type flag, links with a target
        static const char types[] = {'0', 0, '1', '2', '3', '4', '5', '6', '7', 'g', 'x', 'L', 'K', 'S'};
        h[156] = types[pick(rng, sizeof types)];
        if (h[156] == '1' || h[156] == '2') {
            std::memset(h + 157, 0, 100);
            std::memcpy(h + 157, chance(rng, 50) ? "/etc/passwd" : "project.json", 12);
        }
        break;
    }
    default:
        genericMutation(rng, b);
        return;
    }
    if (chance(rng, 85))
        fixChecksum(b.data() + off);
}

quint32 interesting32(Rng& rng, qint64 size, qint64 at)
{
    switch (pick(rng, 8)) {
    case 0: return 0;
    case 1: return 0xffffffffu;
    case 2: return 0x7fffffffu;
    case 3: return quint32(1 + 2 * pick(rng, 20)); // odd
    case 4: return quint32(std::max<qint64>(0, size - at));
    case 5: return quint32(std::max<qint64>(0, size - at + qint64(pick(rng, 9)) - 4));
    case 6: return quint32(pick(rng, 64));
    default: return quint32(rng());
    }
}

void put16(QByteArray& b, qint64 at, quint16 v)
{
    if (at + 2 <= b.size())
        std::memcpy(b.data() + at, &v, 2);
}

void put32(QByteArray& b, qint64 at, quint32 v)
{
    if (at + 4 <= b.size())
        std::memcpy(b.data() + at, &v, 4);
}

// Rewrites the RIFF size, a chunk size, a chunk id or a format field of the
// first WAV file found in the bytes (a whole file or a source in an archive).
void wavMutation(Rng& rng, QByteArray& b)
{
    const qint64 base = b.indexOf("RIFF");
    if (base < 0 || base + 12 > b.size()) {
        genericMutation(rng, b);
        return;
    }
    QList<qint64> chunks;
    for (qint64 at = base + 12; at + 8 <= b.size() && chunks.size() < 16;) {
        chunks << at;
        quint32 n;
        std::memcpy(&n, b.constData() + at + 4, 4);
        at += 8 + qint64(n) + (n & 1);
    }
    const qint64 fmt = b.indexOf("fmt ", base);
    switch (pick(rng, 6)) {
    case 0:
        put32(b, base + 4, interesting32(rng, b.size(), base + 8));
        break;
    case 1:
    case 2:
        if (!chunks.isEmpty()) {
            const qint64 at = chunks[qsizetype(pick(rng, quint64(chunks.size())))];
            put32(b, at + 4, interesting32(rng, b.size(), at + 8));
        }
        break;
    case 3:
        if (!chunks.isEmpty()) {
            static const char* ids[] = {"data", "fmt ", "LIST", "fact", "\0\0\0\0"};
            const qint64 at = chunks[qsizetype(pick(rng, quint64(chunks.size())))];
            std::memcpy(b.data() + at, ids[pick(rng, 5)], 4);
        }
        break;
    case 4:
        if (fmt >= 0) {
            static const quint16 formats[] = {1, 3, 0xfffe, 0};
            static const quint16 counts[] = {0, 1, 2, 6, 0xffff};
            static const quint16 bits[] = {32, 16, 0, 64};
            switch (pick(rng, 4)) {
            case 0: put16(b, fmt + 8, formats[pick(rng, 4)]); break;
            case 1: put16(b, fmt + 10, counts[pick(rng, 5)]); break;
            case 2: put16(b, fmt + 22, bits[pick(rng, 4)]); break;
            default: put32(b, fmt + 12, interesting32(rng, b.size(), 0)); break;
            }
        }
        break;
    default:
        genericMutation(rng, b);
        break;
    }
}

// ---- targets --------------------------------------------------------------

const QString kTitle = QString::fromUtf8("Título nuevo");

QByteArray expectedRetitled(const QByteArray& json)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return json;
    QJsonObject root = doc.object();
    QJsonObject meta = root["metadata"].toObject();
    meta["title"] = kTitle;
    root["metadata"] = meta;
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QByteArray& json)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    return err.error == QJsonParseError::NoError && doc.isObject() ? doc.toJson(QJsonDocument::Compact) : json;
}

// Reads the archive into a fresh sandbox and checks that nothing escaped it:
// the extraction folder holds regular files only, flat, no bigger in sum
// than the archive. Returns the extracted files by name.
bool readConfined(const Context& ctx, const QString& archive, const QString& sandbox, QByteArray& json,
                  QMap<QString, QByteArray>* files)
{
    QDir(sandbox).removeRecursively();
    QDir().mkpath(sandbox);
    writeFile(sandbox + "/outside", "outside");
    const QString extract = sandbox + "/extract";
    QString error;
    const bool ok = readTarball(archive, json, extract, &error);
    check(ctx, ok == error.isEmpty(), "the error text does not match the result");
    check(ctx, !ok || (!json.isEmpty() && json.size() <= kMaxProjectJsonSize), "an accepted description is empty or too big");
    qint64 total = 0;
    for (const QString& name : tree(sandbox)) {
        if (name == "outside" || name == "extract/")
            continue;
        check(ctx, name.startsWith("extract/") && !name.mid(8).contains('/') && !name.endsWith('@'),
              qPrintable("written outside the extraction folder or not a plain file: " + name));
        const QByteArray bytes = readFile(sandbox + '/' + name);
        total += bytes.size();
        if (files)
            files->insert(name.mid(8), bytes);
    }
    check(ctx, readFile(sandbox + "/outside") == "outside", "a file beside the extraction folder changed");
    check(ctx, total <= QFileInfo(archive).size(), "more bytes extracted than the archive holds");
    return ok;
}

void runReadTarball(const Context& ctx, const QByteArray& bytes)
{
    looksLikeTar(ctx.input);
    QByteArray json;
    QMap<QString, QByteArray> files;
    if (!readConfined(ctx, ctx.input, ctx.work + "/a", json, &files))
        return;
    ++g_accepted;
    // What reads must still read, the same, after a title change.
    const QString copy = ctx.work + "/copy.morvproj";
    check(ctx, writeFile(copy, bytes), "cannot write the copy");
    QString error;
    check(ctx, rewriteArchiveTitle(copy, kTitle, &error), qPrintable("a readable archive cannot be retitled: " + error));
    QByteArray json2;
    QMap<QString, QByteArray> files2;
    check(ctx, readConfined(ctx, copy, ctx.work + "/b", json2, &files2), "a retitled archive does not read");
    check(ctx, files2 == files, "a retitled archive extracts other files");
    check(ctx, compact(json2) == expectedRetitled(json), "the retitled description is not the one expected");
}

void runRewrite(const Context& ctx, const QByteArray& bytes)
{
    const QString folder = ctx.work + "/rw";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + "/ep.morvproj";
    check(ctx, writeFile(path, bytes), "cannot write the input");
    QString error;
    const bool ok = rewriteArchiveTitle(path, kTitle, &error);
    check(ctx, ok == error.isEmpty(), "the error text does not match the result");
    g_accepted += ok;
    check(ctx, ok || readFile(path) == bytes, "a failed rewrite changed the archive");
    check(ctx, tree(folder) == QStringList{"ep.morvproj"}, "the rewrite left a file behind");
}

// The reader, and the probe that finds the samples for mapping them: both
// accept the same files and find the same samples there.
void runWav(const Context& ctx, const QByteArray& bytes)
{
    QList<float> samples;
    int rate = -1;
    int channels = -1;
    const bool read = FloatWavFile::readWavFloat32(ctx.input, samples, rate, channels);
    FloatWavFile::Info info;
    const bool probed = FloatWavFile::probe(ctx.input, &info);
    check(ctx, read == probed, "the reader and the probe disagree on the file");
    if (!read)
        return;
    ++g_accepted;
    // Floats take 4 bytes a sample, PCM 2 or 3.
    const int minBytes = info.floats ? 4 : 2;
    check(ctx, !samples.isEmpty() && samples.size() <= bytes.size() / minBytes, "sample count out of bounds");
    check(ctx, channels > 0 && channels <= 64 && rate >= 1000 && rate <= 768000, "a damaged header was accepted");
    check(ctx, info.sampleRate == rate && info.channels == channels, "the probe finds another format");
    check(ctx, info.floatCount == samples.size() && info.dataOffset >= 12
                   && info.dataOffset + info.floatCount * minBytes <= bytes.size(),
          "the probe finds the samples elsewhere");
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (!info.floats) {
            check(ctx, std::isfinite(samples[i]) && std::fabs(samples[i]) <= 1.0f, "a converted sample out of range");
            continue;
        }
        float raw;
        std::memcpy(&raw, bytes.constData() + info.dataOffset + i * 4, 4);
        check(ctx, std::isfinite(samples[i]), "a non-finite sample came through");
        check(ctx, std::isfinite(raw) ? samples[i] == raw : samples[i] == 0.0f,
              "a sample differs from the file's");
    }
}

// Header fields and paths from raw bytes: the size field parses into its
// range, every size comes back from the header made for it.
void runFields(const Context& ctx, const QByteArray& bytes)
{
    for (qint64 at = 0; at + 12 <= bytes.size(); at += 12)
        check(ctx, parseTarOctal(bytes.constData() + at) >= -1, "size below -1");
    quint64 size = 0;
    std::memcpy(&size, bytes.leftJustified(8, '\0').constData(), 8);
    size >>= (bytes.isEmpty() ? 0 : uchar(bytes[0]) % 64);
    size &= ~(quint64(1) << 63);
    const QByteArray h = makeTarHeader(QString::fromUtf8(bytes), size);
    check(ctx, h.size() == 512 && h[99] == 0, "header layout");
    check(ctx, quint64(parseTarOctal(h.constData() + 124)) == size, "a size does not survive its header");
    normalizeProjectPath(QString::fromUtf8(bytes));
    normalizeProjectPath("file://" + QString::fromUtf8(bytes));
    ++g_accepted; // every input is a field
}

QList<QByteArray> fieldCorpus()
{
    return {QByteArray("00000001750\0", 12), QByteArray("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12), "file:///tmp/a%20b",
            "/tmp/x%2", QByteArray(40, '\xff')};
}

// ---- the project service ----------------------------------------------------

// The run's sandbox: g_root holds the targets' folders, g_temp is where the
// service's temporary folder (TMPDIR) lies, two levels down so that a name
// that climbs out of an extraction folder still lands inside it. g_temp is on
// a disk: a silent source maps its zeros from there, and on a memory file
// system they would take memory that is not given back.
QString g_root;
QString g_temp;

QString serviceTemp()
{
    return g_temp + QStringLiteral("/t/tmp");
}

// One document per target, made on first use and deleted before the
// application object.
std::unique_ptr<ProjectFixture> g_openDocument;
std::unique_ptr<ProjectFixture> g_appliedDocument;

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// What an open that fails must leave as it was.
struct DocumentState
{
    QString path;
    bool dirty = false;
    QVariantMap metadata;
    QStringList names;
    QList<qint64> sources; // per source: floats, rate, channels
    QList<qsizetype> clips;
    QJsonArray chapters;
    QJsonArray transcripts;

    bool operator==(const DocumentState&) const = default;
};

DocumentState stateOf(const ProjectFixture& f)
{
    DocumentState s;
    s.path = f.io.currentPath();
    s.dirty = f.io.isDirty();
    s.metadata = f.io.metadata();
    for (int t = 0; t < f.tracks.count(); ++t) {
        s.names << f.tracks.getTrackData(t).value("name").toString();
        s.clips << f.clips(t).size();
        s.sources << -1; // track separator
        for (int i = 0; i < f.tracks.trackSourceCount(t); ++i) {
            const TrackModel::SourceView v = f.tracks.trackSourceView(t, i);
            s.sources << v.count << v.sampleRate << v.channels;
        }
    }
    s.chapters = f.chapters.toJson(false);
    s.transcripts = f.transcripts.transcriptionsToJson();
    return s;
}

// The first field in which two states differ, for the failure message.
QString difference(const DocumentState& a, const DocumentState& b)
{
    auto list = [](const auto& l) {
        QStringList out;
        for (const auto& v : l)
            out << QString::number(v);
        return out.join(',').left(300);
    };
    if (a.path != b.path)
        return "path " + a.path + " / " + b.path;
    if (a.dirty != b.dirty)
        return "dirty state";
    if (a.metadata != b.metadata)
        return "metadata " + QJsonDocument(QJsonObject::fromVariantMap(a.metadata)).toJson(QJsonDocument::Compact)
             + " / " + QJsonDocument(QJsonObject::fromVariantMap(b.metadata)).toJson(QJsonDocument::Compact);
    if (a.names != b.names)
        return "track names " + a.names.join('|').left(300) + " / " + b.names.join('|').left(300);
    if (a.sources != b.sources)
        return "sources " + list(a.sources) + " / " + list(b.sources);
    if (a.clips != b.clips)
        return "clips " + list(a.clips) + " / " + list(b.clips);
    if (a.chapters != b.chapters)
        return "chapters " + QJsonDocument(a.chapters).toJson(QJsonDocument::Compact).left(600) + " / "
             + QJsonDocument(b.chapters).toJson(QJsonDocument::Compact).left(600);
    if (a.transcripts != b.transcripts)
        return "transcripts " + QJsonDocument(a.transcripts).toJson(QJsonDocument::Compact).left(600) + " / "
             + QJsonDocument(b.transcripts).toJson(QJsonDocument::Compact).left(600);
    return QString();
}

void checkSame(const Context& ctx, const DocumentState& a, const DocumentState& b, const char* what)
{
    if (!(a == b))
        fail(ctx, QString::fromUtf8(what) + ": " + difference(a, b));
}

// The parts of a document and of its saved and reopened copy that must be
// equal: a source is stored as whole frames, one without a whole frame is not
// stored at all (and comes back as silence), the cover under a new folder. A
// chapter link that is no valid URL is written as an empty one, which reads
// back as none.
std::pair<DocumentState, DocumentState> comparableAfterSave(DocumentState opened, DocumentState reopened)
{
    for (DocumentState* s : {&opened, &reopened}) {
        s->path.clear();
        s->metadata.remove("coverPath");
        s->metadata.remove("_coverFileInProject");
    }
    for (qsizetype i = 0; i < opened.chapters.size(); ++i) {
        QJsonObject c = opened.chapters[i].toObject();
        if (c.value("url") == QJsonValue(QString()))
            c.remove("url");
        opened.chapters[i] = c;
    }
    if (opened.sources.size() != reopened.sources.size())
        return {opened, reopened};
    for (qsizetype i = 0; i + 2 < opened.sources.size();) {
        if (opened.sources[i] < 0) {
            ++i;
            continue;
        }
        const qint64 channels = opened.sources[i + 2];
        if (channels <= 0 || opened.sources[i] < channels) {
            for (qsizetype k = i; k < i + 3; ++k)
                opened.sources[k] = reopened.sources[k] = 0;
        } else {
            opened.sources[i] -= opened.sources[i] % channels;
        }
        i += 3;
    }
    return {opened, reopened};
}

// Reads the mix of every track in a few blocks: the start, the middle, the
// end and the edges of the first clips.
void mixDocument(const ProjectFixture& f)
{
    constexpr int kBlock = 2048;
    static std::vector<float> out(2 * kBlock);
    const int tracks = std::min(f.tracks.count(), 24);
    for (int t = 0; t < tracks; ++t) {
        const qint64 end = f.tracks.trackFrameCount(t);
        QList<qint64> at{0, end / 2, end - kBlock / 2};
        const QList<TrackModel::Clip> clips = f.clips(t);
        for (qsizetype c = 0; c < std::min<qsizetype>(clips.size(), 4); ++c)
            at << clips[c].timelineStart - kBlock / 2 << clips[c].timelineStart + clips[c].length - kBlock / 2;
        for (qint64 frame : std::as_const(at))
            f.tracks.readMixSegment(t, frame, kBlock, out.data());
    }
}

qint64 statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The peak resident size is measured per iteration: the kernel resets it to
// the current size on request. What one input may add is bounded, and so is
// the whole (which holds the sanitizer's quarantine of freed memory and the
// document left open by the previous input).
qint64 g_startKb = 0;

void resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
    g_startKb = statusKb("VmRSS:");
}

void checkPeakMemory(const Context& ctx)
{
    const qint64 peak = statusKb("VmHWM:");
    check(ctx, peak - g_startKb < (qint64(1) << 20),
          qPrintable(QString("one input took %1 MiB").arg((peak - g_startKb) >> 10)));
    check(ctx, peak < (qint64(2) << 20), qPrintable(QString("the resident size reached %1 MiB").arg(peak >> 10)));
}

// The sandbox outside the target's own folder and the temporary folder, as
// it was when the target started.
QStringList g_fixedTree;

QStringList fixedTree(const QString& target)
{
    QStringList out;
    for (const QString& name : tree(g_root))
        if (!name.startsWith(target + '/') && !name.startsWith("home/"))
            out << name;
    return out;
}

// Nothing was written outside the target's folder (only the names allowed
// there), and the temporary folder holds the service's folders only: flat,
// plain files, no links, at most one extraction folder per document.
void checkSandbox(const Context& ctx, const QStringList& allowed)
{
    // Folders of replaced documents and refused opens go on the removal
    // thread: what is checked is where that leaves the folder.
    check(ctx, MmapAudioBuffer::waitForRemovals(30000), "the removals did not end");
    check(ctx, fixedTree(ctx.target) == g_fixedTree, "a file appeared or went outside the target's folder");
    for (const QString& name : tree(ctx.work))
        check(ctx, allowed.contains(name), qPrintable("an unexpected file in the target's folder: " + name));
    int extraction = 0;
    for (const QString& name : tree(g_temp)) {
        if (name == "t/" || name == "t/tmp/")
            continue;
        check(ctx, name.startsWith("t/tmp/rezivarivo-"), qPrintable("written outside the service's folders: " + name));
        const QStringList parts = name.mid(6).split('/');
        check(ctx, parts.size() == 2 && !name.endsWith('@'), qPrintable("not a flat folder of plain files: " + name));
        if (parts[1].isEmpty() && parts[0].startsWith("rezivarivo-project-"))
            ++extraction;
    }
    check(ctx, extraction <= 2, "extraction folders are left behind");
}

const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                                            "1f15c4890000000d4944415478da63f8cfc0f01f0005000201a5f2d8dc00"
                                            "00000049454e44ae426082");

// Two tracks with sources at 44.1 and 48 kHz, clips with fades, an envelope
// and a mute, an enabled effect, chapters, transcripts, a cover and metadata.
// With `large`, the second track's source is past the mapping threshold.
void fillDocument(ProjectFixture& f, const QString& cover, bool large)
{
    f.tracks.addTrack("Voz", QColor("#112233"));
    f.tracks.updateInputDevice(0, "dev0", "Mic USB");
    f.tracks.updateInputChannel(0, 1, 3);
    f.tracks.updateGain(0, 0.8f);
    f.tracks.updatePan(0, -0.25f);
    f.tracks.addSourceToTrack(0, testTone(2 * 3000, 1), 44100, 2);
    f.tracks.addSourceToTrack(0, testTone(2 * 1500, 2), 44100, 2);
    f.tracks.addClipRaw(0, 0, 106, 120, 2800, 184, 197, 0.7f,
                        QVariantList{QVariantMap{{"x", 0.0}, {"y", 1.0}}, QVariantMap{{"x", 0.03}, {"y", 0.25}},
                                     QVariantMap{{"x", 0.06}, {"y", 0.75}}});
    f.tracks.addClipRaw(0, 1, 5000, 0, 1400);
    f.tracks.setClipMuted(0, 1, true);

    f.tracks.addTrack("Invitado", QColor("#abcdef"));
    f.tracks.toggleSolo(1);
    const qint64 floats = large ? TrackModel::kMapThresholdFloats + 17 : 4000;
    f.tracks.addSourceToTrack(1, testTone(floats, 3), 48000, 1);
    f.tracks.addClipRaw(1, 0, 48005, 101, std::min<qint64>(floats - 101, 3000000), 115, 122, 1.25f);
    TrackFxChain* chain = f.tracks.trackFxChain(1);
    chain->compressorEffect()->setEnabled(true);
    chain->compressorEffect()->setRatio(3.5f);

    f.chapters.addChapter(0, "Intro", "https://example.org/a");
    f.chapters.addChapter(1500, "Tema");
    f.transcripts.transcriptionsFromJson(QJsonArray{
        QJsonObject{{"trackIndex", 0},
                    {"segments", QJsonArray{QJsonObject{{"startSec", 0.5}, {"endSec", 1.25}, {"text", "hola"}}}}},
        QJsonObject{{"trackIndex", 1},
                    {"segments", QJsonArray{QJsonObject{{"startSec", 1}, {"endSec", 2}, {"text", "qué tal"}}}}}});
    QVariantMap meta = ProjectIO::defaultMetadata();
    meta["title"] = "Episodio";
    meta["podcaster"] = "Ana";
    meta["episode"] = 7;
    meta["season"] = 2;
    meta["coverPath"] = cover;
    meta["tags"] = QStringList{"a", "b"};
    f.io.setMetadata(meta);
}

QString corpusFolder()
{
    const QString folder = g_root + "/corpus";
    QDir().mkpath(folder);
    writeFile(folder + "/cover.png", kPng);
    return folder;
}

// The first seed: the project opened before the first input.
QString g_baseProject;

QList<QByteArray> projectCorpus()
{
    const QString folder = corpusFolder();
    QList<QByteArray> out;
    auto saved = [&](const QString& name, const std::function<void(ProjectFixture&)>& fill) {
        ProjectFixture f;
        fill(f);
        const QString path = folder + '/' + name;
        if (!f.io.save(path)) {
            std::fprintf(stderr, "[fuzz] cannot save a seed project: %s\n", qPrintable(f.io.lastError()));
            std::abort();
        }
        out << readFile(path);
        return path;
    };
    g_baseProject = saved("rich.morvproj", [&](ProjectFixture& f) { fillDocument(f, folder + "/cover.png", false); });
    out << out.last(); // twice as often as the large one, which is slow to mutate
    saved("empty.morvproj", [](ProjectFixture& f) { f.io.setMetadata({{"title", "Nada"}}); });
    saved("large.morvproj", [&](ProjectFixture& f) { fillDocument(f, folder + "/cover.png", true); });
    ProjectFixture plain; // a plain JSON project: its sources are silence
    fillDocument(plain, QString(), false);
    out << plain.io.buildProjectJson();
    return out;
}

ProjectFixture& openDocument()
{
    if (!g_openDocument) {
        g_openDocument = std::make_unique<ProjectFixture>();
        if (!g_openDocument->io.open(g_baseProject)) {
            std::fprintf(stderr, "[fuzz] the base project does not open: %s\n",
                         qPrintable(g_openDocument->io.lastError()));
            std::abort();
        }
    }
    return *g_openDocument;
}

void checkCover(const Context& ctx, const ProjectFixture& f)
{
    const QString cover = f.io.metadata().value("coverPath").toString();
    check(ctx, cover.isEmpty() || (cover.startsWith(serviceTemp() + "/rezivarivo-project-") && QFileInfo(cover).isFile()
                                   && QFileInfo(cover).fileName().startsWith("cover")),
          qPrintable("the cover is not the archive's own extracted file: " + cover));
}

// Opening any bytes: a failure leaves the open document as it was; a success
// gives a document that mixes, saves and opens again the same.
void runProjectOpen(const Context& ctx, const QByteArray&)
{
    ProjectFixture& f = openDocument();
    const DocumentState before = stateOf(f);
    resetPeakMemory();
    const bool ok = f.io.open(ctx.input);
    settle();
    if (!ok) {
        check(ctx, !f.io.lastError().isEmpty(), "a failed open gives no reason");
        checkSame(ctx, before, stateOf(f), "a failed open changed the open document");
    } else {
        ++g_accepted;
        check(ctx, f.io.currentPath() == ctx.input && !f.io.isDirty(), "an opened project is not the current one");
        mixDocument(f);
        const DocumentState opened = stateOf(f);
        const QString saved = ctx.work + "/saved.morvproj";
        check(ctx, f.io.save(saved), qPrintable("an opened project does not save: " + f.io.lastError()));
        check(ctx, f.io.open(saved), qPrintable("a saved project does not open: " + f.io.lastError()));
        settle();
        const auto [want, got] = comparableAfterSave(opened, stateOf(f));
        checkSame(ctx, want, got, "a saved project opens as another document");
        QFile::remove(saved); // the reopened document reads its own extraction folder
        mixDocument(f);
    }
    checkCover(ctx, f);
    checkPeakMemory(ctx);
    checkSandbox(ctx, {"input", "saved.morvproj"});
}

// ---- project descriptions -------------------------------------------------

QString descriptionFolder()
{
    return g_root + "/projectDescription/extract";
}

QMap<QString, QByteArray> g_extracted; // the extraction folder's files as made

QList<QByteArray> descriptionCorpus()
{
    const QString folder = descriptionFolder();
    QDir().mkpath(folder);
    ProjectFixture f;
    fillDocument(f, corpusFolder() + "/cover.png", false);
    for (int t = 0; t < f.tracks.count(); ++t)
        for (int s = 0; s < f.tracks.trackSourceCount(t); ++s) {
            const TrackModel::SourceView v = f.tracks.trackSourceView(t, s);
            FloatWavFile::writeWavFloat32(QString("%1/track%2_src%3.wav").arg(folder).arg(t).arg(s), v.data,
                                          v.count / v.channels, v.sampleRate, v.channels);
        }
    writeFile(folder + "/cover.png", kPng);
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        g_extracted.insert(name, readFile(folder + '/' + name));
    // A backup's copy of a source that the extraction folder lacks.
    QDir().mkpath(f.io.recoveryDir());
    writeFile(f.io.recoveryDir() + "/track1_src7.wav", g_extracted.value("track1_src0.wav"));

    QJsonObject rich = QJsonDocument::fromJson(f.io.buildProjectJson()).object();
    QJsonObject meta = rich["metadata"].toObject();
    meta["_coverFileInProject"] = "cover.png";
    rich["metadata"] = meta;

    // A backup's description: a source missing, a take cut short.
    QJsonObject recovery = rich;
    recovery["recoveryOriginalPath"] = "/nowhere/ep.morvproj";
    QJsonArray tracks = recovery["tracks"].toArray();
    QJsonObject second = tracks[1].toObject();
    QJsonArray clips = second["clips"].toArray();
    QJsonObject clip = clips[0].toObject();
    clip["isRecording"] = true;
    clips[0] = clip;
    second["clips"] = clips;
    second["sources"] = QJsonArray{QJsonObject{{"file", "sources/track1_src7.wav"}}};
    tracks[1] = second;
    recovery["tracks"] = tracks;

    const QByteArray silence = R"({"tracks":[{"name":"x","sources":[{"file":"sources/nada.wav"},{}],
        "clips":[{"sourceIdx":0,"sourceOffset":1000,"length":96000},{"sourceIdx":1,"length":10}]}]})";
    const QByteArray library = R"({"version":1,"metadata":{"title":"","episode":3},"sampleRate":48000,
        "tracks":[{"name":"Voz","color":"#e74c3c","inputDeviceId":"","inputMode":1,"gain":1,"pan":0}]})";
    return {QJsonDocument(rich).toJson(), QJsonDocument(recovery).toJson(QJsonDocument::Compact), silence, library,
            "[]", "{}"};
}

ProjectFixture& appliedDocument()
{
    if (!g_appliedDocument) {
        g_appliedDocument = std::make_unique<ProjectFixture>();
        // Applying alone does not set the loading flag: without the dirty
        // tracking, no change starts the backup timer.
        ProjectFixture& f = *g_appliedDocument;
        QObject::disconnect(&f.tracks, nullptr, &f.io, nullptr);
        QObject::disconnect(&f.chapters, nullptr, &f.io, nullptr);
        QObject::disconnect(&f.transcripts, nullptr, &f.io, nullptr);
    }
    return *g_appliedDocument;
}

// Applying any text: it fails only on text that is not JSON, and then changes
// nothing; otherwise every track and source of the text is there, the cover
// is only the folder's own (or, for a backup's description, an image file),
// the memory stays bounded and the document mixes. Every fourth input is
// applied as a backup's description, with the recovery folder to fall back on.
void runDescription(const Context& ctx, const QByteArray& bytes)
{
    ProjectFixture& f = appliedDocument();
    const DocumentState before = stateOf(f);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    const bool backup = ctx.iteration % 4 == 3;
    resetPeakMemory();
    const bool ok = f.io.applyProjectJson(bytes, descriptionFolder(),
                                          backup ? ProjectIO::SourceFallback::RecoveryFolder
                                                 : ProjectIO::SourceFallback::Silence);
    settle();
    check(ctx, ok == (err.error == QJsonParseError::NoError), "the result does not follow the text's validity");
    if (!ok) {
        check(ctx, !f.io.lastError().isEmpty(), "a failed apply gives no reason");
        checkSame(ctx, before, stateOf(f), "a failed apply changed the document");
    } else {
        ++g_accepted;
        const QJsonArray tracks = doc.object().value("tracks").toArray();
        check(ctx, f.tracks.count() == tracks.size(), "the tracks are not those of the text");
        for (int t = 0; t < f.tracks.count(); ++t)
            check(ctx, f.tracks.trackSourceCount(t) == tracks[t].toObject().value("sources").toArray().size(),
                  "a track's sources are not those of the text");
        const QString cover = f.io.metadata().value("coverPath").toString();
        check(ctx,
              cover.isEmpty() || cover == descriptionFolder() + "/cover.png"
                  || (backup && isImageFileByContent(cover)),
              qPrintable("the cover is not the folder's own: " + cover));
        mixDocument(f);
    }
    checkPeakMemory(ctx);
    QStringList allowed{"input", "extract/"};
    for (auto it = g_extracted.cbegin(); it != g_extracted.cend(); ++it) {
        allowed << "extract/" + it.key();
        check(ctx, readFile(descriptionFolder() + '/' + it.key()) == it.value(), "a file of the folder changed");
    }
    checkSandbox(ctx, allowed);
}

QByteArray jsonText(const QJsonValue& v, QJsonDocument::JsonFormat format)
{
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(format);
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(format);
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Past this size an edit is dropped: a larger description only multiplies
// elements, each track or source holding its tens of kilobytes of model state.
constexpr qsizetype kMaxDescription = qsizetype(1) << 20;

// A number where the models take frames, rates, gains or counts: huge,
// negative, fractional, past the integer ranges, or the value scaled.
QJsonValue interestingNumber(Rng& rng, const QJsonValue& v)
{
    static const double values[] = {0.0,
                                    -0.0,
                                    -1.0,
                                    1.0,
                                    0.5,
                                    -0.5,
                                    1e-300,
                                    5e-324,
                                    2147483647.0,
                                    2147483648.0,
                                    -2147483649.0,
                                    4294967296.0,
                                    9007199254740993.0,
                                    4e18,
                                    4.0000000000000005e18,
                                    9.3e18,
                                    -9.3e18,
                                    1e19,
                                    1e300,
                                    1e308,
                                    -1e308,
                                    1.7976931348623157e308};
    const double d = v.toDouble(1.0);
    switch (pick(rng, 5)) {
    case 0:
    case 1: return values[pick(rng, sizeof values / sizeof *values)];
    case 2: return d * double(1 + pick(rng, 100000));
    case 3: return d + (chance(rng, 50) ? 0.5 : -1.0);
    default: return -d;
    }
}

QJsonValue otherType(Rng& rng, const QJsonValue& v)
{
    static const char* texts[] = {"", ".", "..", "../../outside", "/etc/passwd", "sources/../../x.wav",
                                  "sources/track0_src1.wav", "track1_src0.wav", "cover.png", "cover", "cover.",
                                  "cover/../../outside", "#zzzzzz", "12", "-1e400", "file:///etc/passwd",
                                  "https://example.org/a.png"};
    switch (pick(rng, 9)) {
    case 0: return QJsonValue();
    case 1: return chance(rng, 50);
    case 2: return QString::fromUtf8(texts[pick(rng, sizeof texts / sizeof *texts)]);
    case 3: return QString(qsizetype(1 + pick(rng, 5000)), QChar(u'é'));
    case 4: return QJsonArray{v};
    case 5: return QJsonObject{{"x", v}};
    case 6: return QJsonArray();
    case 7: return QJsonObject();
    default: return interestingNumber(rng, v);
    }
}

// An array of thousands of elements made from its own (clips, sources,
// tracks, points): later copies of a clip moved along the timeline. It grows
// only as far as a description may (copies of large elements are few).
QJsonArray grown(Rng& rng, QJsonArray a)
{
    if (a.isEmpty())
        a.append(QJsonObject{{"sourceIdx", 0}, {"length", 100}});
    const qsizetype own = a.size();
    const qsizetype text = QJsonDocument(a).toJson(QJsonDocument::Compact).size();
    const qsizetype n = std::min(chance(rng, 10) ? 5000 : 500 + qsizetype(pick(rng, 2000)),
                                 own * kMaxDescription / std::max<qsizetype>(1, text));
    const qint64 step = qint64(pick(rng, 5000));
    for (qsizetype i = own; i < n; ++i) {
        QJsonValue e = a[i % own];
        if (e.isObject() && e.toObject().contains("timelineStart")) {
            QJsonObject o = e.toObject();
            o["timelineStart"] = o["timelineStart"].toDouble() + double(step * i);
            e = o;
        }
        a.append(e);
    }
    return a;
}

struct JsonEdit
{
    Rng& rng;
    qint64 target = 0;
    qint64 seen = 0;
    QList<QJsonValue> pool; // values found in the document, to put elsewhere
    QString duplicateKey;   // set when a member is to appear twice
};

constexpr const char* kDuplicatePlaceholder = "~duplicate~key~";

QJsonValue editNode(JsonEdit& e, const QJsonValue& v)
{
    Rng& rng = e.rng;
    switch (pick(rng, 11)) {
    case 0:
    case 1:
    case 2:
        if (v.isDouble() || chance(rng, 20))
            return interestingNumber(rng, v);
        return otherType(rng, v);
    case 3: return otherType(rng, v);
    case 4:
        if (v.isObject() && !v.toObject().isEmpty()) {
            QJsonObject o = v.toObject();
            o.remove(o.keys().at(qsizetype(pick(rng, quint64(o.size())))));
            return o;
        }
        return otherType(rng, v);
    case 5:
        if (v.isObject() && !v.toObject().isEmpty() && e.duplicateKey.isEmpty()) {
            QJsonObject o = v.toObject();
            e.duplicateKey = o.keys().at(qsizetype(pick(rng, quint64(o.size()))));
            const QJsonValue old = o.value(e.duplicateKey);
            o.insert(QString::fromLatin1(kDuplicatePlaceholder), chance(rng, 50) ? otherType(rng, old) : old);
            return o;
        }
        return otherType(rng, v);
    case 6: return v.isArray() ? QJsonValue(grown(rng, v.toArray())) : otherType(rng, v);
    case 7: { // deep nesting, sometimes past what the parser takes (of small values: each level copies it)
        const int depth = jsonText(v, QJsonDocument::Compact).size() > 4096 ? 2 + int(pick(rng, 10))
                          : chance(rng, 30)                                ? 1100
                                                                           : 2 + int(pick(rng, 300));
        QJsonValue out = v;
        for (int i = 0; i < depth; ++i)
            out = chance(rng, 50) ? QJsonValue(QJsonArray{out}) : QJsonValue(QJsonObject{{"tracks", out}});
        return out;
    }
    case 8:
        if (!e.pool.isEmpty())
            return e.pool[qsizetype(pick(rng, quint64(e.pool.size())))];
        return otherType(rng, v);
    default:
        if (v.isArray() && !v.toArray().isEmpty()) {
            QJsonArray a = v.toArray();
            const qsizetype i = qsizetype(pick(rng, quint64(a.size())));
            switch (pick(rng, 3)) {
            case 0: a.removeAt(i); break;
            case 1: a.insert(qsizetype(pick(rng, quint64(a.size()) + 1)), a.at(i)); break;
            default: { // reversed
                QJsonArray r;
                for (qsizetype j = a.size(); j-- > 0;)
                    r.append(a.at(j));
                a = r;
                break;
            }
            }
            return a;
        }
        return otherType(rng, v);
    }
}

qint64 countNodes(JsonEdit& e, const QJsonValue& v)
{
    if (e.pool.size() < 64 && chance(e.rng, 10))
        e.pool << v;
    qint64 n = 1;
    if (v.isObject())
        for (const QJsonValue& c : v.toObject())
            n += countNodes(e, c);
    else if (v.isArray())
        for (const QJsonValue& c : v.toArray())
            n += countNodes(e, c);
    return n;
}

// Visits the nodes in pre-order and edits the chosen one.
QJsonValue editTree(JsonEdit& e, const QJsonValue& v)
{
    if (e.seen++ == e.target)
        return editNode(e, v);
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end() && e.seen <= e.target; ++it)
            it.value() = editTree(e, it.value());
        return o;
    }
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size() && e.seen <= e.target; ++i)
            a[i] = editTree(e, a.at(i));
        return a;
    }
    return v;
}

// One edit of the parsed description (text that does not parse gets a byte
// mutation instead), written back compact or indented.
void jsonMutation(Rng& rng, QByteArray& b)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(b, &err);
    if (err.error != QJsonParseError::NoError || b.size() > kMaxDescription || chance(rng, 15)) {
        genericMutation(rng, b);
        return;
    }
    const QByteArray before = b;
    const QJsonValue root = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    JsonEdit e{rng, 0, 0, {}, {}};
    e.target = qint64(pick(rng, quint64(countNodes(e, root))));
    const QJsonValue edited = editTree(e, root);
    b = jsonText(edited, chance(rng, 50) ? QJsonDocument::Compact : QJsonDocument::Indented);
    if (!e.duplicateKey.isEmpty()) {
        const QByteArray key = QJsonDocument(QJsonObject{{e.duplicateKey, true}}).toJson(QJsonDocument::Compact);
        b.replace(QByteArray("\"") + kDuplicatePlaceholder + '"', key.mid(1, key.size() - 7));
    }
    if (b.size() > kMaxDescription)
        b = before;
}

// The description inside an archive edited as above, its entry rebuilt.
void descriptionInArchive(Rng& rng, QByteArray& b)
{
    if (b.size() < 1024 || b.mid(257, 5) != "ustar") {
        jsonMutation(rng, b); // a plain JSON project
        return;
    }
    const qint64 size = parseTarOctal(b.constData() + 124);
    if (std::strncmp(b.constData(), "project.json", 100) != 0 || size < 0 || 512 + size > b.size()) {
        genericMutation(rng, b);
        return;
    }
    QByteArray json = b.mid(512, size);
    jsonMutation(rng, json);
    b = entry("project.json", json) + b.mid(512 + (size + 511) / 512 * 512);
}

struct Target
{
    const char* name;
    double weight; // share of the time budget
    std::function<QList<QByteArray>()> corpus;
    std::function<void(Rng&, QByteArray&)> mutate;
    std::function<void(const Context&, const QByteArray&)> run;
};

QList<Target> targets()
{
    auto archiveMutation = [](Rng& rng, QByteArray& b) {
        const quint64 kind = pick(rng, 10);
        if (kind < 5)
            tarMutation(rng, b);
        else if (kind < 7)
            wavMutation(rng, b);
        else
            genericMutation(rng, b);
    };
    auto projectMutation = [archiveMutation](Rng& rng, QByteArray& b) {
        chance(rng, 35) ? descriptionInArchive(rng, b) : archiveMutation(rng, b);
    };
    return {
        {"readTarball", 0.25, archiveCorpus, archiveMutation, runReadTarball},
        {"rewriteArchiveTitle", 0.1, archiveCorpus, archiveMutation, runRewrite},
        {"floatWavFile", 0.15, wavCorpus,
         [](Rng& rng, QByteArray& b) { chance(rng, 70) ? wavMutation(rng, b) : genericMutation(rng, b); }, runWav},
        {"headerFields", 0.05, fieldCorpus, genericMutation, runFields},
        {"projectOpen", 0.25, projectCorpus, projectMutation, runProjectOpen},
        {"projectDescription", 0.2, descriptionCorpus,
         [](Rng& rng, QByteArray& b) { chance(rng, 75) ? jsonMutation(rng, b) : genericMutation(rng, b); },
         runDescription},
    };
}

} // namespace

// Damaged inputs make the readers warn on every iteration; the fuzzer
// counts the lines instead of printing them.
qint64 g_messages = 0;

void countMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
    ++g_messages;
}

constexpr qint64 kSlowInputMs = 30000;

// A runaway input is stopped while it grows, before it takes the machine's
// memory: the sanitizer's watch of the resident size.
extern "C" const char* __asan_default_options()
{
    return "hard_rss_limit_mb=4096";
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(countMessage);
    bool ok = false;
    double seconds = qEnvironmentVariable("RV_FUZZ_SECONDS").toDouble(&ok);
    if (!ok || seconds <= 0)
        seconds = 18;
    quint64 seed = qEnvironmentVariable("RV_FUZZ_SEED").toULongLong(&ok);
    if (!ok)
        seed = quint64(QDateTime::currentMSecsSinceEpoch());

    // A memory file system when there is one: every iteration writes and
    // syncs files, which a disk makes a hundred times slower.
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/fuzz_project-XXXXXX"));
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/fuzz_project-XXXXXX"));
    if (!work.isValid() || !temp.isValid()) {
        std::fprintf(stderr, "[fuzz] cannot create a work folder\n");
        return 2;
    }
    // The project service writes only into the sandbox: its temporary
    // folder, and its recovery folder under a home of its own.
    g_root = work.path();
    g_temp = temp.path();
    QDir().mkpath(serviceTemp());
    const QString home = g_root + QStringLiteral("/home");
    QDir().mkpath(home);
    qputenv("TMPDIR", QFile::encodeName(serviceTemp()));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/config"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + "/cache"));
    std::printf("[fuzz] seed %llu, %.1f s, work folder %s\n", static_cast<unsigned long long>(seed), seconds,
                qPrintable(work.path()));

    const QList<Target> all = targets();
    const QString only = qEnvironmentVariable("RV_FUZZ_TARGET");
    auto runs = [&](const Target& t) { return only.isEmpty() || only == QLatin1String(t.name); };
    double weights = 0;
    for (const Target& t : all)
        weights += runs(t) ? t.weight : 0;
    for (qsizetype ti = 0; ti < all.size(); ++ti) {
        const Target& t = all[ti];
        if (!runs(t))
            continue;
        Context ctx;
        ctx.target = QString::fromUtf8(t.name);
        ctx.seed = seed;
        ctx.work = work.filePath(ctx.target);
        ctx.input = ctx.work + "/input";
        QDir().mkpath(ctx.work);
        const QList<QByteArray> corpus = t.corpus();
        g_fixedTree = fixedTree(ctx.target);
        const qint64 budget = qint64(seconds * 1000 * t.weight / weights);
        QElapsedTimer clock;
        clock.start();
        qint64 i = 0;
        // The seeds themselves first, then mutants until the time is up.
        for (; i < corpus.size() || clock.elapsed() < budget; ++i) {
            std::seed_seq sequence{seed, quint64(ti), quint64(i)};
            Rng rng(sequence);
            QByteArray input = corpus[qsizetype(i % corpus.size())];
            if (i >= corpus.size()) {
                const int steps = chance(rng, 10) ? 1 + int(pick(rng, 8)) : 1 + int(pick(rng, 3));
                for (int s = 0; s < steps; ++s)
                    t.mutate(rng, input);
            }
            ctx.iteration = i;
            if (!writeFile(ctx.input, input))
                fail(ctx, "cannot write the input");
            QElapsedTimer one;
            one.start();
            t.run(ctx, input);
            // An input that takes this long would make the program hang.
            if (one.elapsed() > kSlowInputMs)
                fail(ctx, QString("one input took %1 s").arg(one.elapsed() / 1000));
        }
        std::printf("[fuzz] %s: %lld iterations in %lld ms, %lld accepted, %lld warnings\n", t.name,
                    static_cast<long long>(i), static_cast<long long>(clock.elapsed()),
                    static_cast<long long>(g_accepted), static_cast<long long>(g_messages));
        g_messages = 0;
        g_accepted = 0;
    }
    g_openDocument.reset();
    g_appliedDocument.reset();
    settle();
    std::fflush(stdout);
    return 0;
}
