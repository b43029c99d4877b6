#pragma once

// The tests' main(), as QTEST_MAIN and QTEST_GUILESS_MAIN make it, but for
// how a test process ends under Windows (Wine): once its results are written
// it ends at once, with their exit code. A test process there sometimes never
// finished ending — its last thread waiting in the system's exit path, after
// every result was out — and held the run until its time limit.

#include <QTest>

namespace Orvane::Testing {

// Returns `code`; under Windows, ends the process with it, its output flushed (TestMain.cpp).
int endTest(int code);

} // namespace Orvane::Testing

// As QTEST_MAIN_WRAPPER, with main() ending through endTest().
#define ORVANE_TEST_MAIN_WRAPPER(TestObject, ...)                                                            \
    static int orvaneTestMain(int argc, char* argv[])                                                        \
    {                                                                                                        \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                   \
        __VA_ARGS__                                                                                          \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }                                                                                                        \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        return Orvane::Testing::endTest(orvaneTestMain(argc, argv));                                         \
    }

#define ORVANE_TEST_MAIN(TestObject) ORVANE_TEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define ORVANE_GUILESS_TEST_MAIN(TestObject)                                                                 \
    ORVANE_TEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
