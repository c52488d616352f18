/*
 * Turns a JSON config file into the settings the server runs with, and loads or first makes its
 * key pair. fromFile starts from the defaults of inFolder, lays the file's members over them, then
 * hands the same object to readMethodSettings and readLimits, which change it in place and give a
 * reason when a value is refused. Relative paths are resolved against the config file's folder,
 * not the working directory. loadOrCreateKeys is a separate step that takes the finished config,
 * since it needs both key paths settled. The error pointers are written without a null test, so
 * callers must pass a real string.
 */
#include "ServerConfig.h"

#include "Money.h"

#include <BodyValues.h>
#include <ServerEndpoint.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>
#include <limits>
#include <type_traits>

namespace lumora {

namespace {

// The method settings of a config object; false with a reason for a value out of its range.
bool readMethodSettings(const QJsonObject &o, const QDir &base, ServerConfig &c, QString *error)
{
    // A missing section reads as an empty object, so the lookups below need no test of their own:
    // is_renewal keeps its default 0 and the texts come out empty, which offers no update.
    const QJsonObject version = o.value(QStringLiteral("version")).toObject();
    c.version.isRenewal = version.value(QStringLiteral("is_renewal")).toInt(c.version.isRenewal);
    c.version.version = version.value(QStringLiteral("version")).toString();
    c.version.content = version.value(QStringLiteral("content")).toString();
    c.version.url = version.value(QStringLiteral("url")).toString();

    c.smsFixedCode = o.value(QStringLiteral("sms")).toObject().value(QStringLiteral("fixedCode")).toString();
    // The code may be left out, which means random codes; one that is given has to pass the
    // pattern, so "123" or "12a4" stops the load.
    if (!c.smsFixedCode.isEmpty() && !QRegularExpression(QStringLiteral("^\\d{4}$")).match(c.smsFixedCode).hasMatch()) {
        *error = QStringLiteral("sms.fixedCode is not four digits");
        return false;
    }

    const QString gateway = o.value(QStringLiteral("smsGateway")).toString();
    if (!gateway.isEmpty() && gateway != QLatin1String("log")) {
        *error = QStringLiteral("smsGateway is not \"log\"");
        return false;
    }
    // Assigned outright rather than kept as a default: without "smsGateway" the codes' text stays
    // out of the log.
    c.signInCodes.codesToLog = gateway == QLatin1String("log");

    const QJsonObject calls = o.value(QStringLiteral("calls")).toObject();
    // The contains test separates a missing price, which keeps the default, from a bad one, which
    // is an error. The amount has to be a JSON string, because toString on a bare number such as
    // 3.00 gives an empty text.
    if (calls.contains(QStringLiteral("pricePerMinute"))) {
        const auto price = money::parse(calls.value(QStringLiteral("pricePerMinute")).toString());
        if (!price || *price <= 0) {
            *error = QStringLiteral("calls.pricePerMinute is not an amount above 0 such as \"3.00\"");
            return false;
        }
        c.calls.pricePerMinuteCents = *price;
    }
    // toInt gives back its argument when the member is missing, is no number or is not whole, so
    // 2.5 leaves the default standing. Only a whole number reaches the range check.
    c.calls.lowBalanceMinutes = calls.value(QStringLiteral("lowBalanceMinutes")).toInt(c.calls.lowBalanceMinutes);
    if (c.calls.lowBalanceMinutes < 0) {
        *error = QStringLiteral("calls.lowBalanceMinutes is below 0");
        return false;
    }
    c.calls.warningMinutes = calls.value(QStringLiteral("warningMinutes")).toInt(c.calls.warningMinutes);
    // The durations are read as doubles, so fractions of a second are allowed. All are read first
    // and checked in groups below.
    c.calls.usedUpGraceSeconds = calls.value(QStringLiteral("usedUpGraceSeconds")).toDouble(c.calls.usedUpGraceSeconds);
    c.calls.callerJoinSeconds = calls.value(QStringLiteral("callerJoinSeconds")).toDouble(c.calls.callerJoinSeconds);
    c.calls.answerSeconds = calls.value(QStringLiteral("answerSeconds")).toDouble(c.calls.answerSeconds);
    c.calls.mediaSeconds = calls.value(QStringLiteral("mediaSeconds")).toDouble(c.calls.mediaSeconds);
    c.calls.waitedForAnswerSeconds = calls.value(QStringLiteral("waitedForAnswerSeconds")).toDouble(c.calls.waitedForAnswerSeconds);
    c.calls.missedCallFreeSeconds = calls.value(QStringLiteral("missedCallFreeSeconds")).toDouble(c.calls.missedCallFreeSeconds);
    c.calls.missedCallWaitSeconds = calls.value(QStringLiteral("missedCallWaitSeconds")).toDouble(c.calls.missedCallWaitSeconds);
    c.calls.missedCallMaxWaitSeconds =
        calls.value(QStringLiteral("missedCallMaxWaitSeconds")).toDouble(c.calls.missedCallMaxWaitSeconds);
    // These three are deadlines that end a call, so 0 is refused: it would leave the caller, the
    // interpreter or the media link no time at all.
    if (c.calls.callerJoinSeconds <= 0 || c.calls.answerSeconds <= 0 || c.calls.mediaSeconds <= 0) {
        *error = QStringLiteral("calls.callerJoinSeconds, calls.answerSeconds and calls.mediaSeconds must be above 0");
        return false;
    }
    // Here 0 is a usable setting, for example a missedCallWaitSeconds of 0 for no wait, so only
    // negative values are refused.
    if (c.calls.missedCallFreeSeconds < 0 || c.calls.missedCallWaitSeconds < 0 || c.calls.missedCallMaxWaitSeconds < 0
        || c.calls.waitedForAnswerSeconds < 0) {
        *error = QStringLiteral("calls.missedCallFreeSeconds, missedCallWaitSeconds, missedCallMaxWaitSeconds or waitedForAnswerSeconds is below 0");
        return false;
    }
    if (c.calls.warningMinutes < 0 || c.calls.usedUpGraceSeconds < 0) {
        *error = QStringLiteral("calls.warningMinutes or calls.usedUpGraceSeconds is below 0");
        return false;
    }
    c.servicePhone = o.value(QStringLiteral("servicePhone")).toString(c.servicePhone);
    const QJsonObject staff = o.value(QStringLiteral("staff")).toObject();
    if (staff.contains(QStringLiteral("keyFile"))) {
        // absoluteFilePath joins a relative name to the config's folder and leaves an absolute one
        // as it is.
        c.staffKeyFile = base.absoluteFilePath(staff.value(QStringLiteral("keyFile")).toString());
        // A key file that does not exist passes, as secretFileProblem has no complaint about it;
        // one open to group or others stops the load.
        if (const QString problem = secretFileProblem(c.staffKeyFile); !problem.isEmpty()) {
            *error = QStringLiteral("staff.keyFile: ") + problem;
            return false;
        }
    }

    const QJsonObject pay = o.value(QStringLiteral("pay")).toObject();
    if (pay.contains(QStringLiteral("maxAmount"))) {
        const auto most = money::parse(pay.value(QStringLiteral("maxAmount")).toString());
        if (!most || *most <= 0) {
            *error = QStringLiteral("pay.maxAmount is not an amount above 0 such as \"50000\"");
            return false;
        }
        c.pay.maxAmountCents = *most;
    }
    // inFolder has already set both key paths. Without the contains test a missing member would
    // read as an empty name, and the default would be replaced by the path of the folder itself.
    if (pay.contains(QStringLiteral("merchantKeyFile")))
        c.pay.merchantKeyFile = base.absoluteFilePath(pay.value(QStringLiteral("merchantKeyFile")).toString());
    if (pay.contains(QStringLiteral("serviceKeyFile")))
        c.pay.serviceKeyFile = base.absoluteFilePath(pay.value(QStringLiteral("serviceKeyFile")).toString());
    c.pay.demoWallet = pay.value(QStringLiteral("demoWallet")).toBool(c.pay.demoWallet);
    c.pay.maxUnpaidOrders = pay.value(QStringLiteral("maxUnpaidOrders")).toInteger(c.pay.maxUnpaidOrders);
    // At least one unpaid order has to be possible, or no account could ever start a top-up.
    if (c.pay.maxUnpaidOrders < 1) {
        *error = QStringLiteral("pay.maxUnpaidOrders is below 1");
        return false;
    }

    const QJsonObject staticMap = o.value(QStringLiteral("staticMap")).toObject();
    // A missing member keeps the built-in value, while one given as "" replaces it and is refused
    // further down.
    c.staticMap.ak = staticMap.value(QStringLiteral("ak")).toString(c.staticMap.ak);
    c.staticMap.mcode = staticMap.value(QStringLiteral("mcode")).toString(c.staticMap.mcode);
    const QJsonObject mapPlaces = o.value(QStringLiteral("mapPlaces")).toObject();
    if (mapPlaces.contains(QStringLiteral("demoPosition"))) {
        const QJsonObject position = mapPlaces.value(QStringLiteral("demoPosition")).toObject();
        const QJsonValue lat = position.value(QStringLiteral("lat"));
        const QJsonValue lng = position.value(QStringLiteral("lng"));
        // isDouble holds for whole JSON numbers too, and fails for a missing member, so both
        // coordinates must be there. Latitude 39.915 with longitude 116.404 passes; latitude 86 is
        // refused.
        if (!lat.isDouble() || !lng.isDouble() || std::abs(lat.toDouble()) > 85 || std::abs(lng.toDouble()) > 180) {
            *error = QStringLiteral("mapPlaces.demoPosition needs lat and lng in degrees");
            return false;
        }
        // Set only once both coordinates have passed, so the flag never stands beside a half-read
        // position.
        c.mapPlaces.hasDemoPosition = true;
        c.mapPlaces.demoLatitude = lat.toDouble();
        c.mapPlaces.demoLongitude = lng.toDouble();
    }
    // The city is taken whether or not a demo position is given.
    c.mapPlaces.demoCity = mapPlaces.value(QStringLiteral("city")).toString(c.mapPlaces.demoCity);
    if (c.staticMap.ak.isEmpty() || c.staticMap.mcode.isEmpty()) {
        *error = QStringLiteral("staticMap.ak and staticMap.mcode may not be empty");
        return false;
    }
    return true;
}

// The request log's size and the limits of the UDP and HTTP sides; each limit is a positive
// whole number, anything else is an error.
bool readLimits(const QJsonObject &o, ServerConfig &c, QString *error)
{
    // These two do not go through limitOf, which refuses anything below 1: 0 has a meaning for
    // both, no log and as many threads as the machine runs.
    c.requestLogSize = o.value(QStringLiteral("requestLogSize")).toInt(c.requestLogSize);
    c.workers = o.value(QStringLiteral("workers")).toInt(c.workers);
    // Holds the name of a refused key. Reading goes on after a failure, so with several bad limits
    // the error names the last one met.
    QString bad;
    // Takes the target by its own type, so one lambda serves int and qint64 fields alike and the
    // upper bound follows the field. A missing key leaves the default.
    auto limitOf = [&](const QJsonObject &group, const char *key, auto &target) {
        if (!group.contains(QLatin1String(key)))
            return;
        // A value that is no number becomes -1 and so fails the same test as one that is too
        // small.
        const double v = group.value(QLatin1String(key)).toDouble(-1);
        using T = std::decay_t<decltype(target)>;
        // The round trip through qint64 catches fractions: 2.5 becomes 2, which is not 2.5. The
        // last test keeps the cast below from overflowing: 3000000000 is too large for an int such
        // as concurrentDraws but fits the qint64 maxDrawCost.
        if (v < 1 || v != double(qint64(v)) || v > double(std::numeric_limits<T>::max())) {
            bad = QLatin1String(key);
            return;
        }
        target = T(v);
    };
    const QJsonObject udp = o.value(QStringLiteral("udp")).toObject();
    limitOf(udp, "maxPeers", c.udp.maxPeers);
    limitOf(udp, "maxUnprovenPeers", c.udp.maxUnprovenPeers);
    limitOf(udp, "maxUnprovenPerAddress", c.udp.maxUnprovenPerAddress);
    limitOf(udp, "maxPeersPerAddress", c.udp.maxPeersPerAddress);
    limitOf(udp, "handshakeDeadlineMs", c.udp.handshakeDeadlineMs);
    limitOf(udp, "signInDeadlineMs", c.udp.signInDeadlineMs);
    limitOf(udp, "maxUploadsPerConnection", c.udp.maxUploadsPerConnection);
    limitOf(udp, "maxUploadsPerAccount", c.udp.maxUploadsPerAccount);
    limitOf(udp, "maxOpenUploads", c.udp.maxOpenUploads);
    limitOf(udp, "maxPacketBytes", c.udp.maxPacketBytes);
    limitOf(udp, "maxAssemblyBytes", c.udp.maxAssemblyBytes);
    limitOf(udp, "maxAssemblyBytesBeforeSignIn", c.udp.maxAssemblyBytesBeforeSignIn);
    // These two sit under "udp" in the file but are fields of ServerConfig itself, not of c.udp.
    limitOf(udp, "maxSignedInPerAccount", c.maxSignedInPerAccount);
    limitOf(udp, "maxConnectionsPerAccount", c.maxConnectionsPerAccount);
    // The section's ak and mcode were read in readMethodSettings; only its numbers are handled
    // here.
    const QJsonObject staticMap = o.value(QStringLiteral("staticMap")).toObject();
    limitOf(staticMap, "concurrentDraws", c.staticMap.concurrentDraws);
    limitOf(staticMap, "waitingDraws", c.staticMap.waitingDraws);
    limitOf(staticMap, "cachedPictures", c.staticMap.cachedPictures);
    limitOf(staticMap, "maxDrawCost", c.staticMap.maxDrawCost);
    const QJsonObject messages = o.value(QStringLiteral("messages")).toObject();
    limitOf(messages, "maxMessageBytes", c.messages.maxMessageBytes);
    limitOf(messages, "bytesPerWindow", c.messages.bytesPerWindow);
    limitOf(messages, "windowSeconds", c.messages.windowSeconds);
    const QJsonObject http = o.value(QStringLiteral("http")).toObject();
    limitOf(http, "maxConnections", c.http.maxConnections);
    limitOf(http, "maxConnectionsPerAddress", c.http.maxConnectionsPerAddress);
    limitOf(http, "headerTimeoutMs", c.http.headerTimeoutMs);
    limitOf(http, "firstByteTimeoutMs", c.http.firstByteTimeoutMs);
    limitOf(http, "minHeaderTimeoutMs", c.http.minHeaderTimeoutMs);
    limitOf(http, "busyConnectionsPerAddress", c.http.busyConnectionsPerAddress);
    limitOf(http, "idleTimeoutSeconds", c.http.idleTimeoutSeconds);
    limitOf(http, "maxHeaderBytes", c.http.maxHeaderBytes);
    limitOf(http, "maxBodyBytes", c.http.maxBodyBytes);
    // The section's port is read in fromFile instead, because 0 is valid there and limitOf would
    // refuse it.
    const QJsonObject rooms = o.value(QStringLiteral("rooms")).toObject();
    limitOf(rooms, "handshakeDeadlineMs", c.rooms.limits.handshakeDeadlineMs);
    limitOf(rooms, "maxUnprovenPerAddress", c.rooms.limits.maxUnprovenPerAddress);
    limitOf(rooms, "maxUnproven", c.rooms.limits.maxUnproven);
    limitOf(rooms, "maxRooms", c.rooms.limits.maxRooms);
    limitOf(rooms, "ticketLifetimeMs", c.rooms.limits.ticketLifetimeMs);
    limitOf(rooms, "unjoinedRoomMs", c.rooms.limits.unjoinedRoomMs);
    limitOf(rooms, "memberTimeoutMs", c.rooms.limits.memberTimeoutMs);
    limitOf(rooms, "relayPacketsPerSecond", c.rooms.limits.relayPacketsPerSecond);
    limitOf(rooms, "relayBurst", c.rooms.limits.relayBurst);
    const QJsonObject sms = o.value(QStringLiteral("sms")).toObject();
    limitOf(sms, "perNumber", c.signInCodes.perNumber);
    limitOf(sms, "perNumberSeconds", c.signInCodes.perNumberSeconds);
    limitOf(sms, "perAddressPerHour", c.signInCodes.perAddressPerHour);
    limitOf(sms, "perHour", c.signInCodes.perHour);
    const QJsonObject uploads = o.value(QStringLiteral("uploads")).toObject();
    limitOf(uploads, "filesPerAccountPerDay", c.uploads.filesPerAccountPerDay);
    limitOf(uploads, "bytesPerAccountPerDay", c.uploads.bytesPerAccountPerDay);
    // The reserve cannot be switched off with 0, as limitOf accepts nothing below 1.
    limitOf(uploads, "reserveBytes", c.uploads.reserveBytes);
    const QJsonObject variants = o.value(QStringLiteral("variants")).toObject();
    limitOf(variants, "keptBytes", c.variants.keptBytes);
    limitOf(variants, "maxSourcePixels", c.variants.maxSourcePixels);
    // fromFile has already set this one, so it must run before readLimits; the check stands here
    // to share the message below.
    if (c.maxUploadBytes < 1)
        bad = QStringLiteral("maxUploadBytes");
    if (!bad.isEmpty())
        *error = QStringLiteral("%1 is not a positive whole number").arg(bad);
    return bad.isEmpty();
}

} // namespace

QString secretFileProblem(const QString &path)
{
    const QFileInfo info(path);
    // With no file there is nothing for others to read, so a missing secret is not a problem here;
    // callers that need the file must test for it themselves.
    if (!info.exists())
        return {};
    // One such bit is enough: mode 0644 lets group and others read and gives the reason, 0640 does
    // too, and 0600 passes.
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther))
        return QStringLiteral("%1 may be read or written by others than its owner (make it owner-only: chmod 600)").arg(path);
    return {};
}

// Sets only the paths; the other fields keep the values from their declarations, and staffKeyFile
// stays empty. The folder is joined as plain text, so it is given without a closing slash.
ServerConfig ServerConfig::inFolder(const QString &folder)
{
    ServerConfig c;
    c.publicKeyFile = folder + QStringLiteral("/server.pub");
    c.secretKeyFile = folder + QStringLiteral("/server.key");
    c.databasePath = folder + QStringLiteral("/server.sqlite");
    c.filesFolder = folder + QStringLiteral("/files");
    c.pay.merchantKeyFile = folder + QStringLiteral("/pay-merchant.key");
    c.pay.serviceKeyFile = folder + QStringLiteral("/pay-service.key");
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
    // Text that does not parse gives a null document, so this one test refuses both broken JSON
    // and a valid array.
    if (!doc.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object").arg(path);
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const QDir base = QFileInfo(path).absoluteDir();
    // Defaults go in first, so whatever the file leaves out already has a usable value.
    ServerConfig c = inFolder(base.absolutePath());
    auto pathOf = [&](const char *key, QString &target) {
        if (o.contains(QLatin1String(key)))
            target = base.absoluteFilePath(o.value(QLatin1String(key)).toString());
    };
    // Falls back to -1 rather than to the default, so a port written as text or as a fraction is
    // refused instead of ignored. The range is tested before the cast, which would turn 65536 into
    // 0, any free port.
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
    const QJsonObject rooms = o.value(QStringLiteral("rooms")).toObject();
    c.rooms.advertisedHost = rooms.value(QStringLiteral("advertisedHost")).toString();
    // portOf looks only at the top level, so the nested room port repeats its test and keeps the
    // outcome for the joint check below.
    bool roomPortOk = true;
    if (rooms.contains(QStringLiteral("port"))) {
        const int p = rooms.value(QStringLiteral("port")).toInt(-1);
        roomPortOk = p >= 0 && p <= 65535;
        if (roomPortOk)
            c.rooms.port = quint16(p);
    }
    if (!portOf("port", c.port) || !portOf("httpPort", c.httpPort) || !roomPortOk) {
        *error = QStringLiteral("a port in %1 is out of range").arg(path);
        return std::nullopt;
    }
    pathOf("publicKeyFile", c.publicKeyFile);
    pathOf("secretKeyFile", c.secretKeyFile);
    if (o.contains(QStringLiteral("storage"))) {
        // A value that is no name would otherwise fall back to the default engine unseen.
        if (!o.value(QStringLiteral("storage")).isString()) {
            *error = QStringLiteral("%1: \"storage\" is not the name of a storage engine").arg(path);
            return std::nullopt;
        }
        // Any string is taken at this point; the name is not compared with the known engines here.
        c.storage = o.value(QStringLiteral("storage")).toString();
    }
    pathOf("database", c.databasePath);
    pathOf("filesFolder", c.filesFolder);
    // When no integer comes back the default cap stays; a cap below 1 is refused later by
    // readLimits.
    if (const auto cap = BodyValues::integer(o.value(QStringLiteral("maxUploadBytes"))))
        c.maxUploadBytes = *cap;
    QString reason;
    // The order matters for the message: when the first reader fails the second is not run, so the
    // reason stays the first one's. The path is added here because the readers do not know it.
    if (!readMethodSettings(o, base, c, &reason) || !readLimits(o, c, &reason)) {
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return std::nullopt;
    }
    return c;
}

// The secret file decides: when it exists the pair is derived from it and the public file is
// checked or restored, and only when it is missing is a new pair made.
std::optional<LoadedKeys> loadOrCreateKeys(const ServerConfig &config, QString *error)
{
    QFile secretFile(config.secretKeyFile);
    if (secretFile.exists()) {
        // An unreadable secret is an error, not a cause to make a new pair: that would change the
        // key under clients that hold the public one.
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
        // The public file holds base64 with a line end, hence trimmed and decoded before it is
        // compared with the key derived from the secret.
        if (pub.open(QIODevice::ReadOnly) && QByteArray::fromBase64(pub.readAll().trimmed()) != keys->publicKey) {
            *error = QStringLiteral("the public key file does not match the secret key");
            return std::nullopt;
        }
        pub.close();
        // A lost public file is no failure, since the secret is enough to write it again.
        if (!pub.exists()) {
            QSaveFile out(config.publicKeyFile);
            if (!out.open(QIODevice::WriteOnly) || out.write(keys->publicKey.toBase64() + '\n') < 0 || !out.commit()) {
                *error = QStringLiteral("cannot write the public key file");
                return std::nullopt;
            }
        }
        return LoadedKeys{keys->publicKey, keys->secretKey};
    }
    // Reached only when no secret file exists, so a new pair never replaces a stored one.
    const auto keys = imclient::ServerKeyPair::generate();
    // The results are not looked at: if a folder could not be made, opening the file in it fails
    // below and is reported there.
    QDir().mkpath(QFileInfo(config.secretKeyFile).absolutePath());
    QDir().mkpath(QFileInfo(config.publicKeyFile).absolutePath());
    {
        QSaveFile out(config.secretKeyFile);
        // QSaveFile writes to a temporary file and renames it on commit. With the fallback off,
        // opening fails where that is impossible, rather than writing straight into the final
        // file, where a crash could leave half a key.
        out.setDirectWriteFallback(false);
        if (!out.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write the secret key file");
            return std::nullopt;
        }
        // Narrowed before the write, so the key's bytes do not land in a file that others may
        // open.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The key is stored raw, so its whole length must be written; after a short write commit
        // is not reached and no secret file appears.
        if (out.write(keys.secretKey) != keys.secretKey.size() || !out.commit()) {
            *error = QStringLiteral("cannot write the secret key file");
            return std::nullopt;
        }
    }
    // Applied again under the final name, so the owner-only mode does not rest on the temporary
    // file's mode alone.
    QFile::setPermissions(config.secretKeyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Written after the secret on purpose: if this fails and no public file is there, the next
    // start finds the secret and writes the public file from it. The other order could leave a
    // public key whose secret was never stored.
    QSaveFile pub(config.publicKeyFile);
    if (!pub.open(QIODevice::WriteOnly) || pub.write(keys.publicKey.toBase64() + '\n') < 0 || !pub.commit()) {
        *error = QStringLiteral("cannot write the public key file");
        return std::nullopt;
    }
    return LoadedKeys{keys.publicKey, keys.secretKey};
}

} // namespace lumora
