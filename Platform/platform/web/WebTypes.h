#pragma once

#include <platform/PlatformExport.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace platform PLATFORM_EXPORT {

using HTTPHeaderFields = QList<QPair<QByteArray, QByteArray>>;

// A request for an address, with header fields of its own.
struct URLRequest {
    QUrl url;
    HTTPHeaderFields headers;

    URLRequest() = default;
    explicit URLRequest(const QUrl &u) : url(u) {}
    QByteArray valueForHTTPHeaderField(const QByteArray &name) const;
    // Replaces a field of that name (names compare without case); an empty value removes it.
    void setValueForHTTPHeaderField(const QByteArray &value, const QByteArray &name);
};

// Which frame a navigation is for. None: a link or script that asks for a new window.
enum class WebFrame { None, Main, Sub };

enum class WebNavigationType { LinkActivated, FormSubmitted, BackForward, Reload, Redirect, Other };

struct WebNavigationAction {
    URLRequest request;
    WebNavigationType navigationType = WebNavigationType::Other;
    WebFrame targetFrame = WebFrame::Main;
};

enum class WebNavigationActionPolicy { Cancel, Allow };

// What a request is fetched for.
enum class WebResourceType { MainFrame, SubFrame, Other };

// One request the page is about to make (navigations, frames, pictures, scripts, fetches,
// redirects): answered with the header fields to add to it.
struct WebResourceRequest {
    QUrl url;
    QUrl firstPartyUrl; // the top-level page's address
    QUrl initiator;     // the origin that caused it; empty when the app or the user did
    WebResourceType resourceType = WebResourceType::Other;
    WebNavigationType navigationType = WebNavigationType::Other;
};

// A cookie for a web view's store. A cookie without a domain belongs to the origin's host only;
// without an expiration date it is a session cookie.
struct WebCookie {
    enum class SameSite { Default, None, Lax, Strict };

    QByteArray name;
    QByteArray value;
    QString domain;
    QString path;
    QDateTime expirationDate;
    bool secure = false;
    bool httpOnly = false;
    SameSite sameSite = SameSite::Default;
};

// A use of the cookie store: sending cookies with a request to the address, or a page script
// of that address reading or writing document.cookie.
struct WebCookieAccess {
    QUrl url;
    QUrl firstPartyUrl; // the top-level page's address
    bool thirdParty = false; // for a frame or request of another site than the top-level page
};

// Why a load failed, in the phone's error domains.
struct WebError {
    QString domain;
    qint64 code = 0;
    QString localizedDescription;
    QUrl failingURL;
};

inline const QString URLErrorDomain = QStringLiteral("NSURLErrorDomain");
inline const QString WebKitErrorDomain = QStringLiteral("WebKitErrorDomain");
inline constexpr qint64 URLErrorUnknown = -1;
inline constexpr qint64 URLErrorCancelled = -999;
inline constexpr qint64 URLErrorBadURL = -1000;
inline constexpr qint64 URLErrorTimedOut = -1001;
inline constexpr qint64 URLErrorUnsupportedURL = -1002;
inline constexpr qint64 URLErrorCannotFindHost = -1003;
inline constexpr qint64 URLErrorCannotConnectToHost = -1004;
inline constexpr qint64 URLErrorNetworkConnectionLost = -1005;
inline constexpr qint64 URLErrorNotConnectedToInternet = -1009;
inline constexpr qint64 URLErrorBadServerResponse = -1011;
inline constexpr qint64 URLErrorZeroByteResource = -1014;
inline constexpr qint64 URLErrorSecureConnectionFailed = -1200;
inline constexpr qint64 URLErrorServerCertificateUntrusted = -1202;
inline constexpr qint64 WebKitErrorCannotShowURL = 101;
inline constexpr qint64 WebKitErrorFrameLoadInterruptedByPolicyChange = 102;

} // namespace platform
