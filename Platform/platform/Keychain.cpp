/*
 * Keeps secrets in a hash in memory, backed by either the secret service or a JSON file of base64
 * values, as load() decides. Lookups try the hash first; with the secret service, a miss is asked
 * there and the answer, found or not found, is remembered. The public calls on items hold one
 * mutex through the backing store's reads and writes, and the private helpers they use don't lock
 * again.
 */
#include "Keychain.h"

#include "Diagnostics.h"
#include "Paths.h"
#include "SecretServiceStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace platform {

namespace {
QString itemKey(const QString &service, const QString &account)
{
    // The newline keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise share
    // one key.
    return service + QLatin1Char('\n') + account;
}

// The secret service's names of an item: the installation (app home) and the item.
QString secretServiceName(const QString &home) { return QStringLiteral("Lumora:") + home; }
QString secretServiceKey(const QString &item)
{
    QString key = item;
    return key.replace(QLatin1Char('\n'), QLatin1Char('/'));
}

bool secretServiceWanted()
{
    // Anything but "file", in any letter case, counts as a yes, and so does an unset variable.
    return qEnvironmentVariable("LUMORA_KEYCHAIN").compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0;
}
} // namespace

Keychain &Keychain::shared()
{
    // Lives for the process: its secret-service thread must not be torn down after Qt is.
    static Keychain *keychain = new Keychain;
    return *keychain;
}

Keychain::Keychain() { load(); }

QString Keychain::filePath() const { return Paths::privateFolder() + QStringLiteral("/keychain.json"); }

Keychain::Store Keychain::store() const
{
    std::lock_guard lock(m_mutex);
    return m_store;
}

// Runs from the constructor or under reload()'s lock, and takes no lock itself since the mutex is
// not recursive. Both the items and the known absences go first, as they belong to the previous
// home.
void Keychain::load()
{
    m_items.clear();
    m_absent.clear();
    m_home = Paths::home();
    m_path = filePath();
    m_store = Store::File;
    if (secretServiceWanted()) {
        if (!m_secretService)
            m_secretService = std::make_unique<SecretServiceStore>();
        if (m_secretService->isAvailable())
            m_store = Store::SecretService;
    }
    // Read in either mode: the move below takes its items from the hash this fills.
    readFile();
    if (m_store == Store::SecretService)
        moveFileIntoSecretService();
}

void Keychain::readFile()
{
    QFile file(m_path);
    // A file that can't be opened, such as one not written yet, leaves the store empty without a
    // report.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    QString cause;
    if (parseError.error != QJsonParseError::NoError)
        cause = QStringLiteral("%1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
    else if (!doc.isObject())
        cause = QStringLiteral("not a JSON object");
    const QJsonObject root = doc.object();
    // Every value is checked before one is taken over, so a file with a single bad item adds
    // nothing to the hash. For a document that is not an object, root is empty and cause is
    // already set.
    for (auto it = root.begin(); cause.isEmpty() && it != root.end(); ++it) {
        if (!it.value().isString())
            cause = QStringLiteral("an item that is not text");
    }
    if (cause.isEmpty()) {
        for (auto it = root.begin(); it != root.end(); ++it)
            m_items.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
        return;
    }
    // Damaged: set aside, never deleted (a secret may still be read out of it by hand); the
    // store starts empty, and the secrets it held are asked for again (the sign-in).
    const QString movedTo = Paths::moveAside(m_path);
    reportProblem(movedTo.isEmpty()
                      ? QStringLiteral("Keychain file %1 is damaged (%2) and could not be moved aside").arg(m_path, cause)
                      : QStringLiteral("Keychain file %1 is damaged (%2): moved aside to %3, the keychain starts empty")
                            .arg(m_path, cause, movedTo));
}

void Keychain::moveFileIntoSecretService()
{
    // Secrets kept in the file by a run without a secret service move over; the file goes once
    // every item is safely in the secret service.
    bool allMoved = true;
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        allMoved = m_secretService->write(secretServiceName(m_home), secretServiceKey(it.key()), it.value()) && allMoved;
    if (allMoved)
        QFile::remove(m_path);
}

bool Keychain::saveFile() const
{
    // No items means no file: an existing one is deleted, and having none already counts as saved.
    if (m_items.isEmpty())
        return !QFile::exists(m_path) || QFile::remove(m_path);
    QJsonObject root;
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        root.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    // Written to a temporary file that replaces the old one at commit(), so a failed write leaves
    // the previous secrets intact.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrowed to the owner before the first byte of a secret is written.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return file.commit() && Paths::restrictFile(m_path);
}

bool Keychain::setSecret(const QString &service, const QString &account, const QByteArray &secret)
{
    std::lock_guard lock(m_mutex);
    const QString key = itemKey(service, account);
    if (m_store == Store::SecretService) {
        // The service is written first; if it refuses, the hash still shows the value from before.
        if (!m_secretService->write(secretServiceName(m_home), secretServiceKey(key), secret))
            return false;
        m_items.insert(key, secret);
        // Otherwise the key would stay listed as absent after an earlier miss.
        m_absent.remove(key);
        return true;
    }
    m_items.insert(key, secret);
    return saveFile();
}

// Const for callers, though a lookup may add to the mutable hash or to the absent set.
std::optional<QByteArray> Keychain::secret(const QString &service, const QString &account) const
{
    std::lock_guard lock(m_mutex);
    const QString key = itemKey(service, account);
    auto it = m_items.constFind(key);
    if (it != m_items.constEnd())
        return it.value();
    // In file mode the hash holds everything there is, so a miss is final; a key known to be
    // absent saves another call to the service.
    if (m_store != Store::SecretService || m_absent.contains(key))
        return std::nullopt;
    QByteArray data;
    switch (m_secretService->read(secretServiceName(m_home), secretServiceKey(key), &data)) {
    case SecretServiceStore::Result::Ok:
        m_items.insert(key, data);
        return data;
    case SecretServiceStore::Result::NotFound:
        m_absent.insert(key);
        return std::nullopt;
    // A failure is not remembered, unlike NotFound: the service may answer next time, so the next
    // lookup asks again.
    case SecretServiceStore::Result::Failed:
        break;
    }
    return std::nullopt;
}

bool Keychain::remove(const QString &service, const QString &account)
{
    std::lock_guard lock(m_mutex);
    const QString key = itemKey(service, account);
    if (m_store == Store::SecretService) {
        if (!m_secretService->remove(secretServiceName(m_home), secretServiceKey(key)))
            return false;
        m_items.remove(key);
        // The next lookup is answered from here without asking the service.
        m_absent.insert(key);
        return true;
    }
    // Removing an item that isn't there succeeds and leaves the file unwritten.
    if (m_items.remove(key) == 0)
        return true;
    return saveFile();
}

void Keychain::reload()
{
    std::lock_guard lock(m_mutex);
    load();
}

} // namespace platform
