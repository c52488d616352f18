#pragma once

#include <platform/PlatformExport.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform PLATFORM_EXPORT {

// Reads XML property lists: dict (QVariantMap), array (QVariantList), string (QString),
// integer (qint64), real (double), true and false (bool), date (QDateTime, UTC) and data
// (QByteArray, base64). Any thread.
class PropertyList {
public:
    // The root value, or none when the data is not a well-formed XML property list (the
    // reason then goes to *error). Nesting deeper than 256 levels is refused.
    static std::optional<QVariant> propertyListWithData(const QByteArray &data, QString *error = nullptr);
    // The same, read from a file.
    static std::optional<QVariant> propertyListWithContentsOfFile(const QString &path, QString *error = nullptr);
};

} // namespace platform
