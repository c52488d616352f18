/*
 * Checks the building blocks of the control link: refusing repeated numbers, putting reliable
 * messages back in order, and encoding, parsing and sealing what goes between the peers. The tests
 * share no state, each building its own objects and keys. The first two feed a stateful object a
 * sequence of arrivals and compare its answer after every step. The others make a round trip
 * first, so that a refusal afterwards can be put down to the one thing changed.
 */
#include <Sealing.h>
#include <Wire.h>

#include <gtest/gtest.h>

using namespace conference::detail;

// Each number is taken once; out of order within the window is fine, far behind is refused.
TEST(ReplayWindowTest, TakesEachNumberOnceWithinTheWindow)
{
    struct Step {
        quint64 seq;
        bool fresh;
    };
    // The steps build on each other, since the window moves with the highest number recorded.
    // After 200, number 73 (200 - 127) is still taken and 72 (200 - 128) is not, so the window
    // spans 128 numbers. After 1000, 201 is refused although it never came before: too far back to
    // tell, it counts as seen.
    const std::vector<Step> steps{{5, true}, {5, false}, {3, true}, {3, false}, {200, true}, {5, false},
                                  {200 - 127, true}, {200 - 128, false}, {150, true}, {150, false}, {199, true},
                                  {1000, true}, {999, true}, {1000 - 64, true}, {1000 - 64, false}, {201, false}};
    ReplayWindow w;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.seq);
        EXPECT_EQ(w.fresh(s.seq), s.fresh);
        // Only a number found fresh is recorded, so a refused one such as 72 never reaches the
        // window.
        if (w.fresh(s.seq))
            w.record(s.seq);
    }
}

// Reliable messages come out in the order sent, each once, whatever order they arrive in.
TEST(InOrderTest, ActsInSendingOrderOnce)
{
    struct Case {
        const char *name;
        std::vector<quint32> arrivals;
        std::vector<std::vector<quint32>> due; // per arrival
    };
    // An empty list means that nothing is due: the message is either held for a gap or a repeat.
    // In "repeats", 3 waits for 2, its copy adds nothing, the first 2 releases 2 and 3 together,
    // and the second 2 gives nothing.
    const std::vector<Case> cases{
        {"in order", {1, 2, 3}, {{1}, {2}, {3}}},
        {"a later one first", {2, 1, 3}, {{}, {1, 2}, {3}}},
        {"repeats", {1, 1, 3, 3, 2, 2}, {{1}, {}, {}, {}, {2, 3}, {}}},
        {"reversed", {4, 3, 2, 1}, {{}, {}, {}, {1, 2, 3, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InOrder order;
        for (size_t i = 0; i < c.arrivals.size(); ++i) {
            Control m;
            m.id = c.arrivals[i];
            m.type = Control::Notify;
            m.text = QString::number(m.id);
            std::vector<quint32> got;
            for (const Control &d : order.take(m)) {
                got.push_back(d.id);
                // A held message must come out with its own text, not that of the arrival that
                // released it.
                EXPECT_EQ(d.text, QString::number(d.id));
            }
            EXPECT_EQ(got, c.due[i]) << "arrival " << i;
        }
    }
}

// A ticket opens only with the key it was made with and every byte as made.
TEST(TicketTest, AnyChangedByteOrAnotherKeyIsRefused)
{
    const QByteArray key = randomBytes(32);
    const Ticket t{77, 123456789, 1, 1700000000000};
    const QByteArray bytes = t.encode(key);
    const auto back = Ticket::decode(bytes, key);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->room, 77u);
    EXPECT_EQ(back->uid, 123456789);
    EXPECT_EQ(back->role, 1);
    EXPECT_EQ(back->expiresMs, 1700000000000);
    for (int i = 0; i < bytes.size(); ++i) {
        QByteArray changed = bytes;
        // The XOR flips one bit, so the byte is sure to differ, and starting from a new copy
        // leaves exactly one byte wrong.
        changed[i] = char(changed[i] ^ 0x10);
        EXPECT_FALSE(Ticket::decode(changed, key)) << "byte " << i;
    }
    EXPECT_FALSE(Ticket::decode(bytes, randomBytes(32)));
    EXPECT_FALSE(Ticket::decode(bytes.left(bytes.size() - 1), key));
}

TEST(ServiceAddressTest, ReadsOnlyWellFormedStrings)
{
    ServiceAddress a;
    a.endpoint = Endpoint::parse(QStringLiteral("127.0.0.1"), 7101);
    a.publicKey = QByteArray(32, 'p');
    a.ticket = QByteArray(38, 't');
    const QString text = a.format();
    const auto back = ServiceAddress::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->endpoint, a.endpoint);
    EXPECT_EQ(back->publicKey, a.publicKey);
    EXPECT_EQ(back->ticket, a.ticket);
    a.ticket.clear();
    const auto noTicket = ServiceAddress::parse(a.format());
    ASSERT_TRUE(noTicket);
    EXPECT_TRUE(noTicket->ticket.isEmpty());
    // A valid key lets the other fields be broken one at a time. A ticket may be left out with its
    // colon, as above, but a colon with nothing after it is refused.
    const QString key = text.section(u':', 2, 2);
    for (const QString &bad : {QString(), QStringLiteral("nonsense"), QStringLiteral("host.example:7101:") + key,
                               QStringLiteral("127.0.0.1:0:") + key, QStringLiteral("127.0.0.1:70000:") + key,
                               QStringLiteral("127.0.0.1:7101:c2hvcnQ"), QStringLiteral("127.0.0.1:7101:") + key + QStringLiteral(":"),
                               QStringLiteral("127.0.0.1:7101:") + key + QStringLiteral(":!!"), text + QStringLiteral(":extra")})
        EXPECT_FALSE(ServiceAddress::parse(bad)) << qPrintable(bad);
}

// The control link's sealing: each side opens what the other sealed, once; a changed byte, a
// replay or the wrong direction fails.
TEST(ControlCipherTest, OpensOnceWhatThePeerSealed)
{
    const QByteArray a = randomBytes(32), b = randomBytes(32);
    // The two ends take the same keys in opposite order, with opposite flags; built alike, they
    // could not open each other's packets.
    ControlCipher client(a, b, false), service(b, a, true);
    const QByteArray first = client.seal("one");
    const QByteArray second = client.seal("two");
    EXPECT_EQ(service.open(second), QByteArray("two"));
    EXPECT_EQ(service.open(first), QByteArray("one")); // out of order
    EXPECT_FALSE(service.open(first));                  // replayed
    QByteArray changed = client.seal("three");
    changed[3] = char(changed[3] ^ 1);                  // the counter, under the seal
    EXPECT_FALSE(service.open(changed));
    EXPECT_FALSE(client.open(client.seal("four")));     // its own packet sent back
    EXPECT_EQ(client.open(service.seal("five")), QByteArray("five"));
}
