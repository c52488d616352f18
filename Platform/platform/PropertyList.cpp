/*
 * Turns an XML property list into nested QVariants by recursive descent over a streaming reader.
 * The Reader's value() and dict() call each other for nested content, and nextElement() steps
 * between siblings. That works only because each value, once read, leaves the stream on its own
 * end tag. The first failure is kept and ends the parse, so a caller gets the whole tree or
 * nothing.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

namespace platform {

namespace {
// Nesting is read by recursion, so this bounds the call stack that a document can use up.
constexpr int kMaxDepth = 256;

class Reader {
public:
    explicit Reader(const QByteArray &data) : m_xml(data) {}

    std::optional<QVariant> read(QString *error)
    {
        std::optional<QVariant> root;
        if (nextElement() && m_xml.name() == QLatin1String("plist")) {
            if (nextElement()) {
                // The root counts as level 1 and each child as one more, so a value at level 256
                // is read and one at 257 is refused.
                root = value(1);
                // Nothing but the end of <plist> may follow the root value.
                if (root && nextElement())
                    fail(QStringLiteral("more than one root value"));
            } else if (!m_xml.hasError() && m_error.isEmpty()) {
                // Reached for an empty <plist>. The condition leaves out malformed XML and stray
                // text, which have reasons of their own.
                fail(QStringLiteral("no root value"));
            }
        } else if (m_error.isEmpty()) {
            fail(QStringLiteral("not a property list"));
        }
        // Reads on to the end of the document so that broken XML after the root value is found as
        // well.
        while (m_error.isEmpty() && !m_xml.atEnd())
            m_xml.readNext();
        // Takes up parser errors that made nextElement() return false without a call to fail().
        if (m_xml.hasError() && m_error.isEmpty())
            m_error = m_xml.errorString();
        if (!m_error.isEmpty()) {
            if (error)
                *error = m_error;
            return std::nullopt;
        }
        return root;
    }

private:
    // Moves to the next start element inside the current one; false at its end or on error.
    bool nextElement()
    {
        // Whitespace, comments and the document type fall through to the next token. False can
        // mean either a normal end tag or a failure, so callers check the error state before they
        // accept a container as complete.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement: return true;
            case QXmlStreamReader::EndElement: return false;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace()) {
                    fail(QStringLiteral("text outside a value"));
                    return false;
                }
                break;
            default: break;
            }
        }
        return false;
    }

    void fail(const QString &why)
    {
        // Only the first reason is kept; later calls made while the parse unwinds do not cover it
        // up. The line is where the reader stands by then, which for a bad value is that of its
        // end tag.
        if (m_error.isEmpty())
            m_error = QStringLiteral("line %1: %2").arg(m_xml.lineNumber()).arg(why);
    }

    std::optional<QString> text()
    {
        // Consumes everything up to the matching end tag. A child element inside counts as an
        // error, so markup within a string or key is refused.
        const QString t = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError()) {
            fail(m_xml.errorString());
            return std::nullopt;
        }
        return t;
    }

    bool emptyElement()
    {
        const std::optional<QString> t = text();
        // Whitespace between the tags is accepted, so <true> </true> reads like <true/>.
        if (t && !t->trimmed().isEmpty())
            fail(QStringLiteral("a boolean holds text"));
        return t.has_value() && m_error.isEmpty();
    }

    // Reads the value whose start element is current.
    std::optional<QVariant> value(int depth)
    {
        if (depth > kMaxDepth) {
            fail(QStringLiteral("nested too deeply"));
            return std::nullopt;
        }
        const QStringView name = m_xml.name();
        if (name == QLatin1String("dict"))
            return dict(depth);
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (nextElement()) {
                std::optional<QVariant> v = value(depth + 1);
                if (!v)
                    return std::nullopt;
                list.append(*v);
            }
            // The loop also stops on an error, and this check keeps a cut-off array from passing
            // as a complete one.
            return m_error.isEmpty() && !m_xml.hasError() ? std::optional<QVariant>(list) : std::nullopt;
        }
        if (name == QLatin1String("string")) {
            std::optional<QString> t = text();
            return t ? std::optional<QVariant>(*t) : std::nullopt;
        }
        if (name == QLatin1String("integer")) {
            std::optional<QString> t = text();
            bool ok = false;
            // Decimal only. A number outside the 64-bit range clears ok just as letters do, so it
            // is refused and not clipped. When text() has failed, ok stays false and the reason it
            // recorded stands.
            const qint64 n = t ? t->trimmed().toLongLong(&ok) : 0;
            if (!ok) {
                fail(QStringLiteral("not an integer"));
                return std::nullopt;
            }
            return QVariant(n);
        }
        if (name == QLatin1String("real")) {
            std::optional<QString> t = text();
            bool ok = false;
            const double d = t ? t->trimmed().toDouble(&ok) : 0;
            if (!ok) {
                fail(QStringLiteral("not a real number"));
                return std::nullopt;
            }
            return QVariant(d);
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            const bool b = name == QLatin1String("true");
            return emptyElement() ? std::optional<QVariant>(b) : std::nullopt;
        }
        if (name == QLatin1String("date")) {
            std::optional<QString> t = text();
            const QDateTime d = t ? QDateTime::fromString(t->trimmed(), Qt::ISODate) : QDateTime();
            if (!d.isValid()) {
                fail(QStringLiteral("not a date"));
                return std::nullopt;
            }
            // Dates with different offsets become comparable: 12:00+02:00 is returned as 10:00
            // UTC.
            return QVariant(d.toUTC());
        }
        if (name == QLatin1String("data")) {
            std::optional<QString> t = text();
            if (!t)
                return std::nullopt;
            QByteArray compact = t->toLatin1();
            // Base64 in these files is often wrapped and indented, and the strict decoding below
            // stops at any character outside the alphabet. "SGVs", a line break and "bG8=" join to
            // "SGVsbG8=", which decodes to "Hello".
            compact.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
            const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                fail(QStringLiteral("not base64 data"));
                return std::nullopt;
            }
            return QVariant(*decoded);
        }
        fail(QStringLiteral("unknown element <%1>").arg(name.toString()));
        return std::nullopt;
    }

    std::optional<QVariant> dict(int depth)
    {
        QVariantMap map;
        while (nextElement()) {
            if (m_xml.name() != QLatin1String("key")) {
                fail(QStringLiteral("a dictionary value without a key"));
                return std::nullopt;
            }
            std::optional<QString> key = text();
            if (!key)
                return std::nullopt;
            // The value must be the next element after its key; reaching </dict> here means the
            // last key has none.
            if (!nextElement()) {
                fail(QStringLiteral("a key without a value"));
                return std::nullopt;
            }
            std::optional<QVariant> v = value(depth + 1);
            if (!v)
                return std::nullopt;
            // A repeated key replaces the earlier value, so the last one wins.
            map.insert(*key, *v);
        }
        return m_error.isEmpty() && !m_xml.hasError() ? std::optional<QVariant>(map) : std::nullopt;
    }

    QXmlStreamReader m_xml;
    QString m_error;
};
} // namespace

std::optional<QVariant> PropertyList::propertyListWithData(const QByteArray &data, QString *error)
{
    return Reader(data).read(error);
}

std::optional<QVariant> PropertyList::propertyListWithContentsOfFile(const QString &path, QString *error)
{
    QFile file(path);
    // A file that cannot be opened gives the system's reason, without the line number that parse
    // failures carry.
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return propertyListWithData(file.readAll(), error);
}

} // namespace platform
