/*
 * Turns a JSON file into the current signed-in account. The steps run in a fixed order: read,
 * delete, check, sign out the accounts already there, store, then confirm through the account
 * manager that the new account took hold.
 */
#include "KVAccountImport.h"

#include "KVAccountManager.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

bool KVAccountImport::importSignedInAccount(const QString &path, QString *error)
{
    // Callers may pass a null error; the result is still false.
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QFileInfo info(path);
    if (!info.isFile())
        return fail(QStringLiteral("%1 is not a file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray text = file.readAll();
    file.close();
    // Deleting comes before parsing, so a file with malformed content is gone too.
    if (!QFile::remove(path))
        return fail(QStringLiteral("cannot delete %1 after reading it").arg(path));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(QStringLiteral("%1 does not hold an account object").arg(path));

    // Checked before anything is written: a file without a user or a session leaves the store as it was.
    const QJsonObject object = document.object();
    // Going through QVariant accepts the id as a number or as numeric text; a missing or
    // non-numeric one becomes 0 and is refused.
    if (object.value(QStringLiteral("user_id")).toVariant().toLongLong() <= 0
        || object.value(QStringLiteral("session_id")).toString().isEmpty())
        return fail(QStringLiteral("%1 does not hold a signed-in account (user id and session)").arg(path));

    // One signed-in account at a time: whoever was signed in here is signed out first.
    while (KVAccountManager::configLoginAccount())
        KVAccountManager::exitAccount();
    KVAccountManager::setupAccountInfo(object);
    const KVAccountPtr account = KVAccountManager::currentAccount();
    // A failure here comes after the earlier accounts were signed out, and they are not restored.
    if (!account || account->uid <= 0 || account->sessionId.isEmpty())
        return fail(QStringLiteral("%1 does not hold a signed-in account (user id and session)").arg(path));
    return true;
}
