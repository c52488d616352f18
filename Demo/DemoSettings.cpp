/*
 * Reads the demo's settings from the "demo" member of a config object, or from a file holding one.
 * The file reader only opens and parses, then hands the object and the file's folder to the object
 * reader, so both share the same defaults and phone check.
 */
#include "DemoSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

namespace lumora {

std::optional<DemoSettings> DemoSettings::fromConfig(const QJsonObject &config, const QDir &base, QString *error)
{
    DemoSettings d;
    const QJsonValue value = config.value(QStringLiteral("demo"));
    const QJsonObject demo = value.toObject();
    // With "demo": true the object above is empty, so the phone, the delays and the session file
    // keep the struct's defaults.
    d.enabled = value.isBool() ? value.toBool() : demo.value(QStringLiteral("enabled")).toBool(false);
    d.phone = demo.value(QStringLiteral("phone")).toString(d.phone);
    d.replySeconds = demo.value(QStringLiteral("replySeconds")).toDouble(d.replySeconds);
    d.interpreterAnswerSeconds = demo.value(QStringLiteral("interpreterAnswerSeconds")).toDouble(d.interpreterAnswerSeconds);
    if (demo.contains(QStringLiteral("sessionFile")))
        d.sessionFile = base.absoluteFilePath(demo.value(QStringLiteral("sessionFile")).toString());
    // Checked even when the demo is disabled: a 10-digit phone fails the whole read either way.
    if (!QRegularExpression(QStringLiteral("^1\\d{10}$")).match(d.phone).hasMatch()) {
        *error = QStringLiteral("demo.phone is not a mobile number of 11 digits");
        return std::nullopt;
    }
    return d;
}

std::optional<DemoSettings> DemoSettings::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object").arg(path);
        return std::nullopt;
    }
    return fromConfig(doc.object(), QFileInfo(path).absoluteDir(), error);
}

} // namespace lumora
