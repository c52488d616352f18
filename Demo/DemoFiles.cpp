/*
 * Builds the demo chat's files in memory, byte by byte, without a PDF or zip library. demoFiles()
 * makes the PDF first, because it is sent both by itself and inside the archive. Both writers
 * append to one byte array and note its size as they go, and the offsets noted become the tables
 * by which a reader finds each part, so nothing may be inserted in front of a part once its offset
 * is taken.
 */
#include "DemoFiles.h"

#include <QStringEncoder>
#include <QtEndian>

namespace lumora {

namespace {

// Low byte first on any host: 0x0800 goes out as 00 08.
void appendLe16(QByteArray &out, quint16 v)
{
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 2);
}

void appendLe32(QByteArray &out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// PDF string literal: the characters that end or escape one are escaped.
QByteArray pdfLiteral(const QString &text)
{
    QByteArray out;
    // Latin-1 is one byte a character, and text outside it does not survive, so page lines should
    // keep to it. "a(b)" comes out as "a\(b\)".
    for (const char c : text.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    return out;
}

} // namespace

// The CRC-32 of zip, worked out bit by bit without a table. 0u - (crc & 1u) is all ones when the
// low bit is set and zero otherwise, so the polynomial is applied without a branch. Empty input
// gives 0.
quint32 demoCrc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray makeDemoPdf(const QStringList &pageLines)
{
    // Objects: 1 catalog, 2 page tree, 3 font, then per page its page and its content stream.
    QList<QByteArray> objects;
    QByteArray kids;
    const int pages = int(pageLines.size());
    // Page i is object 4 + 2i and its content stream 5 + 2i: two pages are 4 and 6, their streams
    // 5 and 7. The order of the appends below must match these numbers.
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pages) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pages; ++i) {
        const QByteArray stream = "BT /F1 24 Tf 72 720 Td (" + pdfLiteral(pageLines.at(i)) + ") Tj ET\n"
                                  "0.09 0.71 0.93 rg 72 600 451 60 re f\n";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents "
                       + QByteArray::number(5 + 2 * i) + " 0 R >>";
        // The length counts the stream's own last newline, which also puts "endstream" on a line
        // of its own.
        objects << "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "endstream";
    }
    // The four bytes above 127 in the comment line tell transfer tools that the file is binary.
    QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's number.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // Each table entry is exactly 20 bytes, trailing space and newline included, because readers
    // find an entry by multiplying. The count is one more than the objects, for the free entry 0.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Each file goes to the output at once, while its directory entry gathers in a second array that
// is added after the last file. Sizes and offsets are 32 bits wide and name lengths 16, so the
// archive must stay below those limits.
QByteArray makeStoredZip(const QList<DemoFile> &files)
{
    QByteArray out;
    QByteArray central;
    for (const DemoFile &f : files) {
        const QByteArray name = f.name.toUtf8();
        const quint32 crc = demoCrc32(f.bytes);
        const quint32 offset = quint32(out.size());
        // Local header: version 10, UTF-8 names (bit 11), stored, no time.
        appendLe32(out, 0x04034b50);
        appendLe16(out, 10);
        appendLe16(out, 0x0800);
        appendLe16(out, 0);
        appendLe16(out, 0);
        // The date field packs year since 1980, month and day: 0x21 is month 1 (1 << 5) and day 1,
        // the earliest date the format can hold.
        appendLe16(out, 0x21);
        appendLe32(out, crc);
        appendLe32(out, quint32(f.bytes.size()));
        // The compressed and the plain size are equal, as nothing is compressed.
        appendLe32(out, quint32(f.bytes.size()));
        appendLe16(out, quint16(name.size()));
        appendLe16(out, 0);
        out += name + f.bytes;

        appendLe32(central, 0x02014b50);
        appendLe16(central, 20);
        appendLe16(central, 10);
        appendLe16(central, 0x0800);
        appendLe16(central, 0);
        appendLe16(central, 0);
        appendLe16(central, 0x21);
        appendLe32(central, crc);
        appendLe32(central, quint32(f.bytes.size()));
        appendLe32(central, quint32(f.bytes.size()));
        appendLe16(central, quint16(name.size()));
        appendLe16(central, 0);
        appendLe16(central, 0);
        appendLe16(central, 0);
        appendLe16(central, 0);
        appendLe32(central, 0);
        // Where this file's local header starts, by which a reader gets from the directory to the
        // data.
        appendLe32(central, offset);
        central += name;
    }
    // Must be read before the directory is appended, as the end record points at its first byte.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    appendLe32(out, 0x06054b50);
    appendLe16(out, 0);
    appendLe16(out, 0);
    appendLe16(out, quint16(files.size()));
    appendLe16(out, quint16(files.size()));
    appendLe32(out, quint32(central.size()));
    appendLe32(out, centralOffset);
    appendLe16(out, 0);
    return out;
}

QList<DemoFile> demoFiles()
{
    const QString notes = QString::fromUtf8("泰国旅行须知\n\n"
                                            "1. 入境时请准备好护照和回程机票。\n"
                                            "2. 寺庙参观请穿着得体，进殿前脱鞋。\n"
                                            "3. 需要翻译时，在首页点击“呼叫真人翻译”。\n");
    QStringEncoder gb18030("GB18030");
    // encode() returns a deferred result; naming the type QByteArray makes the conversion happen
    // here.
    const QByteArray notesGb = gb18030.encode(notes);
    const QByteArray pdf = makeDemoPdf({QStringLiteral("Lumora interpreter price list"),
                                        QStringLiteral("Calls are charged per started minute.")});
    const QByteArray zip = makeStoredZip({{QStringLiteral("readme.txt"), QByteArrayLiteral("Lumora demo archive\n")},
                                          {QStringLiteral("price-list.pdf"), pdf}});
    // The length is given so that the array is exactly the seven letters and the byte 1.
    QByteArray unknown("LMRDATA\x01", 8);
    // A fixed formula rather than random bytes, so each run makes the same 256 bytes and the
    // digest they are stored under stays the same. The first two values are 11 and 48.
    for (int i = 0; i < 248; ++i)
        unknown.append(char((i * 37 + 11) & 0xFF));
    return {
        {QStringLiteral("翻译服务价目表.pdf"), pdf},
        {QStringLiteral("泰国旅行须知.txt"), notesGb},
        {QStringLiteral("行程资料.zip"), zip},
        {QStringLiteral("会话记录.lmr"), unknown},
    };
}

} // namespace lumora
