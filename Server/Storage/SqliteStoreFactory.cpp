/*
 * Owns the database layer and hands that one instance to every store it makes, which lets write()
 * group changes from several stores. A refusal text given at construction keeps open() from
 * touching the layer and takes precedence in error(). The stores refer to m_layer inside this
 * object, so the factory has to outlive the sets it returns.
 */
#include "SqliteStoreFactory.h"

#include "SqliteServiceStores.h"

namespace lumora {

SqliteStoreFactory::SqliteStoreFactory(QString path, QString refusal) : m_path(std::move(path)), m_refusal(std::move(refusal))
{
}

bool SqliteStoreFactory::open()
{
    if (!m_refusal.isEmpty())
        return false;
    return m_layer.open(m_path);
}

bool SqliteStoreFactory::isOpen() const { return m_layer.isOpen(); }

QString SqliteStoreFactory::error() const { return m_refusal.isEmpty() ? m_layer.error() : m_refusal; }

ServiceStoreSet SqliteStoreFactory::makeServiceStores()
{
    // The set owns the store objects but not the layer. Nothing here checks isOpen(), so stores
    // can be made before open() has succeeded.
    ServiceStoreSet set;
    set.messages = std::make_unique<SqliteMessageStore>(m_layer);
    set.signIn = std::make_unique<SqliteSignInStore>(m_layer);
    set.users = std::make_unique<SqliteUserStore>(m_layer);
    set.calls = std::make_unique<SqliteCallStore>(m_layer);
    set.feedback = std::make_unique<SqliteFeedbackStore>(m_layer);
    set.pay = std::make_unique<SqlitePayStore>(m_layer);
    set.complaints = std::make_unique<SqliteComplaintStore>(m_layer);
    set.demoMarks = std::make_unique<SqliteDemoMarkStore>(m_layer);
    return set;
}

bool SqliteStoreFactory::write(const char *what, const std::function<bool()> &change)
{
    // The callback returns no value, so a false from change is turned into an exception; returning
    // normally would look like success to the layer. The connection stays unused because change
    // reaches the database through stores bound to m_layer.
    return m_layer.write(what, [&](ServiceDatabase::Connection &) {
        if (!change())
            throw ServiceDatabase::RolledBack{};
    });
}

void SqliteStoreFactory::afterCommit(std::function<void()> then) { m_layer.afterCommit(std::move(then)); }

bool SqliteStoreFactory::writesWith(const MessageStore &store) const
{
    // The pointer form of the cast gives null for another kind of store, where the reference form
    // would throw. A SqliteMessageStore from a second factory passes the cast but fails the
    // address comparison, so the answer is false.
    const auto *sqlite = dynamic_cast<const SqliteMessageStore *>(&store);
    return sqlite && sqlite->writesThrough(m_layer);
}

} // namespace lumora
