#include "LambdaCommand.h"

LambdaCommand::LambdaCommand(const QString& text, Fn redoFn, Fn undoFn, int mergeId, bool skipFirstRedo)
    : QUndoCommand(text)
    , m_redoFn(std::move(redoFn))
    , m_undoFn(std::move(undoFn))
    , m_mergeId(mergeId)
    , m_skipFirstRedo(skipFirstRedo)
{
}

LambdaCommand::~LambdaCommand()
{
    // Undo data (saved audio states, held effect chains) goes with the undo
    // closure; release it before the redo closure, as it was captured first.
    m_undoFn = nullptr;
    m_redoFn = nullptr;
}

void LambdaCommand::undo()
{
    if (m_undoFn)
        m_undoFn();
}

void LambdaCommand::redo()
{
    if (m_skipFirstRedo) {
        m_skipFirstRedo = false;
        return;
    }
    if (m_redoFn)
        m_redoFn();
}

void LambdaCommand::setMergeKeys(const QList<qint64>& key, const QList<qint64>& tail)
{
    m_key = key;
    m_tail = tail;
}

bool LambdaCommand::mergeWith(const QUndoCommand* other)
{
    const auto* o = dynamic_cast<const LambdaCommand*>(other);
    if (!o || m_mergeId < 0 || o->m_mergeId != m_mergeId)
        return false;
    if (m_tail.isEmpty() || m_tail != o->m_key)
        return false;
    m_redoFn = o->m_redoFn;
    m_tail = o->m_tail;
    return true;
}
