// The room service and the call client read control messages, tickets and service strings from
// hostile bytes (a message opened from any member's link, a ticket a client made up, a service
// string from a server reply): each must be read or refused cleanly.
#include <Wire.h>

#include <cstddef>
#include <cstdint>

using namespace conference::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    InOrder order;
    if (const auto c = Control::decode(bytes)) {
        (void)order.take(*c);
        (void)c->encode();
    }
    static const QByteArray key(32, 'k');
    (void)Ticket::decode(bytes, key);
    (void)ServiceAddress::parse(QString::fromUtf8(bytes));
    return 0;
}
