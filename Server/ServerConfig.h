#pragma once

#include "ServerHttp.h"

#include <RoomService.h>
#include <ServerEndpoint.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace lumora {

// What "translate.Basic.getVersion" answers: no update unless the config offers one.
struct VersionOffer {
    qint32 isRenewal = 0; // 1 an update is offered, 2 or 3 it is required, anything else none
    QString version;      // the version to update to
    QString content;      // the update notes
    QString url;          // the page of the update
};

// What one user may send as chat messages: one message's content (UTF-8 bytes), and the bytes
// of content stored per window of time. The app's largest message is far below either.
struct MessageLimits {
    qint64 maxMessageBytes = 64 * 1024;
    qint64 bytesPerWindow = 16ll * 1024 * 1024;
    qint64 windowSeconds = 3600;
};

// Sign-in codes ("sms"), beyond which a request is refused as too frequent: per number, perNumber
// within any perNumberSeconds (a short cool-down, so others asking for a number keep its owner
// out for minutes at most, and only by sending a code every few minutes); per address asking, in
// the last hour; and in the last hour in all, counting only numbers that never signed in (where
// the sending cost lies: under a flood new numbers wait, the server's users do not). A person
// signing in never meets them. `codesToLog` ("smsGateway": "log"): no gateway stands behind this server, so each code's
// text is written to its log for the person running it; otherwise the log says a code went out,
// never which.
struct SignInCodeLimits {
    int perNumber = 3;
    int perNumberSeconds = 300;
    int perAddressPerHour = 30;
    int perHour = 1000;
    bool codesToLog = false;
};

// What one account may upload ("uploads"), per day of the platform clock: files and bytes of
// the uploads stored (announced sizes; one that failed or never finished counts nothing). Beyond
// them an upload is refused (FileClient::SizeRefused) until the next day.
// reserveBytes: the free space of the files' disk that uploads, variants and the server's other
// files leave to the store (its database and log, on the same disk here), so accounts together
// cannot fill it: below it a new upload is refused (FileClient::NoRoom) and nothing else is
// written to the files folder, while messages, sign-ins and top-ups go on. The default is room for
// a day of messages with some to spare: 256 MB hold a million stored messages of about 100 bytes
// with their pushes and the log's pages. freeBytes: what the disk has free for the files folder;
// empty: the file system's figure (tests give a small disk of their own).
struct UploadLimits {
    int filesPerAccountPerDay = 500;
    qint64 bytesPerAccountPerDay = 512ll * 1024 * 1024;
    qint64 reserveBytes = 256ll * 1024 * 1024;
    std::function<qint64(const QString &folder)> freeBytes;
};

// The stored pictures' sized variants ("variants"): the bytes they keep on disk at most (the
// oldest go first), and the most pixels a picture may have to be read for one at all.
struct VariantLimits {
    qint64 keptBytes = 256ll * 1024 * 1024;
    qint64 maxSourcePixels = 24ll * 1000 * 1000;
};

// The call verdict's figures.
struct CallSettings {
    qint64 pricePerMinuteCents = 300; // what a started minute costs
    qint32 lowBalanceMinutes = 10;    // fewer minutes than this left: the low-balance prompt
    // During a call: fewer minutes than this left of the balance, the caller is warned once.
    qint32 warningMinutes = 3;
    // After the caller is told the balance is used up, the room stays open so long: the app
    // ends the call first, with its prompt, rather than seeing the link drop.
    double usedUpGraceSeconds = 5;
    // A granted call whose caller is not in its room so long after ends, freeing its
    // interpreter: the app's call screen joins as it opens, well within this.
    double callerJoinSeconds = 10;
    // A call nobody answers ends so long after it was granted: the call screen itself gives up
    // waiting at 60 s, and ends the call with its own message first.
    double answerSeconds = 70;
    // Once caller and interpreter are both in the room, their media link must be up within so
    // long, else the call ends unbilled: the call client itself gives up linking after 10 s.
    double mediaSeconds = 15;
    // A call that held an interpreter and never had media through its caller (never joined; or
    // hanging up, leaving or calling again before the link came up, before the answer too, or
    // not letting the link come up) counts against the caller, for as long as it held the
    // interpreter. Once such calls held them
    // longer than missedCallFreeSeconds in all (one call screen that failed to join holds
    // callerJoinSeconds), each more makes the account wait before it is granted a call again:
    // missedCallWaitSeconds after the first, twice as long after each further one, up to
    // missedCallMaxWaitSeconds. A connected call, or that long without another such call, clears
    // the count. A wait of 0: none.
    // A caller hanging up on a call unanswered so long after it was granted waited for the
    // answer as the call screen does (it gives up at 60 s): that call is not counted against
    // them. One hung up sooner is, as a call never joined.
    double waitedForAnswerSeconds = 50;
    double missedCallFreeSeconds = 10;
    double missedCallWaitSeconds = 10;
    double missedCallMaxWaitSeconds = 3600;
};

// Top-up: the largest order, and the signing keys of the merchant (this server's orders) and of
// the payment service's stand-in (its notifications), each made at first start (0600).
struct PaySettings {
    qint64 maxAmountCents = 5000000; // 50,000 yuan
    // Unpaid orders one account may have made within the last day; beyond, a new one is refused.
    qint64 maxUnpaidOrders = 20;
    QString merchantKeyFile;
    QString serviceKeyFile;
    // The payment service's stand-in (POST /pay/gateway settles an order without money moving):
    // served only when this is on, as scripts/run and the tests have it.
    bool demoWallet = false;
};

// The keys a client of the static map ("/staticimage/v2") must send: the map service's access
// key and security code the app is given. Defaults: the app's own.
struct StaticMapSettings {
    QString ak = QStringLiteral("Tq9rWm2XaPz7LnB4cYs8KdF3hJ6uVe1G");
    QString mcode = QStringLiteral("60387259");
    // Pictures are drawn on workers: so many at once, so many more waiting (beyond: 503), and
    // the last so many drawn kept to answer the same request again.
    int concurrentDraws = 2;
    int waitingDraws = 8;
    int cachedPictures = 32;
    // The most one picture may cost to draw, in pixels at street detail (StaticMapService::
    // drawCost): a 1024 × 1024 picture down to zoom 8, 400 × 300 down to zoom 4.
    qint64 maxDrawCost = 4 * 1024 * 1024;
};

// The map service's demo places (MapPlaceService): Beijing's always, and with a demo position
// (scripts/run sets one, as it gives the app the same fixed position) some around it, in the
// city named.
struct MapPlaceSettings {
    bool hasDemoPosition = false;
    double demoLatitude = 0;
    double demoLongitude = 0;
    QString demoCity = QStringLiteral("北京市");
    // Answers made at once (beyond: 503, as the static map's).
    int concurrentAnswers = 4;
    int waitingAnswers = 32;
};

// The call room service (conference::RoomService): a UDP port of its own on the server's host,
// the server's key pair. Service strings name advertisedHost (empty: the server's host).
struct RoomServiceSettings {
    quint16 port = 0; // 0: any free port
    QString advertisedHost;
    conference::RoomLimits limits;
};

// What lumora-server needs to run. A config file is a JSON object with these members (all
// optional; relative paths are taken from the file's folder):
//   {"host": "127.0.0.1", "port": 7100, "httpHost": "127.0.0.1", "httpPort": 7180,
//    "publicKeyFile": "server.pub", "secretKeyFile": "server.key",
//    "storage": "sqlite", "database": "server.sqlite", "filesFolder": "files", "maxUploadBytes": 104857600,
//    "version": {"is_renewal": 1, "version": "1.2.0", "content": "...", "url": "https://..."},
//    "sms": {"fixedCode": "1234"},
//    "calls": {"pricePerMinute": "3.00", "lowBalanceMinutes": 10, "warningMinutes": 3, "usedUpGraceSeconds": 5},
//    "servicePhone": "4000000000", "staff": {"keyFile": "staff.key"},
//    "staticMap": {"ak": "<access key>", "mcode": "<security code>", "concurrentDraws": 2,
//                  "waitingDraws": 8, "cachedPictures": 32, "maxDrawCost": 4194304},
//    "mapPlaces": {"demoPosition": {"lat": 39.915, "lng": 116.404}, "city": "北京市"}}
// A "demo" member is lumora-demo's (Demo/DemoSettings.h); the server ignores it.
//    "requestLogSize": 0, "workers": 0,
//    "udp": {"maxPeers", "maxUnprovenPeers", "maxUnprovenPerAddress", "maxPeersPerAddress",
//            "handshakeDeadlineMs", "signInDeadlineMs", "maxUploadsPerConnection", "maxUploadsPerAccount", "maxOpenUploads",
//            "maxPacketBytes", "maxAssemblyBytes", "maxAssemblyBytesBeforeSignIn",
//            "maxSignedInPerAccount", "maxConnectionsPerAccount"},
//    "http": {"maxConnections", "maxConnectionsPerAddress", "busyConnectionsPerAddress",
//             "headerTimeoutMs", "firstByteTimeoutMs", "minHeaderTimeoutMs",
//             "idleTimeoutSeconds", "maxHeaderBytes", "maxBodyBytes"},
//    "messages": {"maxMessageBytes", "bytesPerWindow", "windowSeconds"},
//    "sms": {"perNumber", "perNumberSeconds", "perAddressPerHour", "perHour"}, "smsGateway": "log",
//    "uploads": {"filesPerAccountPerDay", "bytesPerAccountPerDay", "reserveBytes"},
//    "variants": {"keptBytes", "maxSourcePixels"},
//    "rooms": {"port": 7101, "advertisedHost": "", "handshakeDeadlineMs", "maxUnprovenPerAddress",
//              "maxUnproven", "maxRooms", "ticketLifetimeMs", "unjoinedRoomMs", "memberTimeoutMs",
//              "relayPacketsPerSecond", "relayBurst"}
// The limits' defaults (imclient::ServerLimits, ServerHttp::Limits) lie far above what the app
// needs; they hold hostile traffic back. udp.maxUploadBytes follows maxUploadBytes.
struct ServerConfig {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;      // 0: any free port
    QString httpHost = QStringLiteral("127.0.0.1");
    quint16 httpPort = 0;  // 0: any free port
    QString publicKeyFile; // base64 of the 32-byte public key, one line
    QString secretKeyFile; // the raw 32-byte secret key, owner-only
    // The storage engine ("storage"; StoreFactory::engines()): "sqlite", on databasePath.
    QString storage = QStringLiteral("sqlite");
    QString databasePath;
    QString filesFolder;
    qint64 maxUploadBytes = 100 * 1024 * 1024;
    VersionOffer version;
    QString smsFixedCode; // four digits: every sign-in code is this one (tests, demos); empty: random codes
    CallSettings calls;
    QString servicePhone = QStringLiteral("4000000000"); // the customer service's number in the seller block
    // The staff's sign-in key ("staff": {"keyFile"}): a file whose text the customer service's and
    // the interpreters' desk's programs sign in with; empty or unreadable: no staff sign-in.
    QString staffKeyFile;
    StaticMapSettings staticMap;
    MapPlaceSettings mapPlaces;
    PaySettings pay;
    // Threads running method handlers; 0: as many as the machine runs at once.
    int workers = 0;
    // The last requests and sign-ins kept in memory (method, uid, outcome); 0: none.
    int requestLogSize = 0;
    imclient::ServerLimits udp;
    // Connections signed in on the messaging channel as one account at once (those another
    // sign-in displaced count while they stay open); a new sign-in beyond them closes the
    // account's oldest, so one account cannot hold an address's connection slots. Under "udp".
    int maxSignedInPerAccount = 4;
    // Connections carrying one account's session at once, over every channel (messaging,
    // requests, uploads) and address: a phone holds three; beyond them a newer one closes the
    // account's oldest, so one account's connections cannot take the server's slots. Under "udp".
    int maxConnectionsPerAccount = 16;
    ServerHttp::Limits http;
    MessageLimits messages;
    RoomServiceSettings rooms;
    SignInCodeLimits signInCodes;
    UploadLimits uploads;
    VariantLimits variants;

    // Every path inside one folder, with the default file names.
    static ServerConfig inFolder(const QString &folder);
    static std::optional<ServerConfig> fromFile(const QString &path, QString *error);
};

// Why a secret's file must not be used: empty when it is missing or owner-only, else the reason
// naming its path (others may read it).
QString secretFileProblem(const QString &path);

// The server's key pair from its key files; created (secret key 0600) when the files are
// missing. Answers none when the files exist but cannot be read or do not match.
struct LoadedKeys {
    QByteArray publicKey;
    QByteArray secretKey;
};
std::optional<LoadedKeys> loadOrCreateKeys(const ServerConfig &config, QString *error);

} // namespace lumora
