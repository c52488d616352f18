// The lower layers' process services are typed members of one owner per layer that whoever makes
// the process hands over: their shared names reach the services of the owner handed over, each
// made on its first ask, and a name asked for before any owner was handed over stops the process.
#include "KVAppSettings.h"
#include "KVBatchRequestAgent.h"
#include "KVChainRequestAgent.h"
#include "KVDatabaseManager.h"
#include "KVLogProcessServices.h"
#include "KVLoggerManager.h"
#include "KVNetworkConfig.h"
#include "KVNetworkProcessServices.h"
#include "KVNetworkReachabilityMonitor.h"
#include "KVStoreProcessServices.h"
#include "KVUdpConfig.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

namespace {

// A test's own owner handed over for the scope, and the binary's put back at its end.
template <class Owner>
class HandedOver {
public:
    explicit HandedOver(Owner &owner) : m_before(Owner::install(&owner)) {}
    ~HandedOver() { Owner::install(m_before); }
    HandedOver(const HandedOver &) = delete;
    HandedOver &operator=(const HandedOver &) = delete;

private:
    Owner *const m_before;
};

template <class Owner>
struct Reached {
    const char *name;
    std::function<const void *()> byName;
    std::function<const void *(Owner &)> member;
};

// Each name reaches the member of the owner handed over: a test's own while it is, the binary's
// again once it is put back.
template <class Owner>
void expectNamesReachTheOwnerHandedOver(const std::vector<Reached<Owner>> &cases)
{
    Owner &binarys = Owner::process();
    Owner own;
    {
        HandedOver<Owner> handed(own);
        EXPECT_EQ(&Owner::process(), &own);
        for (const Reached<Owner> &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.byName(), c.member(own));
            EXPECT_NE(c.byName(), c.member(binarys));
        }
    }
    EXPECT_EQ(&Owner::process(), &binarys);
    for (const Reached<Owner> &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.byName(), c.member(binarys));
    }
}

TEST(ProcessServicesTest, TheNetworkLayersNamesReachTheOwnerHandedOver)
{
    using Owner = KVNetworkProcessServices;
    expectNamesReachTheOwnerHandedOver<Owner>({
        {"settings", [] { return (const void *)&KVAppSettings::shared(); }, [](Owner &o) { return (const void *)&o.settings(); }},
        {"channel config", [] { return (const void *)&KVUdpConfig::shared(); }, [](Owner &o) { return (const void *)&o.udpConfig(); }},
        {"HTTP config", [] { return (const void *)&KVNetworkConfig::sharedConfig(); },
         [](Owner &o) { return (const void *)&o.networkConfig(); }},
        {"batches", [] { return (const void *)&KVBatchRequestAgent::sharedAgent(); },
         [](Owner &o) { return (const void *)&o.batchAgent(); }},
        {"chains", [] { return (const void *)&KVChainRequestAgent::sharedAgent(); },
         [](Owner &o) { return (const void *)&o.chainAgent(); }},
        {"reachability monitor", [] { return (const void *)&KVNetworkReachabilityMonitor::sharedMonitor(); },
         [](Owner &o) { return (const void *)&o.reachabilityMonitor(); }},
    });
}

TEST(ProcessServicesTest, TheStoresNamesReachTheOwnerHandedOver)
{
    using Owner = KVStoreProcessServices;
    expectNamesReachTheOwnerHandedOver<Owner>({
        {"database manager", [] { return (const void *)&KVDatabaseManager::sharedManager(); },
         [](Owner &o) { return (const void *)&o.databaseManager(); }},
    });
}

// What a service does as it is made happens at its first ask, not when its owner is made: the
// settings are read then.
TEST(ProcessServicesTest, AServiceIsMadeOnItsFirstAskNotWithItsOwner)
{
    KVNetworkProcessServices own;
    HandedOver<KVNetworkProcessServices> handed(own);
    const QString path = testsupport::testHome() + QStringLiteral("/later.json");
    qputenv("LUMORA_SETTINGS", path.toLocal8Bit());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"server": {"port": 9123}})");
    file.close();
    EXPECT_EQ(KVAppSettings::shared().serverPort(), 9123);
    qunsetenv("LUMORA_SETTINGS");
}

// A layer's name asked for before its owner was handed over stops the process, saying so.
TEST(ProcessServicesTest, ANameAskedForBeforeItsOwnerWasHandedOverStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            KVLogProcessServices::install(nullptr);
            KVLoggerManager::sharedManager();
        },
        "KVLogProcessServices: the logger is asked for before its owner was handed over");
    EXPECT_DEATH(
        {
            KVStoreProcessServices::install(nullptr);
            KVDatabaseManager::sharedManager();
        },
        "KVStoreProcessServices: a service of the store is asked for before its owner was handed over");
    EXPECT_DEATH(
        {
            KVNetworkProcessServices::install(nullptr);
            KVUdpConfig::currentApp();
        },
        "KVNetworkProcessServices: a service of the network layer is asked for before its owner was handed");
}

} // namespace
