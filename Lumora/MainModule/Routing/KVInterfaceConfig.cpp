#include "KVInterfaceConfig.h"

KVInterfaceConfig &KVInterfaceConfig::shared()
{
    static KVInterfaceConfig config;
    return config;
}

QString KVInterfaceConfig::userProtocolUrl() { return QStringLiteral("https://127.0.0.1/user_agreement.html"); }
QString KVInterfaceConfig::privacyUrl() { return QStringLiteral("https://127.0.0.1/privacy.html"); }
QString KVInterfaceConfig::logoutUrl() const { return QStringLiteral("https://127.0.0.1/account_deletion.html"); }
