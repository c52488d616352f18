#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace platform {

// The secret store: items by service and account. Kept in a file readable by the owner only
// (0600) in the app's private folder (0700); nothing else in the app writes secrets to disk.
// A file that cannot be read as the store (damaged) is moved aside under a dated name and
// reported (platform::reportProblem); the store starts empty.
class Keychain {
public:
    static Keychain &shared();

    bool setSecret(const QString &service, const QString &account, const QByteArray &secret);
    std::optional<QByteArray> secret(const QString &service, const QString &account) const;
    bool remove(const QString &service, const QString &account);
    // Opens the store again from the current app home.
    void reload();

private:
    Keychain();
    void load();
    void readFile();
    bool save() const;
    QString filePath() const;

    mutable std::mutex m_mutex;
    QString m_path;
    QHash<QString, QByteArray> m_items; // "service\naccount" -> secret
};

} // namespace platform
