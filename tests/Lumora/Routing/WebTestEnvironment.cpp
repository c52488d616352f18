// The web engine of this test binary keeps whatever it writes (profile folders, certificate
// databases) under a temporary home, so that a test can search it and nothing lands in the
// user's own folders.
#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

class WebEngineHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString root = m_dir->path();
        qputenv("HOME", root.toLocal8Bit());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

const auto *const g_home = ::testing::AddGlobalTestEnvironment(new WebEngineHome);

} // namespace
