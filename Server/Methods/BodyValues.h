#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace lumora {

// Reading request body values, which the app sends as text (numbers are taken too).
class BodyValues {
public:
    // Decimal text (an optional sign, digits, blanks around) or a whole JSON number; none otherwise.
    static std::optional<qint64> integer(const QJsonValue &value);
    // A text as it stands, or a whole number in decimal; a null string for anything else.
    static QString text(const QJsonValue &value);
};

} // namespace lumora
