#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <platform/net/HttpTransport.h>

#include <optional>

// Answers the configuration's two hooks. Not owned; the owner clears it before it goes away.
class KVNetworkConfigDelegate {
public:
    virtual ~KVNetworkConfigDelegate() = default;
    // The arguments to send in place of the original ones (signed GET requests).
    virtual QVariantMap signatureVerificationWithOriginalArgument(const QVariantMap &argument) = 0;
    // Header name to value, set on every request; an empty map sets nothing.
    virtual QMap<QString, QString> requestHeaderFieldValueDictionary() = 0;
};

// Settings of the HTTP request layer, one for the process. Set at launch, read by every request.
class KVNetworkConfig {
public:
    static KVNetworkConfig &sharedConfig();

    QString baseUrl;                          // base of requests without their own
    QStringList fileUrlList;                  // kept; nothing reads it
    bool isSignatureVerification = false;     // default of each new request's flag
    bool isUrlArgumentsFilterEnabel = false;  // default of each new request's flag
    QVariantMap urlArgumentsFilter;           // merged into the arguments of filtered requests
    // Trust for HTTPS: certificate authorities trusted beside the system's. Peers and host
    // names are verified whatever this says. Read when each request is made. Unset, an HTTPS
    // request takes the system's default configuration as it starts.
    std::optional<platform::TlsTrust> securityPolicy;
    // Kept for the settings code that sets it. Invalid certificates are refused either way.
    bool allowInvalidCertificates = false;
    bool debugLogEnabled = false;             // no effect: the layer writes no diagnostics
    KVNetworkConfigDelegate *delegate = nullptr;

    // Forward to the delegate; without one the argument comes back unchanged and no headers.
    QVariantMap signatureVerificationWithOriginalArgument(const QVariantMap &argument) const;
    QMap<QString, QString> requestHeaderFieldValueDictionary() const;

private:
    friend class KVNetworkProcessServices; // makes the process's
    KVNetworkConfig() = default;
};
