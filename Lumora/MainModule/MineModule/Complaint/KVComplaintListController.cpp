#include "KVComplaintListController.h"

#include "KVLocalizedHelper.h"

KVComplaintListController::KVComplaintListController(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
}

void KVComplaintListController::viewDidLoad()
{
    setTitle(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("投诉明细")));
}
