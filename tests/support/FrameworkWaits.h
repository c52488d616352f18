#pragma once

#include <ConferenceTestHooks.h>

#include <QString>

#include <gtest/gtest.h>

namespace testsupport {

// A call test's waits on the call framework (conference::testing). A wait that runs out of its
// bound fails the test with its reason and makes every later one answer false at once: stepping
// on, each would wait out the bound again. Test thread.
class FrameworkWaits {
public:
    // The packets sent so far have crossed (waitForPacketsToCross).
    bool packetsCrossed() { return wait(&conference::testing::waitForPacketsToCross, "packets did not cross: "); }
    // The framework thread has acted on what it was handed, a step of the clock say (waitForFramework).
    bool frameworkCaughtUp() { return wait(&conference::testing::waitForFramework, "after a step of the clock: "); }
    bool stuck() const { return m_stuck; }

private:
    bool wait(bool (*waitFor)(QString *), const char *what)
    {
        QString late;
        if (!m_stuck && !waitFor(&late)) {
            ADD_FAILURE() << what << qPrintable(late);
            m_stuck = true;
        }
        return !m_stuck;
    }

    bool m_stuck = false;
};

} // namespace testsupport
