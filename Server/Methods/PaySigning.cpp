/*
 * Signs and checks the top-up's texts with Ed25519 and loads or makes the key files behind them.
 * The pair from loadOrCreate is split between the two other calls: its secret half goes to sign,
 * its public half to verify. sign percent-encodes names and values, so the separators stay
 * unambiguous, and verify counts on that when it splits a text into fields again. The signature
 * covers the bytes exactly as they are sent, so verify checks them before decoding anything.
 */
#include "PaySigning.h"

#include <LumoraWire.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <sodium.h>

namespace lumora {

namespace pay = wire::pay;

std::optional<PaySigning::KeyPair> PaySigning::loadOrCreate(const QString &path, QString *error)
{
    // A repeated call returns 1, not an error, so each load may call it. It comes before
    // crypto_sign_keypair because it sets up libsodium's random source.
    if (sodium_init() < 0) {
        *error = QStringLiteral("libsodium cannot start");
        return std::nullopt;
    }
    KeyPair keys;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the key file %1").arg(path);
            return std::nullopt;
        }
        keys.secretKey = file.readAll();
        // A file of the wrong size is an error, not a reason to make a new key: a fresh key would
        // void every text signed with the old one.
        if (keys.secretKey.size() != crypto_sign_SECRETKEYBYTES) {
            *error = QStringLiteral("the key file %1 does not hold a signing key").arg(path);
            return std::nullopt;
        }
        keys.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        // libsodium's secret key ends with the public key, so the public half is copied out of it
        // and needs no file of its own.
        crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(keys.publicKey.data()),
                                     reinterpret_cast<const unsigned char *>(keys.secretKey.constData()));
        return keys;
    }
    keys.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    keys.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(keys.publicKey.data()),
                        reinterpret_cast<unsigned char *>(keys.secretKey.data()));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    // Without the fallback, open fails when no temporary file can be made beside the target, so a
    // half-written key never stands at the path.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the key file %1").arg(path);
        return std::nullopt;
    }
    // Owner-only before a byte of the key is written.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(keys.secretKey) != keys.secretKey.size() || !out.commit()) {
        *error = QStringLiteral("cannot write the key file %1").arg(path);
        return std::nullopt;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return keys;
}

QByteArray PaySigning::sign(const QList<QPair<QString, QString>> &fields, const QByteArray &secretKey)
{
    QByteArray text;
    for (const auto &[name, value] : fields) {
        if (!text.isEmpty())
            text += '&';
        // Encoding turns "a=b&c" into a%3Db%26c, so a value cannot begin a field of its own.
        text += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    text += QByteArray("&") + pay::kSignType + '=' + pay::kSignTypeValue;
    QByteArray signature(crypto_sign_BYTES, '\0');
    if (secretKey.size() == crypto_sign_SECRETKEYBYTES)
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(text.constData()), quint64(text.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
    // Base64 may contain '+', '/' and '=', hence the encoding here too.
    return text + '&' + pay::kSign + '=' + QUrl::toPercentEncoding(QString::fromLatin1(signature.toBase64()));
}

std::optional<QMap<QString, QString>> PaySigning::verify(const QByteArray &text, const QByteArray &publicKey)
{
    const QByteArray marker = QByteArray("&") + pay::kSign + '=';
    // "&sign=" does not match "&sign_type=", and the last match is the one sign appended.
    const qsizetype at = text.lastIndexOf(marker);
    if (at <= 0 || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    const QByteArray content = text.left(at);
    // A character outside Base64 gives an empty signature, which the size check then refuses.
    const QByteArray signature =
        QByteArray::fromBase64(QByteArray::fromPercentEncoding(text.mid(at + marker.size())), QByteArray::AbortOnBase64DecodingErrors);
    if (signature.size() != crypto_sign_BYTES
        || crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(content.constData()), quint64(content.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
               != 0)
        return std::nullopt;
    QMap<QString, QString> fields;
    for (const QByteArray &pair : content.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq <= 0)
            return std::nullopt;
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq)));
        // Names are compared decoded, so two spellings of one name count as a repeat.
        if (fields.contains(name))
            return std::nullopt;
        fields.insert(name, QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
    }
    if (fields.value(QString::fromLatin1(pay::kSignType)) != QLatin1String(pay::kSignTypeValue))
        return std::nullopt;
    return fields;
}

} // namespace lumora
