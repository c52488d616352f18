// One process, two accounts: what the first account's services hold (a top-up paid and one
// refused, a confirmation and a wallet result still under way, voices waiting for their text, a
// document shown and one being read, a cached row) belongs to its session. After its sign-out the
// second account finds none of it, and the first one's late results reach nobody. The recharge
// screen pays through the links it is given.
#include "KVAccountServices.h"
#include "KVApp.h"
#include "MineFixture.h"

#include "Charge/KVChargeAmountController.h"
#include "Charge/KVChargeAmountItemCell.h"
#include "Charge/KVChargeDoneController.h"
#include "Charge/KVPayManager.h"
#include "KVAccountCalls.h"
#include "KVAccountSession.h"
#include "KVCall.h"
#include "KVCallStartHelper.h"
#include "KVChatListItem.h"
#include "KVFaceTimeMenuContainerView.h" // complete before the call screen's inline views
#include "KVFaceTimeController.h"
#include "KVFileManagerHelper.h"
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
#include <platform/ui/FileOpenPanel.h>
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
        ASSERT_EQ(KVApp::shared().session().uid(), uid);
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
        auto *charge = new KVChargeAmountController(KVApp::shared().screenLinks(), std::move(links));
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
    // Voices of those guids handed in for their text; each report ("guid:finished:status") lands
    // in `reports`, which outlives the work.
    void translateVoices(std::initializer_list<const char *> guids, QStringList &reports)
    {
        QList<KVAudioItemPtr> voices;
        for (const char *guid : guids) {
            auto item = std::make_shared<KVAudioItem>();
            item->guid = QString::fromLatin1(guid);
            item->filepath = voiceFile(item->guid + QStringLiteral(".aac"));
            voices << item;
        }
        KVVoiceTranslateManager::sharedManager()->translateVoiceWithList(
            voices, [&reports](bool finish, qint64 status, const KVAudioItemPtr &item) {
                reports << QStringLiteral("%1:%2:%3").arg(item->guid).arg(int(finish)).arg(status);
            });
    }
};

TEST_F(AccountServicesTest, TheNextAccountFindsNothingOfTheEndedOneAndItsLateResultsStaySilent)
{
    const qint32 first = uid;
    testsupport::ManualClock clock;
    platform::NavigationController *nav = show(new platform::ViewController);

    // A top-up paid at the gateway, through the recharge screen.
    const qint64 balanceBefore = balanceOf(first);
    LocalWallet::shared().setScript(LocalWallet::Script{});
    payFirstTile(openCharge(nav, KVApp::shared().chargeLinks()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<KVChargeDoneController *>(nav->topViewController()); },
                                       kMineWaitMs));
    EXPECT_EQ(balanceOf(first) - balanceBefore, 10000);

    // A refused one: the wallet's refusal is shown on the screen.
    LocalWallet::shared().setScript(LocalWallet::Script{pay::kResultRefused, QString(), LocalWallet::Road::Completion, 0});
    KVChargeAmountController *refused = openCharge(nav, KVApp::shared().chargeLinks());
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
    translateVoices({"v1", "v2"}, voiceReports);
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
    ASSERT_EQ(KVApp::shared().session().uid(), 0);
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
    ASSERT_EQ(KVApp::shared().session().uid(), second);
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
    payFirstTile(openCharge(secondNav, KVApp::shared().chargeLinks()));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return qobject_cast<KVChargeDoneController *>(secondNav->topViewController()); }, kMineWaitMs));
    EXPECT_EQ(balanceOf(second) - secondBefore, 10000);
    EXPECT_EQ(balanceOf(first), firstBalance);
    EXPECT_EQ(LocalWallet::shared().payments().size(), 1);
}

// What a user does with one account, end to end, then the next account on the same phone: the
// first one starts a top-up whose wallet is still up, calls an interpreter (the call connected),
// hands voices in for their text, picks a document to send and has a conversation row and a
// cached row; it signs out with all of that under way. The second account finds none of it,
// and what it asks of the server goes out as itself.
TEST_F(AccountServicesTest, AfterASignOutTheNextAccountFindsNothingOfTheFirstAndSpeaksAsItself)
{
    const qint32 first = uid;
    testsupport::ManualClock clock;
    auto *home = new platform::ViewController;
    platform::NavigationController *nav = show(home);

    // A conversation in the first account's store and a row's text in the chat screens' cache.
    {
        KVChatListItem row;
        row.groupId = 4242;
        row.nickname = QStringLiteral("the first account's interpreter");
        row.content = QStringLiteral("the first account's last message");
        ASSERT_TRUE(KVDatabaseManager::userTableOfChatList().insert(row));
        ASSERT_EQ(KVDatabaseManager::userTableOfChatList().select()->size(), 1);
    }
    KVChatCache::shared().msgContentCache().setObject(QStringLiteral("the first account's row"), QStringLiteral("g1_0"));

    // A top-up: the order is made and handed to the wallet, whose sheet waits for the user.
    LocalWallet::shared().setScript(std::nullopt);
    payFirstTile(openCharge(nav, KVApp::shared().chargeLinks()));
    ASSERT_TRUE(testsupport::waitUntil([] { return LocalWallet::shared().sheet() != nullptr; }, kMineWaitMs));
    ASSERT_FALSE(KVPayManager::sharedPayManager().quarroOrderId().isEmpty()) << "the order waits for the wallet";
    ASSERT_TRUE(KVPayManager::sharedPayManager().payCompletionHandler());
    const qint64 firstBalance = balanceOf(first);

    // A call to an interpreter, from the call button's road: the server grants it and the call
    // screen comes up; the media joins and the call is connected.
    server->scriptCallVerdict({});
    methods.calls().setSettings(lumora::CallSettings{300, 10});
    methods.calls().addInterpreter(QStringLiteral("素帕"));
    KVFaceTimeManager &calls = KVFaceTimeManager::sharedManager();
    KVCallStartHelper::beginCall(callFlowLinks(), home);
    ASSERT_TRUE(testsupport::waitUntil([&] { return KVAccountCalls::currentCall() != nullptr; }, kMineWaitMs));
    clock.advance(0.35);
    QPointer<KVCall> call(KVAccountCalls::currentCall());
    QPointer<KVFaceTimeController> callScreen(KVAccountCalls::currentController());
    ASSERT_TRUE(callScreen);
    call->onJoin(0);
    testsupport::drainEvents();
    ASSERT_EQ(call->state(), KVCall::State::Connected);
    ASSERT_EQ(methods.calls().records(first).size(), 1);

    // Two voices handed in for their text.
    QStringList voiceReports;
    translateVoices({"a1", "a2"}, voiceReports);
    ASSERT_TRUE(KVVoiceTranslateManager::sharedManager()->translating());

    // A document picked to send: it is copied into the account's files.
    const QString picked = testsupport::testHome() + QStringLiteral("/elsewhere/plan.txt");
    QDir().mkpath(QFileInfo(picked).path());
    {
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'p'));
    }
    const QString firstFiles = KVFileManagerHelper::fileDirectoryPathOfCurrentUser();
    QStringList firstCopies;
    platform::FileOpenPanel::enqueueAnswer({picked});
    KVDocumentManager::shared().pickerICloundFile(
        [&firstCopies](const QString &path, const QString &, qint64) { firstCopies << path; }, nav->topViewController());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !firstCopies.isEmpty(); }, kMineWaitMs));
    ASSERT_EQ(QFileInfo(firstCopies.first()).absolutePath(), QFileInfo(firstFiles + QStringLiteral("/x")).absolutePath());
    testsupport::drainEvents();

    // The first account signs out with all of that under way; its late answers then come.
    const int voiceReportsAtEnd = int(voiceReports.size());
    KVAccountManager::exitAccount();
    ASSERT_EQ(KVApp::shared().session().uid(), 0);
    testsupport::drainEvents();
    clock.advance(0.31); // the call's window slides away
    testsupport::drainEvents();
    ASSERT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, kMineWaitMs));
    clock.advance(90); // past the voices' set-up and every pause of their queue
    testsupport::drainEvents();

    EXPECT_FALSE(call) << "the first account's call outlived its session";
    EXPECT_FALSE(callScreen);
    EXPECT_EQ(firstCopies.size(), 1);
    EXPECT_EQ(voiceReports.size(), voiceReportsAtEnd) << voiceReports.join(QLatin1Char(' ')).toStdString();

    // The second account signs in on the same phone.
    const qint32 second = signInAnother();
    ASSERT_EQ(KVApp::shared().session().uid(), second);
    const qsizetype requestsBefore = server->requestLog().size();
    KVAccountServices &services = KVApp::shared().account();

    // No call: none on screen, no window, no configuration, no account's calls made.
    EXPECT_EQ(services.callsIfMade(), nullptr);
    EXPECT_EQ(KVAccountCalls::currentCall(), nullptr);
    EXPECT_EQ(KVAccountCalls::currentController(), nullptr);
    EXPECT_EQ(calls.curFaceTimeWindow(), nullptr);
    EXPECT_FALSE(calls.isFacetimeDisplaying());
    EXPECT_FALSE(KVAccountCalls::currentConfig().has_value());
    // No top-up, wallet, document or voice queue of its own yet, so nothing carried over.
    EXPECT_EQ(services.payManagerIfMade(), nullptr);
    EXPECT_EQ(services.walletIfMade(), nullptr);
    EXPECT_EQ(services.documentsIfMade(), nullptr);
    EXPECT_EQ(services.voiceToTextIfMade(), nullptr);
    KVPayManager &pay = KVPayManager::sharedPayManager();
    EXPECT_TRUE(pay.quarroOrderId().isEmpty());
    EXPECT_FALSE(pay.isConfirming());
    EXPECT_FALSE(pay.payCompletionHandler());
    EXPECT_TRUE(LocalWallet::shared().payments().isEmpty());
    EXPECT_EQ(LocalWallet::shared().sheet(), nullptr);
    EXPECT_FALSE(KVDocumentManager::shared().documentPickerFinishBlock());
    EXPECT_EQ(KVDocumentManager::shared().documentInteraction(), nullptr);
    EXPECT_FALSE(KVVoiceTranslateManager::sharedManager()->translating());
    // Its own store, files and caches: no row of the first.
    EXPECT_NE(KVFileManagerHelper::fileDirectoryPathOfCurrentUser(), firstFiles);
    EXPECT_TRUE(QDir(KVFileManagerHelper::fileDirectoryPathOfCurrentUser()).entryList(QDir::Files).isEmpty())
        << "the first account's document copy";
    EXPECT_TRUE(QFile::exists(firstCopies.first())) << "the first account's own copy stays in its files";
    const auto rows = KVDatabaseManager::userTableOfChatList().select();
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows->isEmpty()) << "a conversation of the first account";
    EXPECT_EQ(KVChatCache::shared().msgContentCache().count(), 0);
    EXPECT_EQ(window.rootViewController()->presentedViewController(), nullptr);

    // It calls and tops up as itself: every request after the sign-out carries its identity.
    platform::NavigationController *secondNav = show(new platform::ViewController);
    LocalWallet::shared().setScript(LocalWallet::Script{});
    const qint64 secondBefore = balanceOf(second);
    payFirstTile(openCharge(secondNav, KVApp::shared().chargeLinks()));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return qobject_cast<KVChargeDoneController *>(secondNav->topViewController()); }, kMineWaitMs));
    KVCallStartHelper::beginCall(callFlowLinks(), secondNav->topViewController());
    ASSERT_TRUE(testsupport::waitUntil([&] { return KVAccountCalls::currentCall() != nullptr; }, kMineWaitMs));
    ASSERT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, kMineWaitMs));
    EXPECT_EQ(balanceOf(second) - secondBefore, 10000);
    EXPECT_EQ(balanceOf(first), firstBalance);
    EXPECT_EQ(methods.calls().records(second).size(), 1);
    EXPECT_EQ(methods.calls().records(first).size(), 1);
    const auto log = server->requestLog();
    QStringList asked;
    for (qsizetype i = requestsBefore; i < log.size(); ++i) {
        asked << log[i].method;
        EXPECT_EQ(log[i].uid, second) << qPrintable(log[i].method);
    }
    EXPECT_TRUE(asked.contains(QLatin1String(lumora::wire::method::kCallInterpreter))) << qPrintable(asked.join(' '));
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
    EXPECT_EQ(KVApp::shared().account().payManagerIfMade(), nullptr);
}

} // namespace
