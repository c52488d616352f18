#include "QNAsset.h"

#include "KVFileManagerHelper.h"

QString QNAsset::localFilePath() const
{
    if (!m_localFilePath.isEmpty())
        return m_localFilePath;
    const QString url = assetURL.toString();
    if (url.isEmpty())
        return {};
    // The name comes from outside: only its last component may land in the folder.
    const QString name = KVFileManagerHelper::safeFileName(url.section(QLatin1Char('/'), -1));
    if (name.isEmpty())
        return {};
    const QString folder = type == QNAssetTypeVideo ? KVFileManagerHelper::videoDirectoryPathOfCurrentUser()
                                                    : KVFileManagerHelper::imageDirectoryPathOfCurrentUser();
    return folder + QLatin1Char('/') + name;
}
