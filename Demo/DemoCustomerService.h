#pragma once

#include <platform/Cancelable.h>

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>

namespace lumora {

// The customer service of local runs: it answers every message of a visitor in Chinese,
// `replySeconds` later; a voice with the answer voice at `answerVoiceUrl` (DemoSeed stores it),
// or with a text when that address is empty. A new visitor (one it never wrote to) it greets once,
// in words of its own, under a message id of its own for that visitor (`greetingId`), with which
// the server stores it once however often it is sent. What it answers goes out through `send`
// (lumora-demo: the service's send method; in-process: the message service). Delays run on the platform clock
// (main queue), so tests advance a manual one; `send` is called on the main thread. Made and
// destroyed on the main thread; received() from any thread.
class DemoCustomerService {
public:
    // guid: the service's id for the message (empty: none).
    using Send = std::function<void(qint64 visitorUid, const QJsonObject &content, const QString &guid)>;

    DemoCustomerService(double replySeconds, const QString &answerVoiceUrl, Send send);
    ~DemoCustomerService(); // cancels what is still scheduled
    DemoCustomerService(const DemoCustomerService &) = delete;
    DemoCustomerService &operator=(const DemoCustomerService &) = delete;

    // A visitor's message reached the service.
    void received(qint64 visitorUid, const QJsonObject &content);
    // A visitor it never wrote to signed in: the greeting goes out `replySeconds` later.
    void greet(qint64 visitorUid);

    static QJsonObject greeting();
    static QString greetingId(qint64 visitorUid);

    // The answer to a message's content.
    static QString answerFor(const QJsonObject &content);

private:
    void sendLater(qint64 visitorUid, const QJsonObject &content, const QString &guid);

    const double m_replySeconds;
    QJsonObject m_voiceAnswer; // empty: voices are answered with a text
    const Send m_send;
    std::mutex m_mutex;
    QList<platform::Cancelable> m_scheduled;
};

} // namespace lumora
