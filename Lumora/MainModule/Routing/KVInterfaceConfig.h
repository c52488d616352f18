#pragma once

#include <QString>

// The addresses of the maker's web pages that the app opens. Until the web page screen's
// configuration is here, fixed pages of the local web host. Any thread.
class KVInterfaceConfig {
public:
    static KVInterfaceConfig &shared();

    QString userProtocolUrl();
    QString privacyUrl();
    QString logoutUrl() const;

private:
    KVInterfaceConfig() = default;
};
