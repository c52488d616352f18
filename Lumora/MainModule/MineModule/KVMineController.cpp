#include "KVMineController.h"

#include "KVLocalizedHelper.h"

#include <platform/ui/BarItems.h>

void KVMineController::viewDidLoad()
{
    navigationItem()->setTitle(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("tab_index_mine")));
}
