#pragma once

#include "LumoraServer.h"
#include "MessageService.h"

#include <platform/Cancelable.h>

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace lumora {

class CallService;
class DemoStore;
class UserService;

// The demo switch of local runs (config "demo"): data and behaviour that make every screen show
// something, on top of the real methods.
// - start(): the server's pictures; a demo user of the configured number (profile, avatar,
//   balance 25.50, so a call first meets the low-balance prompt); demo interpreters with
//   pictures; three pages of finished calls and a chat history with the customer service for
//   the demo user, ending in a run of the service's voices, unheard (each part made once,
//   marked in its DemoStore); with "sessionFile", a new
//   session of the demo user written there as the account JSON of a sign-in (0600).
// - A user's first sign-in ever: notices of three groups covering every template ("1"-"5",
//   "8") and one unknown one ("9"), spaced in time, with web, tab and screen routes and banner
//   pictures; one more "laterNoticeSeconds" later.
// - The customer service answers every message of a user in Chinese, "replySeconds" later; a
//   voice it answers with a voice of its own (answerVoice(), served as a stored file), or with
//   a text when that file cannot be stored.
// Delays run on the platform clock (main queue), so tests advance a manual one.
class DemoService {
public:
    DemoService(LumoraServer &server, DemoStore &store, UserService &users, CallService &calls, MessageService &messages,
                DemoSettings settings);
    ~DemoService(); // cancels what is still scheduled
    DemoService(const DemoService &) = delete;
    DemoService &operator=(const DemoService &) = delete;

    // Once the server runs: the demo data (seed(), unless "seedAtStart" is off), the demo page
    // and the session file. False when the demo user cannot be found or made, or the session
    // file cannot be written.
    bool start();
    // The seed step: the pictures, the demo user, interpreters, calls and chat history, each
    // written once (marked in the store). Needs the store, not a running server.
    bool seed();
    qint64 demoUid() const;

    // The notices of a user's first sign-in, oldest first, with times before now (seconds).
    QList<QJsonObject> firstSignInNotices(qint64 now) const;
    QJsonObject laterNotice(qint64 now) const;
    // The customer service's answer to a message's content.
    static QString answerFor(const QJsonObject &content);

    // The service's demo voices built into the server (AAC, 16 kHz, one channel) with what is
    // said in each, in the order the chat shows them.
    struct DemoVoice {
        QString text;
        QByteArray bytes;
        int seconds = 0;
    };
    static QList<DemoVoice> demoVoices();
    // The voice the service answers a user's voice with (marked "answer" in the same list, so
    // the app's speech engine knows its words as well); none when it is missing.
    static std::optional<DemoVoice> answerVoice();

    // The service's demo media, in the order the chat shows them: a large photo (4000 x 3000
    // JPEG), an animated picture (GIF) and a short clip (MP4): the bytes stored, their file
    // extension, and the content of the message that shows them once stored at an address.
    struct DemoMedia {
        QByteArray bytes;
        QString extension;
        std::function<QJsonObject(const QString &url)> content;
    };
    static QList<DemoMedia> demoMedia();

private:
    void onSignIn(qint64 uid);
    bool markOnce(qint64 uid, const char *what);
    void after(double seconds, std::function<void()> task);
    bool seedUser();
    bool findUser();
    void seedInterpreters();
    void seedCalls();
    void seedHistory();
    void seedVoices();
    void seedFiles();
    void seedMedia();
    void seedLocation();
    bool writeSessionFile();
    QString demoPageUrl() const;
    void servePages(bool serve); // the demo's own web page: answered, or no longer
    QString pictureUrl(const QString &key) const;
    // The content of the service's voice answer; none when its file cannot be stored. Main thread.
    std::optional<QJsonObject> voiceAnswer();
    // The voices of the built-in list: those of the chat, or the answer.
    static QList<DemoVoice> builtInVoices(bool answer);

    LumoraServer &m_server;
    DemoStore &m_store;
    UserService &m_users;
    CallService &m_calls;
    MessageService &m_messages;
    const DemoSettings m_settings;
    int m_observer = 0;
    mutable std::mutex m_mutex;
    qint64 m_demoUid = 0;
    bool m_started = false;
    QList<platform::Cancelable> m_scheduled;
    QJsonObject m_voiceAnswer; // made on the first voice, main thread
};

} // namespace lumora
