// Received text files come from anyone: whatever their bytes, the re-encoding either keeps them
// as they are or rewrites the very text they decode to, as UTF-16 that reads back the same.
#include "QNTextFileEncoding.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> text = QNTextFileEncoding::decodeUtf8OrGb18030(bytes);
    if (!text)
        return 0;
    const QByteArray wide = QNTextFileEncoding::utf16WithByteOrderMark(*text);
    QStringDecoder back(QStringConverter::Utf16);
    const QString read = back.decode(wide);
    // The mark first, then every character of the text (a NUL and what follows included).
    if (wide.size() != 2 * (text->size() + 1) || back.hasError() || read != *text)
        std::abort();
    // A rewritten file is never taken for one to rewrite again.
    if (QNTextFileEncoding::decodeUtf8OrGb18030(wide))
        std::abort();
    return 0;
}
