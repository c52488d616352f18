#include "QNAsset.h"

#include "KVStoreSeam.h"

QString QNAsset::localFilePath() const
{
    if (!m_localFilePath.isEmpty())
        return m_localFilePath;
    const QString url = assetURL.toString();
    if (url.isEmpty())
        return {};
    const QString folder = type == QNAssetTypeVideo ? kvstore::videoDirectoryOfCurrentUser()
                                                    : kvstore::imageDirectoryOfCurrentUser();
    // The name comes from outside: only its last component may land in the folder.
    return kvstore::joinSafe(folder, url.section(QLatin1Char('/'), -1));
}
