#include "KVNetworkConfig.h"

KVNetworkConfig &KVNetworkConfig::sharedConfig()
{
    static KVNetworkConfig *config = new KVNetworkConfig;
    return *config;
}

QVariantMap KVNetworkConfig::signatureVerificationWithOriginalArgument(const QVariantMap &argument) const
{
    return delegate ? delegate->signatureVerificationWithOriginalArgument(argument) : argument;
}

QMap<QString, QString> KVNetworkConfig::requestHeaderFieldValueDictionary() const
{
    return delegate ? delegate->requestHeaderFieldValueDictionary() : QMap<QString, QString>();
}
