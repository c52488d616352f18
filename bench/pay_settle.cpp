// Top-up settlement: 10,000 signed notifications settled by the server's notify handler
// (PayService::notify: parsing, signature, order and amount checks, one transaction that marks
// the order paid, credits the balance and records the recharge), against the bare work it cannot
// avoid: one signature check per notification plus one bare SQLite transaction with the same
// three writes (no reads, no checks, no parsing). Both on a fresh database file of the same
// schema; the ratio is printed (goal <= 1.5x).
//
//   bench_pay_settle [--count N] [--rounds N]
#include <PaySigning.h>
#include <PayGateway.h>
#include <PayService.h>
#include <ServiceDatabase.h>
#include <SqliteServiceStores.h>
#include <LumoraServer.h>
#include <LumoraWire.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

namespace pay = lumora::wire::pay;

struct Prepared {
    QTemporaryDir dir;
    std::unique_ptr<lumora::LumoraServer> server;
    std::unique_ptr<lumora::SqlitePayStore> store;
    std::unique_ptr<lumora::PayService> service;
    std::unique_ptr<lumora::PayGateway> gateway;
    std::vector<QByteArray> notifications;
};

// A server (not started) with one user, `count` unpaid orders and their notifications.
std::unique_ptr<Prepared> prepare(int count)
{
    auto p = std::make_unique<Prepared>();
    p->server = std::make_unique<lumora::LumoraServer>(lumora::ServerConfig::inFolder(p->dir.path()));
    lumora::ServiceDatabase &db = p->server->database();
    db.write("add the bench user", [](SQLite::Database &c) {
        c.exec("INSERT INTO users (uid, phone, country, nickname, created) VALUES (100001, '13800000000', 'CN', 'bench', 0)");
    });
    p->store = std::make_unique<lumora::SqlitePayStore>(db);
    lumora::PaySettings pay = p->server->config().pay;
    pay.maxUnpaidOrders = count; // every order waits unpaid until the run settles them
    p->service = std::make_unique<lumora::PayService>(*p->server, *p->store, pay);
    p->gateway = std::make_unique<lumora::PayGateway>(*p->server, *p->service);
    p->notifications.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto order = p->service->createOrder(100001, 100 + i);
        const QString orderNo = QUrlQuery(QString::fromLatin1(order.orderString)).queryItemValue(QLatin1String(pay::kOrderNo));
        p->notifications.push_back(p->gateway->notification(orderNo, QStringLiteral("%1.%2").arg((100 + i) / 100).arg((100 + i) % 100, 2, 10, QLatin1Char('0'))));
    }
    return p;
}

double settleAll(Prepared &p)
{
    QElapsedTimer t;
    t.start();
    int settled = 0;
    for (const QByteArray &n : p.notifications)
        settled += p.service->notify(n) == lumora::PayService::Notified::Settled;
    const double ms = t.nsecsElapsed() / 1e6;
    if (settled != int(p.notifications.size()))
        std::fprintf(stderr, "only %d of %zu settled\n", settled, p.notifications.size());
    return ms;
}

// The floor: verify each notification's signature, then one bare transaction of the same writes.
double bareAll(Prepared &p)
{
    const QByteArray key = p.service->servicePublicKey();
    lumora::ServiceDatabase &db = p.server->database();
    QElapsedTimer t;
    t.start();
    int verified = 0;
    for (const QByteArray &n : p.notifications) {
        const qsizetype at = n.lastIndexOf("&sign=");
        const QByteArray signature = QByteArray::fromBase64(QByteArray::fromPercentEncoding(n.mid(at + 6)));
        verified += crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                                reinterpret_cast<const unsigned char *>(n.constData()), quint64(at),
                                                reinterpret_cast<const unsigned char *>(key.constData()))
                    == 0;
        const QByteArray orderNo = n.mid(n.indexOf('=') + 1, n.indexOf('&') - n.indexOf('=') - 1);
        db.run("bare transaction", [&](SQLite::Database &c) {
            SQLite::Transaction tx(c, SQLite::TransactionBehavior::IMMEDIATE);
            SQLite::Statement paid(c, "UPDATE pay_orders SET paid = 1 WHERE order_no = ?");
            paid.bind(1, orderNo.toStdString());
            paid.exec();
            SQLite::Statement credit(c, "UPDATE users SET balance_cents = balance_cents + 100 WHERE uid = 100001");
            credit.exec();
            SQLite::Statement record(c, "INSERT INTO recharges (uid, order_no, amount_cents, pay_type, create_time)"
                                        " VALUES (100001, ?, 100, '2', 0)");
            record.bind(1, orderNo.toStdString());
            record.exec();
            tx.commit();
        });
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (verified != int(p.notifications.size()))
        std::fprintf(stderr, "only %d verified\n", verified);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // One line per settlement would measure the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("lumora.server.*=false"));
    int count = 10000, rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--count"))
            count = args[i + 1].toInt();
        if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    std::vector<double> settled, bare;
    for (int r = 0; r < rounds; ++r) {
        auto a = prepare(count);
        settled.push_back(settleAll(*a));
        auto b = prepare(count);
        bare.push_back(bareAll(*b));
    }
    std::sort(settled.begin(), settled.end());
    std::sort(bare.begin(), bare.end());
    const double s = settled[settled.size() / 2], b = bare[bare.size() / 2];
    std::printf("settle %d notifications: %.1f ms (median of %d)\n", count, s, rounds);
    std::printf("bare signature check + one transaction of the same writes each: %.1f ms\n", b);
    std::printf("ratio: %.2fx (goal <= 1.5x)\n", s / b);
    return 0;
}
