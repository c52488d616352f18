// Rows read into records by the mapping layer: every kind of field, from every storage class
// SQLite may hand back, with plain data members and the columns read through their own
// function (accessors, dictionaries) mixed in declaration order.
#include "KVDBBinding.h"
#include "KVDBConnection.h"
#include "KVDBTable.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>

#include <limits>
#include <thread>

namespace {

enum TestCode32 : qint32 { TestCode32Zero = 0 };
enum TestCode64 : quint64 { TestCode64Zero = 0 };

struct TestRecord {
    qint64 id = 0;
    bool flag = false;
    qint32 small = 0;
    TestCode32 code32 = TestCode32Zero;
    qint32 unmapped = 0; // not a column: never written by a read
    QString name;
    quint64 big = 0;
    TestCode64 code64 = TestCode64Zero;
    double ratio = 0;
    QJsonObject extra;
    QString note;
    qint64 after = 0;
    QString tail;

    // The label goes through a setter, which notes what the fields on either side of it held
    // when it ran.
    QString label() const { return m_label; }
    void setLabel(const QString &label)
    {
        m_label = label;
        smallWhenLabelSet = small;
        afterWhenLabelSet = after;
    }
    qint32 smallWhenLabelSet = -1;
    qint64 afterWhenLabelSet = -1;

    static const KVDBBinding<TestRecord> &dbBinding()
    {
        using T = TestRecord;
        static const KVDBBinding<T> binding({
            kvdb_column("id", &T::id, true),
            kvdb_column("flag", &T::flag),
            kvdb_column("small", &T::small),
            kvdb_column("code32", &T::code32),
            kvdb_column("name", &T::name),
            kvdb_column("label", &T::label, &T::setLabel),
            kvdb_column("big", &T::big),
            kvdb_column("code64", &T::code64),
            kvdb_column("ratio", &T::ratio),
            kvdb_column("extra", &T::extra),
            kvdb_column("note", &T::note),
            kvdb_column("after", &T::after),
            kvdb_column("tail", &T::tail),
        });
        return binding;
    }

private:
    QString m_label;
};

class RecordReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = KVDBConnection::open(testsupport::testHome() + QStringLiteral("/records/read.db"));
        ASSERT_TRUE(db->isOpen());
        ASSERT_TRUE(db->createTable(QStringLiteral("T"), TestRecord::dbBinding().schema()));
        table = KVDBTable<TestRecord>(db, QStringLiteral("T"));
    }

    // Stores a row as given in SQL (each value an SQL expression, so the storage class is the
    // test's choice), every other column NULL.
    void store(qint64 id, const QString &column, const QString &expression)
    {
        ASSERT_TRUE(db->execute(QStringLiteral("INSERT INTO \"T\" (\"id\", \"%1\") VALUES (?, %2)").arg(column, expression),
                                {id}));
    }

    std::shared_ptr<KVDBConnection> db;
    KVDBTable<TestRecord> table;
};

TEST_F(RecordReadTest, TextsReadAsStoredNullAndEmptyApart)
{
    const QString large = QStringLiteral("ab中😀").repeated(40000); // 160,000 UTF-16 units, 360,000 bytes
    struct Case {
        const char *what;
        QString stored; // bound as a text; a null text is NULL
        bool isNull;
    };
    const Case cases[] = {
        {"NULL", QString(), true},
        {"empty", QStringLiteral(""), false},
        {"ASCII", QStringLiteral("https://img.example/avatar/17.png"), false},
        {"Chinese", QStringLiteral("联系人 最后一条消息"), false},
        {"outside the basic plane", QStringLiteral("😀 ok 𠀀"), false},
        {"one non-ASCII letter at the end of a long ASCII run", QStringLiteral("0123456789abcdef0123456789abcdefé"),
         false},
        {"NUL inside", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
        {"large", large, false},
    };
    qint64 id = 0;
    for (const Case &c : cases) {
        ++id;
        ASSERT_TRUE(db->execute(QStringLiteral("INSERT INTO \"T\" (\"id\", \"name\", \"note\", \"tail\") VALUES (?, ?, ?, ?)"),
                                {id, KVDBValue(c.stored), KVDBValue(c.stored), KVDBValue(c.stored)}));
    }
    const auto rows = table.select({}, {KVDBOrder::asc("id")});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < rows->size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        const TestRecord &r = *rows->at(i);
        for (const QString *text : {&r.name, &r.note, &r.tail}) {
            EXPECT_EQ(text->isNull(), c.isNull);
            EXPECT_EQ(*text, c.stored);
        }
    }
}

TEST_F(RecordReadTest, BytesThatAreNotUtf8ReadAsQtDecodesThem)
{
    // Stored by another writer as TEXT: a stray continuation byte, a cut-off sequence, an
    // overlong form; the record holds what QString::fromUtf8 makes of the same bytes.
    const QByteArray cases[] = {QByteArray("A\x80" "B"), QByteArray("\xE4\xB8"), QByteArray("x\xC0\xAFy"),
                                QByteArray("ok\xFF")};
    qint64 id = 0;
    for (const QByteArray &bytes : cases)
        store(++id, QStringLiteral("name"), QStringLiteral("CAST(x'%1' AS TEXT)").arg(QString::fromLatin1(bytes.toHex())));
    const auto rows = table.select({}, {KVDBOrder::asc("id")});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < rows->size(); ++i) {
        SCOPED_TRACE(cases[i].toHex().toStdString());
        EXPECT_EQ(rows->at(i)->name, QString::fromUtf8(cases[i]));
        EXPECT_FALSE(rows->at(i)->name.isNull());
    }
}

TEST_F(RecordReadTest, NumbersConvertAsSQLiteConvertsThemToTheFieldsWidth)
{
    struct Case {
        const char *column;
        const char *stored; // SQL expression
        qint64 expected; // of an integer field (a flag: 1 or 0)
        double expectedReal = 0;
    };
    const Case cases[] = {
        {"flag", "2", 1},
        {"flag", "-1", 1},
        {"flag", "0", 0},
        {"flag", "NULL", 0},
        {"flag", "0.5", 0}, // cut toward zero first
        {"small", "4294967301", 5}, // 2^32 + 5: the low 32 bits, the next field untouched
        {"small", "2147483648", std::numeric_limits<qint32>::min()},
        {"small", "-7", -7},
        {"small", "'42'", 42}, // a text holding a number
        {"small", "'x'", 0},
        {"code32", "4294967295", -1},
        {"code32", "3", 3},
        {"code32", "-2", -2},
        {"big", "-1", -1}, // all 64 bits kept (read back as quint64's bits)
        {"big", "9223372036854775807", std::numeric_limits<qint64>::max()},
        {"code64", "120", 120},
        {"after", "NULL", 0},
        {"after", "12.9", 12},
        {"ratio", "3", 0, 3.0},
        {"ratio", "-0.25", 0, -0.25},
        {"ratio", "NULL", 0, 0.0},
        {"ratio", "'1.5'", 0, 1.5},
    };
    qint64 id = 0;
    for (const Case &c : cases)
        store(++id, QString::fromLatin1(c.column), QString::fromLatin1(c.stored));
    const auto rows = table.select({}, {KVDBOrder::asc("id")});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < rows->size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(std::string(c.column) + " = " + c.stored);
        const TestRecord &r = *rows->at(i);
        const QString column = QString::fromLatin1(c.column);
        const std::pair<const char *, qint64> integers[] = {
            {"flag", r.flag ? 1 : 0}, {"small", r.small},       {"code32", r.code32},
            {"big", qint64(r.big)},   {"code64", qint64(r.code64)}, {"after", r.after},
        };
        // The named column holds the value; its neighbours keep their zeros.
        for (const auto &[name, value] : integers) {
            EXPECT_EQ(value, column == QLatin1String(name) ? c.expected : 0) << name;
        }
        EXPECT_EQ(r.ratio, column == QLatin1String("ratio") ? c.expectedReal : 0.0);
        EXPECT_EQ(r.unmapped, 0);
        EXPECT_EQ(r.id, qint64(i + 1)); // the neighbouring fields are untouched by the cell
        EXPECT_TRUE(r.name.isNull());
    }
}

TEST_F(RecordReadTest, ColumnsWithTheirOwnReadRunInDeclarationOrderBetweenPlainOnes)
{
    ASSERT_TRUE(db->execute(QStringLiteral("INSERT INTO \"T\" (\"id\", \"flag\", \"small\", \"name\", \"label\", \"big\", "
                                           "\"extra\", \"note\", \"after\", \"tail\") VALUES (1, 1, 9, 'n', 'l', 8, ?, "
                                           "'o', 5, 't')"),
                            {kvdb_archive(QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}})}));
    const auto rows = table.select();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    const TestRecord &r = *rows->first();
    EXPECT_EQ(r.label(), QStringLiteral("l"));
    EXPECT_EQ(r.smallWhenLabelSet, 9); // declared before the label: already read
    EXPECT_EQ(r.afterWhenLabelSet, 0); // declared after it: not yet
    EXPECT_EQ(r.extra, (QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}}));
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.small, 9);
    EXPECT_EQ(r.name, QStringLiteral("n"));
    EXPECT_EQ(r.big, 8u);
    EXPECT_EQ(r.note, QStringLiteral("o"));
    EXPECT_EQ(r.after, 5);
    EXPECT_EQ(r.tail, QStringLiteral("t"));
}

TEST_F(RecordReadTest, ManyRowsEachKeepTheirOwnValuesAndOutliveTheirList)
{
    // More rows than a block of records, NULL and empty texts alternating with filled ones, so
    // that a value left over from the row before would show.
    constexpr int kRows = 700;
    constexpr int kKept = 352; // a row with a name
    ASSERT_TRUE(db->runTransaction([&] {
        for (int i = 1; i <= kRows; ++i) {
            const QString name = i % 3 == 0 ? QString() : i % 3 == 1 ? QStringLiteral("名字 %1").arg(i) : QStringLiteral("");
            if (!db->execute(QStringLiteral("INSERT INTO \"T\" (\"id\", \"small\", \"name\", \"flag\") VALUES (?, ?, ?, ?)"),
                             {qint64(i), i % 5 == 0 ? KVDBValue() : KVDBValue(i), KVDBValue(name), i % 2}))
                return false;
        }
        return true;
    }));
    std::shared_ptr<TestRecord> kept;
    for (int pass = 0; pass < 2; ++pass) { // the second read is sized from the first
        SCOPED_TRACE(pass);
        const auto rows = table.select({}, {KVDBOrder::asc("id")});
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), kRows);
        for (int i = 1; i <= kRows; ++i) {
            const TestRecord &r = *rows->at(i - 1);
            ASSERT_EQ(r.id, i);
            EXPECT_EQ(r.small, i % 5 == 0 ? 0 : i) << i;
            EXPECT_EQ(r.flag, i % 2 == 1) << i;
            EXPECT_EQ(r.name.isNull(), i % 3 == 0) << i;
            EXPECT_EQ(r.name, i % 3 == 1 ? QStringLiteral("名字 %1").arg(i) : QString()) << i;
        }
        kept = rows->at(kKept - 1);
    }
    // The list is gone; the record kept from it still holds its values, also on another thread.
    QString seen;
    std::thread([&] { seen = kept->name; }).join();
    EXPECT_EQ(kept->id, kKept);
    EXPECT_EQ(seen, QStringLiteral("名字 %1").arg(kKept));
}

} // namespace
