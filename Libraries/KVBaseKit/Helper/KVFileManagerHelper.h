#pragma once

#include <QImage>
#include <QString>

#include <atomic>

class KVFileManagerHelperDelegate;

// The one place where the app's file locations are decided: the sandbox base directories under
// the app home, a folder tree per user under Documents, shared folders, the naming of
// downloaded files, and reading stored pictures back.
//
// Folders are created owner-only (0700) when missing ("ensured"); a folder that cannot be made
// is not reported and its path is still answered. Base paths carry no trailing separator.
//
// Names handed in by callers (file names, skin names, plist names) may come from messages, so
// only their last path component is used; "", "." and ".." (or a name ending in "/") give an
// empty path, which the caller cannot open or write. Relative paths given to the
// pathFor...WithPath operations are joined as they are but must stay inside their base: one
// that climbs out gives an empty path.
class KVFileManagerHelper {
public:
    static KVFileManagerHelper &shared();

    // Weak: a delegate unregisters itself when destroyed.
    KVFileManagerHelperDelegate *delegate() const;
    void setDelegate(KVFileManagerHelperDelegate *delegate);

    // Base directories (Documents, Library/Caches, Library, Library/Application Support, tmp
    // under the app home, and the main bundle's folder).
    static QString pathForDocumentsDirectory();
    static QString pathForCachesDirectory();
    static QString pathForLibraryDirectory();
    static QString pathForApplicationSupportDirectory();
    static QString pathForTemporaryDirectory();
    static QString pathForMainBundleDirectory();

    // The base joined with a relative path (several components allowed); nothing created.
    static QString pathForDocumentsDirectoryWithPath(const QString &path);
    static QString pathForCachesDirectoryWithPath(const QString &path);
    static QString pathForLibraryDirectoryWithPath(const QString &path);
    static QString pathForApplicationSupportDirectoryWithPath(const QString &path);
    static QString pathForTemporaryDirectoryWithPath(const QString &path);
    static QString pathForMainBundleDirectoryWithPath(const QString &path);
    // The same, ensured when create is true (every caller passes true); plain otherwise.
    static QString pathForDocumentsDirectoryWithPath(const QString &path, bool create);
    static QString pathForCachesDirectoryWithPath(const QString &path, bool create);
    static QString pathForLibraryDirectoryWithPath(const QString &path, bool create);
    static QString pathForApplicationSupportDirectoryWithPath(const QString &path, bool create);
    static QString pathForTemporaryDirectoryWithPath(const QString &path, bool create);

    // The main bundle's name.plist, or empty when there is none.
    static QString pathForPlistNamed(const QString &name);
    // False for an empty path; otherwise whether a file or folder is there.
    static bool existsItemAtPath(const QString &path);
    // The picture decoded from the file (upright by its orientation tag); null when the path is
    // empty or there is no picture there.
    static QImage readFileAtPathAsImage(const QString &path);

    // Per-user folders, all ensured: Documents/uid/<name> except the head images
    // (Documents/HeadImages/uid) and the temporary cache (tmp/uid/tempCache). The current-user
    // forms ask the delegate for the uid; without an answer they give the Caches directory
    // itself, creating nothing.
    static QString documentsDirectoryWithUid(qint32 uid);
    static QString tmpDirectoryPathWithUid(qint32 uid);
    static QString tmpDirectoryPathOfCurrentUser();
    static QString imageDirectoryPathWithUid(qint32 uid);
    static QString imageDirectoryPathOfCurrentUser();
    static QString thumbnailDirectoryPathWithUid(qint32 uid);
    static QString thumbnailDirectoryPathOfCurrentUser();
    static QString emojiCollectionDirectoryPathWithUid(qint32 uid);
    static QString emojiCollectionDirectoryPathOfCurrentUser();
    static QString videoDirectoryPathWithUid(qint32 uid);
    static QString videoDirectoryPathOfCurrentUser();
    static QString shortVideoListPlayCachePathWithUid(qint32 uid);
    static QString shortVideoListPlayCachePathOfCurrentUser();
    static QString voiceDirectoryPathWithUid(qint32 uid);
    static QString voiceDirectoryPathOfCurrentUser();
    static QString fileDirectoryPathWithUid(qint32 uid);
    static QString fileDirectoryPathOfCurrentUser();
    static QString memoDirectoryPathWithUid(qint32 uid);
    static QString memoDirectoryPathOfCurrentUser();
    static QString codeImageDirectoryPathWithUid(qint32 uid);
    static QString codeImageDirectoryPathOfCurrentUser();
    static QString headImagesDirectoryPathWithUid(qint32 uid);
    static QString headImagesDirectoryPathOfCurrentUser();
    static QString archieveDataDirectoryPathOfCurrentUser();

    // A downloaded file: the downloaded-files folder, a folder named by kv_hash of the URL
    // (made when missing), then the file name. The same URL always maps to the same folder.
    static QString filePathOfCurrentUserWithFileurl(const QString &fileurl, const QString &filename);
    static QString imageDirectoryPathOfCurrentUserWithFilename(const QString &filename);
    // The first picture of that name in the current user's pictures, thumbnails and collected
    // stickers (nothing created); null without a current user.
    static QImage readFileOfCurrentUserAsImageWithFilename(const QString &filename);

    // Ensured user root with "/ALL_DB.db"; the Caches directory itself without a current user.
    static QString localDBPathOfCurrentUser();
    static QString publicDataDBPath();
    static QString logRecordsDirectoryPath();
    static QString sysSkinDirectoryPath();
    static QString sysSkinDirectoryPathWithFilename(const QString &filename);
    static QString chatSkinDirectoryPathForAllUsers();
    static QString chatSkinDirectoryPathWithId(qint32 chatId, bool isGroup);
    // The chat's skin, else the all-users skin; null when neither is there.
    static QImage readChatSkinWithChatId(qint32 chatId, bool isGroup);
    static QString pathForLaunchFestivalImageCache();
    static QString pathForLaunchLaunchAdImageCache();
    static QString pathForLaunchLaunchDefaultImageCache();
    // Never created.
    static QString deprecatedFilesPathWithUid(qint32 uid);
    static QString deprecatedGifsPathWithUid(qint32 uid);

    // The last path component of a name from outside, or empty for "", "." and "..".
    static QString safeFileName(const QString &name);

private:
    KVFileManagerHelper() = default;

    std::atomic<KVFileManagerHelperDelegate *> m_delegate{nullptr};
};
