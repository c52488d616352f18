/*
 * Gives the photo picker a callback that looks up the current user's picture folder when it runs,
 * not when it is installed.
 */
#include "KVMinePhotoFolder.h"

#include "KVFileManagerHelper.h"
#include "KVPhotoPickerHelper.h"

void kv_usePerUserPhotoFolder()
{
    KVPhotoPickerHelper::setUserFolderProvider([] { return KVFileManagerHelper::imageDirectoryPathOfCurrentUser(); });
}
