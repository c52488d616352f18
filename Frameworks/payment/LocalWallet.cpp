/*
 * Takes an order through a decision, a request to the payment service and the hand-back of a
 * result. The order travels as one Pending that is moved from step to step. Without a script it
 * waits on the sheet until it is confirmed or cancelled; with one, the scripted answer picks the
 * path. Paths that pay go through settle, and outcomes end in finish, which records the payment
 * and queues the result. Queued work holds a weak reference to m_life and does nothing once the
 * wallet is gone.
 */
#include "LocalWallet.h"

#include <LumoraWire.h>
#include <platform/Application.h>
#include <platform/DispatchQueue.h>
#include <platform/net/HttpTransport.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/Window.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace payment {

namespace {

Q_LOGGING_CATEGORY(lcWallet, "lumora.payment.wallet")

namespace pay = lumora::wire::pay;

constexpr double kSheetHeight = 260;

// The view covering the window, with the sheet at its bottom.
class WalletSheet : public platform::View {
public:
    // The sheet knows nothing of the payment: it shows the amount and calls back on a tap, and the
    // wallet closes it.
    WalletSheet(QWidget *parent, const QString &amount, std::function<void()> onPay, std::function<void()> onCancel)
        : platform::View(parent)
    {
        setObjectName(QStringLiteral("walletSheet"));
        // Black at 102 of 255, or 40 percent, dims the window behind the panel.
        setBackgroundColor(QColor(0, 0, 0, 102));
        m_panel = new platform::View(this);
        m_panel->setBackgroundColor(Qt::white);
        m_panel->setCornerRadius(12);
        m_panel->setRoundsTopCornersOnly(true);
        m_title = new platform::Label(m_panel);
        m_title->setText(QStringLiteral("钱包付款"));
        m_title->setFont(QFont(QString(), 17, QFont::Bold));
        m_title->setTextAlignment(platform::TextAlignment::Center);
        m_amount = new platform::Label(m_panel);
        m_amount->setObjectName(QStringLiteral("walletAmount"));
        // An order that names no amount shows the bare currency sign.
        m_amount->setText(QStringLiteral("¥") + amount);
        m_amount->setFont(QFont(QString(), 32, QFont::Bold));
        m_amount->setTextAlignment(platform::TextAlignment::Center);
        m_pay = new platform::Button(platform::Button::Type::Custom, m_panel);
        m_pay->setObjectName(QStringLiteral("walletPay"));
        m_pay->setTitle(QStringLiteral("确认付款"));
        m_pay->setTitleColor(Qt::white);
        m_pay->setBackgroundColor(QColor(0x16, 0x77, 0xFF));
        // Half the button's height of 44, which makes its ends round.
        m_pay->setCornerRadius(22);
        m_pay->addAction(platform::ControlEvent::TouchUpInside, [onPay](platform::Control *) { onPay(); });
        m_cancel = new platform::Button(platform::Button::Type::Custom, m_panel);
        m_cancel->setObjectName(QStringLiteral("walletCancel"));
        m_cancel->setTitle(QStringLiteral("取消"));
        m_cancel->setTitleColor(QColor(0x66, 0x66, 0x66));
        m_cancel->addAction(platform::ControlEvent::TouchUpInside, [onCancel](platform::Control *) { onCancel(); });
    }

protected:
    void layoutSubviews() override
    {
        const double w = width();
        // In a window 800 high the panel starts at 540. The cancel button ends at 184 + 44 = 228,
        // which leaves 32 of the 260 free below it.
        m_panel->setFrame(QRectF(0, height() - kSheetHeight, w, kSheetHeight));
        m_title->setFrame(QRectF(0, 20, w, 24));
        m_amount->setFrame(QRectF(0, 60, w, 44));
        m_pay->setFrame(QRectF(20, 128, w - 40, 44));
        m_cancel->setFrame(QRectF(20, 184, w - 40, 44));
    }

private:
    platform::View *m_panel;
    platform::Label *m_title;
    platform::Label *m_amount;
    platform::Button *m_pay;
    platform::Button *m_cancel;
};

} // namespace

namespace {
// Hands out a reference, so setCurrentProvider writes the same object that shared() reads. Being
// local to the function, it is built on first use, whatever the order of static initialisation.
std::function<LocalWallet &()> &currentProvider()
{
    static std::function<LocalWallet &()> provider; // main thread
    return provider;
}
} // namespace

LocalWallet::LocalWallet() = default;

LocalWallet::~LocalWallet()
{
    // m_life has no other strong owner, so this expires the weak references in queued work before
    // the rest of the wallet is taken down.
    m_life.reset();
    closeSheet();
}

LocalWallet &LocalWallet::shared()
{
    // An empty provider tests false, so installing an empty function brings the process's own
    // wallet back.
    if (const auto &provider = currentProvider())
        return provider();
    static LocalWallet *wallet = new LocalWallet; // lives for the process
    return *wallet;
}

void LocalWallet::setCurrentProvider(std::function<LocalWallet &()> provider) { currentProvider() = std::move(provider); }

void LocalWallet::setGatewayUrl(const QUrl &url) { m_gateway = url; }

void LocalWallet::setScript(std::optional<Script> script) { m_script = std::move(script); }

void LocalWallet::reset()
{
    closeSheet();
    m_script.reset();
    m_sheetRoad = Road::Completion;
    m_payments.clear();
}

QString LocalWallet::amountOfOrder(const QString &orderString)
{
    // Reads the order string as a URL query, key=value pairs joined by &, and decodes percent
    // escapes in the value.
    return QUrlQuery(orderString).queryItemValue(QString::fromLatin1(pay::kAmount), QUrl::FullyDecoded);
}

void LocalWallet::payOrder(const QString &orderString, const QString &fromScheme, AlipaySDK::CompletionBlock completion)
{
    Pending p;
    p.orderString = orderString;
    p.scheme = fromScheme;
    p.completion = std::move(completion);
    if (!m_script) {
        // The road is fixed now, not when the person decides. The answer stays empty, so a
        // confirmed payment reports the service's outcome, and the latency stays 0.
        p.road = m_sheetRoad;
        // Shown later, as the wallet app comes up after the call returns.
        platform::mainQueue().async([this, life = std::weak_ptr<const char>(m_life), p = std::move(p)]() mutable {
            if (!life.expired())
                showSheet(std::move(p));
        });
        return;
    }
    // Copied at the time of the call, so changing or clearing the script afterwards does not touch
    // an order already queued.
    p.answer = m_script->answer;
    p.memo = m_script->memo;
    p.road = m_script->road;
    p.latencyMs = m_script->latencyMs;
    platform::mainQueue().async([this, life = std::weak_ptr<const char>(m_life), p = std::move(p)]() mutable {
        if (life.expired())
            return;
        // No scripted answer, paid and unsettled all need a real request to the service; any other
        // code goes straight to finish without one.
        if (!p.answer || *p.answer == pay::kResultPaid || *p.answer == pay::kResultUnsettled)
            settle(std::move(p));
        else
            finish(std::move(p), *p.answer);
    });
}

void LocalWallet::showSheet(Pending pending)
{
    if (m_sheetPending) // a second order while one is on the sheet: the first is cancelled
        cancelSheet();
    platform::Window *window = platform::Window::keyWindow();
    // Stored before the window is checked, because cancelSheet takes the payment from here and
    // does nothing when there is none.
    m_sheetPending = std::make_shared<Pending>(std::move(pending));
    if (!window) {
        qCWarning(lcWallet) << "no window to show the wallet on; the payment is cancelled";
        cancelSheet();
        return;
    }
    auto *sheet = new WalletSheet(window, amountOfOrder(m_sheetPending->orderString), [this] { confirmSheet(); },
                                  [this] { cancelSheet(); });
    sheet->setFrame(QRectF(0, 0, window->width(), window->height()));
    sheet->show();
    sheet->raise();
    m_sheet = sheet;
}

void LocalWallet::closeSheet()
{
    if (m_sheet) {
        m_sheet->hide();
        // Deleted later, not at once: a tap on the sheet's own button leads here, and that button
        // is still running its action.
        m_sheet->deleteLater();
    }
    m_sheet = nullptr;
}

void LocalWallet::confirmSheet()
{
    if (!m_sheetPending)
        return;
    // Taken out and cleared before anything else happens, so a second confirm or cancel finds no
    // payment and one order cannot be settled twice.
    Pending p = std::move(*m_sheetPending);
    m_sheetPending.reset();
    closeSheet();
    settle(std::move(p));
}

void LocalWallet::cancelSheet()
{
    if (!m_sheetPending)
        return;
    Pending p = std::move(*m_sheetPending);
    m_sheetPending.reset();
    closeSheet();
    finish(std::move(p), pay::kResultCancelled);
}

void LocalWallet::settle(Pending pending)
{
    // Made for the first payment that needs it and kept for later ones.
    if (!m_transport)
        m_transport = platform::makeHttpTransport();
    if (!m_transport || !m_gateway.isValid()) {
        qCWarning(lcWallet) << "the payment service cannot be reached (no transport or no address)";
        finish(std::move(pending), pay::kResultUnreachable);
        return;
    }
    platform::HttpRequest request;
    request.url = m_gateway;
    request.method = "POST";
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body =
        QJsonDocument(QJsonObject{{QStringLiteral("orderStr"), pending.orderString}}).toJson(QJsonDocument::Compact);
    // The finished handler is built before send returns the reply it must read, so both share this
    // holder, which is filled afterwards.
    auto holder = std::make_shared<std::unique_ptr<platform::HttpReply>>();
    // Shared because either the finished handler or the failed send below passes the payment on to
    // finish.
    auto state = std::make_shared<Pending>(std::move(pending));
    platform::HttpEvents events;
    events.finished = [this, life = std::weak_ptr<const char>(m_life), holder, state] {
        platform::HttpReply *reply = holder->get();
        if (!reply || life.expired())
            return;
        // A missing status converts to 0 and stays unreachable, as does a 500 or a 200 whose code
        // is not the expected one. A 404 counts as refused. A 200 with the right code is paid only
        // if the trade state says so, otherwise unsettled.
        const int status = reply->statusCode().toInt();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        // No status: nothing answered. A refusal comes as 400 (which Qt files under its
        // protocol errors), so the status decides, not the failure kind.
        int code = pay::kResultUnreachable;
        if (status >= 400 && status < 500)
            code = pay::kResultRefused;
        else if (status == 200 && answer.value(QStringLiteral("code")).toString() == QLatin1String(pay::kGatewayOk))
            code = answer.value(QStringLiteral("trade_state")).toString() == QLatin1String(pay::kStatePaid)
                       ? pay::kResultPaid
                       : pay::kResultUnsettled;
        qCInfo(lcWallet) << "the payment service answered" << status << "; result" << code;
        holder->reset(); // freed after this event
        // A scripted 9000 or 8000 stands whatever the service said.
        const int answered = state->answer ? *state->answer : code;
        finish(std::move(*state), answered);
    };
    QString error;
    *holder = m_transport->send(request, std::move(events), &error);
    if (!*holder) {
        qCWarning(lcWallet).noquote() << "the payment could not be sent:" << error;
        finish(std::move(*state), pay::kResultUnreachable);
    }
}

void LocalWallet::finish(Pending pending, int status)
{
    // Read before pending is moved into the lambda below. 1500 ms becomes 1.5 s.
    const double latency = double(pending.latencyMs) / 1000.0;
    // Recorded before delivery, so the payment is listed even while its result is delayed, and
    // also when the road is Neither.
    m_payments.append({pending.orderString, status});
    QVariantMap result{{QStringLiteral("resultStatus"), QString::number(status)},
                       {QStringLiteral("memo"), pending.memo},
                       {QStringLiteral("result"), QString()}};
    auto deliver = [life = std::weak_ptr<const char>(m_life), pending = std::move(pending), result]() {
        if (life.expired())
            return;
        // With Both, the completion runs first and the URL follows in the same turn. Neither
        // passes both tests by, so nothing is handed back.
        if (pending.road == Road::Completion || pending.road == Road::Both) {
            if (pending.completion)
                pending.completion(result);
        }
        if (pending.road == Road::Url || pending.road == Road::Both)
            platform::Application::shared().receiveURL(AlipaySDK::handBackURL(pending.scheme, result));
    };
    // Without a latency the result is still queued, so the completion never runs inside the call
    // that finished the payment.
    if (latency > 0)
        platform::mainQueue().after(latency, std::move(deliver));
    else
        platform::mainQueue().async(std::move(deliver));
}

} // namespace payment
