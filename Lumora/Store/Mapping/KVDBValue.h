#pragma once

#include <QByteArray>
#include <QString>

#include <type_traits>
#include <variant>

// One SQLite value as the mapping layer binds and reads it: NULL, a 64-bit integer, a real,
// a text or a blob.
class KVDBValue {
public:
    enum class Type { Null, Integer, Real, Text, Blob };

    KVDBValue() = default;
    template <class I, std::enable_if_t<std::is_integral_v<I> || std::is_enum_v<I>, int> = 0>
    KVDBValue(I v) : m_value(static_cast<qint64>(v)) {}
    KVDBValue(double v) : m_value(v) {}
    // A null text is NULL; an empty text is an empty text.
    KVDBValue(const QString &v)
    {
        if (!v.isNull())
            m_value = v;
    }
    KVDBValue(const char *v) : KVDBValue(QString::fromUtf8(v)) {}
    static KVDBValue blob(const QByteArray &bytes)
    {
        KVDBValue value;
        if (!bytes.isNull())
            value.m_value = bytes;
        return value;
    }

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }

    qint64 toInt64() const;
    double toDouble() const;
    QString toString() const; // NULL gives a null text
    QByteArray toBlob() const;
    // The text or the bytes held, without a copy; nullptr for a value of another type.
    const QString *textData() const { return std::get_if<QString>(&m_value); }
    const QByteArray *blobData() const { return std::get_if<QByteArray>(&m_value); }

    bool operator==(const KVDBValue &other) const { return m_value == other.m_value; }

private:
    std::variant<std::monostate, qint64, double, QString, QByteArray> m_value;
};
