#include "ModelMutex.h"

#include <QMutexLocker>
#include <QTest>

#include <atomic>
#include <thread>

class TestModelMutex : public QObject
{
    Q_OBJECT
private slots:
    // The hook runs once, on the outermost unlock, with the lock still held
    // by the releasing thread; locking inside it neither releases the lock
    // nor runs the hook again.
    void theHookRunsOnceOnTheOutermostUnlock()
    {
        ModelMutex m;
        int calls = 0;
        int depthSeen = -1;
        bool heldInHook = false;
        m.setBeforeRelease([&] {
            ++calls;
            depthSeen = m.depth();
            QMutexLocker inner(&m);
            heldInHook = m.isHeldByCurrentThread();
        });
        {
            QMutexLocker a(&m);
            QCOMPARE(m.depth(), 1);
            {
                QMutexLocker b(&m);
                QVERIFY(m.tryLock());
                QCOMPARE(m.depth(), 3);
                m.unlock();
            }
            QCOMPARE(calls, 0);
        }
        QCOMPARE(calls, 1);
        QVERIFY(depthSeen >= 1);
        QVERIFY(heldInHook);
        QCOMPARE(m.depth(), 0);
        QVERIFY(!m.isHeldByCurrentThread());

        // Another thread cannot take it while held, and gets it once let go.
        m.lock();
        std::atomic<int> got{-1};
        std::thread([&] { got = m.tryLock() ? 1 : 0; }).join();
        QCOMPARE(got.load(), 0);
        m.unlock();
        QCOMPARE(calls, 2);
        std::thread([&] {
            got = m.tryLock() ? 1 : 0;
            if (got)
                m.unlock();
        }).join();
        QCOMPARE(got.load(), 1);
        QCOMPARE(calls, 3);
    }

    // The after-release hook runs once per outermost unlock, after the
    // release hook, with the lock already free for another thread: what it
    // frees does not lengthen the hold.
    void theAfterHookRunsWithTheLockReleased()
    {
        ModelMutex m;
        QStringList order;
        bool otherThreadGotIt = false;
        m.setBeforeRelease([&] { order << QStringLiteral("before"); });
        m.setAfterRelease([&] {
            order << QStringLiteral("after");
            if (order.size() > 2)
                return; // the other thread's own release
            QVERIFY(!m.isHeldByCurrentThread());
            std::thread([&] {
                otherThreadGotIt = m.tryLock();
                if (otherThreadGotIt)
                    m.unlock();
            }).join();
        });
        {
            QMutexLocker a(&m);
            QMutexLocker b(&m);
        }
        // The other thread's own release ran both hooks too.
        QCOMPARE(order, QStringList({"before", "after", "before", "after"}));
        QVERIFY(otherThreadGotIt);
    }

    // Only calls made inside an audio scope count, failed ones as well; an
    // audio thread never runs the document's hook.
    void acquisitionsFromAudioThreadsAreCounted()
    {
        ModelMutex m;
        int calls = 0;
        m.setBeforeRelease([&] { ++calls; });
        m.setAfterRelease([&] { ++calls; });
        const quint64 before = ModelMutex::audioThreadAcquisitions();
        {
            QMutexLocker l(&m);
        }
        QCOMPARE(ModelMutex::audioThreadAcquisitions(), before);
        QCOMPARE(calls, 2);

        std::thread audio([&] {
            QVERIFY(!ModelMutex::isAudioThread());
            ModelMutex::AudioThreadScope scope;
            {
                ModelMutex::AudioThreadScope nested;
            }
            QVERIFY(ModelMutex::isAudioThread());
            m.lock();
            m.unlock();
            if (m.tryLock())
                m.unlock();
        });
        audio.join();
        QCOMPARE(ModelMutex::audioThreadAcquisitions(), before + 2);
        QCOMPARE(calls, 2);

        m.lock();
        std::thread([&] {
            ModelMutex::AudioThreadScope scope;
            QVERIFY(!m.tryLock());
        }).join();
        m.unlock();
        QCOMPARE(ModelMutex::audioThreadAcquisitions(), before + 3);
        QVERIFY(!ModelMutex::isAudioThread());
    }
};

QTEST_GUILESS_MAIN(TestModelMutex)
#include "tst_modelmutex.moc"
