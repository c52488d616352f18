#pragma once

#include "LumoraServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumora {

// The maker's web pages that the app opens in its web screen, on the HTTP side (and the HTTPS
// listener when one runs):
//   /user_agreement.html    the user agreement
//   /privacy.html           the privacy policy
//   /account_deletion.html  the account-deletion page
// Each page holds its demo text in Chinese, English and Thai and shows the one the app's
// bridge names ("kvWebJSMethodOfLocalizated": "0", "1", "2"; Chinese in a plain browser); its
// back link calls "kvWebJSMethodOfNavBack". Nothing on the pages is secret or per user.
// Beside them, kActivityPath: the campaign page that notices link to ("tkm://webview"), and the
// stand-in store's pages of the apps the received-file screen recommends (storePaths, the
// store's paths; the app's settings name this server as the store's host, httpHosts "appStore").
class WebPagesService {
public:
    static constexpr char kActivityPath[] = "/activity.html";

    explicit WebPagesService(LumoraServer &server);
    ~WebPagesService();
    WebPagesService(const WebPagesService &) = delete;
    WebPagesService &operator=(const WebPagesService &) = delete;

    static QStringList paths();
    // The stand-in store's pages, decoded as the HTTP side sees them.
    static QStringList storePaths();
    // The page of a path; empty for another path.
    static QByteArray page(const QString &path);

private:
    LumoraServer &m_server;
};

} // namespace lumora
