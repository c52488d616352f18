#include "KVHomePageController.h"

#include "KVLocalizedHelper.h"

#include <platform/ui/BarItems.h>

void KVHomePageController::viewDidLoad()
{
    navigationItem()->setTitle(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("tab_index_home")));
}
