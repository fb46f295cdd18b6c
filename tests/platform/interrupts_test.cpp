// Signals that ask the program to stop: noted, not obeyed, so that it can clean up first.
#include "platform.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(PlatformInterrupts, EachSignalIsNotedAndTheProgramGoesOn)
{
    static volatile std::sig_atomic_t cancelled = 0;
    OsInstallInterruptHandlers(&cancelled);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        cancelled = 0;
        OsInterruptSignal = 0;
        ASSERT_EQ(raise(signalNumber), 0);
        EXPECT_EQ(OsInterruptSignal.load(), signalNumber);
        EXPECT_EQ(cancelled, 1);
    }
    OsInterruptSignal = 0;
}

TEST(PlatformInterrupts, ASignalTheProgramWasStartedToIgnoreStaysIgnored)
{
    signal(SIGHUP, SIG_IGN);
    OsInstallInterruptHandlers(nullptr);
    OsInterruptSignal = 0;
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_EQ(OsInterruptSignal.load(), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(OsInterruptSignal.load(), SIGTERM);
    OsInterruptSignal = 0;
}
