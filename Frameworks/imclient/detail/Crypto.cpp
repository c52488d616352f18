/*
 * Turns a handshake's key material into two directional keys, then encrypts and decrypts packets
 * with them, counting packets per channel. Client and server take the same two keys in opposite
 * order, so what one end seals the other can open. Both directions rebuild the nonce from channel,
 * direction and counter, so the two ends must agree on all three. The counters live in the session
 * object: a copy carries on from the same counts, so only one copy may go on sealing.
 */
#include "Crypto.h"

#include <sodium.h>

#include <QtEndian>

#include <mutex>

namespace imclient::detail {

namespace {
const unsigned char *u(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
const QByteArray kLabel = QByteArrayLiteral("lumora-imclient-v1");
} // namespace

Session::Session(QByteArray txKey, QByteArray rxKey, bool isServer)
    : m_txKey(std::move(txKey)), m_rxKey(std::move(rxKey)), m_isServer(isServer)
{
}

Session Session::forClient(const KeyPair &clientEphemeral, const QByteArray &serverStaticPublic,
                           const QByteArray &serverEphemeralPublic, bool *ok)
{
    const auto keys = linkcrypto::clientLinkKeys(kLabel, clientEphemeral, serverStaticPublic, serverEphemeralPublic);
    *ok = bool(keys);
    // The default session returned here has an empty key, so isValid() is false and its seal and
    // open refuse every packet.
    if (!keys)
        return {};
    return Session(keys->clientToServer, keys->serverToClient, false);
}

Session Session::forServer(const KeyPair &serverStatic, const KeyPair &serverEphemeral,
                           const QByteArray &clientEphemeralPublic, bool *ok)
{
    const auto keys = linkcrypto::serverLinkKeys(kLabel, serverStatic, serverEphemeral, clientEphemeralPublic);
    *ok = bool(keys);
    if (!keys)
        return {};
    return Session(keys->serverToClient, keys->clientToServer, true);
}

QByteArray Session::nonce(int channel, bool outgoing, quint64 counter) const
{
    QByteArray n(crypto_aead_chacha20poly1305_ietf_NPUBBYTES, '\0');
    n[0] = char(channel);
    // The direction: client-to-server packets carry 1, server-to-client 2.
    const bool fromClient = outgoing != m_isServer;
    // Both ends reach the same value: a client sealing has true != false, a server opening has
    // false != true, and both give 1.
    n[1] = char(fromClient ? 1 : 2);
    // The counter fills bytes 4 to 11 of the 12; bytes 2 and 3 stay zero.
    qToLittleEndian<quint64>(counter, n.data() + 4);
    return n;
}

QByteArray Session::seal(int channel, const QByteArray &plain)
{
    if (!isValid() || channel < 0 || channel >= kChannels)
        return {};
    // Advanced before encrypting, so no later packet on this channel reuses the nonce.
    const quint64 counter = m_txCounter[channel]++;
    const QByteArray n = nonce(channel, true, counter);
    const unsigned char ad = static_cast<unsigned char>(channel);
    // Counter, ciphertext and 16-byte tag: 5 plain bytes make 29.
    QByteArray out(8 + plain.size() + crypto_aead_chacha20poly1305_ietf_ABYTES, '\0');
    qToLittleEndian<quint64>(counter, out.data());
    unsigned long long len = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char *>(out.data()) + 8, &len, u(plain),
                                              plain.size(), &ad, 1, nullptr, u(n), u(m_txKey));
    out.resize(8 + int(len));
    return out;
}

std::optional<QByteArray> Session::open(int channel, const QByteArray &sealed)
{
    if (!isValid() || channel < 0 || channel >= kChannels)
        return std::nullopt;
    // An empty message is exactly 24 bytes; anything shorter would make the counter read or the
    // sizes below run out of range.
    if (sealed.size() < 8 + int(crypto_aead_chacha20poly1305_ietf_ABYTES))
        return std::nullopt;
    const quint64 counter = qFromLittleEndian<quint64>(sealed.constData());
    if (counter != m_rxCounter[channel])
        return std::nullopt;
    const QByteArray n = nonce(channel, false, counter);
    const unsigned char ad = static_cast<unsigned char>(channel);
    QByteArray plain(sealed.size() - 8 - crypto_aead_chacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long len = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(plain.data()), &len, nullptr,
                                                  u(sealed) + 8, sealed.size() - 8, &ad, 1, u(n), u(m_rxKey)) != 0)
        return std::nullopt;
    // Moves only once the tag has verified, so a forged packet leaves the genuine one with this
    // counter still acceptable.
    ++m_rxCounter[channel];
    plain.resize(int(len));
    return plain;
}

QByteArray sha256(const QByteArray &data)
{
    cryptoReady();
    QByteArray out(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char *>(out.data()), u(data), data.size());
    return out;
}

} // namespace imclient::detail
