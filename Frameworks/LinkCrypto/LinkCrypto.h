#pragma once

#include <QByteArray>

#include <optional>

namespace linkcrypto {

// X25519 key pair (crypto_scalarmult). The server's long-term pair proves the server; each
// link adds an ephemeral pair on both sides.
struct KeyPair {
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 32 bytes
    static KeyPair generate();
    static std::optional<KeyPair> fromSecret(const QByteArray &secretKey);
};

bool cryptoReady(); // sodium_init, once

// A link's two keys (32 bytes each).
struct LinkKeys {
    QByteArray clientToServer;
    QByteArray serverToClient;
};

// Both sides derive the same keys from DH(client ephemeral, server static) and DH(client
// ephemeral, server ephemeral); none for a low-order point or a key of the wrong size.
std::optional<LinkKeys> clientLinkKeys(const QByteArray &label, const KeyPair &clientEphemeral,
                                       const QByteArray &serverStaticPublic, const QByteArray &serverEphemeralPublic);
std::optional<LinkKeys> serverLinkKeys(const QByteArray &label, const KeyPair &serverStatic,
                                       const KeyPair &serverEphemeral, const QByteArray &clientEphemeralPublic);

} // namespace linkcrypto
