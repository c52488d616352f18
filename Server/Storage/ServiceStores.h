#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumora {

// What the chat, sign-in, account, call, feedback, demo and pay services keep, each behind a store of its own that
// says nothing of the database under it (SqliteServiceStores.h is the one there is). Every store
// is safe from any thread; a failure is logged once by the storage layer and answered as false
// or none.

struct ChatMessageRecord {
    qint64 msgid = 0;
    qint64 recordId = 0;
    QString guid;      // the sender's pro_msg_id
    qint64 chatId = 0; // the visitor's conversation
    qint64 fromUid = 0;
    qint64 toUid = 0;
    QJsonObject content;
    qint64 time = 0; // seconds since 1970
    qint64 version = 0;
    bool recalled = false;
    bool read = false;
};

struct NoticeRecord {
    qint64 msgid = 0;
    qint64 uid = 0;
    QJsonObject content; // tpl_id, title, msg_type, time, ...
    qint64 version = 0;
};

// Chat messages and notices, each read by an index: nothing of them is held above the store.
class MessageStore {
public:
    // What a user is owed after a version: at most `limit` of each source, in version order.
    struct SyncRows {
        QList<ChatMessageRecord> sent;     // by the user
        QList<ChatMessageRecord> received; // by others to the user
        QList<NoticeRecord> notices;
    };

    // Fills what is made from a new message's id (its record id, a sender's id when it has none)
    // before it is stored.
    using Completion = std::function<void(ChatMessageRecord &)>;

    // A message as addMessage left it: the one stored now, or the one its sender stored before
    // under the same id (stored false), which was kept unchanged.
    struct Added {
        ChatMessageRecord message;
        bool stored = false;
    };

    virtual ~MessageStore() = default;
    // Stores the message under the next id and a version above every version of its two
    // members, both issued by the store in the write that stores it (those given are ignored):
    // ids and each user's versions only grow, across restarts and between servers on one store.
    // A message is kept once per sender's id (guid) to one receiver, by the store itself: when
    // one is there already (stored before, or by another send at the same time) that one is the
    // answer and nothing is written but the issued numbers, which are left unused. None when
    // it could not be stored.
    virtual std::optional<Added> addMessage(const ChatMessageRecord &message, const Completion &complete = {}) = 0;
    // Replaces content, recalled and read of message.msgid, under a version above both its
    // members' (the one given is ignored). The new version; none when nothing was stored.
    virtual std::optional<qint64> updateMessage(const ChatMessageRecord &message) = 0;
    // Stores the notice under the next id and the user's next version, as addMessage; the
    // notice as stored.
    virtual std::optional<NoticeRecord> addNotice(const NoticeRecord &notice) = 0;
    virtual std::optional<ChatMessageRecord> messageWithId(qint64 msgid) const = 0;
    // The newest with that sender's id (any sender).
    virtual std::optional<ChatMessageRecord> messageWithGuid(const QString &guid) const = 0;
    // The one the sender stored under that id for that receiver.
    virtual std::optional<ChatMessageRecord> messageWithGuid(qint64 fromUid, qint64 toUid, const QString &guid) const = 0;
    // Marks those of the messages sent to toUid read; the others are left.
    virtual bool markRead(const QList<qint64> &msgids, qint64 toUid) = 0;
    virtual std::optional<SyncRows> syncRows(qint64 uid, qint64 afterVersion, qint64 limit, bool messages,
                                             bool notices) const = 0;
    // The newest `count` of the conversation before the message id that the user sent or
    // received, oldest first.
    virtual std::optional<QList<ChatMessageRecord>> historyBefore(qint64 chatId, qint64 beforeMsgid, qint64 uid,
                                                                  qint64 count) const = 0;
};

struct SignInCode {
    QString code;
    QString country;
    qint64 expiresMs = 0;
    int wrongTries = 0;
    bool spent = false;
};

// Sign-in codes and the times each number was sent one, kept across restarts.
class SignInStore {
public:
    struct Sends {
        qint64 count = 0;  // since the time asked
        qint64 lastMs = 0; // 0 when none
    };

    virtual ~SignInStore() = default;
    // Forgets the codes expired by nowMs and the sending times before sentBeforeMs.
    virtual bool forgetOld(qint64 nowMs, qint64 sentBeforeMs) = 0;
    virtual std::optional<Sends> sendsSince(const QString &phone, qint64 sinceMs) const = 0;
    // The number's new code (replacing one before it, with no tries) and its sending time, both or neither.
    virtual bool storeCode(const QString &phone, const SignInCode &code, qint64 sentMs) = 0;
    // The number's code: none inside when there is none; none outside on failure.
    virtual std::optional<std::optional<SignInCode>> code(const QString &phone) const = 0;
    virtual bool updateTries(const QString &phone, int wrongTries, bool spent) = 0;
};

struct UserRecord {
    qint64 uid = 0;
    QString phone;
    QString country; // "CN" or "TH"
    QString nickname;
    qint32 sex = 0;  // 0 not set, 1 male, 2 female
    QString photo;   // a file of the files folder; empty: none
    qint64 balanceCents = 0;
    qint64 created = 0; // seconds since 1970
};

// A profile edit: only the members given are written.
struct ProfileChange {
    std::optional<QString> nickname;
    std::optional<qint32> sex;
    std::optional<QString> photo;
};

class UserStore {
public:
    virtual ~UserStore() = default;
    virtual std::optional<UserRecord> user(qint64 uid) const = 0;
    virtual std::optional<UserRecord> userWithPhone(const QString &phone) const = 0;
    // Stores a new user as given, in one step with the checks: none when its number or id is
    // taken. With uid 0 the store issues the next id (never one issued or given before), at
    // least firstUid; none above lastUid.
    virtual std::optional<UserRecord> addUser(const UserRecord &user, qint64 firstUid, qint64 lastUid) = 0;
    // Writes the members of the change and nothing else (never the balance, which moves only
    // with the record of why); false when there is no such user.
    virtual bool updateProfile(qint64 uid, const ProfileChange &change) = 0;
    // Sets a balance outright, in one statement of that column alone: demo data and tests.
    virtual bool setBalance(qint64 uid, qint64 cents) = 0;
};

struct InterpreterRecord {
    qint64 id = 0;
    QString nickname;
    QString photo; // a file of the files folder; empty: none
};

struct CallRecordRow {
    qint64 recordId = 0;
    qint64 uid = 0;
    qint64 interpreterId = 0; // 0 until an interpreter takes the call
    qint64 createTime = 0;    // seconds since 1970
    qint64 durationSeconds = -1; // -1 while the call has not finished
    qint64 chargeCents = 0;
    QString from = QStringLiteral("CN");
    QString to = QStringLiteral("TH");
};

// Which finished calls a page of them holds: with an interpreter id only that interpreter's; with
// withoutComplaint only calls no complaint was filed about.
struct CallPageFilter {
    qint64 interpreterId = 0; // 0: any
    bool withoutComplaint = false;
};

class CallStore {
public:
    // One page of a user's finished calls, with who took each.
    struct Page {
        struct Entry {
            CallRecordRow record;
            QString nickname; // of the interpreter; empty when unknown
            QString photo;
        };
        QList<Entry> entries;
        qint64 total = 0; // finished calls of the user in all
    };

    virtual ~CallStore() = default;
    // With id 0 the store issues the next id (never one issued or given before), at least firstId.
    virtual std::optional<InterpreterRecord> addInterpreter(const InterpreterRecord &interpreter, qint64 firstId) = 0;
    virtual std::optional<InterpreterRecord> interpreter(qint64 id) const = 0;
    virtual QList<InterpreterRecord> interpreters() const = 0; // by id
    // recordId 0: the next id.
    virtual std::optional<CallRecordRow> addRecord(const CallRecordRow &record) = 0;
    virtual std::optional<CallRecordRow> record(qint64 recordId) const = 0;
    virtual QList<CallRecordRow> records(qint64 uid) const = 0; // newest first, finished or not
    // Stores the finished call's interpreter, length and charge and takes the charge from the
    // user's balance, both or neither; false (nothing changed) when the call finished already.
    // What its room recorded (noteProgress) goes with it.
    virtual bool finishCall(const CallRecordRow &record) = 0;
    // A running call's media link came up at connectedMs and was up at aliveMs (platform clock,
    // milliseconds since 1970), kept in case the server stops before the call ends.
    virtual bool noteProgress(qint64 recordId, qint64 connectedMs, qint64 aliveMs) = 0;
    // The calls not finished, with what their rooms recorded (-1 when the link never came up).
    struct Unfinished {
        CallRecordRow record;
        qint64 connectedMs = -1;
        qint64 aliveMs = -1;
    };
    virtual std::optional<QList<Unfinished>> unfinished() const = 0;
    using Filter = CallPageFilter;
    // Finished calls of the user, newest first, `rows` from `offset`.
    virtual std::optional<Page> finishedPage(qint64 uid, qint64 rows, qint64 offset, const Filter &filter = {}) const = 0;
};

struct FeedbackRecord {
    qint64 id = 0;
    qint64 uid = 0;
    int type = 0;
    QString note;
    QStringList pictures; // file names, in the order sent
    qint64 time = 0;      // seconds since 1970
};

class FeedbackStore {
public:
    virtual ~FeedbackStore() = default;
    // Stores it under the next id (feedback.id is ignored); none when it could not be stored.
    virtual std::optional<qint64> addFeedback(const FeedbackRecord &feedback) = 0;
    virtual QList<FeedbackRecord> feedbacks() const = 0; // in the order received
};

struct PayOrderRecord {
    QString orderNo;
    qint64 uid = 0;
    qint64 amountCents = 0;
    QString payType;
    bool paid = false;
    qint64 created = 0; // seconds since 1970
};

struct RechargeRecord {
    qint64 recordId = 0;
    qint64 uid = 0;
    QString orderNo;
    qint64 amountCents = 0;
    QString payType;
    qint64 createTime = 0; // seconds since 1970
};

// Top-up orders, their settlement and the recharges it leaves.
class PayStore {
public:
    enum class Settled { Now, AlreadyPaid, NoOrder, WrongAmount, Failed };

    virtual ~PayStore() = default;
    enum class OrderAdded { Added, TooManyUnpaid, Failed };
    // Stores a new order, in one step with the check: refused when the user has maxUnpaid unpaid
    // orders created at unpaidSince or later already.
    virtual OrderAdded addOrder(const PayOrderRecord &order, qint64 maxUnpaid, qint64 unpaidSince) = 0;
    // None when there is no such order or it cannot be read.
    virtual std::optional<PayOrderRecord> order(const QString &orderNo) const = 0;
    // In one transaction: the order marked paid, its amount credited to its user and one
    // recharge of it recorded at `time`, only when it is unpaid and `amountCents` is its amount;
    // anything else changes nothing.
    virtual Settled settle(const QString &orderNo, qint64 amountCents, qint64 time) = 0;
    // Adds to a user's balance (a refund, a settled order); false when there is no such user.
    // Inside another write of the same store it joins that transaction.
    virtual bool credit(qint64 uid, qint64 cents) = 0;
    // A recharge as given, without an order or a credit (demo data); none when not stored.
    virtual std::optional<RechargeRecord> addRecharge(const RechargeRecord &recharge) = 0;
    // The user's recharges, newest first, `rows` from `offset`.
    virtual std::optional<QList<RechargeRecord>> recharges(qint64 uid, qint64 rows, qint64 offset) const = 0;
};

struct ComplaintRecord {
    qint64 complaintId = 0;
    qint64 uid = 0;
    qint64 recordId = 0;
    QString content;
    qint64 state = 0;      // lumora::wire::complaint
    qint64 rate = 0;       // percent of the call's charge refunded (state refunded)
    qint64 moneyCents = 0; // refunded (state refunded)
    QString dealNote;      // the answer (state answered)
    qint64 time = 0;       // filed, seconds since 1970
};

// Complaints about calls, one per call (the record id is unique).
class ComplaintStore {
public:
    // One of a user's complaints with the call it is about.
    struct Entry {
        ComplaintRecord complaint;
        CallRecordRow call;
        QString nickname; // of the interpreter; empty when unknown
        QString photo;
    };
    enum class Added { Now, AlreadyFiled, Failed };
    enum class Resolved { Now, AlreadyRefunded, NoComplaint, Failed };

    virtual ~ComplaintStore() = default;
    // Stores it under the next id; complaint.complaintId is set.
    virtual Added addComplaint(ComplaintRecord &complaint) = 0;
    virtual std::optional<ComplaintRecord> complaint(qint64 complaintId) const = 0;
    virtual std::optional<ComplaintRecord> complaintOfCall(qint64 recordId) const = 0;
    // The user's complaints, newest first, `rows` from `offset`.
    virtual std::optional<QList<Entry>> complaints(qint64 uid, qint64 rows, qint64 offset) const = 0;
    // In one transaction: the state, rate, money and note set, and for a refund `credit` run
    // (inside the same transaction; false undoes everything). A complaint refunded already is
    // left as it is, so a refund is credited once.
    virtual Resolved resolve(qint64 complaintId, qint64 state, qint64 rate, qint64 moneyCents, const QString &note,
                             const std::function<bool()> &credit) = 0;
};

// The parts of the demo data written already, so that the seed step writes each once.
class DemoMarkStore {
public:
    virtual ~DemoMarkStore() = default;
    // Marks that part as written for the user: true when this call marked it; false when it
    // was marked before or could not be marked.
    virtual bool markOnce(qint64 uid, const QString &what) = 0;
};

} // namespace lumora
