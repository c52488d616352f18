/*
 * Decodes bytes as UTF-8 or else GB 18030 and swaps the file for its UTF-16 form. UTF-8 goes first
 * because its byte rules are narrower: GB 18030 text rarely passes as UTF-8, while the reverse can
 * easily happen.
 */
#include "QNTextFileEncoding.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace QNTextFileEncoding {

std::optional<QString> decodeUtf8OrGb18030(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb18030("GB18030");
    text = gb18030.decode(bytes);
    // isValid() is false when Qt has no converter for this name.
    if (gb18030.isValid() && !gb18030.hasError())
        return text;
    return std::nullopt;
}

QByteArray utf16WithByteOrderMark(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf16, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

Outcome reencodeFileAsUtf16(const QString &path)
{
    QFile in(path);
    if (path.isEmpty() || !in.open(QIODevice::ReadOnly))
        return Outcome::Unreadable;
    const QByteArray bytes = in.readAll();
    in.close();
    const std::optional<QString> text = decodeUtf8OrGb18030(bytes);
    if (!text)
        return Outcome::Untouched;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return Outcome::Unreadable;
    // A failed write is not lost: QSaveFile remembers it and commit() then returns false.
    out.write(utf16WithByteOrderMark(*text));
    return out.commit() ? Outcome::Rewritten : Outcome::Unreadable;
}

} // namespace QNTextFileEncoding
