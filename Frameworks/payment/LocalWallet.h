#pragma once

#include "AlipaySDK.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class HttpReply;
class HttpTransport;
} // namespace platform

namespace payment {

// The wallet app of this machine. It pays an order at the payment service's stand-in of
// lumora-server (POST {"orderStr"} to the gateway address, through platform::HttpTransport) and
// answers: 9000 paid, 8000 paid but not settled yet (result unknown), 6001 cancelled, 4000
// refused, 6002 unreachable. Who decides: the person, on a small sheet of its own (amount, pay,
// cancel) over the key window; or, when one is set, a script (tests, tools) that fixes the
// answer, the memo, the road the result takes back and the latency (platform clock).
// Main thread.
//
// The wallet in use is the one shared() answers: the app's signed-in account's (its owner
// installs the provider), else one for the process. A wallet destroyed with a payment under
// way closes its sheet and answers nothing more, by either road.
class LocalWallet : public PaymentEngine {
public:
    enum class Road { Completion, Url, Both, Neither };
    struct Script {
        // None: pay at the gateway and answer by its outcome. 9000 or 8000: pay, then answer
        // this code whatever the outcome. Any other code: answer it without paying.
        std::optional<int> answer;
        QString memo;
        Road road = Road::Completion;
        qint64 latencyMs = 0;
    };
    struct Payment {
        QString orderString;
        int resultStatus = 0;
    };

    LocalWallet();
    ~LocalWallet() override;
    LocalWallet(const LocalWallet &) = delete;
    LocalWallet &operator=(const LocalWallet &) = delete;

    // The wallet in use: the provider's when one is installed, else the process's own.
    static LocalWallet &shared();
    // Who answers shared(); none: the process's own wallet. One owner, main thread: the app's
    // composition root.
    static void setCurrentProvider(std::function<LocalWallet &()> provider);

    void setGatewayUrl(const QUrl &url);
    QUrl gatewayUrl() const { return m_gateway; }
    // None: the sheet asks.
    void setScript(std::optional<Script> script);
    // The road of a payment decided on the sheet (default: the completion).
    void setSheetRoad(Road road) { m_sheetRoad = road; }

    void payOrder(const QString &orderString, const QString &fromScheme, AlipaySDK::CompletionBlock completion) override;

    // The sheet while one is shown; its buttons do what these do.
    QWidget *sheet() const { return m_sheet; }
    void confirmSheet();
    void cancelSheet();

    // Every finished payment, in order (tests); reset() forgets them and the script.
    QList<Payment> payments() const { return m_payments; }
    void reset();

    // The amount (yuan text) an order string names; empty when it names none.
    static QString amountOfOrder(const QString &orderString);

private:
    struct Pending {
        QString orderString;
        QString scheme;
        AlipaySDK::CompletionBlock completion;
        std::optional<int> answer;
        QString memo;
        Road road = Road::Completion;
        qint64 latencyMs = 0;
    };
    void showSheet(Pending pending);
    void closeSheet();
    void settle(Pending pending);
    void finish(Pending pending, int status);

    QUrl m_gateway;
    std::optional<Script> m_script;
    Road m_sheetRoad = Road::Completion;
    QPointer<QWidget> m_sheet;
    std::shared_ptr<Pending> m_sheetPending;
    std::unique_ptr<platform::HttpTransport> m_transport;
    QList<Payment> m_payments;
    // Expires as the wallet goes: work it queued (a sheet to show, a result to hand back, the
    // gateway's answer) then finds nothing to do. Main thread.
    std::shared_ptr<const char> m_life = std::make_shared<const char>(0);
};

} // namespace payment
