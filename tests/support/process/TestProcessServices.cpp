// Compiled into each test binary that links the app's layers: the owners of the lower layers'
// process services (the logger's, the store's and the network layer's) are the binary's own,
// made and handed over before its first test, as the program's main has the composition root
// do, and kept to the process's end (the channels' threads and the teardown reach them). A test
// that hands over owners of its own puts these back.
#include "KVLogProcessServices.h"
#include "KVNetworkProcessServices.h"
#include "KVStoreProcessServices.h"

#include <gtest/gtest.h>

namespace {

class TestProcessServices final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Once, though --gtest_repeat sets the environment up again for each round.
        if (m_made)
            return;
        m_made = true;
        KVLogProcessServices::install(new KVLogProcessServices);
        KVStoreProcessServices::install(new KVStoreProcessServices);
        KVNetworkProcessServices::install(new KVNetworkProcessServices);
    }

private:
    bool m_made = false;
};

::testing::Environment *const g_processServices = ::testing::AddGlobalTestEnvironment(new TestProcessServices);

} // namespace
