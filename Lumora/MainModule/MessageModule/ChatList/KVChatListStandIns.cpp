#include "KVChatListStandIns.h"

#include "Theme.h"

#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

void yf_showPlaceholderViewWithType(QWidget *host, qint64, const QString &title, std::function<void()>)
{
    if (!host)
        return;
    auto *label = host->findChild<platform::Label *>(QStringLiteral("yf_placeholder"), Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new platform::Label(host);
        label->setObjectName(QStringLiteral("yf_placeholder"));
        label->setBackgroundColor(Qt::white);
        label->setTextAlignment(platform::TextAlignment::Center);
        label->setTextColor(textLightGrayColor());
        label->setFont(platform::systemFont(15));
    }
    label->setText(title);
    label->setGeometry(host->rect());
    label->show();
    label->raise();
}

void yf_removePlaceholderView(QWidget *host)
{
    if (QWidget *w = yf_placeholderContainer(host))
        delete w;
}

QWidget *yf_placeholderContainer(const QWidget *host)
{
    return host ? host->findChild<platform::Label *>(QStringLiteral("yf_placeholder"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

void KVControllerPushHelper::chatViewCtlWithContactItem(const KVContactItemPtr &, platform::NavigationController *, bool)
{
}
