#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace conference::detail {

// Accepts each sequence number once: numbers far behind the highest seen, and numbers seen
// before, are refused. Packets may arrive out of order (two paths, loss) within the window.
class ReplayWindow {
public:
    static constexpr quint64 kSize = 128;
    // Whether the number is new (does not record it).
    bool fresh(quint64 seq) const;
    void record(quint64 seq);

private:
    quint64 m_highest = 0;
    bool m_any = false;
    quint64 m_bits[2] = {0, 0}; // bit i: highest - i seen
};

// ChaCha20-Poly1305 (IETF) with a 12-byte nonce of a one-byte sender tag and a 64-bit counter;
// the associated data is the packet's clear header. Each (key, tag) pair numbers its own packets,
// so two senders sharing a key never reuse a nonce.
QByteArray aeadSeal(const QByteArray &key, quint8 senderTag, quint64 counter, const QByteArray &header,
                    const QByteArray &plain);
std::optional<QByteArray> aeadOpen(const QByteArray &key, quint8 senderTag, quint64 counter, const QByteArray &header,
                                   const char *cipher, int cipherSize);
constexpr int kAeadTagBytes = 16;

QByteArray randomBytes(int count);
// A keyed BLAKE2b hash of `size` bytes (16..64).
QByteArray keyedHash(const QByteArray &key, const QByteArray &data, int size);
bool equalInConstantTime(const QByteArray &a, const QByteArray &b);
void wipe(QByteArray &bytes);

} // namespace conference::detail
