/*
 * Turns a visitor's message, or the news of a new visitor, into a small JSON content and hands it
 * to the send callback after a delay. received() and greet() both end in sendLater(), which
 * schedules on the main queue and keeps the handle for the destructor to cancel. The mutex guards
 * that list of handles only.
 */
#include "DemoCustomerService.h"

#include "DemoSeed.h"

#include <platform/DispatchQueue.h>

namespace lumora {

namespace {

QJsonObject answerText(const QString &t) { return QJsonObject{{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), t}}; }

} // namespace

DemoCustomerService::DemoCustomerService(double replySeconds, const QString &answerVoiceUrl, Send send)
    : m_replySeconds(replySeconds), m_send(std::move(send))
{
    // A voice whose words the app's speech engine is given, so that "转文字" on it shows them.
    if (!answerVoiceUrl.isEmpty()) {
        if (const auto voice = DemoSeed::answerVoice())
            m_voiceAnswer = DemoSeed::voiceContent(*voice, answerVoiceUrl);
    }
}

DemoCustomerService::~DemoCustomerService()
{
    // Keeps a received() on another thread from changing the list while it is walked.
    std::lock_guard lock(m_mutex);
    for (const platform::Cancelable &c : m_scheduled)
        c.cancel();
}

void DemoCustomerService::received(qint64 visitorUid, const QJsonObject &content)
{
    const bool voice = content.value(QStringLiteral("type")).toString() == QLatin1String("5");
    // With no voice answer a voice goes through answerFor() like any other type and gets its text
    // for voices. Answers carry an empty guid; only the greeting has an id.
    sendLater(visitorUid, voice && !m_voiceAnswer.isEmpty() ? m_voiceAnswer : answerText(answerFor(content)), QString());
}

void DemoCustomerService::greet(qint64 visitorUid) { sendLater(visitorUid, greeting(), greetingId(visitorUid)); }

QJsonObject DemoCustomerService::greeting()
{
    return answerText(QStringLiteral("您好，我是维朗客服小朗，很高兴认识您！呼叫翻译、充值或账号方面有任何疑问，"
                                     "直接在这里给我留言就好，我会尽快回复您。"));
}

// The id depends on nothing but the uid, so it is the same after a restart: visitor 7 gives
// "lumora-demo-greeting-7".
QString DemoCustomerService::greetingId(qint64 visitorUid) { return QStringLiteral("lumora-demo-greeting-%1").arg(visitorUid); }

void DemoCustomerService::sendLater(qint64 visitorUid, const QJsonObject &content, const QString &guid)
{
    // The main queue: this object goes away on the main thread, after cancelling, so a task
    // never outlives it.
    const platform::Cancelable c =
        platform::mainQueue().after(m_replySeconds, [this, visitorUid, content, guid] { m_send(visitorUid, content, guid); });
    std::lock_guard lock(m_mutex);
    m_scheduled.removeIf([](const platform::Cancelable &s) { return s.isCancelled(); });
    m_scheduled.append(c);
}

QString DemoCustomerService::answerFor(const QJsonObject &content)
{
    const QString type = content.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("3"))
        return QStringLiteral("图片已收到，我们会尽快为您查看，请稍候。");
    if (type == QLatin1String("5"))
        return QStringLiteral("语音已收到，客服正在收听，请稍候。");
    if (type != QLatin1String("0"))
        return QStringLiteral("您的消息已收到，客服会尽快为您处理。");
    const QString t = content.value(QStringLiteral("content")).toString();
    auto has = [&](const char *word) { return t.contains(QString::fromUtf8(word)); };
    // The first group that matches wins, so the order counts: "你好，怎么充值" holds words of two groups
    // and gets the answer about recharging, since the greeting words are tested last.
    if (has("充值") || has("余额") || has("钱"))
        return QStringLiteral("充值请在“我的”页面点击余额进入，支付完成后余额会立即到账。");
    if (has("通话") || has("翻译") || has("呼叫"))
        return QStringLiteral("在首页点击“呼叫真人翻译”即可接通中泰翻译员，通话按分钟计费。");
    if (has("谢谢") || has("感谢"))
        return QStringLiteral("不客气，祝您使用愉快！");
    if (has("你好") || has("您好"))
        return QStringLiteral("您好！请问有什么可以帮您？");
    return QStringLiteral("您的消息已收到，客服会尽快为您处理，请稍候。");
}

} // namespace lumora
