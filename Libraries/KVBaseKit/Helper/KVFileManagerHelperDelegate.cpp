#include "KVFileManagerHelperDelegate.h"

#include "KVFileManagerHelper.h"

KVFileManagerHelperDelegate::~KVFileManagerHelperDelegate()
{
    // The helper holds its delegate weakly: forget this one as it goes.
    KVFileManagerHelper &helper = KVFileManagerHelper::shared();
    if (helper.delegate() == this)
        helper.setDelegate(nullptr);
}
