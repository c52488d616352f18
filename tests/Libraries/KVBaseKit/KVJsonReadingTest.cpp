/*
 * Checks that kvjson::toInt64 turns the JSON values the Qt parser delivers into defined qint64
 * results, running a table of member texts through parsed() and then passing in directly the
 * values that JSON text cannot express.
 */
#include "KVJsonReading.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <limits>

namespace {

// A member of a JSON object as the parser reads it from a server's text.
QJsonValue parsed(const char *member)
{
    // Text that is not valid JSON gives a null document here and so an Undefined value, which also
    // reads 0; a typing slip in a case that expects 0 would go unnoticed.
    return QJsonDocument::fromJson(QByteArray("{\"v\":") + member + "}").object().value(QStringLiteral("v"));
}

} // namespace

// Every input reads to a defined number: out of range saturates, what is no number reads 0.
TEST(KVJsonReading, IntegersFromNumbersAndTextsOfAnySize)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    struct Case {
        const char *json;
        qint64 expected;
    };
    // 9007199254740993 is 2^53 + 1, which no double can hold, so that case fails if a whole number
    // is read by way of a double.
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"3.99", 3},
        {"-3.99", -3},
        {"9007199254740993", 9007199254740993},
        {"1e300", max},
        {"-1e300", min},
        {"1.7976931348623157e308", max},
        {"12345678901234567890", max},
        {"-12345678901234567890", min},
        {"9223372036854775807", max},
        {"\"42\"", 42},
        {"\" 17 \"", 17},
        {"\"12345678901234567890\"", max},
        {"\"-99999999999999999999\"", min},
        {"\"1e300\"", max},
        {"\"NaN\"", 0},
        {"\"nan\"", 0},
        {"\"inf\"", max},
        {"\"-inf\"", min},
        {"\"5abc\"", 0},
        {"\"\"", 0},
        {"true", 1},
        {"false", 0},
        {"null", 0},
        {"[1]", 0},
        {"{\"a\":1}", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(kvjson::toInt64(parsed(c.json)), c.expected);
    }
    EXPECT_EQ(kvjson::toInt64(QJsonValue(QJsonValue::Undefined)), 0);
    // JSON has no literal for NaN or infinity, so the conversion from double is called without the
    // parser.
    EXPECT_EQ(kvjson::int64FromDouble(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(kvjson::int64FromDouble(-std::numeric_limits<double>::infinity()), min);
}
