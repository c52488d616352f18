/*
 * Keeps payment registrations and requests in two lists that live for the process, so callers can
 * read back what was asked and in what order. The lists grow until reset() empties both.
 */
#include "WXApi.h"

#include <platform/DispatchQueue.h>

namespace payment {

namespace {
// Main thread only.
QList<WXApi::Registration> &registered()
{
    static QList<WXApi::Registration> list;
    return list;
}
QList<WXPayReq> &sent()
{
    static QList<WXPayReq> list;
    return list;
}
} // namespace

bool WXApi::registerApp(const QString &appId, const QString &universalLink)
{
    registered().append({appId, universalLink});
    return true;
}

void WXApi::sendReq(const WXPayReq &req, std::function<void(bool)> completion)
{
    sent().append(req);
    // Success is posted to the main queue, so the completion runs after sendReq() has returned; an
    // empty completion posts nothing.
    if (completion)
        platform::mainQueue().async([completion = std::move(completion)] { completion(true); });
}

QList<WXApi::Registration> WXApi::registrations() { return registered(); }

QList<WXPayReq> WXApi::sentRequests() { return sent(); }

void WXApi::reset()
{
    registered().clear();
    sent().clear();
}

} // namespace payment
