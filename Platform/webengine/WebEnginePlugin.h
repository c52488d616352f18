#pragma once

#include <platform/web/WebEngineBackend.h>

#include <QObject>

// The web engine module: pages on Qt WebEngine (Chromium), each with an off-the-record profile
// of its own. Loaded by platform::WebView on first use; nothing else links it.
class WebEnginePlugin : public QObject, public platform::WebEngineBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PlatformWebEngineBackend_iid)
    Q_INTERFACES(platform::WebEngineBackend)
public:
    platform::WebPageBackend *createPage(platform::WebPageHost *host, QWidget *parent) override;
    QString defaultUserAgent() const override;
};
