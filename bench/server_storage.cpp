// lumora-server against the size of what it holds: 1,000 and 1,000,000 stored chat messages over
// 10,000 users. For each, the program itself is started on the file (time to its "listening"
// line, resident memory then), and one user with 200 messages in both files asks for a sync
// page (50 entries) and a history page (20 messages) over the request channel, many times:
// median and 99th percentile of each. The ratios big/small are printed (goal: each <= 1.5x).
// Then 8 users (a process each) send chat messages at once, each on 8 connections of its own,
// to the server with its worker pool and with one worker: requests per second side by side.
//
//   bench_server_storage [--small N] [--big N] [--samples N] [--workers N]
#include <ConfigApi.h>
#include <ReqClient.h>
#include <ServerSchema.h>
#include <ServiceDatabase.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kUsers = 10000;
constexpr qint64 kFirstUid = 100000;
constexpr qint64 kProbe = kFirstUid;          // the user whose pages are read
constexpr int kProbeMessages = 200;
constexpr qint64 kService = 10000;

// Writes `count` messages: the probe's 200 spread through the file, the rest over the other
// users; every user has a session "s<uid>". One transaction, one prepared statement each.
bool makeDatabase(const QString &path, qint64 count)
{
    lumora::ServiceDatabase db(path);
    if (!db.isOpen()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        return false;
    }
    return db.run("fill the benchmark database", [&](SQLite::Database &c) {
        SQLite::Transaction t(c);
        SQLite::Statement session(c, "INSERT INTO sessions (uid, session_id) VALUES (?, ?)");
        for (qint64 uid = kFirstUid; uid < kFirstUid + kUsers; ++uid) {
            session.bind(1, int64_t(uid));
            session.bind(2, "s" + std::to_string(uid));
            session.exec();
            session.reset();
        }
        SQLite::Statement insert(c, "INSERT INTO chat_messages (msgid, record_id, guid, chat_id, from_uid, to_uid, content,"
                                    " time, version, recalled, read) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 1)");
        const qint64 probeEvery = count / kProbeMessages;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 visitor = i % probeEvery == 0 ? kProbe : kFirstUid + 1 + (i % (kUsers - 1));
            const bool fromVisitor = i % 2 == 0;
            const qint64 msgid = 100 + i;
            insert.bind(1, int64_t(msgid));
            insert.bind(2, int64_t(msgid + 500000));
            insert.bind(3, "b" + std::to_string(i));
            insert.bind(4, int64_t(1000000 + visitor));
            insert.bind(5, int64_t(fromVisitor ? visitor : kService));
            insert.bind(6, int64_t(fromVisitor ? kService : visitor));
            insert.bind(7, R"({"type":"1","content":"message )" + std::to_string(i) + R"( of the benchmark"})");
            insert.bind(8, int64_t(1700000000 + i));
            insert.bind(9, int64_t(i + 1));
            insert.exec();
            insert.reset();
        }
        // The server issues ids and versions from its counters: they go on from the rows
        // written here, as they would from rows it had stored itself.
        c.exec("UPDATE counters SET value = (SELECT MAX(msgid) FROM chat_messages) WHERE name = 'msgid'");
        c.exec("INSERT INTO version_counters (uid, version) SELECT uid, MAX(version) FROM (SELECT from_uid AS uid, version"
               " FROM chat_messages UNION ALL SELECT to_uid, version FROM chat_messages) GROUP BY uid");
        t.commit();
    });
}

long rssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

struct Program {
    QProcess process;
    QString host;
    quint16 port = 0;
    QByteArray key;
    double startMs = 0;
    long rss = 0;
};

// Starts lumora-server on the folder (its config written there); false when it did not start.
bool startProgram(Program &p, const QString &folder, int workers)
{
    QFile config(folder + QStringLiteral("/server.json"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    config.write(QStringLiteral(R"({"port": 0, "httpPort": 0, "workers": %1})").arg(workers).toUtf8());
    config.close();
    QElapsedTimer timer;
    timer.start();
    p.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/lumora-server"), {config.fileName()});
    static const QRegularExpression started(QStringLiteral("UDP (\\S+):(\\d+),"));
    QString output;
    while (p.process.waitForReadyRead(60000)) {
        output += QString::fromUtf8(p.process.readAllStandardOutput());
        const auto match = started.match(output);
        if (match.hasMatch()) {
            p.startMs = double(timer.nsecsElapsed()) / 1e6;
            p.host = match.captured(1);
            p.port = quint16(match.captured(2).toUInt());
            break;
        }
    }
    if (!p.port)
        return false;
    p.rss = rssKb(pid_t(p.process.processId()));
    QFile key(folder + QStringLiteral("/server.pub"));
    if (!key.open(QIODevice::ReadOnly))
        return false;
    p.key = QByteArray::fromBase64(key.readAll().trimmed());
    return true;
}

// One connection of the request channel, calls waited for one at a time.
class Caller : private ReqClientDelegate {
public:
    Caller() { m_client.setDelegate(this); }
    QByteArray call(const QString &method, const QJsonObject &body)
    {
        const qint32 id = ++m_next;
        m_client.requestWithId(id, method, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_answered == id; });
        return m_text;
    }

private:
    void onResponce(quint64 reqId, quint64, const QString &data) override
    {
        std::lock_guard lock(m_mutex);
        m_answered = qint32(reqId);
        m_text = data.toUtf8();
        m_cv.notify_all();
    }
    ReqClient m_client;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    qint32 m_next = 0;
    qint32 m_answered = 0;
    QByteArray m_text;
};

struct Spread {
    double median = 0;
    double p99 = 0;
};

Spread spreadOf(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

template <class Call>
Spread measure(int samples, Call &&call)
{
    for (int i = 0; i < samples / 10; ++i) // warm-up
        call();
    std::vector<double> us;
    us.reserve(size_t(samples));
    for (int i = 0; i < samples; ++i) {
        const auto start = std::chrono::steady_clock::now();
        call();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return spreadOf(std::move(us));
}

struct SizeResult {
    qint64 messages = 0;
    double fillSeconds = 0;
    double startMs = 0;
    long rssKb = 0;
    Spread sync;
    Spread history;
};

bool measureSize(qint64 messages, int samples, SizeResult &out)
{
    QTemporaryDir dir;
    out.messages = messages;
    QElapsedTimer fill;
    fill.start();
    if (!makeDatabase(dir.filePath(QStringLiteral("server.sqlite")), messages))
        return false;
    out.fillSeconds = double(fill.elapsed()) / 1000;
    // Start-up: the median of five starts; the last one stays for the pages.
    std::vector<double> starts;
    std::vector<long> rss;
    std::unique_ptr<Program> program;
    for (int i = 0; i < 5; ++i) {
        program = std::make_unique<Program>();
        if (!startProgram(*program, dir.path(), 0)) {
            std::fprintf(stderr, "lumora-server did not start\n");
            return false;
        }
        starts.push_back(program->startMs);
        rss.push_back(program->rss);
        if (i < 4) {
            program->process.kill();
            program->process.waitForFinished(-1);
        }
    }
    std::sort(starts.begin(), starts.end());
    std::sort(rss.begin(), rss.end());
    out.startMs = starts[2];
    out.rssKb = rss[2];

    ConfigApi::setServer(program->host, program->port, program->key);
    ConfigApi::setUid(quint64(kProbe));
    ConfigApi::setCookie(QStringLiteral("session_id=s%1").arg(kProbe));
    Caller caller;
    // A full page from the middle of the probe's messages.
    const qint64 fromVersion = messages / 2;
    const QJsonObject syncBody{{QStringLiteral("max_ver"), QString::number(fromVersion)},
                               {QStringLiteral("code"), QStringLiteral("2,5")},
                               {QStringLiteral("app_localized"), QStringLiteral("0")}};
    const QJsonObject recordBody{{QStringLiteral("srcid"), QString::number(1000000 + kProbe)},
                                 {QStringLiteral("code"), QStringLiteral("5")},
                                 {QStringLiteral("msgid"), QString::number(100 + messages / 2)},
                                 {QStringLiteral("num"), QStringLiteral("20")},
                                 {QStringLiteral("app_localized"), QStringLiteral("0")}};
    const auto check = [](const QByteArray &reply, int entries, const char *what) {
        const QJsonObject o = QJsonDocument::fromJson(reply).object();
        const QJsonValue data = o.value(QStringLiteral("data"));
        const int n = data.isArray() ? int(data.toArray().size()) : int(data.toObject().value(QStringLiteral("list")).toArray().size());
        if (o.value(QStringLiteral("code")).toInt(-1) != 0 || n != entries) {
            std::fprintf(stderr, "%s: unexpected reply %s\n", what, reply.left(200).constData());
            std::exit(1);
        }
    };
    check(caller.call(QStringLiteral("msg.member.msg.sync"), syncBody), 50, "sync page");
    check(caller.call(QStringLiteral("msg.member.msg.record"), recordBody), 20, "history page");
    out.sync = measure(samples, [&] { caller.call(QStringLiteral("msg.member.msg.sync"), syncBody); });
    out.history = measure(samples, [&] { caller.call(QStringLiteral("msg.member.msg.record"), recordBody); });
    program->process.kill();
    program->process.waitForFinished(-1);
    return true;
}

// One user's side of the send run, in a process of its own (a process speaks for one user):
// `connections` connections each send `perConnection` messages, one after another, all at once
// when a line comes on standard input. Says "ready" once every connection is made, then
// "failed <n>" at the end.
int sendAsUser(qint64 uid, const QString &host, quint16 port, const QByteArray &key, int connections, int perConnection)
{
    ConfigApi::setUserAgent(QStringLiteral("bench"));
    ConfigApi::setServer(host, port, key);
    ConfigApi::setUid(quint64(uid));
    ConfigApi::setCookie(QStringLiteral("session_id=s%1").arg(uid));
    std::vector<std::unique_ptr<Caller>> callers;
    for (int c = 0; c < connections; ++c) {
        callers.push_back(std::make_unique<Caller>());
        // Each connection made before the clock starts.
        callers.back()->call(QStringLiteral("msg.member.msg.read"), {{QStringLiteral("msgid"), QStringLiteral("1")}});
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            for (int i = 0; i < perConnection; ++i) {
                const QJsonObject body{{QStringLiteral("pro_msg_id"), QStringLiteral("u%1-c%2-%3").arg(uid).arg(c).arg(i)},
                                       {QStringLiteral("content"), QStringLiteral(R"({"type":"1","content":"hello"})")},
                                       {QStringLiteral("app_localized"), QStringLiteral("0")}};
                const QByteArray reply = callers[size_t(c)]->call(QStringLiteral("customer.visitor.msg.send"), body);
                if (QJsonDocument::fromJson(reply).object().value(QStringLiteral("code")).toInt(-1) != 0)
                    ++failed;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    callers.clear();
    std::printf("failed %d\n", failed.load());
    std::fflush(stdout);
    return 0;
}

// `users` users (a process each) send at once over `connections` connections each, to a server
// holding `messages`: requests per second over all of them (0: a send failed).
double sendRate(int workers, qint64 messages, int users, int connections, int perConnection)
{
    QTemporaryDir dir;
    if (!makeDatabase(dir.filePath(QStringLiteral("server.sqlite")), messages))
        return 0;
    Program program;
    if (!startProgram(program, dir.path(), workers))
        return 0;
    std::vector<std::unique_ptr<QProcess>> senders;
    for (int u = 0; u < users; ++u) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--send-as"), QString::number(kFirstUid + 1 + u), program.host, QString::number(program.port),
                  QString::fromLatin1(program.key.toBase64()), QString::number(connections), QString::number(perConnection)});
        senders.push_back(std::move(p));
    }
    bool ready = true;
    for (auto &p : senders) {
        while (ready && !p->canReadLine())
            ready = p->waitForReadyRead(30000);
        ready = ready && p->readLine().trimmed() == "ready";
    }
    int failed = ready ? 0 : users * connections * perConnection;
    const auto start = std::chrono::steady_clock::now();
    for (auto &p : senders)
        p->write("go\n");
    for (auto &p : senders) {
        p->waitForFinished(-1);
        const QByteArray last = p->readAll().trimmed();
        if (last.startsWith("failed "))
            failed += last.mid(7).toInt();
        else
            failed += connections * perConnection;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    program.process.kill();
    program.process.waitForFinished(-1);
    if (failed) {
        // A rate of failed sends measures nothing.
        std::fprintf(stderr, "%d of %d sends failed\n", failed, users * connections * perConnection);
        return 0;
    }
    return double(users) * connections * perConnection / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList given = app.arguments();
    if (given.size() == 8 && given[1] == QLatin1String("--send-as"))
        return sendAsUser(given[2].toLongLong(), given[3], quint16(given[4].toUInt()), QByteArray::fromBase64(given[5].toLatin1()),
                          given[6].toInt(), given[7].toInt());
    qint64 small = 1000;
    qint64 big = 1000000;
    int samples = 2000;
    int workers = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--small"))
            small = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--big"))
            big = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--samples"))
            samples = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--workers"))
            workers = args[i + 1].toInt();
    }
    ConfigApi::setUserAgent(QStringLiteral("bench"));
    SizeResult results[2];
    for (int i = 0; i < 2; ++i) {
        if (!measureSize(i == 0 ? small : big, samples, results[i]))
            return 1;
        const SizeResult &r = results[i];
        std::printf("%9lld messages: filled in %.1f s; start-up %.1f ms, RSS %ld kB; sync page median %.0f us p99 %.0f us;"
                    " history page median %.0f us p99 %.0f us\n",
                    static_cast<long long>(r.messages), r.fillSeconds, r.startMs, r.rssKb, r.sync.median, r.sync.p99,
                    r.history.median, r.history.p99);
        std::fflush(stdout);
    }
    const SizeResult &a = results[0];
    const SizeResult &b = results[1];
    std::printf("ratios big/small (goal <= 1.5): start-up %.2f, RSS %.2f, sync median %.2f p99 %.2f, history median %.2f p99 %.2f\n",
                b.startMs / a.startMs, double(b.rssKb) / double(a.rssKb), b.sync.median / a.sync.median,
                b.sync.p99 / a.sync.p99, b.history.median / a.history.median, b.history.p99 / a.history.p99);
    std::fflush(stdout);
    const QString poolSize = workers > 0 ? QStringLiteral("%1 workers").arg(workers)
                                         : QStringLiteral("%1 workers: the machine's").arg(std::thread::hardware_concurrency());
    for (const qint64 messages : {small, big}) {
        const double pool = sendRate(workers, messages, 8, 8, 100);
        const double one = sendRate(1, messages, 8, 8, 100);
        if (pool <= 0 || one <= 0)
            return 1;
        std::printf("%9lld messages, 8 users sending at once on 8 connections each: %.0f requests/s with the pool (%s), %.0f with one worker"
                    " (%.2fx)\n",
                    static_cast<long long>(messages), pool, qPrintable(poolSize), one, pool / one);
        std::fflush(stdout);
    }
    return 0;
}
