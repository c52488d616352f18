#include "Keychain.h"

#include "Diagnostics.h"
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
    readFile();
}

void Keychain::readFile()
{
    QFile file(m_path);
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
