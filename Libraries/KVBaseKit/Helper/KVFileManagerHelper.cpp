/*
 * Builds file paths out of a base directory, an optional uid folder and a fixed or cleaned name,
 * and reads stored pictures back through those paths. Paths under a base go through a join that
 * refuses to leave it, while names from callers are first cut to their last component. The uid
 * forms create their folder as they answer, apart from the deprecated ones. The current-user forms
 * ask the registered delegate for the uid on each call and then run the uid form, so a change of
 * user shows in the next path built. The delegate pointer is the one piece of shared state.
 */
#include "KVFileManagerHelper.h"

#include "KVFileManagerHelperDelegate.h"
#include "KVHash.h"

#include <platform/Bundle.h>
#include <platform/ImageFiles.h>
#include <platform/Paths.h>

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

// The slash is added unconditionally, so the base must come without a trailing one, and an empty
// component leaves the path ending in a slash.
QString join(const QString &base, const QString &component)
{
    return base + QLatin1Char('/') + component;
}

// The base joined with a relative path that must not climb out of it.
QString joinInside(const QString &base, const QString &relative)
{
    // The check runs on cleaned copies, in which "." and ".." are resolved as text, but the answer
    // is the join as given. With base "/app/Documents", "a/../b" passes and comes back as
    // "/app/Documents/a/../b", while "../tmp" cleans to "/app/tmp" and gives an empty path.
    const QString joined = join(base, relative);
    const QString cleanBase = QDir::cleanPath(base);
    const QString cleanJoined = QDir::cleanPath(joined);
    // The slash after the base keeps out siblings that share its beginning: "/app/Documents2"
    // starts with "/app/Documents" but not with "/app/Documents/". The equality test lets through
    // an empty relative path, which cleans to the base itself.
    if (cleanJoined != cleanBase && !cleanJoined.startsWith(cleanBase + QLatin1Char('/')))
        return {};
    return joined;
}

// Creates the folder when missing; the path is answered whatever the outcome.
QString ensured(const QString &path)
{
    // An empty path is what joinInside answers for a refused one; it passes through unchanged and
    // nothing is created.
    if (!path.isEmpty())
        platform::Paths::ensureFolder(path);
    return path;
}

QString uidText(qint32 uid) { return QString::number(uid); }

// Empty both when no delegate is registered and when the delegate has no answer. A uid of 0 still
// counts as an answer, as the optional then holds a value.
std::optional<qint32> currentUid()
{
    // Loaded once into a local, so the null test and the call see the same pointer even if the
    // delegate is replaced in between.
    KVFileManagerHelperDelegate *delegate = KVFileManagerHelper::shared().delegate();
    if (!delegate)
        return std::nullopt;
    return delegate->fileManagerCurrentUserUid();
}

// A current-user folder: the with-uid form for the delegate's uid, else the Caches directory.
template <typename WithUid>
QString ofCurrentUser(WithUid withUid)
{
    // withUid runs only when there is a uid, so the folders it would ensure are not made without a
    // user. A static member function can be passed by name here as long as it is not overloaded;
    // otherwise the template type cannot be deduced.
    const std::optional<qint32> uid = currentUid();
    return uid ? withUid(*uid) : KVFileManagerHelper::pathForCachesDirectory();
}

// Shared shape of the per-user folders: uid 42 with "imagecache" gives Documents/42/imagecache.
// The name is read as Latin-1, so it should stay a plain literal.
QString userFolder(qint32 uid, const char *name)
{
    return ensured(join(join(platform::Paths::documents(), uidText(uid)), QLatin1String(name)));
}

// Like userFolder, but takes a QString because the skin paths have several components and one of
// them, the chat id, is known only at run time.
QString chatSkinFolder(qint32 uid, const QString &relative)
{
    return ensured(join(join(platform::Paths::documents(), uidText(uid)), relative));
}

} // namespace

// Built on first use; the language makes that initialisation happen once even when several threads
// arrive together.
KVFileManagerHelper &KVFileManagerHelper::shared()
{
    static KVFileManagerHelper helper;
    return helper;
}

// The pointer is atomic, so it can be registered on one thread while paths are built on another.
// No ownership is taken.
KVFileManagerHelperDelegate *KVFileManagerHelper::delegate() const { return m_delegate.load(); }
void KVFileManagerHelper::setDelegate(KVFileManagerHelperDelegate *delegate) { m_delegate.store(delegate); }

QString KVFileManagerHelper::safeFileName(const QString &name)
{
    // Section -1 is the text after the last slash, or the whole name when it has none: "a/b.png"
    // gives "b.png", "../../x" gives "x", and "a/" gives an empty text, which is refused below.
    const QString last = name.section(QLatin1Char('/'), -1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return {};
    return last;
}

// Base directories ---------------------------------------------------------------------------

QString KVFileManagerHelper::pathForDocumentsDirectory() { return platform::Paths::documents(); }
QString KVFileManagerHelper::pathForCachesDirectory() { return platform::Paths::caches(); }
QString KVFileManagerHelper::pathForLibraryDirectory() { return platform::Paths::library(); }
QString KVFileManagerHelper::pathForApplicationSupportDirectory() { return platform::Paths::applicationSupport(); }
QString KVFileManagerHelper::pathForTemporaryDirectory() { return platform::Paths::tmp(); }
QString KVFileManagerHelper::pathForMainBundleDirectory() { return platform::Bundle::main().bundlePath(); }

QString KVFileManagerHelper::pathForDocumentsDirectoryWithPath(const QString &path)
{
    return joinInside(pathForDocumentsDirectory(), path);
}
QString KVFileManagerHelper::pathForCachesDirectoryWithPath(const QString &path)
{
    return joinInside(pathForCachesDirectory(), path);
}
QString KVFileManagerHelper::pathForLibraryDirectoryWithPath(const QString &path)
{
    return joinInside(pathForLibraryDirectory(), path);
}
QString KVFileManagerHelper::pathForApplicationSupportDirectoryWithPath(const QString &path)
{
    return joinInside(pathForApplicationSupportDirectory(), path);
}
QString KVFileManagerHelper::pathForTemporaryDirectoryWithPath(const QString &path)
{
    return joinInside(pathForTemporaryDirectory(), path);
}
QString KVFileManagerHelper::pathForMainBundleDirectoryWithPath(const QString &path)
{
    return joinInside(pathForMainBundleDirectory(), path);
}

QString KVFileManagerHelper::pathForDocumentsDirectoryWithPath(const QString &path, bool create)
{
    const QString joined = pathForDocumentsDirectoryWithPath(path);
    // A refused path is already empty here, and ensured leaves it so; with create set, the whole
    // joined path is treated as a folder, so it should not end in a file name.
    return create ? ensured(joined) : joined;
}
QString KVFileManagerHelper::pathForCachesDirectoryWithPath(const QString &path, bool create)
{
    const QString joined = pathForCachesDirectoryWithPath(path);
    return create ? ensured(joined) : joined;
}
QString KVFileManagerHelper::pathForLibraryDirectoryWithPath(const QString &path, bool create)
{
    const QString joined = pathForLibraryDirectoryWithPath(path);
    return create ? ensured(joined) : joined;
}
QString KVFileManagerHelper::pathForApplicationSupportDirectoryWithPath(const QString &path, bool create)
{
    const QString joined = pathForApplicationSupportDirectoryWithPath(path);
    return create ? ensured(joined) : joined;
}
QString KVFileManagerHelper::pathForTemporaryDirectoryWithPath(const QString &path, bool create)
{
    const QString joined = pathForTemporaryDirectoryWithPath(path);
    return create ? ensured(joined) : joined;
}

QString KVFileManagerHelper::pathForPlistNamed(const QString &name)
{
    // The extension is passed separately, so callers give the bare name: "config" looks up
    // config.plist.
    const QString safe = safeFileName(name);
    if (safe.isEmpty())
        return {};
    return platform::Bundle::main().pathForResource(safe, QStringLiteral("plist"));
}

bool KVFileManagerHelper::existsItemAtPath(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

QImage KVFileManagerHelper::readFileAtPathAsImage(const QString &path)
{
    // isFile also turns away folders. That matters for the current-user paths, which become the
    // Caches directory itself when there is no user: reading one then gives a null image.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    return platform::readImageFile(path);
}

// Per-user folders ---------------------------------------------------------------------------

QString KVFileManagerHelper::documentsDirectoryWithUid(qint32 uid)
{
    return ensured(join(pathForDocumentsDirectory(), uidText(uid)));
}

QString KVFileManagerHelper::tmpDirectoryPathWithUid(qint32 uid)
{
    return ensured(join(join(pathForTemporaryDirectory(), uidText(uid)), QStringLiteral("tempCache")));
}
QString KVFileManagerHelper::tmpDirectoryPathOfCurrentUser() { return ofCurrentUser(tmpDirectoryPathWithUid); }

QString KVFileManagerHelper::imageDirectoryPathWithUid(qint32 uid) { return userFolder(uid, "imagecache"); }
QString KVFileManagerHelper::imageDirectoryPathOfCurrentUser() { return ofCurrentUser(imageDirectoryPathWithUid); }

QString KVFileManagerHelper::thumbnailDirectoryPathWithUid(qint32 uid) { return userFolder(uid, "imagecache_Small"); }
QString KVFileManagerHelper::thumbnailDirectoryPathOfCurrentUser() { return ofCurrentUser(thumbnailDirectoryPathWithUid); }

QString KVFileManagerHelper::emojiCollectionDirectoryPathWithUid(qint32 uid) { return userFolder(uid, "collectImage"); }
QString KVFileManagerHelper::emojiCollectionDirectoryPathOfCurrentUser()
{
    return ofCurrentUser(emojiCollectionDirectoryPathWithUid);
}

QString KVFileManagerHelper::videoDirectoryPathWithUid(qint32 uid) { return userFolder(uid, "VideoRecorder"); }
QString KVFileManagerHelper::videoDirectoryPathOfCurrentUser() { return ofCurrentUser(videoDirectoryPathWithUid); }

QString KVFileManagerHelper::shortVideoListPlayCachePathWithUid(qint32 uid) { return userFolder(uid, "ShortVideoPlayCache"); }
QString KVFileManagerHelper::shortVideoListPlayCachePathOfCurrentUser()
{
    return ofCurrentUser(shortVideoListPlayCachePathWithUid);
}

QString KVFileManagerHelper::voiceDirectoryPathWithUid(qint32 uid) { return userFolder(uid, "VoiceRecord"); }
QString KVFileManagerHelper::voiceDirectoryPathOfCurrentUser() { return ofCurrentUser(voiceDirectoryPathWithUid); }

QString KVFileManagerHelper::fileDirectoryPathWithUid(qint32 uid) { return userFolder(uid, "downLoadFiles"); }
QString KVFileManagerHelper::fileDirectoryPathOfCurrentUser() { return ofCurrentUser(fileDirectoryPathWithUid); }

QString KVFileManagerHelper::memoDirectoryPathWithUid(qint32 uid) { return userFolder(uid, "downloadMemo"); }
QString KVFileManagerHelper::memoDirectoryPathOfCurrentUser() { return ofCurrentUser(memoDirectoryPathWithUid); }

QString KVFileManagerHelper::codeImageDirectoryPathWithUid(qint32 uid) { return userFolder(uid, "codeImage"); }
QString KVFileManagerHelper::codeImageDirectoryPathOfCurrentUser() { return ofCurrentUser(codeImageDirectoryPathWithUid); }

QString KVFileManagerHelper::headImagesDirectoryPathWithUid(qint32 uid)
{
    // The one per-user folder with the uid last.
    return ensured(join(join(pathForDocumentsDirectory(), QStringLiteral("HeadImages")), uidText(uid)));
}
QString KVFileManagerHelper::headImagesDirectoryPathOfCurrentUser() { return ofCurrentUser(headImagesDirectoryPathWithUid); }

QString KVFileManagerHelper::archieveDataDirectoryPathOfCurrentUser()
{
    return ofCurrentUser([](qint32 uid) { return userFolder(uid, "ArchieveData"); });
}

// Files, shared folders and readers ----------------------------------------------------------

QString KVFileManagerHelper::filePathOfCurrentUserWithFileurl(const QString &fileurl, const QString &filename)
{
    // Checked before the folder is built, so a refused name leaves no empty folder behind.
    const QString name = safeFileName(filename);
    if (name.isEmpty())
        return {};
    // Both values go into one arg call, which replaces them in a single pass; chained calls would
    // treat a "%1" inside the first value as a placeholder. The hash folder keeps files of the
    // same name from different URLs apart. Without a current user the base is Caches, giving
    // Caches/<hash>/<name>.
    const QString folder = QStringLiteral("%1/%2").arg(fileDirectoryPathOfCurrentUser(), kv_hash(fileurl));
    if (!existsItemAtPath(folder))
        platform::Paths::ensureFolder(folder);
    return join(folder, name);
}

QString KVFileManagerHelper::imageDirectoryPathOfCurrentUserWithFilename(const QString &filename)
{
    const QString name = safeFileName(filename);
    if (name.isEmpty())
        return {};
    return join(imageDirectoryPathOfCurrentUser(), name);
}

QImage KVFileManagerHelper::readFileOfCurrentUserAsImageWithFilename(const QString &filename)
{
    const std::optional<qint32> uid = currentUid();
    const QString name = safeFileName(filename);
    // The uid is asked for directly rather than through ofCurrentUser, so that no user means no
    // picture instead of a search in Caches.
    if (!uid || name.isEmpty())
        return {};
    // Plain paths: looking creates nothing.
    const QString root = join(pathForDocumentsDirectory(), uidText(*uid));
    // The order decides when a name exists in several folders: full pictures win over thumbnails,
    // and collected images come last. A file that does not decode counts as missing, and the
    // search goes on.
    for (const char *folder : {"imagecache", "imagecache_Small", "collectImage"}) {
        const QImage image = readFileAtPathAsImage(join(join(root, QLatin1String(folder)), name));
        if (!image.isNull())
            return image;
    }
    return {};
}

QString KVFileManagerHelper::localDBPathOfCurrentUser()
{
    // The file name is added inside the lambda, so the fallback without a user is the bare Caches
    // directory, not a database file within it.
    return ofCurrentUser([](qint32 uid) { return documentsDirectoryWithUid(uid) + QStringLiteral("/ALL_DB.db"); });
}

QString KVFileManagerHelper::publicDataDBPath() { return pathForDocumentsDirectory() + QStringLiteral("/ALL_PUBLIC.db"); }

QString KVFileManagerHelper::logRecordsDirectoryPath()
{
    return ensured(join(pathForDocumentsDirectory(), QStringLiteral("LogRecords")));
}

QString KVFileManagerHelper::sysSkinDirectoryPath()
{
    return ensured(join(pathForDocumentsDirectory(), QStringLiteral("sysSkinCache")));
}

QString KVFileManagerHelper::sysSkinDirectoryPathWithFilename(const QString &filename)
{
    const QString name = safeFileName(filename);
    if (name.isEmpty())
        return {};
    return join(sysSkinDirectoryPath(), name);
}

QString KVFileManagerHelper::chatSkinDirectoryPathForAllUsers()
{
    // Despite the name, the answer is the path of skin.png; only its folder is ensured, so the
    // picture itself may not be there.
    return ofCurrentUser([](qint32 uid) {
        return join(chatSkinFolder(uid, QStringLiteral("SkinPath/AllUser")), QStringLiteral("skin.png"));
    });
}

QString KVFileManagerHelper::chatSkinDirectoryPathWithId(qint32 chatId, bool isGroup)
{
    return ofCurrentUser([chatId, isGroup](qint32 uid) {
        // Groups and persons have separate branches, so equal ids do not collide: for uid 42, chat
        // 7 is Documents/42/SkinPath/Discuss/7/skin.png as a group and
        // Documents/42/SkinPath/Person/7/skin.png as a person.
        const QString kind = isGroup ? QStringLiteral("SkinPath/Discuss") : QStringLiteral("SkinPath/Person");
        return join(chatSkinFolder(uid, join(kind, QString::number(chatId))), QStringLiteral("skin.png"));
    });
}

QImage KVFileManagerHelper::readChatSkinWithChatId(qint32 chatId, bool isGroup)
{
    // Building the path ensures the chat's folder, so even a read creates it. Any null image,
    // whether from a missing or an undecodable file, leads to the all-users skin.
    const QImage own = readFileAtPathAsImage(chatSkinDirectoryPathWithId(chatId, isGroup));
    if (!own.isNull())
        return own;
    return readFileAtPathAsImage(chatSkinDirectoryPathForAllUsers());
}

// Ensures the one folder the launch pictures share, so a caller can write the file straight away;
// the file itself may not exist yet.
static QString launchCacheFile(const char *name)
{
    return join(ensured(join(KVFileManagerHelper::pathForDocumentsDirectory(), QStringLiteral("LaunchAdCache"))),
                QLatin1String(name));
}

QString KVFileManagerHelper::pathForLaunchFestivalImageCache() { return launchCacheFile("festivalImage.jpg"); }
QString KVFileManagerHelper::pathForLaunchLaunchAdImageCache() { return launchCacheFile("adImage.jpg"); }
QString KVFileManagerHelper::pathForLaunchLaunchDefaultImageCache() { return launchCacheFile("defaultImage.jpg"); }

QString KVFileManagerHelper::deprecatedFilesPathWithUid(qint32 uid)
{
    // Joined by hand because userFolder would create the folder just by being asked for it.
    return join(join(pathForDocumentsDirectory(), uidText(uid)), QStringLiteral("download"));
}

QString KVFileManagerHelper::deprecatedGifsPathWithUid(qint32 uid)
{
    return join(join(pathForDocumentsDirectory(), uidText(uid)), QStringLiteral("gifCache"));
}
