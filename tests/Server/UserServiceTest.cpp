/*
 * Drives the getUserInfo and setUserInfo calls through the fixture's client and compares the JSON
 * replies with the user store behind methods.users(). Both tests start by signing in a new user,
 * and the calls that follow run under that session. The first test reads a profile in two
 * languages and then without a valid user. The second sends tables of changes to one user, so
 * accepted changes pile up from row to row. That is why refused rows are compared with the state
 * just before the call, not with fixed values.
 */
#include "MethodsTest.h"

#include <LumoraWire.h>
#include <MessageService.h>

#include <QJsonObject>

namespace {

namespace method = lumora::wire::method;

using UserServiceTest = MethodsTest;

TEST_F(UserServiceTest, UserInfoIsTheCallersProfileWithTheCustomerServiceAndNoSession)
{
    // The last four digits of this phone number return below as the end of the default nickname:
    // 13912345678 gives 用户5678.
    const auto user = signInNewUser(QStringLiteral("13912345678"));
    // The store counts in hundredths while the reply carries text with two decimals, so 1250 must
    // come back as "12.50", both as balance and as the seller block's overage.
    methods.users().setBalance(user.uid, 1250);
    const QJsonObject reply = client.call(QLatin1String(method::kGetUserInfo));
    ASSERT_EQ(MethodClient::codeOf(reply), 0) << qPrintable(MethodClient::msgOf(reply));
    const QJsonObject data = MethodClient::dataOf(reply);
    EXPECT_EQ(data.value(QStringLiteral("user_id")).toInteger(), user.uid);
    EXPECT_EQ(data.value(QStringLiteral("nickname")).toString(), QStringLiteral("用户5678"));
    EXPECT_EQ(data.value(QStringLiteral("phone")).toString(), QStringLiteral("13912345678"));
    // The fallback of -1 makes a missing or non-numeric sex fail; with the default fallback of 0
    // it would pass as the expected value.
    EXPECT_EQ(data.value(QStringLiteral("sex")).toInt(-1), 0);
    EXPECT_EQ(data.value(QStringLiteral("profile_photo")).toString(), QString());
    EXPECT_EQ(data.value(QStringLiteral("balance")).toString(), QStringLiteral("12.50"));
    EXPECT_TRUE(data.value(QStringLiteral("fee_description")).toString().contains(QStringLiteral("每分钟3元")));
    EXPECT_FALSE(data.contains(QStringLiteral("session_id")));

    // The seller block names the chat methods' customer-service member and this user's conversation.
    const QJsonObject seller = data.value(QStringLiteral("sellerInfo")).toObject();
    EXPECT_EQ(seller.value(QStringLiteral("service_id")).toString(), QString::number(lumora::ServerMethods::kServiceUid));
    EXPECT_EQ(seller.value(QStringLiteral("service_gid")).toString(),
              QString::number(lumora::MessageService::chatIdForVisitor(user.uid)));
    EXPECT_EQ(seller.value(QStringLiteral("service_name")).toString(), QStringLiteral("专属客服"));
    EXPECT_FALSE(seller.value(QStringLiteral("service_phone")).toString().isEmpty());
    EXPECT_EQ(seller.value(QStringLiteral("overage")).toString(), QStringLiteral("12.50"));
    for (const char *picture : {"service_img", "brand_logo"}) {
        SCOPED_TRACE(picture);
        // Fetching the link shows that the server really delivers a PNG there, which a check for a
        // non-empty string would not.
        const auto answer = httpGet(seller.value(QLatin1String(picture)).toString());
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.contentType, QByteArray("image/png"));
    }

    // English callers get the texts in English.
    const QJsonObject english = MethodClient::dataOf(client.call(QLatin1String(method::kGetUserInfo),
                                                                 {{QStringLiteral("app_localized"), QStringLiteral("1")}}));
    EXPECT_EQ(english.value(QStringLiteral("sellerInfo")).toObject().value(QStringLiteral("service_name")).toString(),
              QStringLiteral("Customer Service"));

    // A session without a user, and no session at all.
    client.signInAs(server.server(), 4242);
    EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kGetUserInfo))), lumora::wire::reply::kNotFound);
    client.signOut();
    EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kGetUserInfo))), 100010);
}

TEST_F(UserServiceTest, SetUserInfoTakesExactlyOneValidChange)
{
    const auto user = signInNewUser();
    // Created directly in the store, so the client stays signed in as the first user and this one
    // merely owns a picture.
    const auto otherUser = methods.users().createUser(QStringLiteral("13900000001"), QStringLiteral("CN"),
                                                      lumora::ServerTexts::Language::Chinese);
    ASSERT_TRUE(otherUser);
    const QString mine = uploadPicture(user.uid);
    const QString theirs = uploadPicture(otherUser->uid);
    // The file belongs to the caller and has a .png name, which leaves its content as the reason
    // for refusal. EXPECT_TRUE is needed here because ASSERT_TRUE returns void and would not
    // compile in a lambda that returns a string.
    const QString notAPicture = [&] {
        const QString name = QStringLiteral("0123456789abcdef0123456789abcdef.png");
        EXPECT_TRUE(server->addServerFile(name, "not a picture", user.uid));
        return server->fileUrl(name);
    }();
    // Twenty characters of one UTF-16 unit each, though 60 bytes in UTF-8: the limit counts units,
    // not bytes.
    const QString twenty(20, QChar(0x4E00));
    const QString tenFaces = QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀"); // 20 UTF-16 units

    struct Case {
        const char *name;
        // An accepted row must hold exactly one key, since the loop looks up the changed field by
        // the first key.
        QJsonObject body;
        qint64 code;
    };
    // Sex travels as text, and "0" is refused although a new profile reports 0, so a caller cannot
    // set it back. A nickname of spaces is accepted and must come back untrimmed.
    const QList<Case> cases = {
        {"nickname", {{QStringLiteral("nickname"), QStringLiteral("小林")}}, 0},
        {"nickname of 20 units", {{QStringLiteral("nickname"), twenty}}, 0},
        {"nickname of 21 units", {{QStringLiteral("nickname"), twenty + QLatin1Char('a')}}, 1001},
        {"nickname of 10 faces", {{QStringLiteral("nickname"), tenFaces}}, 0},
        {"nickname of 10 faces and a letter", {{QStringLiteral("nickname"), tenFaces + QLatin1Char('a')}}, 1001},
        {"nickname of spaces", {{QStringLiteral("nickname"), QStringLiteral("   ")}}, 0},
        {"empty nickname", {{QStringLiteral("nickname"), QString()}}, 1001},
        {"nickname not text", {{QStringLiteral("nickname"), 12}}, 1001},
        {"sex 1", {{QStringLiteral("sex"), QStringLiteral("1")}}, 0},
        {"sex 2", {{QStringLiteral("sex"), QStringLiteral("2")}}, 0},
        {"sex 0", {{QStringLiteral("sex"), QStringLiteral("0")}}, 1001},
        {"sex 3", {{QStringLiteral("sex"), QStringLiteral("3")}}, 1001},
        {"sex as a word", {{QStringLiteral("sex"), QStringLiteral("女")}}, 1001},
        {"own picture", {{QStringLiteral("profile_photo"), mine}}, 0},
        {"another user's picture", {{QStringLiteral("profile_photo"), theirs}}, 1001},
        {"a file that is no picture", {{QStringLiteral("profile_photo"), notAPicture}}, 1001},
        {"a picture elsewhere", {{QStringLiteral("profile_photo"), QStringLiteral("http://example.com/a.png")}}, 1001},
        {"a path out of the folder", {{QStringLiteral("profile_photo"), server->fileUrl(QStringLiteral("../server.key"))}}, 1001},
        {"a missing file", {{QStringLiteral("profile_photo"), server->fileUrl(QStringLiteral("fedcba9876543210fedcba9876543210.png"))}}, 1001},
        {"two changes", {{QStringLiteral("sex"), QStringLiteral("1")}, {QStringLiteral("nickname"), QStringLiteral("a")}}, 1001},
        {"no change", {}, 1001},
        {"another field", {{QStringLiteral("phone"), QStringLiteral("13900000002")}}, 1001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = methods.users().user(user.uid);
        const QJsonObject reply = client.call(QLatin1String(method::kSetUserInfo), c.body);
        EXPECT_EQ(MethodClient::codeOf(reply), c.code) << qPrintable(MethodClient::msgOf(reply));
        const auto after = methods.users().user(user.uid);
        // A refusal must carry a message and leave all three fields alone. The continue also keeps
        // the empty body of "no change" away from keys().first(), which needs a non-empty list.
        if (c.code != 0) {
            EXPECT_FALSE(MethodClient::msgOf(reply).isEmpty());
            EXPECT_EQ(after->nickname, before->nickname);
            EXPECT_EQ(after->sex, before->sex);
            EXPECT_EQ(after->photo, before->photo);
            continue;
        }
        // getUserInfo answers the new profile.
        const QJsonObject info = MethodClient::dataOf(client.call(QLatin1String(method::kGetUserInfo)));
        const QString key = c.body.keys().first();
        if (key == QLatin1String("sex")) {
            // Sent as text but answered as a number: "2" must come back as 2, hence the conversion
            // on the expected side only.
            EXPECT_EQ(info.value(key).toInt(), c.body.value(key).toString().toInt());
        } else {
            EXPECT_EQ(info.value(key).toString(), c.body.value(key).toString());
        }
    }

    // Nicknames as the JSON text carries them: a half of a surrogate pair is refused like any
    // other bad value, and nothing is stored; a whole pair is a character.
    const struct {
        // Raw strings keep the backslashes, so the escapes reach the server undecoded and its own
        // JSON reading is what gets tested.
        const char *json;
        qint64 code;
        QString stored;
    } escaped[] = {
        {R"(a\ud800b)", 1001, {}},
        {R"(a\udc00)", 1001, {}},
        {R"(\udc00\ud83d)", 1001, {}},
        {R"(\ud83d)", 1001, {}},
        {R"(a\ud83d\ude00)", 0, QString::fromUtf8("a😀")},
        // Control characters are no part of a name: a NUL would cut it short wherever it is
        // read as C text, a line break splits log lines and rows.
        {R"(\u0000abc)", 1001, {}},
        {R"(ab\u0000)", 1001, {}},
        {R"(a\r\nb)", 1001, {}},
        {R"(a\tb)", 1001, {}},
        {R"(a\u007fb)", 1001, {}},
        {R"(a\u0085b)", 1001, {}},
        {R"(a\u2028b)", 1001, {}},
        {R"(a\u202eb)", 1001, {}},
        {R"(a\u2066b)", 1001, {}},
        // A joiner inside an emoji sequence is part of the character shown.
        {R"(Lin \ud83d\udc68\u200d\ud83d\udc69)", 0, QString::fromUtf8("Lin 👨\u200d👩")},
    };
    for (const auto &c : escaped) {
        SCOPED_TRACE(c.json);
        const auto before = methods.users().user(user.uid);
        // The body is sent as written text because a QJsonObject would hold the decoded
        // characters, not these escapes.
        const QJsonObject reply = client.callWithText(QLatin1String(method::kSetUserInfo),
                                                      QStringLiteral(R"({"nickname":"%1","app_localized":"0"})").arg(QLatin1String(c.json)));
        EXPECT_EQ(MethodClient::codeOf(reply), c.code) << qPrintable(MethodClient::msgOf(reply));
        // For a refused row the earlier nickname must survive. The first rows still find the three
        // spaces accepted last in the table above; rows after the whole pair find "a😀".
        EXPECT_EQ(methods.users().user(user.uid)->nickname, c.code == 0 ? c.stored : before->nickname);
        if (c.code != 0) {
            EXPECT_FALSE(MethodClient::msgOf(reply).isEmpty());
        }
    }
}

} // namespace
