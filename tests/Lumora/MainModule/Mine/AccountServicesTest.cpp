// One process, two accounts: what the first account's services hold (a top-up paid and one
// refused, a confirmation and a wallet result still under way, voices waiting for their text, a
// document shown and one being read, a cached row) belongs to its session. After its sign-out the
// second account finds none of it, and the first one's late results reach nobody. The recharge
// screen pays through the links it is given.
#include "MineFixture.h"

#include "Charge/KVChargeAmountController.h"
#include "Charge/KVChargeAmountItemCell.h"
#include "Charge/KVChargeDoneController.h"
#include "Charge/KVPayManager.h"
#include "KVAccountSession.h"
#include "KVAppComposition.h"
#include "KVChatCache.h"
#include "KVDocumentManager.h"
#include "KVVoiceTranslateManager.h"

#include <AlipaySDK.h>
#include <LocalSpeechEngine.h>
#include <LocalWallet.h>
#include <LumoraWire.h>
#include <PayService.h>
#include <SpeechUtility.h>

#include <ToneFile.h>
#include <platform/ui/NavigationController.h>

#include <QUrlQuery>

#include <cmath>

using payment::LocalWallet;
namespace pay = lumora::wire::pay;

namespace {

struct PayOutcome {
    int calls = 0;
    bool success = false;
    QString message;
};

class AccountServicesTest : public MineFixture {
protected:
    void SetUp() override
    {
        MineFixture::SetUp();
        // As the app: the composition root ties the account's services to its session, and the
        // account signs in with a session of its own.
        KVAppComposition::install();
        KVAccountSession::replaceCurrent(uid);
        ASSERT_EQ(KVAccountSession::current().uid(), uid);
        speech::SpeechUtility::setServiceAppId(KVAppSettings::shared().speechAppId());
        // The wallet comes back through the app's scheme as the app delegate hands it on.
        platform::Application::shared().setReceivedURLHandler([](const QUrl &url) {
            if (url.host() == QLatin1String("safepay"))
                KVPayManager::sharedPayManager().processPaymentResultURL(url);
            return true;
        });
    }
    void TearDown() override
    {
        platform::Application::shared().setReceivedURLHandler({});
        KVAccountManager::exitAccount();
        payment::LocalWallet::setCurrentProvider({});
        KVDocumentManager::setCurrentProvider({});
        MineFixture::TearDown();
    }

    // Signs the second account in as the sign-in screen does: its account, its request
    // channel's session, then its account session.
    qint32 signInAnother()
    {
        const qint32 other = uid + 1000;
        EXPECT_TRUE(methods.users()
                        .createUser(QStringLiteral("139%1").arg(other, 8, 10, QLatin1Char('0')), QStringLiteral("CN"),
                                    lumora::ServerTexts::Language::Chinese, other)
                        .has_value());
        auto account = std::make_shared<KVAccount>();
        account->uid = other;
        account->sessionId = server->createSession(other);
        account->isLogin = 1;
        KVAccountManager::sharedManager().setAccount(account);
        KVUdpConfig::setupUid(quint64(other));
        KVUdpConfig::setupCookie(QStringLiteral("session_id=%1").arg(account->sessionId));
        KVAccountSession::replaceCurrent(other);
        return other;
    }

    KVChargeAmountController *openCharge(platform::NavigationController *nav, KVChargeLinks links)
    {
        auto *charge = new KVChargeAmountController(std::move(links));
        nav->pushViewController(charge, false);
        testsupport::drainEvents();
        EXPECT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, kMineWaitMs));
        return charge;
    }
    // The first tile (100), then "立即充值".
    static void payFirstTile(KVChargeAmountController *charge)
    {
        platform::CollectionViewCell *cell = charge->mCollectionView()->cellForItemAtIndexPath(platform::IndexPath{0, 0});
        ASSERT_NE(cell, nullptr);
        testsupport::tap(cell);
        testsupport::tap(charge->applyBtn());
    }
    qint64 balanceOf(qint32 user) { return methods.users().user(user)->balanceCents; }
    QString newOrder(qint32 user, qint64 cents)
    {
        return QString::fromLatin1(methods.pay().createOrder(user, cents).orderString);
    }

    // A second of a tone, as the recorder writes voices.
    QString voiceFile(const QString &name)
    {
        return testsupport::writeToneAac(testsupport::testHome() + QLatin1Char('/') + name, 440);
    }
};

TEST_F(AccountServicesTest, TheNextAccountFindsNothingOfTheEndedOneAndItsLateResultsStaySilent)
{
    const qint32 first = uid;
    testsupport::ManualClock clock;
    testsupport::UnhurriedRequests unhurried; // the held reply must come late, not time out
    platform::NavigationController *nav = show(new platform::ViewController);

    // A top-up paid at the gateway, through the recharge screen.
    const qint64 balanceBefore = balanceOf(first);
    LocalWallet::shared().setScript(LocalWallet::Script{});
    payFirstTile(openCharge(nav, KVChargeLinks::ofCurrentAccount()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVChargeDoneController *>(nav->topViewController()); },
                                       kMineWaitMs));
    EXPECT_EQ(balanceOf(first) - balanceBefore, 10000);

    // A refused one: the wallet's refusal is shown on the screen.
    LocalWallet::shared().setScript(LocalWallet::Script{pay::kResultRefused, QString(), LocalWallet::Road::Completion, 0});
    KVChargeAmountController *refused = openCharge(nav, KVChargeLinks::ofCurrentAccount());
    payFirstTile(refused);
    ASSERT_TRUE(testsupport::waitUntil([&] { return hudText(refused->view()) == QStringLiteral("订单支付失败"); }, kMineWaitMs));
    ASSERT_EQ(LocalWallet::shared().payments().size(), 2);
    EXPECT_EQ(balanceOf(first) - balanceBefore, 10000);

    // A payment whose result the wallet hands back later (by both roads), and an unsettled one
    // whose confirmation the server holds back.
    auto walletOutcome = std::make_shared<PayOutcome>();
    KVPayManager &firstPay = KVPayManager::sharedPayManager();
    firstPay.setPayCompletionHandler([walletOutcome](bool success, const QString &message) {
        ++walletOutcome->calls;
        walletOutcome->success = success;
        walletOutcome->message = message;
    });
    LocalWallet::shared().setScript(LocalWallet::Script{pay::kResultCancelled, QString(), LocalWallet::Road::Both, 2000});
    const qsizetype handedBackBefore = payment::AlipaySDK::defaultService().processedOrderURLs().size();
    firstPay.aliPayWithOrder(newOrder(first, 500), QStringLiteral("late"));
    ASSERT_TRUE(testsupport::waitUntil([] { return LocalWallet::shared().payments().size() == 3; }, kMineWaitMs));

    auto confirmOutcome = std::make_shared<PayOutcome>();
    const QString unsettled = newOrder(first, 700);
    {
        // The confirmation is its own payment: the wallet's is held by the handler above.
        KVPayManager &confirming = KVPayManager::sharedPayManager();
        const auto walletHandler = confirming.payCompletionHandler();
        confirming.setPayCompletionHandler([confirmOutcome](bool success, const QString &message) {
            ++confirmOutcome->calls;
            confirmOutcome->success = success;
            confirmOutcome->message = message;
        });
        confirming.setQuarroOrderId(unsettled);
        server->holdReplies(true);
        confirming.aliPayCallback({{"resultStatus", "8000"}});
        ASSERT_TRUE(testsupport::waitUntil([&] { return server->heldReplyCount() >= 1; }, kMineWaitMs));
        ASSERT_TRUE(confirming.isConfirming());
        confirming.setPayCompletionHandler(walletHandler);
    }

    // Voices waiting for their text: one in hand, one queued.
    QStringList voiceReports;
    QList<KVAudioItemPtr> voices;
    for (const QString &guid : {QStringLiteral("v1"), QStringLiteral("v2")}) {
        auto item = std::make_shared<KVAudioItem>();
        item->guid = guid;
        item->filepath = voiceFile(guid + QStringLiteral(".aac"));
        voices << item;
    }
    KVVoiceTranslateManager::sharedManager()->translateVoiceWithList(
        voices, [&voiceReports](bool finish, qint64 status, const KVAudioItemPtr &item) {
            voiceReports << QStringLiteral("%1:%2:%3").arg(item->guid).arg(int(finish)).arg(status);
        });
    ASSERT_TRUE(KVVoiceTranslateManager::sharedManager()->translating());

    // A document shown, and one being read.
    const QString document = testsupport::testHome() + QStringLiteral("/report.txt");
    {
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the first account's report");
    }
    KVDocumentManager::shared().setDocumentPickerFinishBlock([](const QString &, const QString &, qint64) {});
    KVDocumentManager::shared().openfile(document);
    testsupport::drainEvents();
    ASSERT_NE(KVDocumentManager::shared().documentInteraction(), nullptr);
    QPointer<platform::ViewController> preview = KVDocumentManager::shared().documentInteraction()->previewController();
    ASSERT_TRUE(preview);
    int firstReads = 0;
    KVDocumentManager::shared().downloadWithDocumentURL(QUrl::fromLocalFile(document),
                                                        [&firstReads](const std::optional<QByteArray> &) { ++firstReads; });

    // A row's text the chat screens cached.
    KVChatCache::shared().msgContentCache().setObject(QStringLiteral("the first account's row"), QStringLiteral("g1_0"));

    // The first account signs out while all of that is under way.
    const int voiceReportsAtEnd = int(voiceReports.size());
    KVAccountManager::exitAccount();
    ASSERT_EQ(KVAccountSession::current().uid(), 0);
    testsupport::drainEvents();
    EXPECT_EQ(window.rootViewController()->presentedViewController(), nullptr) << "the first account's document is still shown";
    EXPECT_FALSE(preview);

    // Its late results come: the held confirmation, the wallet's delayed result, the voices'
    // set-up and recognition, the document read.
    server->holdReplies(false);
    ASSERT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, kMineWaitMs));
    clock.advance(5);
    testsupport::drainEvents();

    // The second account signs in, and reads the same document through its own manager: the
    // read queue is serial, so the first account's read has come back by then.
    const qint32 second = signInAnother();
    ASSERT_EQ(KVAccountSession::current().uid(), second);
    bool secondRead = false;
    KVDocumentManager::shared().downloadWithDocumentURL(QUrl::fromLocalFile(document),
                                                        [&secondRead](const std::optional<QByteArray> &data) {
                                                            secondRead = data.has_value();
                                                        });
    ASSERT_TRUE(testsupport::waitUntil([&] { return secondRead; }, kMineWaitMs));

    EXPECT_EQ(confirmOutcome->calls, 0) << "the confirmation reached the ended account's screen";
    EXPECT_EQ(walletOutcome->calls, 0) << "the wallet's late result reached the ended account's screen";
    EXPECT_EQ(payment::AlipaySDK::defaultService().processedOrderURLs().size(), handedBackBefore)
        << "the ended wallet handed a result back through the app's scheme";
    EXPECT_EQ(voiceReports.size(), voiceReportsAtEnd) << voiceReports.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(firstReads, 0) << "the ended document manager's read reached its caller";

    // The second account finds none of the first one's.
    KVPayManager &secondPay = KVPayManager::sharedPayManager();
    EXPECT_FALSE(secondPay.payCompletionHandler());
    EXPECT_TRUE(secondPay.quarroOrderId().isEmpty());
    EXPECT_FALSE(secondPay.isConfirming());
    EXPECT_TRUE(LocalWallet::shared().payments().isEmpty());
    EXPECT_EQ(LocalWallet::shared().sheet(), nullptr);
    EXPECT_EQ(KVDocumentManager::shared().documentInteraction(), nullptr);
    EXPECT_FALSE(KVDocumentManager::shared().documentPickerFinishBlock());
    EXPECT_FALSE(KVVoiceTranslateManager::sharedManager()->translating());
    EXPECT_EQ(KVChatCache::shared().msgContentCache().count(), 0);

    // And its own top-up works, credited to it alone.
    const qint64 firstBalance = balanceOf(first);
    const qint64 secondBefore = balanceOf(second);
    LocalWallet::shared().setScript(LocalWallet::Script{});
    platform::NavigationController *secondNav = show(new platform::ViewController);
    payFirstTile(openCharge(secondNav, KVChargeLinks::ofCurrentAccount()));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return qobject_cast<KVChargeDoneController *>(secondNav->topViewController()); }, kMineWaitMs));
    EXPECT_EQ(balanceOf(second) - secondBefore, 10000);
    EXPECT_EQ(balanceOf(first), firstBalance);
    EXPECT_EQ(LocalWallet::shared().payments().size(), 1);
}

TEST_F(AccountServicesTest, TheRechargeScreenPaysThroughTheServiceItIsGiven)
{
    platform::NavigationController *nav = show(new platform::ViewController);
    KVPayManager own;
    int asked = 0;
    LocalWallet::shared().setScript(LocalWallet::Script{});
    const qint64 before = balanceOf(uid);
    payFirstTile(openCharge(nav, KVChargeLinks{[&]() -> KVPayManager & {
                                ++asked;
                                return own;
                            }}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVChargeDoneController *>(nav->topViewController()); },
                                       kMineWaitMs));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(balanceOf(uid) - before, 10000);
    // The account's own service was never involved.
    EXPECT_EQ(KVAccountSession::current().ownedIfMade<KVPayManager>(), nullptr);
}

} // namespace
