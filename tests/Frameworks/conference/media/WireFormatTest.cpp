// The media payloads as the link carries them: the voice header and the pieces of a video frame.
#include <AudioPayload.h>
#include <VideoFragment.h>

#include <gtest/gtest.h>

using namespace conference;

// Pins the byte layout of both media payloads and checks that parsing undoes what serializing or
// splitting wrote. Audio is compared with literal bytes, a two-byte sequence and a four-byte
// timestamp ahead of the Opus data, so a change made alike in writer and parser still fails. Video
// goes through hand-made headers first, then through split, parse of each piece and a join
// compared with the input.
TEST(AudioPayload, HeaderIsBigEndianAndRoundTrips)
{
    AudioPayload p;
    p.sequence = 0xBEEF;
    p.timestamp = 0x01020304;
    p.opus = QByteArray("\x10\x20\x30", 3);
    const QByteArray bytes = p.serialize();
    EXPECT_EQ(bytes, QByteArray("\xBE\xEF\x01\x02\x03\x04\x10\x20\x30", 9));
    const auto back = AudioPayload::parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sequence, 0xBEEF);
    EXPECT_EQ(back->timestamp, 0x01020304u);
    EXPECT_EQ(back->opus, p.opus);
    // A header alone carries no frame; shorter is no payload at all.
    EXPECT_FALSE(AudioPayload::parse(bytes.left(AudioPayload::kHeaderSize)));
    EXPECT_FALSE(AudioPayload::parse(QByteArray("\x01\x02", 2)));
}

TEST(VideoFragment, RefusesHeadersThatCannotBe)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool valid;
    };
    const Case cases[] = {
        {"piece 1 of 3", QByteArray("\x00\x07\x01\x03xy", 6), true},
        {"no bytes", QByteArray("\x00\x07\x00\x01", 4), false},
        {"no pieces", QByteArray("\x00\x07\x00\x00x", 5), false},
        {"index past count", QByteArray("\x00\x07\x03\x03x", 5), false},
        {"too short", QByteArray("\x00", 1), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoFragment::parse(c.bytes).has_value(), c.valid);
    }
    // A non-zero high byte shows that both bytes of the frame number are read, high one first: 01
    // 07 gives 0x0107.
    const auto f = VideoFragment::parse(QByteArray("\x01\x07\x01\x03xy", 6));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->frame, 0x0107);
    EXPECT_EQ(f->index, 1);
    EXPECT_EQ(f->count, 3);
    EXPECT_EQ(f->data, "xy");
}

// The header takes four bytes, so a limit of 1100 leaves 1096 for data: 1097 bytes need two pieces
// and 30000 need 28. The count is a single byte, so 255 * 1096 bytes still fit, while one byte
// more would need 256 pieces and yields an empty list.
TEST(VideoFragment, SplitStaysUnderTheLimitAndJoinsBack)
{
    struct Case {
        qsizetype size;
        int maxPayload;
        int pieces; // 0: too large to send
    };
    const Case cases[] = {
        {1, 1100, 1},       {1096, 1100, 1},   {1097, 1100, 2},  {30000, 1100, 28},
        {10, 5, 10},        {255 * 1096, 1100, 255},              {255 * 1096 + 1, 1100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes under " << c.maxPayload);
        QByteArray jpeg(c.size, Qt::Uninitialized);
        for (qsizetype i = 0; i < c.size; ++i)
            jpeg[i] = char(i * 7 + i / 251);
        const QList<QByteArray> pieces = VideoFragment::split(42, jpeg, c.maxPayload);
        ASSERT_EQ(pieces.size(), c.pieces);
        QByteArray joined;
        qsizetype smallest = c.maxPayload, largest = 0;
        for (int i = 0; i < pieces.size(); ++i) {
            EXPECT_LE(pieces[i].size(), c.maxPayload);
            const auto f = VideoFragment::parse(pieces[i]);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->frame, 42);
            EXPECT_EQ(f->index, i);
            EXPECT_EQ(f->count, pieces.size());
            smallest = std::min(smallest, f->data.size());
            largest = std::max(largest, f->data.size());
            joined.append(f->data);
        }
        if (c.pieces > 0) {
            EXPECT_EQ(joined, jpeg);
            // Rounding the piece size up leaves the last piece short by less than the count: 30000
            // in 28 gives 27 of 1072 and one of 1056, 16 apart. Filling each piece to the limit
            // would split 1097 into 1096 and 1, and fail.
            EXPECT_LT(largest - smallest, pieces.size()) << "pieces of even size";
        }
    }
}
