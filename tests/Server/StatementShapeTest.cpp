// A storage run whose values do not fit its statement, or that reads a column the result lacks,
// fails and changes nothing; every failure inside a run is logged once with the text of the
// statement it came from.
#include <ServerDatabase.h>
#include <ServiceDatabase.h>

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using lumora::ServiceDatabase;
using Work = std::function<void(ServiceDatabase::Connection &)>;

constexpr const char *kInsert = "INSERT INTO demo_marks (uid, what) VALUES (?, ?)";
constexpr const char *kSelect = "SELECT what FROM demo_marks WHERE uid = ?";
constexpr const char *kNumbered = "SELECT what FROM demo_marks WHERE uid = ?1 OR (uid = -?1 AND what = ?2)";

QStringList g_lines;

// The storage layer's warnings while it lives.
class Warnings {
public:
    Warnings()
    {
        g_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            if (QLatin1String(context.category) == QLatin1String("lumora.server.db"))
                g_lines.append(text);
        });
    }
    ~Warnings() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return g_lines; }

private:
    QtMessageHandler m_previous = nullptr;
};

qint64 marks(ServiceDatabase &db)
{
    qint64 n = -1;
    db.run("count marks", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement("SELECT COUNT(*) FROM demo_marks");
        if (s->executeStep())
            n = s->getColumn(0).getInt64();
    });
    return n;
}

TEST(StatementShape, ARunThatDoesNotFitItsStatementFailsNamingIt)
{
    QTemporaryDir dir;
    ServiceDatabase db(dir.filePath(QStringLiteral("server.sqlite")));
    ASSERT_TRUE(db.isOpen());
    ASSERT_TRUE(db.write("add a mark", [&](ServiceDatabase::Connection &c) {
        auto s = c.statement(kInsert);
        ServiceDatabase::bindAll(*s, qint64(1), QStringLiteral("first"));
        s->exec();
    }));

    struct Case {
        const char *name;
        Work work;
        bool ok;
        const char *statement; // the one the failure names
        const char *reason;    // part of its message
    };
    const Case cases[] = {
        {"a value missing",
         [](ServiceDatabase::Connection &c) {
             auto s = c.statement(kInsert);
             ServiceDatabase::bindAll(*s, qint64(2));
             s->exec();
         },
         false, kInsert, "1 values given for 2 parameters"},
        {"one too many",
         [](ServiceDatabase::Connection &c) {
             auto s = c.statement(kSelect);
             ServiceDatabase::bindAll(*s, qint64(1), qint64(2));
             s->executeStep();
         },
         false, kSelect, "2 values given for 1 parameters"},
        {"a NULL is a value given",
         [](ServiceDatabase::Connection &c) {
             auto s = c.statement(kInsert);
             ServiceDatabase::bindAll(*s, qint64(3), std::optional<QString>());
             s->exec();
         },
         false, kInsert, "NOT NULL constraint failed"},
        {"numbered parameters, each value once",
         [](ServiceDatabase::Connection &c) {
             auto s = c.statement(kNumbered);
             ServiceDatabase::bindAll(*s, qint64(1), QStringLiteral("first"));
             if (!s->executeStep())
                 throw std::runtime_error("no row");
         },
         true, "", ""},
        {"a column the result lacks",
         [](ServiceDatabase::Connection &c) {
             auto s = c.statement(kSelect);
             ServiceDatabase::bindAll(*s, qint64(1));
             if (s->executeStep())
                 (void)s->getColumn(1).getText();
         },
         false, kSelect, "Column index out of range"},
        // Two statements lent: the one whose step failed is named, the later one is not.
        {"a failed step of the earlier of two",
         [](ServiceDatabase::Connection &c) {
             auto insert = c.statement(kInsert);
             auto select = c.statement(kSelect);
             ServiceDatabase::bindAll(*select, qint64(1));
             select->executeStep();
             ServiceDatabase::bindAll(*insert, qint64(1), QStringLiteral("first"));
             insert->exec();
         },
         false, kInsert, "UNIQUE constraint failed"},
        // A statement that does not prepare is named by the text it was given.
        {"a text that does not prepare",
         [](ServiceDatabase::Connection &c) {
             auto s = c.statement("SELECT missing FROM no_such_table");
             s->executeStep();
         },
         false, "SELECT missing FROM no_such_table", "no such table"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const qint64 before = marks(db);
        Warnings warnings;
        EXPECT_EQ(db.write("try a statement", k.work), k.ok);
        const QStringList lines = warnings.lines();
        EXPECT_EQ(marks(db), before);
        if (k.ok) {
            EXPECT_TRUE(lines.isEmpty()) << qPrintable(lines.join(QLatin1Char('\n')));
            continue;
        }
        ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join(QLatin1Char('\n')));
        EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("cannot try a statement - "))) << qPrintable(lines.at(0));
        EXPECT_TRUE(lines.at(0).contains(QLatin1String(k.reason))) << qPrintable(lines.at(0));
        EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(" in: ") + QLatin1String(k.statement))) << qPrintable(lines.at(0));
    }
    // The connection is whole after all of it: the kept statements answer afresh.
    EXPECT_EQ(marks(db), 1);
}

// Pushes carry their text as a blob bound with the rest of the row's values in one step.
TEST(StatementShape, APushIsStoredWithItsTextAndReadBack)
{
    lumora::ServerDatabase db;
    ASSERT_TRUE(db.open(QString::fromLatin1(ServiceDatabase::kInMemory)));
    Warnings warnings;
    static constexpr char kText[] = "{\"code\":1,\"bytes\":\"\\u0000\"}\0tail";
    const QByteArray text(kText, sizeof kText - 1); // the NUL inside kept, the terminator not
    const auto seq = db.addPush(5, text);
    ASSERT_TRUE(seq);
    const auto pending = db.pendingPushes(5);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.at(0).seq, *seq);
    EXPECT_EQ(pending.at(0).text, text);
    EXPECT_TRUE(warnings.lines().isEmpty()) << qPrintable(warnings.lines().join(QLatin1Char('\n')));
}

} // namespace
