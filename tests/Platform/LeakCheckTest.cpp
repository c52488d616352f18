// The leak check at the end of a test process under AddressSanitizer, with the main thread's
// block of a late-loaded library's thread-locals where GCC 12's runtime misreads its bounds
// (tests/programs/LateThreadLocalsProcess.cpp makes that layout). scripts/test --sanitize address
// runs the suite with ASAN_OPTIONS intercept_tls_get_addr=0, which leaves the blocks' bounds
// unread: the loader's allocations stay roots of the leak check, so nothing they hold is reported.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

TEST(LeakCheck, ALateLoadedLibrarysThreadLocalsOnAPageStartDoNotEndTheCheckAtExit)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the layout only matters to AddressSanitizer's leak check";
#else
    QTemporaryDir copies;
    ASSERT_TRUE(copies.isValid());
    testsupport::ChildProcess process;
    ASSERT_TRUE(process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/PlatformLateThreadLocalsProcess"),
                              {QStringLiteral(LUMORA_LATE_THREAD_LOCALS_LIBRARY), copies.path()},
                              QProcessEnvironment::systemEnvironment(), testsupport::ChildProcess::Output::MergeStderr))
        << qPrintable(process.errorString());
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray output = process.readAllOutput();
    ASSERT_NE(process.exitCode(), 3) << "the block never fell 16 bytes into a page:\n" << output.constData();
    EXPECT_TRUE(output.contains("block at page offset 16")) << output.constData();
    EXPECT_FALSE(process.crashed()) << output.constData();
    EXPECT_EQ(process.exitCode(), 0) << "(without intercept_tls_get_addr=0 in ASAN_OPTIONS, as scripts/test sets it, "
                                        "the tracer dies)\n"
                                     << output.constData();
    EXPECT_FALSE(output.contains("LeakSanitizer has encountered a fatal error")) << output.constData();
#endif
}
