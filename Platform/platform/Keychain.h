#pragma once

#include <platform/PlatformExport.h>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace platform PLATFORM_EXPORT {

class SecretServiceStore;

// The secret store: items by service and account, safe from any thread.
//
// Where the secrets live: the desktop's secret service (through QtKeychain) when one answers,
// else a file readable by the owner only (0600) in the app's private folder (0700). Nothing
// else in the app writes secrets to disk. LUMORA_KEYCHAIN chooses: "auto" (the default) asks
// the secret service first; "file" never does (the test suite runs this way, so it never
// touches a developer's own keyring). When the secret service is chosen and the file still
// holds items from a run without it, they move into the secret service and the file goes.
//
// Secret-service items are named "Lumora:<app home>" (service) and "<service>/<account>"
// (key), so two installations on one desktop keep their secrets apart.
//
// A file that cannot be read as the store (damaged) is moved aside under a dated name and
// reported (platform::reportProblem); the store starts without its items.
class Keychain {
public:
    enum class Store { File, SecretService };

    static Keychain &shared();

    bool setSecret(const QString &service, const QString &account, const QByteArray &secret);
    std::optional<QByteArray> secret(const QString &service, const QString &account) const;
    bool remove(const QString &service, const QString &account);
    // Opens the store again for the current app home, choosing where secrets live anew.
    void reload();
    // Where secrets go now.
    Store store() const;

private:
    Keychain();
    void load();
    void readFile();
    bool saveFile() const;
    QString filePath() const;
    void moveFileIntoSecretService();

    mutable std::mutex m_mutex;
    Store m_store = Store::File;
    QString m_path;
    QString m_home;
    // The file's items, or the secret service's items read or written so far.
    mutable QHash<QString, QByteArray> m_items; // "service\naccount" -> secret
    mutable QSet<QString> m_absent;             // secret-service keys known to have no item
    std::unique_ptr<SecretServiceStore> m_secretService; // made on first use, kept for the process
};

} // namespace platform
