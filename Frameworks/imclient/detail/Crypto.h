#pragma once

#include <LinkCrypto.h>

#include <QByteArray>

#include <array>
#include <optional>

namespace imclient::detail {

// The key pairs and the key derivation are shared with the call client (LinkCrypto).
using linkcrypto::cryptoReady;
using linkcrypto::KeyPair;

// Per-connection keys and counters. Every packet after the handshake is
// [counter: 8 bytes little endian][ChaCha20-Poly1305 ciphertext and tag], with the nonce made of
// the channel, the direction and the counter. Each channel's packets arrive in order (ENet
// reliable channels), so a receiver accepts only the next counter: a replayed or reordered
// packet fails like a tampered one.
class Session {
public:
    static constexpr int kChannels = 4;
    Session() = default;
    Session(QByteArray txKey, QByteArray rxKey, bool isServer);

    bool isValid() const { return m_txKey.size() == 32; }
    QByteArray seal(int channel, const QByteArray &plain);
    std::optional<QByteArray> open(int channel, const QByteArray &sealed);

    // Handshake material: both sides derive the same two keys from
    // DH(client ephemeral, server static) and DH(client ephemeral, server ephemeral).
    static Session forClient(const KeyPair &clientEphemeral, const QByteArray &serverStaticPublic,
                             const QByteArray &serverEphemeralPublic, bool *ok);
    static Session forServer(const KeyPair &serverStatic, const KeyPair &serverEphemeral,
                             const QByteArray &clientEphemeralPublic, bool *ok);

private:
    QByteArray nonce(int channel, bool outgoing, quint64 counter) const;

    QByteArray m_txKey;
    QByteArray m_rxKey;
    bool m_isServer = false;
    std::array<quint64, kChannels> m_txCounter{};
    std::array<quint64, kChannels> m_rxCounter{};
};

QByteArray sha256(const QByteArray &data);

} // namespace imclient::detail
