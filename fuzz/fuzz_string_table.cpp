// String tables come with the app, but a damaged or hostile file must not take it down.
#include <platform/Bundle.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto table = platform::Bundle::parseStringTable(
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (table) {
        for (auto it = table->begin(); it != table->end(); ++it)
            (void)it.key().size();
    }
    return 0;
}
