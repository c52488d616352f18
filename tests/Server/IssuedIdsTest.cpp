// Ids are issued by the database in the write that stores their row: many writers on many
// threads, on two storage layers of one file (as two servers would be), with a restart between
// two rounds, never get the same message id, user id or push number, nor one user the same
// version twice, and what is issued after the restart comes after everything before it (the
// versions: after everything its user had).
#include <ServerDatabase.h>
#include <ServiceDatabase.h>
#include <SqliteServiceStores.h>

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace lumora;

constexpr int kWriters = 8;
constexpr int kWritesEach = 30;
constexpr qint64 kPushUser = 7;
constexpr qint64 kFirstUid = 100001;

struct Issued {
    int writer = 0;
    qint64 msgid = 0;
    qint64 version = 0;
    QList<qint64> users; // whose rows it is: the version is theirs
};

struct Round {
    std::vector<Issued> rows; // messages, notices and recalls, in each writer's order
    std::vector<quint64> pushes;
    std::vector<qint64> uids;
    int failures = 0;
};

// One run of the servers: two storage layers on the file, every writer on a thread of its own.
Round runWriters(const QString &path, int round)
{
    ServiceDatabase first(path);
    ServiceDatabase second(path);
    EXPECT_TRUE(first.isOpen() && second.isOpen());
    ServiceDatabase *layers[] = {&first, &second};
    std::mutex mutex;
    Round out;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            ServiceDatabase &db = *layers[w % 2];
            SqliteMessageStore messages(db);
            SqliteUserStore users(db);
            ServerDatabase pushes(db);
            for (int i = 0; i < kWritesEach; ++i) {
                Issued issued;
                issued.writer = w;
                // A message of the writer's user to user 1, and the writer's user's notices.
                issued.users = i % 3 == 0 ? QList<qint64>{10 + w, 1} : QList<qint64>{10 + w};
                bool ok = true;
                switch (i % 3) {
                case 0: {
                    ChatMessageRecord m;
                    m.fromUid = 10 + w;
                    m.toUid = 1;
                    m.content = QJsonObject{{QStringLiteral("text"), i}};
                    const auto stored = messages.addMessage(m, [](ChatMessageRecord &r) {
                        r.guid = QStringLiteral("g%1").arg(r.msgid);
                        r.recordId = r.msgid + 500000;
                    });
                    ok = bool(stored);
                    if (stored) {
                        issued.msgid = stored->message.msgid;
                        issued.version = stored->message.version;
                        // A recall of it: a later version of the same id.
                        ChatMessageRecord recalled = stored->message;
                        recalled.recalled = true;
                        const auto version = messages.updateMessage(recalled);
                        ok = bool(version);
                        if (version) {
                            std::lock_guard lock(mutex);
                            out.rows.push_back(issued);
                            issued.version = *version;
                            issued.msgid = 0; // the id is the message's, counted once
                        }
                    }
                    break;
                }
                case 1: {
                    const auto stored = messages.addNotice(NoticeRecord{0, 10 + w, QJsonObject{{QStringLiteral("n"), i}}, 0});
                    ok = bool(stored);
                    if (stored) {
                        issued.msgid = stored->msgid;
                        issued.version = stored->version;
                    }
                    break;
                }
                default: {
                    UserRecord u;
                    u.phone = QStringLiteral("139%1%2%3").arg(round).arg(w, 2, 10, QLatin1Char('0')).arg(i, 6, 10, QLatin1Char('0'));
                    u.country = QStringLiteral("CN");
                    u.nickname = QStringLiteral("u");
                    const auto added = users.addUser(u, kFirstUid, 2000000000);
                    const auto seq = pushes.addPush(kPushUser, QByteArray("push"));
                    ok = added && seq;
                    if (added && seq) {
                        std::lock_guard lock(mutex);
                        out.uids.push_back(added->uid);
                        out.pushes.push_back(*seq);
                    }
                    // Delivered pushes are dropped as the app acknowledges them.
                    if (seq && *seq % 4 == 0)
                        pushes.ackPushes(kPushUser, *seq);
                    break;
                }
                }
                std::lock_guard lock(mutex);
                if (!ok)
                    ++out.failures;
                else if (issued.msgid || issued.version)
                    out.rows.push_back(issued);
            }
        });
    }
    for (auto &t : threads)
        t.join();
    return out;
}

template <class T>
void expectUnique(const std::vector<T> &values, const char *what)
{
    const std::set<T> distinct(values.begin(), values.end());
    EXPECT_EQ(distinct.size(), values.size()) << what;
}

TEST(IssuedIds, ManyWritersAndARestartNeverShareOrGoBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.sqlite"));
    const Round before = runWriters(path, 1);
    // The restart: both storage layers closed; the next round opens the file anew.
    const Round after = runWriters(path, 2);

    for (const Round *r : {&before, &after}) {
        SCOPED_TRACE(r == &before ? "before the restart" : "after the restart");
        EXPECT_EQ(r->failures, 0);
        EXPECT_EQ(r->uids.size(), size_t(kWriters * (kWritesEach / 3)));
        // Each writer's ids and versions grow in the order it wrote them.
        for (int w = 0; w < kWriters; ++w) {
            qint64 lastId = 0;
            qint64 lastVersion = 0;
            for (const Issued &i : r->rows) {
                if (i.writer != w)
                    continue;
                EXPECT_GT(i.version, lastVersion) << "writer " << w;
                lastVersion = i.version;
                if (i.msgid) {
                    EXPECT_GT(i.msgid, lastId) << "writer " << w;
                    lastId = i.msgid;
                }
            }
        }
        EXPECT_TRUE(std::all_of(r->uids.begin(), r->uids.end(), [](qint64 uid) { return uid >= kFirstUid; }));
    }

    std::vector<qint64> ids, uids;
    std::map<qint64, std::vector<qint64>> versions; // by user
    std::vector<quint64> pushes;
    for (const Round *r : {&before, &after}) {
        for (const Issued &i : r->rows) {
            if (i.msgid)
                ids.push_back(i.msgid);
            for (qint64 user : i.users)
                versions[user].push_back(i.version);
        }
        uids.insert(uids.end(), r->uids.begin(), r->uids.end());
        pushes.insert(pushes.end(), r->pushes.begin(), r->pushes.end());
    }
    expectUnique(ids, "message and notice ids");
    for (const auto &[user, theirs] : versions)
        expectUnique(theirs, ("versions of user " + std::to_string(user)).c_str());
    expectUnique(uids, "user ids");
    expectUnique(pushes, "push numbers");
    // Every message went to user 1: its versions order every writer's messages.
    EXPECT_EQ(versions[1].size(), size_t(2 * kWriters * 2 * ((kWritesEach + 2) / 3)));

    const auto maxOf = [](const auto &values, auto field) {
        qint64 m = 0;
        for (const auto &v : values)
            m = std::max<qint64>(m, field(v));
        return m;
    };
    const auto minOf = [](const auto &values, auto field) {
        qint64 m = std::numeric_limits<qint64>::max();
        for (const auto &v : values)
            if (field(v))
                m = std::min<qint64>(m, field(v));
        return m;
    };
    const auto msgid = [](const Issued &i) { return i.msgid; };
    const auto version = [](const Issued &i) { return i.version; };
    const auto self = [](auto v) { return qint64(v); };
    EXPECT_GT(minOf(after.rows, msgid), maxOf(before.rows, msgid));
    for (qint64 user = 1; user < 10 + kWriters; user = user == 1 ? 10 : user + 1) {
        const auto ofUser = [user](const std::vector<Issued> &rows) {
            std::vector<Issued> out;
            for (const Issued &i : rows)
                if (i.users.contains(user))
                    out.push_back(i);
            return out;
        };
        EXPECT_GT(minOf(ofUser(after.rows), version), maxOf(ofUser(before.rows), version)) << "user " << user;
    }
    EXPECT_GT(minOf(after.uids, self), maxOf(before.uids, self));
    EXPECT_GT(minOf(after.pushes, self), maxOf(before.pushes, self));
    // The first message of a new file is 100, as the app has always seen it.
    EXPECT_EQ(*std::min_element(ids.begin(), ids.end()), 100);
}

// Ids given by the caller (the demo's interpreters, a user of a fixed id) are never issued again.
TEST(IssuedIds, AnIdGivenIsNotIssuedLater)
{
    ServiceDatabase db(QString::fromLatin1(ServiceDatabase::kInMemory));
    SqliteUserStore users(db);
    SqliteCallStore calls(db);
    UserRecord fixed;
    fixed.uid = 100005;
    fixed.phone = QStringLiteral("13800000005");
    fixed.country = QStringLiteral("CN");
    ASSERT_TRUE(users.addUser(fixed, kFirstUid, 2000000000));
    UserRecord next = fixed;
    next.uid = 0;
    next.phone = QStringLiteral("13800000006");
    const auto added = users.addUser(next, kFirstUid, 2000000000);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->uid, 100006);

    ASSERT_TRUE(calls.addInterpreter(InterpreterRecord{9, QStringLiteral("given"), {}}, 1));
    const auto issued = calls.addInterpreter(InterpreterRecord{0, QStringLiteral("issued"), {}}, 1);
    ASSERT_TRUE(issued);
    EXPECT_EQ(issued->id, 10);
}

} // namespace
