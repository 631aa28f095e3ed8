// Chapter commands. Each finds its chapter by the model's identity for it,
// never by start or row: two chapters can share a start, and rows change
// with every sort.
#include "UndoManager.h"

#include "ChapterModel.h"
#include "LambdaCommand.h"

#include <cmath>
#include <memory>

void UndoManager::addChapterAtSec(double sec, const QString& title)
{
    if (!m_chapterModel)
        return;
    const QString t = title.isEmpty() ? tr("Capítulo %1").arg(m_chapterModel->count() + 1) : title;
    ChapterModel::Chapter c;
    c.startMs = ChapterModel::secToMs(sec);
    c.title = t;
    // The first redo gets a fresh identity; later redos bring the same one
    // back, so steps below and above keep finding this chapter.
    auto uid = std::make_shared<quint64>(0);
    Applying scope(this);
    push(new LambdaCommand(
        tr("Añadir capítulo"),
        [this, c, uid] {
            if (!m_chapterModel)
                return;
            ChapterModel::Chapter add = c;
            add.uid = *uid;
            *uid = m_chapterModel->insertChapter(add);
        },
        [this, uid] {
            if (m_chapterModel)
                m_chapterModel->removeChapter(m_chapterModel->indexOfUid(*uid));
        }));
}

void UndoManager::removeChapter(int idx)
{
    if (!m_chapterModel || idx < 0 || idx >= m_chapterModel->count())
        return;
    const ChapterModel::Chapter c = m_chapterModel->chapters().at(idx);
    Applying scope(this);
    auto row = std::make_shared<int>(idx);
    push(new LambdaCommand(
        tr("Eliminar capítulo"),
        [this, c, row] {
            if (!m_chapterModel)
                return;
            *row = m_chapterModel->indexOfUid(c.uid);
            m_chapterModel->removeChapter(*row);
        },
        [this, c, row] {
            if (m_chapterModel)
                m_chapterModel->insertChapter(c, *row);
        }));
}

void UndoManager::moveChapterToSec(int idx, double sec)
{
    if (!m_chapterModel || idx < 0 || idx >= m_chapterModel->count())
        return;
    const ChapterModel::Chapter& c = m_chapterModel->chapters().at(idx);
    if (std::abs(double(c.startMs) / 1000.0 - sec) < 0.001)
        return;
    const quint64 uid = c.uid;
    const qint64 oldMs = c.startMs;
    const qint64 newMs = ChapterModel::secToMs(sec);
    Applying scope(this);
    auto* cmd = new LambdaCommand(
        tr("Mover capítulo"),
        [this, uid, newMs] {
            if (m_chapterModel)
                m_chapterModel->moveChapter(m_chapterModel->indexOfUid(uid), newMs);
        },
        [this, uid, oldMs] {
            if (m_chapterModel)
                m_chapterModel->moveChapter(m_chapterModel->indexOfUid(uid), oldMs);
        },
        MergeMoveChapter);
    // A marker drag sends a move per pointer step; consecutive moves of one
    // chapter are one step.
    cmd->setMergeKeys({MergeMoveChapter, qint64(uid)});
    push(cmd);
}

void UndoManager::renameChapter(int idx, const QString& title)
{
    if (!m_chapterModel || idx < 0 || idx >= m_chapterModel->count())
        return;
    const ChapterModel::Chapter& c = m_chapterModel->chapters().at(idx);
    if (c.title == title)
        return;
    const quint64 uid = c.uid;
    const QString oldTitle = c.title;
    Applying scope(this);
    push(new LambdaCommand(
        tr("Renombrar capítulo"),
        [this, uid, title] {
            if (m_chapterModel)
                m_chapterModel->renameChapter(m_chapterModel->indexOfUid(uid), title);
        },
        [this, uid, oldTitle] {
            if (m_chapterModel)
                m_chapterModel->renameChapter(m_chapterModel->indexOfUid(uid), oldTitle);
        }));
}

void UndoManager::clearChapters()
{
    if (!m_chapterModel || m_chapterModel->count() == 0)
        return;
    // The records themselves rather than their JSON form: they keep each
    // chapter's identity, and their starts need no conversion back.
    const QList<ChapterModel::Chapter> saved = m_chapterModel->chapters();
    Applying scope(this);
    push(new LambdaCommand(
        tr("Eliminar todos los capítulos"),
        [this] {
            if (m_chapterModel)
                m_chapterModel->clear();
        },
        [this, saved] {
            if (m_chapterModel)
                m_chapterModel->replaceChapters(saved);
        }));
}
