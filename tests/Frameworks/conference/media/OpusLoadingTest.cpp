// libopus is opened at a call's first tick: a process that makes an engine and never ticks it
// maps none of it. Checked in a fresh process, since other cases of this binary load it.
#include "ChildProcess.h"

#include <OpusMediaEngine.h>
#include <ProcessMemory.h>

#include <gtest/gtest.h>

#include <memory>

using namespace conference;

TEST(OpusLoadingChild, DISABLED_OpensLibopusAtTheFirstTick)
{
    EXPECT_FALSE(testsupport::libraryMapped("libopus")) << "at start";
    OpusMediaEngine engine(MediaSettings(), nullptr, nullptr, nullptr);
    engine.setSendAudio(true);
    engine.received(MediaEngine::Audio, QByteArray("\x00\x01\x00\x00\x00\x00\xf8", 7), 0);
    EXPECT_FALSE(testsupport::libraryMapped("libopus")) << "an engine made, nothing ticked";
    int sent = 0;
    engine.tick(0, [&](MediaEngine::Stream, const QByteArray &) { ++sent; });
    EXPECT_TRUE(engine.voiceAvailable()) << qPrintable(engine.voiceError());
    EXPECT_TRUE(testsupport::libraryMapped("libopus")) << "the call started";
    EXPECT_EQ(sent, 1);
}

TEST(OpusLoading, NotMappedUntilTheCallStarts)
{
    EXPECT_TRUE(testsupport::runOwnTestInFreshProcess(QStringLiteral("OpusLoadingChild.*")));
}
