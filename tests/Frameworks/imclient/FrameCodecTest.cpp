// What a frame carries must read back as it was written, byte for byte in the form the
// framework has always used (QDataStream, Qt 6.4, big-endian), and a client's meta must yield
// the session id of the cookie it carries, each time.
#include <detail/Frames.h>

#include <gtest/gtest.h>

#include <QDataStream>
#include <QIODevice>

#include <thread>

using namespace imclient::detail;

// Checks the frame codec against QDataStream as the reference, and the session id drawn from a
// client's cookie. The helpers in the unnamed namespace write and read the same fields through a
// QDataStream pinned to one version. Whole frames must match the reference byte for byte before
// they are read back, and damaged ones must be accepted or refused exactly as the reference does.
// The cookie test runs its cases in sequence, on one thread and then across two, because an id
// left over from an earlier cookie would only show that way.
TEST(FrameCodec, SessionIdFollowsEachCookieInTurn)
{
    // One thread reading cookies one after another, repeats and returns to an earlier one
    // included: each must give its own session id.
    const struct {
        const char *cookie;
        const char *sessionId; // null when none
    } cases[] = {
        {"session_id=abc", "abc"},
        {"session_id=abc", "abc"},
        {"a=1; session_id= xyz ;b=2", "xyz"},
        {"a=1;session_id=q", "q"},
        {"xsession_id=nope", nullptr},
        {"", nullptr},
        {"session_id=", ""},
        {"session_id=abc", "abc"},
        {"a=1;\tsession_id=t2; session_id=later", "t2"},
    };
    // The name must match whole, so xsession_id gives nothing; blanks and tabs around a pair or
    // its value are dropped, and the first match wins, t2 and not later.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cookie);
        // A new object for each case, so an id that leaks from one case into the next can't come
        // from the object's own fields.
        ClientMeta meta;
        meta.cookie = QString::fromUtf8(c.cookie);
        const QString id = meta.sessionId();
        if (c.sessionId) {
            // QString's == takes null and empty as equal, so for "session_id=" either one passes
            // here.
            EXPECT_EQ(id, QString::fromUtf8(c.sessionId));
        }
        else {
            EXPECT_TRUE(id.isEmpty());
        }
    }
    // Another thread keeps its own last cookie.
    ClientMeta other;
    other.cookie = QStringLiteral("session_id=other");
    QString fromThread;
    // A std::thread: its join is the hand-over ThreadSanitizer sees (QThread::wait() synchronises
    // inside Qt Core, which is not instrumented).
    std::thread thread([&] { fromThread = other.sessionId(); });
    thread.join();
    EXPECT_EQ(fromThread, QStringLiteral("other"));
    ClientMeta here;
    here.cookie = QStringLiteral("session_id=abc");
    EXPECT_EQ(here.sessionId(), QStringLiteral("abc"));
}

namespace {

// The reference: the fields as QDataStream (Qt 6.4) writes and reads them.
QDataStream &operator<<(QDataStream &out, const ClientMeta &m)
{
    // The order of the fields is the format: the operator below must read them in this same order.
    // Both operators must also stand before the templates that use them, since lookup from there
    // would not find them in this unnamed namespace if they were declared later.
    return out << m.uid << m.cookie << m.userAgent << m.env << m.project;
}
QDataStream &operator>>(QDataStream &in, ClientMeta &m)
{
    return in >> m.uid >> m.cookie >> m.userAgent >> m.env >> m.project;
}

template <typename... Fields>
QByteArray streamed(Frame type, const Fields &...fields)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    // Without a fixed version the stream would use the default of the Qt it is built with, and the
    // reference could change with an upgrade.
    stream.setVersion(QDataStream::Qt_6_4);
    stream << quint8(type);
    ((stream << fields), ...);
    return out;
}

template <typename... Fields>
bool streamRead(const QByteArray &plain, quint8 &type, Fields &...fields)
{
    QDataStream stream(plain);
    stream.setVersion(QDataStream::Qt_6_4);
    stream >> type;
    ((stream >> fields), ...);
    // The status keeps the first error, so one look after the last field covers them all. Bytes
    // left over after the fields are no error.
    return stream.status() == QDataStream::Ok;
}

// == alone would miss a null text that comes back empty, though the stream tells them apart: a
// null has the length 0xffffffff, an empty one 0.
bool sameText(const QString &a, const QString &b) { return a == b && a.isNull() == b.isNull(); }
bool sameBytes(const QByteArray &a, const QByteArray &b) { return a == b && a.isNull() == b.isNull(); }

} // namespace

TEST(FrameCodec, FramesAreTheBytesQDataStreamWritesAndReadBackAlike)
{
    const QString texts[] = {QString(), QString(QLatin1String("")), QStringLiteral("customer.visitor.msg.send"),
                             QStringLiteral("你好，译员 🙂"), QString(QChar(0xD83D)) /* a lone surrogate */,
                             QString(3000, QChar(0x4E2D))};
    const QByteArray bytes[] = {QByteArray(), QByteArray(""), QByteArray("{\n    \"a\": 1\n}"),
                                QByteArray("\0\xff\x80z", 4), QByteArray(70000, 'x')};
    const quint64 numbers[] = {0, 1, 0x7f, 0x80, 0xffffffffull, 0x0123456789abcdefull, ~0ull};
    for (const QString &text : texts) {
        for (const QByteArray &body : bytes) {
            // 6 texts, 5 byte arrays and 7 numbers make 210 frames.
            for (const quint64 n : numbers) {
                SCOPED_TRACE(testing::Message() << "text of " << text.size() << (text.isNull() ? " (null)" : "")
                                                << ", bytes of " << body.size() << (body.isNull() ? " (null)" : "")
                                                << ", number " << n);
                ClientMeta meta;
                meta.uid = n;
                meta.cookie = text;
                meta.userAgent = QStringLiteral("Lumora/1.0");
                meta.env = QString();
                meta.project = text;
                // Keeps the low half only: 0x0123456789abcdef gives 0x89abcdef.
                const quint32 small = quint32(n);
                const bool flag = (n & 1) != 0;
                const QByteArray ours = encodeFrame(Frame::Request, n, text, body, meta, small, flag);
                ASSERT_EQ(ours, streamed(Frame::Request, n, text, body, meta, small, flag));

                FrameReader reader(ours);
                EXPECT_EQ(reader.type(), Frame::Request);
                quint64 n2 = 1;
                QString text2;
                QByteArray body2;
                ClientMeta meta2;
                quint32 small2 = 1;
                // Starts as the opposite of what is expected, so a read that leaves it untouched
                // fails whatever the number.
                bool flag2 = !flag;
                ASSERT_TRUE(reader.read(n2, text2, body2, meta2, small2, flag2));
                EXPECT_EQ(n2, n);
                EXPECT_TRUE(sameText(text2, text));
                EXPECT_TRUE(sameBytes(body2, body));
                EXPECT_EQ(meta2.uid, meta.uid);
                EXPECT_TRUE(sameText(meta2.cookie, meta.cookie));
                EXPECT_TRUE(sameText(meta2.env, meta.env));
                EXPECT_TRUE(sameText(meta2.project, meta.project));
                EXPECT_EQ(small2, small);
                EXPECT_EQ(flag2, flag);
            }
        }
    }
}

TEST(FrameCodec, DamagedFramesFailAsQDataStreamFails)
{
    ClientMeta meta;
    meta.uid = 9;
    meta.cookie = QStringLiteral("session_id=abc");
    meta.userAgent = QStringLiteral("ua");
    const QByteArray whole = streamed(Frame::Request, quint64(77), QStringLiteral("m.x"), QByteArray("{}"), meta);
    // Every cut of the frame, and the frame with bytes after its fields.
    for (qsizetype cut = 0; cut <= whole.size() + 1; ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        // The last two rounds, the whole frame and the frame with a tail, are the ones that must
        // succeed.
        const QByteArray plain = cut <= whole.size() ? whole.left(cut) : whole + "trailing";
        quint8 type = 0;
        quint64 id = 0;
        QString cmd;
        QByteArray body;
        ClientMeta m;
        const bool expected = streamRead(plain, type, id, cmd, body, m);
        FrameReader reader(plain);
        quint64 id2 = 0;
        QString cmd2;
        QByteArray body2;
        ClientMeta m2;
        EXPECT_EQ(reader.read(id2, cmd2, body2, m2), expected);
        // Compared after a failed read too: any cut that keeps the first byte still has its type,
        // and the empty cut must give 0.
        EXPECT_EQ(quint8(reader.type()), type);
        // After a failure only the refusal has to agree, not what was left in the fields.
        if (expected) {
            EXPECT_EQ(id2, id);
            EXPECT_EQ(cmd2, cmd);
            EXPECT_EQ(body2, body);
            EXPECT_EQ(m2.cookie, m.cookie);
        }
    }
    // A text of an odd number of bytes, and lengths far past the end.
    const QByteArray hostile[] = {
        QByteArray("\x14\x00\x00\x00\x03" "abc", 8),
        QByteArray("\x14\x7f\xff\xff\xfe" "ab", 7),
        QByteArray("\x14\xff\xff\xff\xfe", 5),
    };
    // After the type byte come the lengths 3, which is no whole number of two-byte characters,
    // 0x7ffffffe with two bytes behind it, and 0xfffffffe with none.
    for (const QByteArray &plain : hostile) {
        SCOPED_TRACE(plain.toHex().constData());
        quint8 type = 0;
        QString text;
        const bool expected = streamRead(plain, type, text);
        EXPECT_FALSE(expected);
        FrameReader reader(plain);
        QString text2;
        EXPECT_FALSE(reader.read(text2));
        QByteArray bytes2;
        FrameReader again(plain);
        quint8 t = 0;
        QByteArray bytes;
        // Read as bytes, the first of these is sound, since a length of 3 with abc behind it is a
        // valid array. The result is therefore compared with the reference and not with false.
        EXPECT_EQ(again.read(bytes2), streamRead(plain, t, bytes));
    }
}
