#pragma once

#include "DemoSettings.h"

#include <LumoraServer.h>
#include <StoreFactory.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lumora {

class CallService;
class MessageService;
class ServerMethods;
class UserService;

// The demo data of local runs (lumora-demo --seed), written into the server's database and files
// folder through its services, on a server that need not run:
// - the server's pictures; a demo user of the configured number (profile, avatar, balance 25.50,
//   so a call first meets the low-balance prompt); demo interpreters with pictures; three pages
//   of finished calls, recharges and complaints; a chat history with the customer service
//   ending in a run of the service's voices, unheard; the voice the service answers voices with;
// - the demo user's notices, of three groups covering every template ("1"-"5", "8") and one
//   unknown one ("9"), spaced in time, with web, tab and screen routes and banner pictures: sent
//   now, they reach the app as pushes at its next sign-in;
// - with "sessionFile", a new session of the demo user written there as the account JSON of a
//   sign-in (0600).
// Each part is written once (marked in the database's table "demo_marks"), so the step may run
// before every start.
// Times come from the platform clock. One thread at a time.
class DemoSeed {
public:
    DemoSeed(LumoraServer &server, ServerMethods &methods, DemoSettings settings);
    DemoSeed(const DemoSeed &) = delete;
    DemoSeed &operator=(const DemoSeed &) = delete;

    // False when the demo user cannot be found or made, or the session file cannot be written.
    bool seed();
    qint64 demoUid() const; // after seed()

    // The notices of a user's first sign-in, oldest first, with times before now (seconds).
    QList<QJsonObject> firstSignInNotices(qint64 now) const;
    QJsonObject laterNotice(qint64 now) const;

    // The service's demo voices (AAC, 16 kHz, one channel) with what is said in each, in the
    // order the chat shows them.
    struct DemoVoice {
        QString text;
        QByteArray bytes;
        int seconds = 0;
    };
    static QList<DemoVoice> demoVoices();
    // The voice the service answers a user's voice with (marked "answer" in the same list, so
    // the app's speech engine knows its words as well); none when it is missing.
    static std::optional<DemoVoice> answerVoice();
    // The name a file of these bytes is stored under in the server's files folder.
    static QString storedName(const QByteArray &bytes, const QString &extension);
    // The content of a voice message of the voice at that address.
    static QJsonObject voiceContent(const DemoVoice &voice, const QString &url);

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
    bool markOnce(qint64 uid, const char *what);
    bool seedUser();
    void seedInterpreters();
    void seedCalls();
    void seedHistory();
    void seedVoices();
    void seedAnswerVoice();
    void seedNotices();
    void seedFiles();
    void seedMedia();
    void seedLocation();
    bool writeSessionFile();
    QString demoPageUrl() const;
    QString pictureUrl(const QString &key) const;
    // The voices of the built-in list: those of the chat, or the answer.
    static QList<DemoVoice> builtInVoices(bool answer);

    LumoraServer &m_server;
    ServerMethods &m_methods;
    UserService &m_users;
    CallService &m_calls;
    MessageService &m_messages;
    // The demo's own stores (its marks), from the server's store factory.
    ServiceStoreSet m_stores;
    const DemoSettings m_settings;
    qint64 m_demoUid = 0;
};

} // namespace lumora
