#pragma once
// The main() of a test that starts the program as a child of itself: the
// child runs `childMain` when RV_E2E_CHILD is set; the test itself needs an
// X display and skips (status 77) without one.

#include <QCoreApplication>
#include <QTest>

#include <cstdio>

template <class Test>
int endToEndMain(int argc, char** argv, int (*childMain)(int, char**), const char* what)
{
    if (qEnvironmentVariableIsSet("RV_E2E_CHILD"))
        return childMain(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("SKIP: %s needs an X display (the test command starts Xvfb)\n", what);
        return 77;
    }
    QCoreApplication app(argc, argv);
    Test t;
    return QTest::qExec(&t, argc, argv);
}
