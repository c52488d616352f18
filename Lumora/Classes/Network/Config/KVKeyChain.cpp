/*
 * Reads the identifier from the keychain, and makes and stores a new one when the entry is missing
 * or empty; the stored text is upper case, lowered only on return.
 */
#include "KVKeyChain.h"

#include "KVAppSettings.h"

#include <platform/Keychain.h>

#include <QUuid>

QString KVKeyChain::gen_uuid()
{
    const QString service = KVAppSettings::shared().bundleIdentifier();
    const QString account = QStringLiteral("user");
    const auto stored = platform::Keychain::shared().secret(service, account);
    QString text = stored ? QString::fromUtf8(*stored) : QString();
    if (text.isEmpty()) {
        text = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        platform::Keychain::shared().setSecret(service, account, text.toUtf8());
    }
    return text.toLower();
}
