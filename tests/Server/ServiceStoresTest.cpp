// A service stands on whatever store it is given: what it keeps goes through the store alone,
// and a store that fails is answered as the server's failure.
#include "MethodsTest.h"

#include <FeedbackService.h>
#include <LoginService.h>
#include <SmsGateway.h>
#include <LumoraWire.h>
#include <ServiceStores.h>

#include <atomic>
#include <mutex>

namespace {

namespace method = lumora::wire::method;
namespace reply = lumora::wire::reply;

// Feedback kept in a list; it refuses every write while failing.
class ListFeedbackStore : public lumora::FeedbackStore {
public:
    explicit ListFeedbackStore(bool failing) : m_failing(failing) {}
    std::optional<qint64> addFeedback(const lumora::FeedbackRecord &feedback) override
    {
        std::lock_guard lock(m_mutex);
        if (m_failing)
            return std::nullopt;
        m_kept.append(feedback);
        m_kept.last().id = 700 + m_kept.size();
        return m_kept.last().id;
    }
    QList<lumora::FeedbackRecord> feedbacks() const override
    {
        std::lock_guard lock(m_mutex);
        return m_kept;
    }

private:
    const bool m_failing;
    mutable std::mutex m_mutex;
    QList<lumora::FeedbackRecord> m_kept;
};

using ServiceStoresTest = MethodsTest;

TEST_F(ServiceStoresTest, FeedbackGoesThroughItsStoreAndAFailingStoreIsTheServersFailure)
{
    const auto user = signInNewUser();
    const QString picture = uploadPicture(user.uid);
    const QJsonObject body{{QStringLiteral("type"), QStringLiteral("2")},
                           {QStringLiteral("note"), QStringLiteral("很好用")},
                           {QStringLiteral("pic"), picture}};
    struct Case {
        const char *name;
        bool failing;
        qint64 code;
    };
    for (const Case &c : {Case{"a working store", false, 0}, Case{"a failing store", true, reply::kServerFailure}}) {
        SCOPED_TRACE(c.name);
        ListFeedbackStore store(c.failing);
        // Takes the method over from the server's own service while it lives.
        lumora::FeedbackService service(server.server(), store);
        const QJsonObject answer = client.call(QLatin1String(method::kAddFeedback), body);
        ASSERT_EQ(MethodClient::codeOf(answer), c.code) << qPrintable(MethodClient::msgOf(answer));
        if (c.failing) {
            EXPECT_TRUE(store.feedbacks().isEmpty());
            EXPECT_TRUE(service.feedbacks().isEmpty());
            continue;
        }
        EXPECT_EQ(MethodClient::dataOf(answer).value(QStringLiteral("feedback_id")).toInteger(), 701);
        // The store keeps the file's name; the service hands out its address again.
        const QList<lumora::FeedbackRecord> kept = store.feedbacks();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kept.first().uid, user.uid);
        EXPECT_EQ(kept.first().type, 2);
        EXPECT_EQ(kept.first().note, QStringLiteral("很好用"));
        ASSERT_EQ(kept.first().pictures.size(), 1);
        EXPECT_FALSE(kept.first().pictures.first().contains(QLatin1Char('/')));
        const auto seen = service.feedbacks();
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen.first().pictures, QStringList{picture});
    }
    // Nothing reached the server's own store.
    EXPECT_TRUE(methods.feedback().feedbacks().isEmpty());
}

// Keeps no sign-in code: every write refused.
class RefusingSignInStore : public lumora::SignInStore {
public:
    bool forgetOld(qint64, qint64) override { return true; }
    std::optional<Sends> sendsSince(const QString &, qint64) const override { return Sends{}; }
    bool storeCode(const QString &, const lumora::SignInCode &, qint64) override
    {
        ++refusedWrites;
        return false;
    }
    std::optional<std::optional<lumora::SignInCode>> code(const QString &) const override
    {
        return std::optional<lumora::SignInCode>();
    }
    bool updateTries(const QString &, int, bool) override { return false; }
    int refusedWrites = 0;
};

struct CountingGateway : lumora::SmsGateway {
    bool sendCode(const QString &, const QString &, const QString &, Kind) override
    {
        ++sent;
        return true;
    }
    std::atomic<int> sent{0};
};

// A code that was sent but could not be kept would never sign in: the request is the server's
// failure, never "sent".
TEST_F(ServiceStoresTest, ACodeTheStoreCannotKeepIsNotReportedAsSent)
{
    RefusingSignInStore store;
    lumora::LoginService service(server.server(), store, methods.users());
    auto gateway = std::make_shared<CountingGateway>();
    service.setGateway(gateway);
    const QJsonObject answer = client.call(QLatin1String(method::kSmsCode), {{QStringLiteral("phone"), QStringLiteral("13800138000")},
                                                                           {QStringLiteral("sms_type"), QStringLiteral("0")},
                                                                           {QStringLiteral("country"), QStringLiteral("CN")}});
    EXPECT_EQ(MethodClient::codeOf(answer), reply::kServerFailure);
    EXPECT_EQ(MethodClient::msgOf(answer), QStringLiteral("服务器繁忙，请稍后重试"));
    EXPECT_EQ(store.refusedWrites, 1);
    EXPECT_EQ(gateway->sent.load(), 1);
}

} // namespace
