/*
 * Agrees on a link's two keys by X25519 and hashing. Each side computes two shared secrets, one
 * against the server's static key and one against its ephemeral key, and feeds them to deriveKeys
 * with the label and the public keys. Both sides must pass the same label and see the same public
 * keys, or their results differ without an error here.
 */
#include "LinkCrypto.h"

#include <sodium.h>

namespace linkcrypto {

bool cryptoReady()
{
    // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so both
    // 0 and 1 count as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

KeyPair KeyPair::generate()
{
    cryptoReady();
    KeyPair pair;
    pair.secretKey.resize(crypto_scalarmult_SCALARBYTES);
    pair.publicKey.resize(crypto_scalarmult_BYTES);
    // Random bytes serve as a secret as they are, because X25519 clamps the scalar itself.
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
    // libsodium reads 32 bytes from each pointer without knowing the array's size, so lengths are
    // checked first.
    if (secret.size() != 32 || publicKey.size() != 32)
        return std::nullopt;
    QByteArray out(32, '\0');
    if (crypto_scalarmult(reinterpret_cast<unsigned char *>(out.data()), u(secret), u(publicKey)) != 0)
        return std::nullopt; // a low-order point
    return out;
}

LinkKeys deriveKeys(const QByteArray &label, const QByteArray &dhStatic, const QByteArray &dhEphemeral,
                    const QByteArray &clientEph, const QByteArray &serverEph, const QByteArray &serverStatic)
{
    // The order is part of the agreement: changing it on one side alone gives different keys.
    QByteArray input = label + dhStatic + dhEphemeral + clientEph + serverEph + serverStatic;
    QByteArray out(64, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), out.size(), u(input), input.size(), nullptr, 0);
    sodium_memzero(input.data(), input.size());
    // One 64-byte hash is split by direction: bytes 0–31 client to server, 32–63 server to client.
    // Both halves are copies, so wiping the buffer afterwards leaves them intact.
    LinkKeys keys{out.left(32), out.mid(32)};
    sodium_memzero(out.data(), out.size());
    return keys;
}
} // namespace

std::optional<LinkKeys> clientLinkKeys(const QByteArray &label, const KeyPair &clientEphemeral,
                                       const QByteArray &serverStaticPublic, const QByteArray &serverEphemeralPublic)
{
    cryptoReady();
    const auto a = dh(clientEphemeral.secretKey, serverStaticPublic);
    const auto b = dh(clientEphemeral.secretKey, serverEphemeralPublic);
    if (!a || !b)
        return std::nullopt;
    return deriveKeys(label, *a, *b, clientEphemeral.publicKey, serverEphemeralPublic, serverStaticPublic);
}

std::optional<LinkKeys> serverLinkKeys(const QByteArray &label, const KeyPair &serverStatic,
                                       const KeyPair &serverEphemeral, const QByteArray &clientEphemeralPublic)
{
    cryptoReady();
    // Mirrors the client's products with the secret and public roles swapped; the static one must
    // stay first, as it does there.
    const auto a = dh(serverStatic.secretKey, clientEphemeralPublic);
    const auto b = dh(serverEphemeral.secretKey, clientEphemeralPublic);
    if (!a || !b)
        return std::nullopt;
    return deriveKeys(label, *a, *b, clientEphemeralPublic, serverEphemeral.publicKey, serverStatic.publicKey);
}

} // namespace linkcrypto
