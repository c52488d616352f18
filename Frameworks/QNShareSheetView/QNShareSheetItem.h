#pragma once

#include <QString>

#include <functional>
#include <memory>

// One entry of the share sheet: its title, the names of its icon pictures (normal and pressed)
// and what a tap does. Made on the main thread; the handler runs there.
class QNShareSheetItem {
public:
    using Handler = std::function<void()>;

    static std::shared_ptr<QNShareSheetItem> itemWithTitle(const QString &title, const QString &icon,
                                                           const QString &iconHigh, Handler handler)
    {
        auto item = std::make_shared<QNShareSheetItem>();
        item->title = title;
        item->icon = icon;
        item->iconHigh = iconHigh;
        item->handler = std::move(handler);
        return item;
    }

    QString title;
    QString icon;
    QString iconHigh;
    Handler handler;
};

using QNShareSheetItemPtr = std::shared_ptr<QNShareSheetItem>;
