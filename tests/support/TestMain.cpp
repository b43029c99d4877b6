/*
 * Ends a test process with its result code, forcing the exit under Windows.
 */
#include "TestMain.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Orvane::Testing {

int endTest(int code)
{
#ifdef Q_OS_WIN
    // TerminateProcess skips normal exit flushing, so buffered results are written first.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(code));
#endif
    return code;
}

} // namespace Orvane::Testing
