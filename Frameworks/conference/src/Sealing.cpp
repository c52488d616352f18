/*
 * Seals and opens packets with libsodium, and remembers recent sequence numbers in a 128-bit
 * history that slides forward as higher ones are recorded. Testing a number and recording it are
 * separate calls, so it stays fresh until record runs. Sealing and opening derive the nonce the
 * same way, so both ends must supply the same key, tag, counter and header.
 */
#include "Sealing.h"

#include <LinkCrypto.h>

#include <sodium.h>

#include <QtEndian>

namespace conference::detail {

bool ReplayWindow::fresh(quint64 seq) const
{
    if (!m_any || seq > m_highest)
        return true;
    // seq is at most m_highest here, so the unsigned subtraction cannot wrap. With highest 200, 73
    // is 127 behind and tests bit 63 of word 1, while 72 is 128 behind and is refused.
    const quint64 behind = m_highest - seq;
    if (behind >= kSize)
        return false;
    return !(m_bits[behind / 64] & (quint64(1) << (behind % 64)));
}

void ReplayWindow::record(quint64 seq)
{
    if (!m_any) {
        m_any = true;
        m_highest = seq;
        m_bits[0] = 1;
        m_bits[1] = 0;
        return;
    }
    if (seq > m_highest) {
        const quint64 shift = seq - m_highest;
        // A jump this long leaves no earlier number in the window; handling it apart also keeps
        // the shifts below under 64, as C++ requires.
        if (shift >= kSize) {
            m_bits[0] = m_bits[1] = 0;
        } else if (shift >= 64) {
            m_bits[1] = m_bits[0] << (shift - 64);
            m_bits[0] = 0;
        } else {
            // Word 1 takes the top bits of word 0, so it must be computed first. Going from 10 to
            // 13 moves the mark for 10 from bit 0 to bit 3.
            m_bits[1] = (m_bits[1] << shift) | (m_bits[0] >> (64 - shift));
            m_bits[0] <<= shift;
        }
        m_highest = seq;
        m_bits[0] |= 1;
        return;
    }
    const quint64 behind = m_highest - seq;
    if (behind < kSize)
        m_bits[behind / 64] |= quint64(1) << (behind % 64);
}

namespace {
const unsigned char *u(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

void makeNonce(unsigned char *n, quint8 senderTag, quint64 counter)
{
    // Bytes 1 to 3 stay zero; the counter fills bytes 4 to 11, little-endian on every host.
    std::fill(n, n + crypto_aead_chacha20poly1305_ietf_NPUBBYTES, 0);
    n[0] = senderTag;
    qToLittleEndian<quint64>(counter, n + 4);
}
} // namespace

QByteArray aeadSeal(const QByteArray &key, quint8 senderTag, quint64 counter, const QByteArray &header,
                    const QByteArray &plain)
{
    linkcrypto::cryptoReady();
    if (key.size() != crypto_aead_chacha20poly1305_ietf_KEYBYTES)
        return {};
    unsigned char n[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    makeNonce(n, senderTag, counter);
    QByteArray out(plain.size() + crypto_aead_chacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long len = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char *>(out.data()), &len, u(plain), plain.size(),
                                              u(header), header.size(), nullptr, n, u(key));
    out.resize(int(len));
    return out;
}

std::optional<QByteArray> aeadOpen(const QByteArray &key, quint8 senderTag, quint64 counter, const QByteArray &header,
                                   const char *cipher, int cipherSize)
{
    linkcrypto::cryptoReady();
    // Input shorter than the tag would make the plaintext size below negative.
    if (key.size() != crypto_aead_chacha20poly1305_ietf_KEYBYTES || cipherSize < kAeadTagBytes)
        return std::nullopt;
    unsigned char n[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    makeNonce(n, senderTag, counter);
    QByteArray plain(cipherSize - kAeadTagBytes, '\0');
    unsigned long long len = 0;
    // Failed authentication gives nullopt, whereas an authentic empty message gives an empty
    // array.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(plain.data()), &len, nullptr,
                                                  reinterpret_cast<const unsigned char *>(cipher), cipherSize, u(header),
                                                  header.size(), n, u(key))
        != 0)
        return std::nullopt;
    plain.resize(int(len));
    return plain;
}

QByteArray randomBytes(int count)
{
    linkcrypto::cryptoReady();
    QByteArray out(count, '\0');
    randombytes_buf(out.data(), out.size());
    return out;
}

QByteArray keyedHash(const QByteArray &key, const QByteArray &data, int size)
{
    linkcrypto::cryptoReady();
    QByteArray out(size, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), out.size(), u(data), data.size(), u(key), key.size());
    return out;
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    // Sizes are compared first because sodium_memcmp reads a.size() bytes from both arrays.
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), a.size()) == 0;
}

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace conference::detail
