// What a frame carries must read back as it was written, byte for byte in the form the
// framework has always used (QDataStream, Qt 6.4, big-endian), and a client's meta must yield
// the session id of the cookie it carries, each time.
#include <detail/Frames.h>

#include <gtest/gtest.h>

#include <QThread>

using namespace imclient::detail;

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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cookie);
        ClientMeta meta;
        meta.cookie = QString::fromUtf8(c.cookie);
        const QString id = meta.sessionId();
        if (c.sessionId)
            EXPECT_EQ(id, QString::fromUtf8(c.sessionId));
        else
            EXPECT_TRUE(id.isEmpty());
    }
    // Another thread keeps its own last cookie.
    ClientMeta other;
    other.cookie = QStringLiteral("session_id=other");
    QString fromThread;
    QThread *thread = QThread::create([&] { fromThread = other.sessionId(); });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_EQ(fromThread, QStringLiteral("other"));
    ClientMeta here;
    here.cookie = QStringLiteral("session_id=abc");
    EXPECT_EQ(here.sessionId(), QStringLiteral("abc"));
}
