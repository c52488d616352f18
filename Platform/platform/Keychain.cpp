#include "Keychain.h"

#include "Paths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace platform {

namespace {
QString itemKey(const QString &service, const QString &account)
{
    return service + QLatin1Char('\n') + account;
}
} // namespace

Keychain &Keychain::shared()
{
    static Keychain keychain;
    return keychain;
}

Keychain::Keychain() { load(); }

QString Keychain::filePath() const { return Paths::privateFolder() + QStringLiteral("/keychain.json"); }

void Keychain::load()
{
    m_items.clear();
    m_path = filePath();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = root.begin(); it != root.end(); ++it)
        m_items.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
}

bool Keychain::save() const
{
    QJsonObject root;
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        root.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return file.commit() && Paths::restrictFile(m_path);
}

bool Keychain::setSecret(const QString &service, const QString &account, const QByteArray &secret)
{
    std::lock_guard lock(m_mutex);
    m_items.insert(itemKey(service, account), secret);
    return save();
}

std::optional<QByteArray> Keychain::secret(const QString &service, const QString &account) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_items.constFind(itemKey(service, account));
    if (it == m_items.constEnd())
        return std::nullopt;
    return it.value();
}

bool Keychain::remove(const QString &service, const QString &account)
{
    std::lock_guard lock(m_mutex);
    if (m_items.remove(itemKey(service, account)) == 0)
        return true;
    return save();
}

void Keychain::reload()
{
    std::lock_guard lock(m_mutex);
    load();
}

} // namespace platform
