/*
 * Builds the JSON a device notification carries from a customer-service message or a notice. Both
 * builders settle the language, choose a title and body with a fallback for empty text, pick the
 * route a tap opens, and pass all three to one shared wrapper. No state is kept, and lengths are
 * not limited here: DevicePushes::validatedPayload cuts them.
 */
#include "NotificationPayloads.h"

#include "ServerTexts.h"
#include "ShownText.h"

#include <LumoraWire.h>

#include <QJsonDocument>

namespace lumora {

namespace {
QJsonObject notificationPayload(const QString &title, const QString &body, const QJsonObject &route)
{
    // The route goes in as JSON text, not as a nested object: validatedPayload refuses a "kvPush"
    // whose "pushUrl" is not a string.
    const QString pushUrl = QString::fromUtf8(QJsonDocument(route).toJson(QJsonDocument::Compact));
    return QJsonObject{{QStringLiteral("aps"),
                        QJsonObject{{QStringLiteral("alert"), QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("body"), body}}},
                                    {QStringLiteral("sound"), QStringLiteral("default")},
                                    {QStringLiteral("kvPush"), QJsonObject{{QStringLiteral("pushUrl"), pushUrl}}}}}};
}

QJsonObject conversationsRoute() { return QJsonObject{{QStringLiteral("page"), QLatin1String(wire::devicepush::kConversationListPage)}}; }

// A number outside 0 to 2 gives Chinese, as in onDeviceSignIn, which stores 0 for it.
ServerTexts::Language deviceLanguage(int language)
{
    return language == 1 ? ServerTexts::Language::English
                         : language == 2 ? ServerTexts::Language::Thai : ServerTexts::Language::Chinese;
}
} // namespace

QJsonObject NotificationPayloads::chat(const QJsonObject &content, int language)
{
    const auto lang = deviceLanguage(language);
    const QString type = content.value(QStringLiteral("type")).toString();
    QString body;
    if (type == QLatin1String("0"))
        body = ShownText::keptOnOneLine(content.value(QStringLiteral("content")).toString());
    else if (type == QLatin1String("3"))
        body = ServerTexts::text("[图片]", lang);
    else if (type == QLatin1String("5"))
        body = ServerTexts::text("[语音]", lang);
    // Reached by an unlisted type, a "type" that is not a JSON string, and a text message with
    // nothing left to show.
    if (body.isEmpty())
        body = ServerTexts::text("[新消息]", lang);
    return notificationPayload(ServerTexts::text("客服", lang), body, conversationsRoute());
}

QJsonObject NotificationPayloads::notice(const QJsonObject &content, int language)
{
    const auto lang = deviceLanguage(language);
    QString title = ShownText::keptOnOneLine(content.value(QStringLiteral("msg_type_name")).toString());
    if (title.isEmpty())
        title = ServerTexts::text("通知", lang);
    QString body = ShownText::keptOnOneLine(content.value(QStringLiteral("title")).toString());
    if (body.isEmpty())
        body = ServerTexts::text("[新消息]", lang);
    // Stays in force when "link_data" is missing or is no object, since the page then reads as
    // empty.
    QJsonObject route = conversationsRoute();
    const QJsonObject link = content.value(QStringLiteral("link_data")).toObject();
    const QString page = link.value(QStringLiteral("page")).toString();
    if (page.startsWith(QLatin1String("tkm://"))) {
        route = QJsonObject{{QStringLiteral("page"), page}};
        if (const QString key1 = link.value(QStringLiteral("key1")).toString(); !key1.isEmpty())
            route.insert(QStringLiteral("key1"), key1);
    }
    return notificationPayload(title, body, route);
}

} // namespace lumora
