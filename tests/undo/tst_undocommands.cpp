// Every command: do, undo, redo, undo, with the document compared in full
// (track settings and chains, clip records, rendered mix, chapters) to the
// states before and after, and its step text.
#include "UndoFixture.h"

#include <QStandardPaths>
#include <QTest>

#include <functional>

namespace {

// Runs single UndoManager calls against a freshly built document and checks that undo and redo
// land exactly on the states around the call. One table maps a case name to an optional
// preparation and the call to test; the test's data rows pair the same names with the step text
// expected. The name is the sole link between the two lists, so they have to be extended together.
// For a row, the document is built and prepared, the history emptied, a picture taken, the call
// made, and later pictures compared with the earlier ones.
struct Case
{
    // Runs before the history is cleared and the first picture is taken, so what it changes
    // belongs to the "before" state and is not undone. Left null where the built document is
    // enough.
    std::function<void(TrackModel&, ChapterModel&, UndoManager&)> setup;
    // Has to change the document and leave exactly one step on the stack, or the round trip fails.
    std::function<void(UndoManager&)> run;
};

QVariantMap sel(int t, int c) { return {{"track", t}, {"clip", c}}; }

// The table is built on the first call and lives until the program ends, so references to it stay
// valid. A key entered twice collapses into one entry, which the size check in roundTrip_data then
// shows.
const QMap<QString, Case>& cases()
{
    static const QMap<QString, Case> table = {
        {"splitAt", {nullptr, [](UndoManager& u) { u.splitAt(0.3); }}},
        {"splitAt one track", {nullptr, [](UndoManager& u) { u.splitAt(1.5, 1); }}},
        {"deleteRegion ripple", {nullptr, [](UndoManager& u) { u.deleteRegion(0.2, 1.3); }}},
        {"deleteRegion plain one track", {nullptr, [](UndoManager& u) { u.deleteRegion(0.2, 1.3, false, QVariantList{1}); }}},
        {"deleteTrackRegions",
         {nullptr, [](UndoManager& u) {
              // Each map carries its own track and span, here 0.1 to 0.5 s on track 0 and 1.2 to
              // 2.7 s on track 2, and a single undo must bring both back.
              u.deleteTrackRegions({QVariantMap{{"track", 0}, {"start", 0.1}, {"end", 0.5}},
                                    QVariantMap{{"track", 2}, {"start", 1.2}, {"end", 2.7}}},
                                   true);
          }}},
        {"deleteClipsInTrack", {nullptr, [](UndoManager& u) { u.deleteClipsInTrack(0, {1}); }}},
        {"deleteClipsInTrack ripple", {nullptr, [](UndoManager& u) { u.deleteClipsInTrack(0, {0}, true); }}},
        {"moveClips", {nullptr, [](UndoManager& u) { u.moveClips(0, {1}, 0.4, -1); }}},
        {"moveClips to track", {nullptr, [](UndoManager& u) { u.moveClips(0, {1, 2}, 0.25, 2); }}},
        {"trimClip", {nullptr, [](UndoManager& u) { u.trimClip(1, 1, 0.1, -0.2); }}},
        {"removeGaps", {nullptr, [](UndoManager& u) { u.removeGaps(); }}},
        {"mergeClips", {nullptr, [](UndoManager& u) { u.mergeClips(2, {0, 1}); }}},
        {"mergeAllClips", {nullptr, [](UndoManager& u) { u.mergeAllClips(1); }}},
        {"moveMultipleClips", {nullptr, [](UndoManager& u) { u.moveMultipleClips({sel(1, 0), sel(2, 1)}, 0.05, 0); }}},
        {"moveMultipleClips down", {nullptr, [](UndoManager& u) { u.moveMultipleClips({sel(0, 1), sel(1, 2)}, 0.5, 1); }}},
        {"deleteMultipleClips", {nullptr, [](UndoManager& u) { u.deleteMultipleClips({sel(0, 2), sel(2, 0)}); }}},
        {"deleteMultipleClips ripple", {nullptr, [](UndoManager& u) { u.deleteMultipleClips({sel(0, 0), sel(1, 1)}, true); }}},
        {"pasteClips",
         {nullptr, [](UndoManager& u) {
              QVariantMap s = u.trackModel()->clipSnapshot(0, 0);
              // Snapshots count in frames, not seconds: at 48000 Hz, 170000 is about 3.54 s.
              s["timelineStart"] = 170000;
              u.pasteClips(1, {s}, true);
          }}},
        {"copyClipToTrack", {nullptr, [](UndoManager& u) { u.copyClipToTrack(0, {0, 1}, 2, 3.0); }}},
        {"copyMultipleClipsToTrack",
         {nullptr, [](UndoManager& u) {
              // These maps use the keys "sourceTrack" and "clipIndex", so sel(), which writes
              // "track" and "clip", does not fit here.
              u.copyMultipleClipsToTrack({QVariantMap{{"sourceTrack", 0}, {"clipIndex", 1}},
                                          QVariantMap{{"sourceTrack", 2}, {"clipIndex", 0}}},
                                         2, 1.0, true);
          }}},
        {"pasteMultipleClipSnapshots",
         {nullptr, [](UndoManager& u) {
              const QVariantMap s = u.trackModel()->clipSnapshot(1, 1);
              // The distance between source tracks is what counts, not their numbers: 4 and 6
              // pasted at track 1 go to tracks 1 and 3.
              u.pasteMultipleClipSnapshots(1, {QVariantMap{{"sourceTrack", 4}, {"snapshot", s}},
                                               QVariantMap{{"sourceTrack", 6}, {"snapshot", s}}},
                                           0.5);
          }}},
        {"pasteClipboard",
         {[](TrackModel& m, ChapterModel&, UndoManager&) { QVERIFY(m.copyRegion(0.1, 1.6, {0, 2})); },
          [](UndoManager& u) { u.pasteClipboard(1, 2.0, true); }}},
        {"addChapterAtSec", {nullptr, [](UndoManager& u) { u.addChapterAtSec(1.5); }}},
        {"removeChapter",
         {[](TrackModel&, ChapterModel& c, UndoManager&) { c.setChapterArtwork(2, "/img/c.png"); },
          [](UndoManager& u) { u.removeChapter(2); }}},
        {"moveChapterToSec", {nullptr, [](UndoManager& u) { u.moveChapterToSec(0, 3.0015); }}},
        {"renameChapter", {nullptr, [](UndoManager& u) { u.renameChapter(1, QString()); }}},
        {"clearChapters", {nullptr, [](UndoManager& u) { u.clearChapters(); }}},
        {"renameTrack", {nullptr, [](UndoManager& u) { u.renameTrack(0, "pista 1"); }}},
        {"setGain", {nullptr, [](UndoManager& u) { u.setGain(2, 1.5f); }}},
        {"setPan", {nullptr, [](UndoManager& u) { u.setPan(1, 0.3f); }}},
        {"moveTrack", {nullptr, [](UndoManager& u) { u.moveTrack(0, 2); }}},
        {"toggleMute", {nullptr, [](UndoManager& u) { u.toggleMute(1); }}},
        {"toggleSolo", {nullptr, [](UndoManager& u) { u.toggleSolo(2); }}},
        {"toggleArmed", {nullptr, [](UndoManager& u) { u.toggleArmed(0); }}},
        {"addTrack", {nullptr, [](UndoManager& u) { u.addTrack("Nueva"); }}},
        {"removeTrack",
         {[](TrackModel& m, ChapterModel&, UndoManager&) {
              // The track is moved away from its plain state in solo, mute, arming, one clip's
              // mute and one effect, so an undo that merely put back a track with the same clips
              // would not match.
              m.toggleSolo(1);
              m.toggleMute(1);
              m.setArmed(1, true);
              m.setClipMuted(1, 2, true);
              m.trackFxChain(1)->setEffectEnabled(9, true);
          },
          [](UndoManager& u) { u.removeTrack(1); }}},
        {"setClipFades", {nullptr, [](UndoManager& u) { u.setClipFades(0, 1, 0.1, 0.2); }}},
        {"setClipGain", {nullptr, [](UndoManager& u) { u.setClipGain(2, 0, 0.5f); }}},
        {"addEnvelopeNode", {nullptr, [](UndoManager& u) { u.addEnvelopeNode(0, 0, 0.3, 0.5f); }}},
        {"removeEnvelopeNode",
         {[](TrackModel& m, ChapterModel&, UndoManager&) { m.addEnvelopeNode(1, 0, 0.2, 0.6f); },
          [](UndoManager& u) { u.removeEnvelopeNode(1, 0, 1); }}},
        {"setEnvelopeNode",
         {[](TrackModel& m, ChapterModel&, UndoManager&) { m.addEnvelopeNode(1, 0, 0.2, 0.6f); },
          [](UndoManager& u) { u.setEnvelopeNode(1, 0, 1, 0.5, 0.3f); }}},
        {"clearClipEnvelope",
         {[](TrackModel& m, ChapterModel&, UndoManager&) { m.addEnvelopeNode(2, 0, 0.2, 0.6f); },
          [](UndoManager& u) { u.clearClipEnvelope(2, 0); }}},
    };
    return table;
}

} // namespace

// QTest calls roundTrip once per row of roundTrip_data, and each call builds its own models and
// manager, so no row depends on another.
class TestUndoCommands : public QObject
{
    Q_OBJECT
private slots:
    // Called once before the first test; from then on QStandardPaths gives test locations, which
    // keeps the user's own settings and data out of the run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // The texts are the literal ones shown to the user, so rewording a step means editing its
        // row. Arguments can alter them: times get two decimals (0.3 becomes "0.30 s"), and
        // moveClips reads differently with target track 2 than with -1.
        const QList<std::pair<QString, QString>> rows = {
            {"splitAt", "Dividir en 0.30 s"},
            {"splitAt one track", "Dividir en 1.50 s"},
            {"deleteRegion ripple", "Eliminar región"},
            {"deleteRegion plain one track", "Eliminar región"},
            {"deleteTrackRegions", "Borrar regiones"},
            {"deleteClipsInTrack", "Eliminar clips"},
            {"deleteClipsInTrack ripple", "Eliminar clips (ripple)"},
            {"moveClips", "Mover clips"},
            {"moveClips to track", "Mover clips a otra pista"},
            {"trimClip", "Recortar clip"},
            {"removeGaps", "Eliminar silencios"},
            {"mergeClips", "Unir clips"},
            {"mergeAllClips", "Unir toda la pista"},
            {"moveMultipleClips", "Mover múltiples clips"},
            {"moveMultipleClips down", "Mover múltiples clips a otras pistas"},
            {"deleteMultipleClips", "Eliminar múltiples clips"},
            {"deleteMultipleClips ripple", "Eliminar múltiples clips (ripple)"},
            {"pasteClips", "Pegar clips (ripple)"},
            {"copyClipToTrack", "Copiar y pegar clips"},
            {"copyMultipleClipsToTrack", "Copiar y pegar múltiples clips (ripple)"},
            {"pasteMultipleClipSnapshots", "Pegar múltiples clips"},
            {"pasteClipboard", "Pegar portapapeles (ripple)"},
            {"addChapterAtSec", "Añadir capítulo"},
            {"removeChapter", "Eliminar capítulo"},
            {"moveChapterToSec", "Mover capítulo"},
            {"renameChapter", "Renombrar capítulo"},
            {"clearChapters", "Eliminar todos los capítulos"},
            {"renameTrack", "Renombrar pista"},
            {"setGain", "Cambiar volumen"},
            {"setPan", "Cambiar panorama"},
            {"moveTrack", "Mover pista"},
            {"toggleMute", "Mute"},
            {"toggleSolo", "Solo"},
            {"toggleArmed", "Armar"},
            {"addTrack", "Añadir pista"},
            {"removeTrack", "Eliminar pista"},
            {"setClipFades", "Cambiar fades"},
            {"setClipGain", "Ganancia de clip"},
            {"addEnvelopeNode", "Añadir nodo de envolvente"},
            {"removeEnvelopeNode", "Eliminar nodo envolvente"},
            {"setEnvelopeNode", "Modificar envolvente"},
            {"clearClipEnvelope", "Quitar automatización de volumen"},
        };
        // A case without a row would never run and nobody would notice; the differing counts
        // reveal it.
        QCOMPARE(rows.size(), cases().size());
        for (const auto& [name, text] : rows)
            QTest::newRow(qPrintable(name)) << name << text;
    }
    void roundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        // Must precede the lookup below: on a const QMap, operator[] answers an unknown key with a
        // default Case, whose empty run would throw when called.
        QVERIFY(cases().contains(name));
        TrackModel m;
        ChapterModel chapters;
        fixture::build(m, &chapters);
        // Declared after both models so that it is destroyed first, while the models it points to
        // still exist.
        UndoManager u;
        u.setTrackModel(&m);
        u.setChapterModel(&chapters);
        m.setClipMuted(0, 2, true); // every restore must keep a muted clip muted
        const Case& c = cases()[name];
        if (c.setup)
            c.setup(m, chapters, u);
        // Drops any steps the preparation made, so the count checked below is that of the tested
        // call alone.
        u.clear();
        const fixture::Picture before = fixture::picture(m, &chapters);
        c.run(u);
        // One user action is one step; with two, a single undo would stop halfway.
        QCOMPARE(u.stack().count(), 1);
        QCOMPARE(u.undoText(), text);
        const fixture::Picture after = fixture::picture(m, &chapters);
        // Without this, a call that did nothing but push a step would pass every comparison below.
        QVERIFY2(!(after == before), "the command changed nothing");
        // Round 0 undoes and redoes, round 1 only undoes. The second undo starts from the state
        // redo produced, so it catches a redo that leaves the step's captured data out of date.
        for (int round = 0; round < 2; ++round) {
            u.undo();
            const fixture::Picture undone = fixture::picture(m, &chapters);
            QVERIFY2(undone == before, qPrintable(undone.diff(before)));
            // The undone step must now be the one offered for redo, under the same text.
            QCOMPARE(u.redoText(), text);
            if (round == 0) {
                u.redo();
                const fixture::Picture redone = fixture::picture(m, &chapters);
                QVERIFY2(redone == after, qPrintable(redone.diff(after)));
            }
        }
    }
};

// Supplies main(). The moc include after it is needed because the Q_OBJECT class is defined in
// this .cpp rather than in a header.
QTEST_MAIN(TestUndoCommands)
#include "tst_undocommands.moc"
