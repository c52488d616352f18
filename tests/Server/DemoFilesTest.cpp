// The demo chat's files, made by the server itself: a PDF whose cross-reference table points at
// its objects, a GB 18030 text that is not UTF-8, a zip whose entries and checksums are right,
// and a file of no known type; each sent as a file message and served as it was made.
#include <StoredChat.h>
#include "MethodsTest.h"

#include <DemoFiles.h>
#include <DemoSeed.h>
#include <MessageService.h>
#include <TestSupport.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtEndian>

namespace {

quint32 le32(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }

// The entries of a zip read from its central directory: name, and whether the stored bytes at
// the local header match the size and checksum the directory gives.
QList<QPair<QString, QByteArray>> zipEntries(const QByteArray &zip)
{
    QList<QPair<QString, QByteArray>> out;
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > zip.size())
        return out;
    const int count = le16(zip, end + 10);
    qsizetype at = le32(zip, end + 16);
    for (int i = 0; i < count && at + 46 <= zip.size(); ++i) {
        if (le32(zip, at) != 0x02014b50)
            return {};
        const quint32 crc = le32(zip, at + 16);
        const quint32 size = le32(zip, at + 20);
        const int nameLength = le16(zip, at + 28);
        const quint32 local = le32(zip, at + 42);
        const QString name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        const int localName = le16(zip, local + 26);
        const int localExtra = le16(zip, local + 28);
        const QByteArray data = zip.mid(local + 30 + localName + localExtra, size);
        if (le32(zip, local) != 0x04034b50 || lumora::demoCrc32(data) != crc)
            return {};
        out.append({name, data});
        at += 46 + nameLength + le16(zip, at + 30) + le16(zip, at + 32);
    }
    return out;
}

} // namespace

TEST(DemoFiles, EachFileIsWellFormedForItsType)
{
    // The checksum zips keep, against the standard check value.
    EXPECT_EQ(lumora::demoCrc32("123456789"), 0xCBF43926u);

    const QList<lumora::DemoFile> files = lumora::demoFiles();
    ASSERT_EQ(files.size(), 4);
    QStringList suffixes;
    for (const auto &f : files)
        suffixes << QFileInfo(f.name).suffix();
    EXPECT_EQ(suffixes, (QStringList{"pdf", "txt", "zip", "lmr"}));

    // PDF: every offset of the table names its object, and startxref names the table.
    const QByteArray pdf = files.at(0).bytes;
    ASSERT_TRUE(pdf.startsWith("%PDF-1.4"));
    const qsizetype xref = pdf.lastIndexOf("startxref\n");
    ASSERT_GT(xref, 0);
    const qsizetype table = pdf.mid(xref + 10).split('\n').first().toLongLong();
    ASSERT_TRUE(pdf.mid(table).startsWith("xref\n0 "));
    const QList<QByteArray> rows = pdf.mid(table).split('\n');
    const int objects = rows.at(1).split(' ').at(1).toInt() - 1;
    ASSERT_GE(objects, 5);
    for (int i = 1; i <= objects; ++i) {
        const qsizetype offset = rows.at(2 + i).left(10).toLongLong();
        EXPECT_TRUE(pdf.mid(offset).startsWith(QByteArray::number(i) + " 0 obj")) << i;
    }
    // Each stream's length is the length of what it holds.
    const QRegularExpression stream(QStringLiteral("/Length (\\d+) >>\nstream\n"));
    auto it = stream.globalMatch(QString::fromLatin1(pdf));
    int streams = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        const qsizetype start = m.capturedEnd();
        EXPECT_TRUE(pdf.mid(start + m.captured(1).toLongLong()).startsWith("endstream"));
        ++streams;
    }
    EXPECT_EQ(streams, 2);

    // The text: Chinese in GB 18030, which is not UTF-8.
    const QByteArray text = files.at(1).bytes;
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString asUtf8 = utf8.decode(text);
    EXPECT_TRUE(utf8.hasError());
    QStringDecoder gb("GB18030");
    const QString read = gb.decode(text);
    EXPECT_FALSE(gb.hasError());
    EXPECT_TRUE(read.startsWith(QString::fromUtf8("泰国旅行须知")));

    // The zip: its entries whole, one of them the PDF.
    const auto entries = zipEntries(files.at(2).bytes);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).first, QStringLiteral("readme.txt"));
    EXPECT_EQ(entries.at(1).second, pdf);

    // The unknown type: no text, no picture, no archive.
    const QByteArray unknown = files.at(3).bytes;
    EXPECT_FALSE(unknown.startsWith("%PDF") || unknown.startsWith("PK"));
    QStringDecoder asText(QStringConverter::Utf8);
    const QString unknownAsText = asText.decode(unknown);
    EXPECT_TRUE(asText.hasError());
}

class DemoFilesChatTest : public MethodsTest {
protected:
    testsupport::ManualClock clock;
};

TEST_F(DemoFilesChatTest, TheDemoChatSendsTheFilesAsFileMessagesServedWhole)
{
    lumora::DemoSettings settings;
    settings.enabled = true;
    lumora::DemoSeed demo(server.server(), methods, settings);
    ASSERT_TRUE(demo.seed());
    QList<QJsonObject> sent;
    for (const auto &m : testsupport::StoredChat(server->database()).messages())
        if (m.chatId == lumora::MessageService::chatIdForVisitor(demo.demoUid())
            && m.content.value(QStringLiteral("type")).toString() == QStringLiteral("6"))
            sent.append(m.content);
    const QList<lumora::DemoFile> files = lumora::demoFiles();
    ASSERT_EQ(sent.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files.at(i).name.toStdString());
        EXPECT_EQ(sent.at(i).value(QStringLiteral("filename")).toString(), files.at(i).name);
        EXPECT_EQ(sent.at(i).value(QStringLiteral("size")).toString(), QString::number(files.at(i).bytes.size()));
        const auto answer = httpGet(sent.at(i).value(QStringLiteral("url")).toString());
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, files.at(i).bytes);
    }
    // Seeded once: a second seed step adds none.
    lumora::DemoSeed again(server.server(), methods, settings);
    ASSERT_TRUE(again.seed());
    int count = 0;
    for (const auto &m : testsupport::StoredChat(server->database()).messages())
        count += m.content.value(QStringLiteral("type")).toString() == QStringLiteral("6") ? 1 : 0;
    EXPECT_EQ(count, files.size());
}
