#pragma once

#include <QList>
#include <QUndoCommand>

#include <any>
#include <functional>

// One step of the edit history: a redo closure and an undo closure. There is
// no class per command; the closures capture what the step needs.
//
// Merging. id() is the kind of edit (-1: never merges); the stack asks two
// commands of the same kind to merge, and they do only when the target the
// new command starts from (its merge key) is the target the older one left
// behind (its tail key). Keys hold the kind first, so commands of different
// kinds never merge, whatever their targets' numbers.
class LambdaCommand : public QUndoCommand
{
public:
    using Fn = std::function<void()>;

    LambdaCommand(const QString& text, Fn redoFn, Fn undoFn, int mergeId = -1, bool skipFirstRedo = false);
    ~LambdaCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return m_mergeId; }
    bool mergeWith(const QUndoCommand* other) override;

    // key: the target the command starts from; tail: the target it leaves
    // (the same unless the edit re-sorts what it targets).
    void setMergeKeys(const QList<qint64>& key, const QList<qint64>& tail);
    void setMergeKeys(const QList<qint64>& key) { setMergeKeys(key, key); }

    // What the document let go after the step last ran forward (redone) or
    // back (undone), kept with the step, for as long as it lives, to be given
    // back before the step runs the other way.
    std::any& keptAfter(bool redone) { return redone ? m_keptAfterRedo : m_keptAfterUndo; }

private:
    Fn m_redoFn;
    Fn m_undoFn;
    int m_mergeId;
    bool m_skipFirstRedo;
    QList<qint64> m_key;
    QList<qint64> m_tail;
    std::any m_keptAfterRedo;
    std::any m_keptAfterUndo;
};
