// A seeded mutation fuzzer for the readers of project files, run under
// AddressSanitizer and UndefinedBehaviorSanitizer. Each target names a seed
// corpus of valid inputs, the mutations that suit its format and a function
// that feeds it one mutated input (written to a file) and checks what must
// hold whatever the input. A failed check aborts with the seed, the target,
// the iteration and the folder where the input stays.
//
// RV_FUZZ_SECONDS: the time budget of the whole run (default 15 s), shared by
// the targets by weight. RV_FUZZ_SEED: the seed to replay.

#include "FloatWavFile.h"
#include "ProjectArchive.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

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
    return {wav(256, 48000, 2), wav(1, 8000, 1), wav(33, 48000, 5), withList, longFmt, sizeZero, claimsMore};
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
    check(ctx, !samples.isEmpty() && samples.size() <= bytes.size() / 4, "sample count out of bounds");
    check(ctx, channels > 0, "a file without channels was accepted");
    check(ctx, info.sampleRate == rate && info.channels == channels, "the probe finds another format");
    check(ctx, info.floatCount == samples.size() && info.dataOffset >= 12
                   && info.dataOffset + info.floatCount * 4 <= bytes.size(),
          "the probe finds the samples elsewhere");
    for (qsizetype i = 0; i < samples.size(); ++i) {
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
}

QList<QByteArray> fieldCorpus()
{
    return {QByteArray("00000001750\0", 12), QByteArray("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12), "file:///tmp/a%20b",
            "/tmp/x%2", QByteArray(40, '\xff')};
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
    return {
        {"readTarball", 0.45, archiveCorpus, archiveMutation, runReadTarball},
        {"rewriteArchiveTitle", 0.2, archiveCorpus, archiveMutation, runRewrite},
        {"floatWavFile", 0.25, wavCorpus,
         [](Rng& rng, QByteArray& b) { chance(rng, 70) ? wavMutation(rng, b) : genericMutation(rng, b); }, runWav},
        {"headerFields", 0.1, fieldCorpus, genericMutation, runFields},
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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(countMessage);
    bool ok = false;
    double seconds = qEnvironmentVariable("RV_FUZZ_SECONDS").toDouble(&ok);
    if (!ok || seconds <= 0)
        seconds = 15;
    quint64 seed = qEnvironmentVariable("RV_FUZZ_SEED").toULongLong(&ok);
    if (!ok)
        seed = quint64(QDateTime::currentMSecsSinceEpoch());

    // A memory file system when there is one: every iteration writes and
    // syncs files, which a disk makes a hundred times slower.
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/fuzz_project-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "[fuzz] cannot create a work folder\n");
        return 2;
    }
    std::printf("[fuzz] seed %llu, %.1f s, work folder %s\n", static_cast<unsigned long long>(seed), seconds,
                qPrintable(work.path()));

    const QList<Target> all = targets();
    double weights = 0;
    for (const Target& t : all)
        weights += t.weight;
    for (qsizetype ti = 0; ti < all.size(); ++ti) {
        const Target& t = all[ti];
        Context ctx;
        ctx.target = QString::fromUtf8(t.name);
        ctx.seed = seed;
        ctx.work = work.filePath(ctx.target);
        ctx.input = ctx.work + "/input";
        QDir().mkpath(ctx.work);
        const QList<QByteArray> corpus = t.corpus();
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
            t.run(ctx, input);
        }
        std::printf("[fuzz] %s: %lld iterations in %lld ms, %lld warnings\n", t.name, static_cast<long long>(i),
                    static_cast<long long>(clock.elapsed()), static_cast<long long>(g_messages));
        g_messages = 0;
    }
    std::fflush(stdout);
    return 0;
}
