// A thread made beside its caller runs its work, and runs it free to use every core its caller
// may use (held off the caller's core only until it starts).
#include <platform/ThreadPlacement.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

namespace {

cpu_set_t affinityOfThisThread()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
    return set;
}

} // namespace

TEST(ThreadPlacement, WorkRunsFreeOnTheCallersCores)
{
    const cpu_set_t original = affinityOfThisThread();
    std::vector<int> cores;
    for (int i = 0; i < CPU_SETSIZE && cores.size() < 2; ++i) {
        if (CPU_ISSET(i, &original))
            cores.push_back(i);
    }
    struct Case {
        const char *name;
        size_t cores; // the caller is held to this many of its cores
    };
    for (const Case c : {Case{"one core", 1}, Case{"two cores", 2}}) {
        SCOPED_TRACE(c.name);
        if (cores.size() < c.cores)
            continue;
        cpu_set_t callers;
        CPU_ZERO(&callers);
        for (size_t i = 0; i < c.cores; ++i)
            CPU_SET(cores[i], &callers);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof callers, &callers), 0);
        bool ran = false;
        cpu_set_t seen;
        CPU_ZERO(&seen);
        int startedOn = -1;
        const int callersCore = sched_getcpu();
        std::thread thread = platform::threadBesideCaller([&] {
            startedOn = sched_getcpu();
            ran = true;
            seen = affinityOfThisThread();
        });
        const bool callerStayed = sched_getcpu() == callersCore;
        thread.join();
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof original, &original), 0);
        EXPECT_TRUE(ran);
        EXPECT_TRUE(CPU_EQUAL(&seen, &callers)) << "the work may use " << CPU_COUNT(&seen) << " cores";
        // With another core to go to, it starts there, not queued behind its caller.
        if (c.cores > 1 && callerStayed)
            EXPECT_NE(startedOn, callersCore);
    }
}
