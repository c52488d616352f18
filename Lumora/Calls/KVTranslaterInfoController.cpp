#include "KVTranslaterInfoController.h"

#include "KVLocalizedHelper.h"

KVTranslaterInfoController::KVTranslaterInfoController(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
}

void KVTranslaterInfoController::setListItem(const KVHomePageListItemPtr &item)
{
    m_listItem = item;
    retitle();
}

void KVTranslaterInfoController::viewDidLoad() { retitle(); }

void KVTranslaterInfoController::retitle()
{
    const QString name = m_listItem ? m_listItem->nickname : QString();
    setTitle(name.isEmpty() ? KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("翻译员")) : name);
}
