/*
 * Implements the store interfaces of ServiceStores.h on a shared database layer, so that services
 * can work against the abstract stores. The only field of each class is a reference to the
 * ServiceDatabase it was built with, so the objects cache no rows, and stores given the same layer
 * share its data. Many results come wrapped in std::optional, which the caller must test before
 * reading the value. Because the methods are marked override, a signature changed here but not in
 * its base interface stops compiling.
 */
#pragma once

#include "ServiceStores.h"

#include <memory>

namespace lumora {

// A forward declaration is enough, since the classes below only bind references to the layer and
// compare its address. Code that calls into the layer needs the full definition.
class ServiceDatabase;

// The services' stores on the server's SQLite layer (tables "chat_messages", "chat_notices", "version_counters",
// "sms_codes", "sms_sends", "users", "interpreters", "call_records", "feedback", "pay_orders", "recharges",
// "complaints", "demo_marks"), which stays the caller's and must outlive them.
class SqliteMessageStore : public MessageStore {
public:
    explicit SqliteMessageStore(ServiceDatabase &db) : m_db(db) {}
    // The default for complete is chosen by the static type of the call: through a MessageStore
    // reference the base's default applies, not this one, so the two must stay the same.
    std::optional<Added> addMessage(const ChatMessageRecord &message, const Completion &complete = {}) override;
    std::optional<qint64> updateMessage(const ChatMessageRecord &message) override;
    std::optional<NoticeRecord> addNotice(const NoticeRecord &notice) override;
    std::optional<ChatMessageRecord> messageWithId(qint64 msgid) const override;
    std::optional<ChatMessageRecord> messageWithGuid(const QString &guid) const override;
    std::optional<ChatMessageRecord> messageWithGuid(qint64 fromUid, qint64 toUid, const QString &guid) const override;
    bool markRead(const QList<qint64> &msgids, qint64 toUid) override;
    // The two flags sit side by side, as do the version and the limit. Swapped arguments of the
    // same type still compile, so check the order at each call.
    std::optional<SyncRows> syncRows(qint64 uid, qint64 afterVersion, qint64 limit, bool messages,
                                     bool notices) const override;
    // An empty optional and an optional holding an empty list are different answers, so a caller
    // must not fold them into one.
    std::optional<QList<ChatMessageRecord>> historyBefore(qint64 chatId, qint64 beforeMsgid, qint64 uid,
                                                          qint64 count) const override;
    // Whether the store writes through that layer, so that a write of the layer around its own
    // (a row and its pushes) is one transaction with them.
    bool writesThrough(const ServiceDatabase &db) const { return &db == &m_db; }

private:
    // Its address is the identity that writesThrough compares. Two ServiceDatabase objects opened
    // on the same path would therefore still count as different layers.
    ServiceDatabase &m_db;
};

// A message store on a private database in memory, gone with it.
std::unique_ptr<MessageStore> makeMemoryMessageStore();

class SqliteSignInStore : public SignInStore {
public:
    explicit SqliteSignInStore(ServiceDatabase &db) : m_db(db) {}
    bool forgetOld(qint64 nowMs, qint64 sentBeforeMs) override;
    std::optional<Sends> sendsSince(const QString &phone, qint64 sinceMs) const override;
    bool storeCode(const QString &phone, const SignInCode &code, qint64 sentMs) override;
    // The nested optional has three outcomes: an empty outer one, an outer one holding an empty
    // inner one, and an actual code. Testing only the outer level does not prove that there is a
    // code to read.
    std::optional<std::optional<SignInCode>> code(const QString &phone) const override;
    bool updateTries(const QString &phone, int wrongTries, bool spent) override;

private:
    ServiceDatabase &m_db;
};

class SqliteUserStore : public UserStore {
public:
    explicit SqliteUserStore(ServiceDatabase &db) : m_db(db) {}
    std::optional<UserRecord> user(qint64 uid) const override;
    std::optional<UserRecord> userWithPhone(const QString &phone) const override;
    // Takes both a lower and an upper uid bound, while addInterpreter takes only a starting id.
    std::optional<UserRecord> addUser(const UserRecord &user, qint64 firstUid, qint64 lastUid) override;
    bool updateProfile(qint64 uid, const ProfileChange &change) override;
    bool setBalance(qint64 uid, qint64 cents) override;

private:
    // Const methods can still call non-const members of the layer, since constness does not pass
    // through a reference. Const here therefore promises only that the store object itself is
    // unchanged.
    ServiceDatabase &m_db;
};

class SqliteCallStore : public CallStore {
public:
    explicit SqliteCallStore(ServiceDatabase &db) : m_db(db) {}
    std::optional<InterpreterRecord> addInterpreter(const InterpreterRecord &interpreter, qint64 firstId) override;
    std::optional<InterpreterRecord> interpreter(qint64 id) const override;
    // Returns a plain list, so the result alone has no separate state beside "no entries", unlike
    // unfinished(), whose optional has one.
    QList<InterpreterRecord> interpreters() const override;
    std::optional<CallRecordRow> addRecord(const CallRecordRow &record) override;
    std::optional<CallRecordRow> record(qint64 recordId) const override;
    QList<CallRecordRow> records(qint64 uid) const override;
    bool finishCall(const CallRecordRow &record) override;
    bool noteProgress(qint64 recordId, qint64 connectedMs, qint64 aliveMs) override;
    std::optional<QList<Unfinished>> unfinished() const override;
    std::optional<Page> finishedPage(qint64 uid, qint64 rows, qint64 offset, const Filter &filter = {}) const override;

private:
    ServiceDatabase &m_db;
};

class SqliteFeedbackStore : public FeedbackStore {
public:
    explicit SqliteFeedbackStore(ServiceDatabase &db) : m_db(db) {}
    std::optional<qint64> addFeedback(const FeedbackRecord &feedback) override;
    QList<FeedbackRecord> feedbacks() const override;

private:
    ServiceDatabase &m_db;
};

class SqlitePayStore : public PayStore {
public:
    explicit SqlitePayStore(ServiceDatabase &db) : m_db(db) {}
    OrderAdded addOrder(const PayOrderRecord &order, qint64 maxUnpaid, qint64 unpaidSince) override;
    std::optional<PayOrderRecord> order(const QString &orderNo) const override;
    Settled settle(const QString &orderNo, qint64 amountCents, qint64 time) override;
    bool credit(qint64 uid, qint64 cents) override;
    std::optional<RechargeRecord> addRecharge(const RechargeRecord &recharge) override;
    std::optional<QList<RechargeRecord>> recharges(qint64 uid, qint64 rows, qint64 offset) const override;

private:
    ServiceDatabase &m_db;
};

class SqliteComplaintStore : public ComplaintStore {
public:
    explicit SqliteComplaintStore(ServiceDatabase &db) : m_db(db) {}
    // The record is taken by non-const reference, unlike in the other add methods, so the caller
    // needs a modifiable object and must expect its fields to be changed by the call.
    Added addComplaint(ComplaintRecord &complaint) override;
    std::optional<ComplaintRecord> complaint(qint64 complaintId) const override;
    std::optional<ComplaintRecord> complaintOfCall(qint64 recordId) const override;
    std::optional<QList<Entry>> complaints(qint64 uid, qint64 rows, qint64 offset) const override;
    // The credit step is handed over as a callable instead of being run beforehand, which leaves
    // it to the store whether and when it runs. Its bool lets the step report failure back to the
    // store.
    Resolved resolve(qint64 complaintId, qint64 state, qint64 rate, qint64 moneyCents, const QString &note,
                     const std::function<bool()> &credit) override;

private:
    ServiceDatabase &m_db;
};

class SqliteDemoMarkStore : public DemoMarkStore {
public:
    explicit SqliteDemoMarkStore(ServiceDatabase &db) : m_db(db) {}
    bool markOnce(qint64 uid, const QString &what) override;

private:
    ServiceDatabase &m_db;
};

} // namespace lumora
