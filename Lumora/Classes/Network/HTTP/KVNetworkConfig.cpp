/*
 * Passes both configuration hooks to the delegate on every call, so a delegate set or cleared
 * takes effect at the next call.
 */
#include "KVNetworkConfig.h"

QVariantMap KVNetworkConfig::signatureVerificationWithOriginalArgument(const QVariantMap &argument) const
{
    return delegate ? delegate->signatureVerificationWithOriginalArgument(argument) : argument;
}

QMap<QString, QString> KVNetworkConfig::requestHeaderFieldValueDictionary() const
{
    return delegate ? delegate->requestHeaderFieldValueDictionary() : QMap<QString, QString>();
}
