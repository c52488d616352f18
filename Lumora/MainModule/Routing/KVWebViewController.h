#pragma once

#include <platform/ui/ViewController.h>

#include <QString>

// The in-app web page. Until the web page screen is built it keeps the address it was given
// and whether sharing is offered, and shows an empty page.
class KVWebViewController : public platform::ViewController {
    Q_OBJECT
public:
    using platform::ViewController::ViewController;

    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    bool isShareEnable() const { return m_shareEnable; }
    void setIsShareEnable(bool enable) { m_shareEnable = enable; }

private:
    QString m_url;
    bool m_shareEnable = true;
};
