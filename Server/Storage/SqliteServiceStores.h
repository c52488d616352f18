#pragma once

#include "ServiceStores.h"

namespace lumora {

class ServiceDatabase;

// The services' stores on the server's SQLite layer (tables "users", "interpreters",
// "call_records", "feedback", "demo_marks"), which stays the caller's and must outlive them.
class SqliteUserStore : public UserStore {
public:
    explicit SqliteUserStore(ServiceDatabase &db) : m_db(db) {}
    std::optional<UserRecord> user(qint64 uid) const override;
    std::optional<UserRecord> userWithPhone(const QString &phone) const override;
    std::optional<UserRecord> addUser(const UserRecord &user, qint64 firstUid, qint64 lastUid) override;
    bool updateUser(const UserRecord &user) override;

private:
    ServiceDatabase &m_db;
};

class SqliteCallStore : public CallStore {
public:
    explicit SqliteCallStore(ServiceDatabase &db) : m_db(db) {}
    std::optional<InterpreterRecord> addInterpreter(const InterpreterRecord &interpreter, qint64 firstId) override;
    std::optional<InterpreterRecord> interpreter(qint64 id) const override;
    QList<InterpreterRecord> interpreters() const override;
    std::optional<CallRecordRow> addRecord(const CallRecordRow &record) override;
    std::optional<CallRecordRow> record(qint64 recordId) const override;
    QList<CallRecordRow> records(qint64 uid) const override;
    bool finishCall(const CallRecordRow &record) override;
    std::optional<Page> finishedPage(qint64 uid, qint64 rows, qint64 offset) const override;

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

class SqliteDemoStore : public DemoStore {
public:
    explicit SqliteDemoStore(ServiceDatabase &db) : m_db(db) {}
    bool markOnce(qint64 uid, const QString &what) override;

private:
    ServiceDatabase &m_db;
};

} // namespace lumora
