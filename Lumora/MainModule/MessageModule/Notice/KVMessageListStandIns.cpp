/*
 * Keeps one table from page name to screen factory, and answers a route by running the factory
 * stored under its "page" string.
 */
#include "KVMessageListStandIns.h"

#include <QJsonObject>

namespace {
QHash<QString, KVControllerPushHelper::ScreenFactory> &screens()
{
    static QHash<QString, KVControllerPushHelper::ScreenFactory> table;
    return table;
}
} // namespace

void KVControllerPushHelper::getTargetControllerWithPushInfo(const QJsonValue &route, const KVRouteCompletion &completion)
{
    const QString page = route.toObject().value(QStringLiteral("page")).toString();
    // A route that is not an object, or that names an unregistered page, gives an empty factory,
    // so the completion gets false and a null controller.
    const ScreenFactory factory = screens().value(page);
    if (completion)
        completion(bool(factory), factory ? factory() : nullptr);
}

void KVControllerPushHelper::registerRouteScreen(const QString &page, ScreenFactory factory)
{
    screens().insert(page, std::move(factory));
}

void KVControllerPushHelper::unregisterRouteScreen(const QString &page) { screens().remove(page); }
