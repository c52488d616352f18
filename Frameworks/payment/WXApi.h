#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace payment {

// The WeChat SDK as the app calls it. Its engine only records the calls: nothing is paid and no
// response comes back on its own (tests hand responses to the delegate themselves). Main thread.
struct WXBaseResp {
    virtual ~WXBaseResp() = default;
    int errCode = 0;
    QString errStr;
};
struct WXPayResp : WXBaseResp {
    QString returnKey;
};

struct WXPayReq {
    QString partnerId;
    QString prepayId;
    QString nonceStr;
    quint32 timeStamp = 0;
    QString package;
    QString sign;
};

class WXApiDelegate {
public:
    virtual ~WXApiDelegate() = default;
    // Main thread.
    virtual void onResp(const WXBaseResp &resp) = 0;
};

class WXApi {
public:
    static bool registerApp(const QString &appId, const QString &universalLink);
    static void sendReq(const WXPayReq &req, std::function<void(bool success)> completion);
    // What was called, in order (tests); reset() forgets it.
    struct Registration {
        QString appId;
        QString universalLink;
    };
    static QList<Registration> registrations();
    static QList<WXPayReq> sentRequests();
    static void reset();
};

} // namespace payment
