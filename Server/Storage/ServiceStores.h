#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// What the account, call, feedback and demo services keep, each behind a store of its own that
// says nothing of the database under it (SqliteServiceStores.h is the one there is). Every store
// is safe from any thread; a failure is logged once by the storage layer and answered as false
// or none.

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

class UserStore {
public:
    virtual ~UserStore() = default;
    virtual std::optional<UserRecord> user(qint64 uid) const = 0;
    virtual std::optional<UserRecord> userWithPhone(const QString &phone) const = 0;
    // Stores a new user as given, in one step with the checks: none when its number or id is
    // taken. With uid 0 the id after the highest one is taken, at least firstUid; none above lastUid.
    virtual std::optional<UserRecord> addUser(const UserRecord &user, qint64 firstUid, qint64 lastUid) = 0;
    // Replaces the profile and balance of user.uid; false when there is no such user.
    virtual bool updateUser(const UserRecord &user) = 0;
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
    // With id 0 the id after the highest one is taken, at least firstId.
    virtual std::optional<InterpreterRecord> addInterpreter(const InterpreterRecord &interpreter, qint64 firstId) = 0;
    virtual std::optional<InterpreterRecord> interpreter(qint64 id) const = 0;
    virtual QList<InterpreterRecord> interpreters() const = 0; // by id
    // recordId 0: the next id.
    virtual std::optional<CallRecordRow> addRecord(const CallRecordRow &record) = 0;
    virtual std::optional<CallRecordRow> record(qint64 recordId) const = 0;
    virtual QList<CallRecordRow> records(qint64 uid) const = 0; // newest first, finished or not
    // Stores the finished call's interpreter, length and charge and takes the charge from the
    // user's balance, both or neither.
    virtual bool finishCall(const CallRecordRow &record) = 0;
    // Finished calls of the user, newest first, `rows` from `offset`.
    virtual std::optional<Page> finishedPage(qint64 uid, qint64 rows, qint64 offset) const = 0;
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

class DemoStore {
public:
    virtual ~DemoStore() = default;
    // Notes that a user got a piece of demo data; true only the first time (false also on failure).
    virtual bool markOnce(qint64 uid, const QString &what) = 0;
};

} // namespace lumora
