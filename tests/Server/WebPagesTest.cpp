// The web pages the app opens: agreements, privacy and account deletion, in three languages.
#include "MethodsTest.h"

#include <WebPagesService.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using WebPagesTest = MethodsTest;

// Each page in a table of cases is fetched over HTTP from the fixture's server and checked in two
// layers: the JSON array cut out of its script, then the raw HTML around it. The array is compared
// by position with the case's titles, so language order matters. A last request covers a path that
// is not served.
TEST_F(WebPagesTest, ThePagesCarryTheirThreeLanguagesAndTheBridgeCalls)
{
    struct Case {
        const char *path;
        QStringList titles; // Chinese, English, Thai
        bool hasAction;
    };
    const QList<Case> cases = {
        {"/user_agreement.html", {QStringLiteral("维朗用户协议"), QStringLiteral("Lumora User Agreement"), QStringLiteral("ข้อตกลงผู้ใช้ Lumora")}, false},
        {"/privacy.html", {QStringLiteral("维朗隐私权政策"), QStringLiteral("Lumora Privacy Policy"), QStringLiteral("นโยบายความเป็นส่วนตัวของ Lumora")}, false},
        {"/account_deletion.html", {QStringLiteral("注销账号"), QStringLiteral("Delete account"), QStringLiteral("ลบบัญชี")}, true},
    };
    // Compares counts only: a page added to the service without a case here fails, while a renamed
    // path shows up as a wrong status below.
    EXPECT_EQ(lumora::WebPagesService::paths().size(), cases.size());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const HttpAnswer answer = httpGet(server->httpBase() + QString::fromLatin1(c.path));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.contentType, QByteArrayLiteral("text/html; charset=utf-8"));
        const QString html = QString::fromUtf8(answer.body);
        // The texts are the page script's JSON, one object per language in the bridge's order.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("var TEXTS = (\\[.*\\]);\\n")).match(html);
        // The dot does not match a newline, so the whole array must stand on one line ending in
        // ";". A failure here ends the test, later pages included.
        ASSERT_TRUE(m.hasMatch());
        const QJsonArray texts = QJsonDocument::fromJson(m.captured(1).toUtf8()).array();
        // Malformed JSON gives an empty array, so it stops here with size 0.
        ASSERT_EQ(texts.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject t = texts.at(i).toObject();
            EXPECT_EQ(t.value(QStringLiteral("title")).toString(), c.titles.at(i));
            EXPECT_FALSE(t.value(QStringLiteral("sections")).toArray().isEmpty());
            // Checked both ways: an "action" on a page without one fails too.
            EXPECT_EQ(t.contains(QStringLiteral("action")), c.hasAction);
        }
        EXPECT_TRUE(html.contains(QStringLiteral("callHandler('kvWebJSMethodOfLocalizated'")));
        EXPECT_TRUE(html.contains(QStringLiteral("callHandler('kvWebJSMethodOfNavBack'")));
        EXPECT_FALSE(html.contains(QStringLiteral("innerHTML"))) << "texts go in as text, never as markup";
    }
    EXPECT_EQ(httpGet(server->httpBase() + QStringLiteral("/no_such_page.html")).status, 404);
}
