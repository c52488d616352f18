#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Received text files are shown as UTF-16: a file in UTF-8 or GB 18030 is rewritten in place
// once, so that the document preview reads Chinese text right whatever the sender used.
namespace QNTextFileEncoding {

// The text of the bytes read as UTF-8 (a leading byte-order mark dropped), else as GB 18030;
// none when they are neither. A NUL is a character like any other: the text carries it and
// everything after it.
std::optional<QString> decodeUtf8OrGb18030(const QByteArray &bytes);

// The text as UTF-16 with a byte-order mark, in the machine's byte order (what the preview
// reads back by its mark).
QByteArray utf16WithByteOrderMark(const QString &text);

enum class Outcome {
    Rewritten,  // the file now holds its text as UTF-16
    Untouched,  // neither encoding (a file already converted is one): left as it was
    Unreadable, // no such file, or it cannot be read or replaced
};

// Rewrites the file at path as UTF-16 with a byte-order mark when its bytes are UTF-8 or
// GB 18030; the file is replaced whole (a new file moved over it) or not at all. Any thread.
Outcome reencodeFileAsUtf16(const QString &path);

} // namespace QNTextFileEncoding
