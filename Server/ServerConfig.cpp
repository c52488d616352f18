#include "ServerConfig.h"

#include <KVJsonReading.h>
#include <ServerEndpoint.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace lumora {

ServerConfig ServerConfig::inFolder(const QString &folder)
{
    ServerConfig c;
    c.publicKeyFile = folder + QStringLiteral("/server.pub");
    c.secretKeyFile = folder + QStringLiteral("/server.key");
    c.databasePath = folder + QStringLiteral("/server.sqlite");
    c.filesFolder = folder + QStringLiteral("/files");
    return c;
}

std::optional<ServerConfig> ServerConfig::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object").arg(path);
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const QDir base = QFileInfo(path).absoluteDir();
    ServerConfig c = inFolder(base.absolutePath());
    auto pathOf = [&](const char *key, QString &target) {
        if (o.contains(QLatin1String(key)))
            target = base.absoluteFilePath(o.value(QLatin1String(key)).toString());
    };
    auto portOf = [&](const char *key, quint16 &target) {
        if (!o.contains(QLatin1String(key)))
            return true;
        const int p = o.value(QLatin1String(key)).toInt(-1);
        if (p < 0 || p > 65535)
            return false;
        target = quint16(p);
        return true;
    };
    c.host = o.value(QStringLiteral("host")).toString(c.host);
    c.httpHost = o.value(QStringLiteral("httpHost")).toString(c.httpHost);
    if (!portOf("port", c.port) || !portOf("httpPort", c.httpPort)) {
        *error = QStringLiteral("a port in %1 is out of range").arg(path);
        return std::nullopt;
    }
    pathOf("publicKeyFile", c.publicKeyFile);
    pathOf("secretKeyFile", c.secretKeyFile);
    pathOf("database", c.databasePath);
    pathOf("filesFolder", c.filesFolder);
    if (o.contains(QStringLiteral("maxUploadBytes")))
        c.maxUploadBytes = kvjson::toInt64(o.value(QStringLiteral("maxUploadBytes")));
    return c;
}

std::optional<LoadedKeys> loadOrCreateKeys(const ServerConfig &config, QString *error)
{
    QFile secretFile(config.secretKeyFile);
    if (secretFile.exists()) {
        if (!secretFile.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the secret key file");
            return std::nullopt;
        }
        const auto keys = imclient::ServerKeyPair::fromSecret(secretFile.readAll());
        if (!keys) {
            *error = QStringLiteral("the secret key file does not hold a key");
            return std::nullopt;
        }
        QFile pub(config.publicKeyFile);
        if (pub.open(QIODevice::ReadOnly) && QByteArray::fromBase64(pub.readAll().trimmed()) != keys->publicKey) {
            *error = QStringLiteral("the public key file does not match the secret key");
            return std::nullopt;
        }
        pub.close();
        if (!pub.exists()) {
            QSaveFile out(config.publicKeyFile);
            if (!out.open(QIODevice::WriteOnly) || out.write(keys->publicKey.toBase64() + '\n') < 0 || !out.commit()) {
                *error = QStringLiteral("cannot write the public key file");
                return std::nullopt;
            }
        }
        return LoadedKeys{keys->publicKey, keys->secretKey};
    }
    const auto keys = imclient::ServerKeyPair::generate();
    QDir().mkpath(QFileInfo(config.secretKeyFile).absolutePath());
    QDir().mkpath(QFileInfo(config.publicKeyFile).absolutePath());
    {
        QSaveFile out(config.secretKeyFile);
        out.setDirectWriteFallback(false);
        if (!out.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write the secret key file");
            return std::nullopt;
        }
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (out.write(keys.secretKey) != keys.secretKey.size() || !out.commit()) {
            *error = QStringLiteral("cannot write the secret key file");
            return std::nullopt;
        }
    }
    QFile::setPermissions(config.secretKeyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QSaveFile pub(config.publicKeyFile);
    if (!pub.open(QIODevice::WriteOnly) || pub.write(keys.publicKey.toBase64() + '\n') < 0 || !pub.commit()) {
        *error = QStringLiteral("cannot write the public key file");
        return std::nullopt;
    }
    return LoadedKeys{keys.publicKey, keys.secretKey};
}

} // namespace lumora
