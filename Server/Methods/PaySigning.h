#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

namespace lumora {

// Signed texts of the top-up: the order string this server hands the app and the notification
// the payment service's stand-in sends back. Both are "k=v&k=v...&sign_type=ED25519&sign=S",
// values percent-encoded, S the base64 Ed25519 signature (libsodium) of every byte before
// "&sign=". Pure functions; any thread.
class PaySigning {
public:
    struct KeyPair {
        QByteArray publicKey; // 32 bytes
        QByteArray secretKey; // 64 bytes
    };

    // The key pair kept in that file (the raw 64-byte secret key); made and written owner-only
    // (0600) when the file is missing. None, with the reason, when it cannot be read or written.
    static std::optional<KeyPair> loadOrCreate(const QString &path, QString *error);

    // The fields in the order given, then sign_type and sign.
    static QByteArray sign(const QList<QPair<QString, QString>> &fields, const QByteArray &secretKey);
    // The fields of a text whose signature the public key verifies; none for anything else
    // (unsigned, tampered, another signer, a field named twice, malformed).
    static std::optional<QMap<QString, QString>> verify(const QByteArray &text, const QByteArray &publicKey);
};

} // namespace lumora
