#include "Crypto.h"

#include <sodium.h>

#include <QtEndian>

#include <mutex>

namespace imclient::detail {

bool cryptoReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

KeyPair KeyPair::generate()
{
    cryptoReady();
    KeyPair pair;
    pair.secretKey.resize(crypto_scalarmult_SCALARBYTES);
    pair.publicKey.resize(crypto_scalarmult_BYTES);
    randombytes_buf(pair.secretKey.data(), pair.secretKey.size());
    crypto_scalarmult_base(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                           reinterpret_cast<const unsigned char *>(pair.secretKey.constData()));
    return pair;
}

std::optional<KeyPair> KeyPair::fromSecret(const QByteArray &secretKey)
{
    cryptoReady();
    if (secretKey.size() != crypto_scalarmult_SCALARBYTES)
        return std::nullopt;
    KeyPair pair;
    pair.secretKey = secretKey;
    pair.publicKey.resize(crypto_scalarmult_BYTES);
    crypto_scalarmult_base(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                           reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return pair;
}

namespace {
const unsigned char *u(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

std::optional<QByteArray> dh(const QByteArray &secret, const QByteArray &publicKey)
{
    if (secret.size() != 32 || publicKey.size() != 32)
        return std::nullopt;
    QByteArray out(32, '\0');
    if (crypto_scalarmult(reinterpret_cast<unsigned char *>(out.data()), u(secret), u(publicKey)) != 0)
        return std::nullopt; // a low-order point
    return out;
}

// 64 bytes: client-to-server key, then server-to-client key.
QByteArray deriveKeys(const QByteArray &dhStatic, const QByteArray &dhEphemeral, const QByteArray &clientEph,
                      const QByteArray &serverEph, const QByteArray &serverStatic)
{
    QByteArray input = QByteArrayLiteral("lumora-imclient-v1") + dhStatic + dhEphemeral + clientEph + serverEph + serverStatic;
    QByteArray out(64, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), out.size(), u(input), input.size(), nullptr, 0);
    sodium_memzero(input.data(), input.size());
    return out;
}
} // namespace

Session::Session(QByteArray txKey, QByteArray rxKey, bool isServer)
    : m_txKey(std::move(txKey)), m_rxKey(std::move(rxKey)), m_isServer(isServer)
{
}

Session Session::forClient(const KeyPair &clientEphemeral, const QByteArray &serverStaticPublic,
                           const QByteArray &serverEphemeralPublic, bool *ok)
{
    cryptoReady();
    *ok = false;
    const auto a = dh(clientEphemeral.secretKey, serverStaticPublic);
    const auto b = dh(clientEphemeral.secretKey, serverEphemeralPublic);
    if (!a || !b)
        return {};
    const QByteArray keys = deriveKeys(*a, *b, clientEphemeral.publicKey, serverEphemeralPublic, serverStaticPublic);
    *ok = true;
    return Session(keys.left(32), keys.mid(32), false);
}

Session Session::forServer(const KeyPair &serverStatic, const KeyPair &serverEphemeral,
                           const QByteArray &clientEphemeralPublic, bool *ok)
{
    cryptoReady();
    *ok = false;
    const auto a = dh(serverStatic.secretKey, clientEphemeralPublic);
    const auto b = dh(serverEphemeral.secretKey, clientEphemeralPublic);
    if (!a || !b)
        return {};
    const QByteArray keys = deriveKeys(*a, *b, clientEphemeralPublic, serverEphemeral.publicKey, serverStatic.publicKey);
    *ok = true;
    return Session(keys.mid(32), keys.left(32), true);
}

QByteArray Session::nonce(int channel, bool outgoing, quint64 counter) const
{
    QByteArray n(crypto_aead_chacha20poly1305_ietf_NPUBBYTES, '\0');
    n[0] = char(channel);
    // The direction: client-to-server packets carry 1, server-to-client 2.
    const bool fromClient = outgoing != m_isServer;
    n[1] = char(fromClient ? 1 : 2);
    qToLittleEndian<quint64>(counter, n.data() + 4);
    return n;
}

QByteArray Session::seal(int channel, const QByteArray &plain)
{
    if (!isValid() || channel < 0 || channel >= kChannels)
        return {};
    const quint64 counter = m_txCounter[channel]++;
    const QByteArray n = nonce(channel, true, counter);
    const unsigned char ad = static_cast<unsigned char>(channel);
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
