/*
 * Checks that microphone requests are answered through their callbacks, first by the platform,
 * where the answer must come after the call has returned, then by a scripted object with a chosen
 * status and answer. The scripted object takes over the static calls while it lives, so each row
 * keeps it in an inner block and asks for the platform's status after that.
 */
#include "MicrophonePermission.h"
#include "ScriptedMicrophonePermission.h"

#include <QCoreApplication>
#include <QTest>

using Status = MicrophonePermission::Status;

class TestMicrophonePermission : public QObject
{
    Q_OBJECT
private slots:
    void linuxGrantsLaterNotInsideTheCall()
    {
        QCOMPARE(MicrophonePermission::status(), Status::Authorized);
        int answers = 0;
        bool granted = false;
        MicrophonePermission::request([&](bool g) { ++answers; granted = g; });
        QCOMPARE(answers, 0); // a prompting platform answers later too
        // The wait runs the event loop, which gives the pending answer its chance to arrive.
        QTRY_COMPARE(answers, 1);
        QVERIFY(granted);
    }

    void scriptedAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("grant");
        QTest::newRow("not determined, user says yes") << int(Status::NotDetermined) << true;
        QTest::newRow("not determined, user says no") << int(Status::NotDetermined) << false;
        QTest::newRow("restricted") << int(Status::Restricted) << false;
        QTest::newRow("denied") << int(Status::Denied) << false;
        QTest::newRow("authorised") << int(Status::Authorized) << true;
    }
    void scriptedAnswers()
    {
        QFETCH(int, status);
        QFETCH(bool, grant);
        {
            ScriptedMicrophonePermission scripted(Status(status), grant);
            QCOMPARE(int(MicrophonePermission::status()), status);
            QList<bool> answers;
            // All three requests go out before the wait, so a single answer shared between them
            // would fail the size check below.
            for (int i = 0; i < 3; ++i)
                MicrophonePermission::request([&](bool g) { answers.append(g); });
            QCOMPARE(scripted.requestCount(), 3);
            QTRY_COMPARE(answers.size(), 3);
            QCOMPARE(answers, QList<bool>({grant, grant, grant}));
        }
        // Gone again: the platform's own answer.
        QCOMPARE(MicrophonePermission::status(), Status::Authorized);
    }
};

QTEST_GUILESS_MAIN(TestMicrophonePermission)
#include "tst_microphonepermission.moc"
