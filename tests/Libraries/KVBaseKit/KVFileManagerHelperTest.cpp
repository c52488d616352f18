/*
 * Checks which paths the file manager helper answers, which folders it makes while answering, and
 * which pictures it reads back, all below the home that platform::Paths reports. The helper is one
 * shared object used through static calls. The current-user calls ask its delegate for a uid, so a
 * test installs a delegate first, and the fixture takes it away afterwards. Expected paths are
 * spelled out here instead of being built by the helper, so a wrong base or folder name shows up
 * as a mismatch.
 */
#include "KVFileManagerHelper.h"
#include "KVFileManagerHelperDelegate.h"
#include "KVHash.h"
#include "QStringPrinter.h"

#include <platform/Paths.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <functional>
#include <memory>

namespace {

// Answers with whatever m_uid holds at the moment of the call, so a test can switch users without
// installing another delegate.
class UidDelegate : public KVFileManagerHelperDelegate {
public:
    explicit UidDelegate(std::optional<qint32> uid) : m_uid(uid) {}
    std::optional<qint32> fileManagerCurrentUserUid() override
    {
        ++calls;
        return m_uid;
    }
    // Tests write this directly; the next call returns the new value. An empty optional stands for
    // "no uid", which is different from uid 0.
    std::optional<qint32> m_uid;
    int calls = 0;
};

// A delegate that does not answer the uid question.
class SilentDelegate : public KVFileManagerHelperDelegate {};

// documents() and caches() start from platform::Paths and not from the helper, so the two sides of
// a comparison stay independent.
class KVFileManagerHelperTest : public ::testing::Test {
protected:
    // The helper outlives each test, so a delegate left installed would decide the paths of the
    // next one. gtest runs this after a failed assertion too.
    void TearDown() override { KVFileManagerHelper::shared().setDelegate(nullptr); }

    static QString documents() { return platform::Paths::home() + QStringLiteral("/Documents"); }
    static QString caches() { return platform::Paths::home() + QStringLiteral("/Library/Caches"); }

    // Makes the missing parent folders first, because saving an image does not create them. PNG is
    // lossless and the fill is uniform, so a test can tell which file was read from the colour of
    // a single pixel. A failed ASSERT_TRUE leaves only this function; the calling test goes on.
    static void writePicture(const QString &path, const QColor &color)
    {
        QDir().mkpath(QFileInfo(path).path());
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path, "PNG"));
    }
};

using CurrentUserOp = std::function<QString()>;
// One current-user call with its expected result. The call is kept as a function, so it runs
// inside the test's loop, under the delegate installed by then; the name only labels a failure.
struct CurrentUserCase {
    const char *name;
    CurrentUserOp op;
    QString relative; // under the home, for uid 42
};

// Building the table calls none of the path functions, so it makes no folder. The place of the uid
// differs: most entries have it straight after Documents, but the head images have it last, and
// the tmp entry has it below tmp.
std::vector<CurrentUserCase> currentUserCases()
{
    using H = KVFileManagerHelper;
    return {
        {"tmp", H::tmpDirectoryPathOfCurrentUser, QStringLiteral("tmp/42/tempCache")},
        {"image", H::imageDirectoryPathOfCurrentUser, QStringLiteral("Documents/42/imagecache")},
        {"thumbnail", H::thumbnailDirectoryPathOfCurrentUser, QStringLiteral("Documents/42/imagecache_Small")},
        {"emoji", H::emojiCollectionDirectoryPathOfCurrentUser, QStringLiteral("Documents/42/collectImage")},
        {"video", H::videoDirectoryPathOfCurrentUser, QStringLiteral("Documents/42/VideoRecorder")},
        {"shortVideo", H::shortVideoListPlayCachePathOfCurrentUser, QStringLiteral("Documents/42/ShortVideoPlayCache")},
        {"voice", H::voiceDirectoryPathOfCurrentUser, QStringLiteral("Documents/42/VoiceRecord")},
        {"file", H::fileDirectoryPathOfCurrentUser, QStringLiteral("Documents/42/downLoadFiles")},
        {"memo", H::memoDirectoryPathOfCurrentUser, QStringLiteral("Documents/42/downloadMemo")},
        {"codeImage", H::codeImageDirectoryPathOfCurrentUser, QStringLiteral("Documents/42/codeImage")},
        {"headImages", H::headImagesDirectoryPathOfCurrentUser, QStringLiteral("Documents/HeadImages/42")},
        {"archive", H::archieveDataDirectoryPathOfCurrentUser, QStringLiteral("Documents/42/ArchieveData")},
    };
}

} // namespace

// The calls with a path argument take an optional second flag that decides whether the folder is
// made. Without it, or with false, only the text of the path is answered.
TEST_F(KVFileManagerHelperTest, BaseDirectoriesUnderTheHome)
{
    using H = KVFileManagerHelper;
    const QString home = platform::Paths::home();
    EXPECT_EQ(H::pathForDocumentsDirectory(), home + "/Documents");
    EXPECT_EQ(H::pathForCachesDirectory(), home + "/Library/Caches");
    EXPECT_EQ(H::pathForLibraryDirectory(), home + "/Library");
    EXPECT_EQ(H::pathForApplicationSupportDirectory(), home + "/Library/Application Support");
    EXPECT_EQ(H::pathForTemporaryDirectory(), home + "/tmp");
    EXPECT_FALSE(H::pathForMainBundleDirectory().isEmpty());
    // Callers join with their own "/", so a trailing one here would double it.
    EXPECT_FALSE(H::pathForDocumentsDirectory().endsWith('/'));

    EXPECT_EQ(H::pathForCachesDirectoryWithPath("a/b"), home + "/Library/Caches/a/b");
    // Looks at the first level, "a", so that a partly made "a/b" would be caught as well.
    EXPECT_FALSE(QFileInfo::exists(home + "/Library/Caches/a"));
    EXPECT_EQ(H::pathForTemporaryDirectoryWithPath("x/y", true), home + "/tmp/x/y");
    EXPECT_TRUE(QFileInfo(home + "/tmp/x/y").isDir());
    // In Qt's permission flags the last hex digit is for others and the one before it for the
    // group, so 0x0077 selects all their rights. A folder of mode 0700 gives 0 here, while 0755
    // would give 0x0055.
    EXPECT_EQ(QFileInfo(home + "/tmp/x/y").permissions() & 0x0077, 0) << "folders are the owner's alone";
    EXPECT_EQ(H::pathForDocumentsDirectoryWithPath("plain", false), home + "/Documents/plain");
    EXPECT_FALSE(QFileInfo::exists(home + "/Documents/plain"));

    // A relative path may not climb out of its base.
    EXPECT_TRUE(H::pathForDocumentsDirectoryWithPath("../Library").isEmpty());
    // "a" goes one level down and the two ".." go two up, so the path would end at home/x. The
    // creation flag is on, so the next line also checks that the refusal comes before any folder
    // is made.
    EXPECT_TRUE(H::pathForTemporaryDirectoryWithPath("a/../../x", true).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home + "/x"));
    // This one dips into "a" and back but never rises above Caches, so it is accepted, and it
    // comes back as written, with the ".." still in it.
    EXPECT_EQ(H::pathForCachesDirectoryWithPath("a/../b"), home + "/Library/Caches/a/../b");
}

// The same path is asked about before and after the picture is written, so p.png must not be there
// when the test starts.
TEST_F(KVFileManagerHelperTest, ExistsAndReadImage)
{
    using H = KVFileManagerHelper;
    EXPECT_FALSE(H::existsItemAtPath(QString()));
    EXPECT_FALSE(H::existsItemAtPath(""));
    EXPECT_TRUE(H::existsItemAtPath(H::pathForDocumentsDirectory()));
    const QString file = H::pathForDocumentsDirectory() + "/p.png";
    EXPECT_FALSE(H::existsItemAtPath(file));
    writePicture(file, Qt::red);
    EXPECT_TRUE(H::existsItemAtPath(file));
    EXPECT_EQ(H::readFileAtPathAsImage(file).size(), QSize(4, 3));
    EXPECT_TRUE(H::readFileAtPathAsImage("").isNull());
    // The path exists but is a folder: existence alone does not make an image, and the answer is a
    // null image.
    EXPECT_TRUE(H::readFileAtPathAsImage(H::pathForDocumentsDirectory()).isNull());
    // The extension promises a PNG while the bytes are plain text. The content decides, so the
    // result is null again.
    QFile text(H::pathForDocumentsDirectory() + "/t.png");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    EXPECT_TRUE(H::readFileAtPathAsImage(text.fileName()).isNull());
}

// Two ways of having no uid must act alike: no delegate at all, and a delegate that leaves the
// question to the base class. Folder calls then fall back to Caches itself, and picture reads give
// a null image.
TEST_F(KVFileManagerHelperTest, WithoutUidEveryCurrentUserPathIsCaches)
{
    using H = KVFileManagerHelper;
    SilentDelegate silent;
    // The casts give both entries one type; a bare nullptr beside a SilentDelegate pointer would
    // not form a list the loop can deduce.
    for (KVFileManagerHelperDelegate *delegate : {static_cast<KVFileManagerHelperDelegate *>(nullptr),
                                                  static_cast<KVFileManagerHelperDelegate *>(&silent)}) {
        H::shared().setDelegate(delegate);
        for (const CurrentUserCase &c : currentUserCases()) {
            EXPECT_EQ(c.op(), caches()) << c.name;
        }
        EXPECT_EQ(H::localDBPathOfCurrentUser(), caches());
        EXPECT_EQ(H::chatSkinDirectoryPathForAllUsers(), caches());
        EXPECT_EQ(H::chatSkinDirectoryPathWithId(5, true), caches());
        // Downloads still get their hashed folder and file name in the fallback, so different urls
        // stay apart inside Caches.
        EXPECT_EQ(H::filePathOfCurrentUserWithFileurl("http://h/f", "a.pdf"),
                  caches() + "/" + kv_hash("http://h/f") + "/a.pdf");
        EXPECT_TRUE(H::readFileOfCurrentUserAsImageWithFilename("a.png").isNull());
        EXPECT_TRUE(H::readChatSkinWithChatId(5, false).isNull());
    }
    // A missing uid must not be turned into 0, since 0 is a uid the helper accepts as a real one.
    EXPECT_FALSE(QFileInfo::exists(documents() + "/0"));
}

TEST_F(KVFileManagerHelperTest, CurrentUserFoldersFollowTheDelegateEachCall)
{
    using H = KVFileManagerHelper;
    const QString home = platform::Paths::home();
    UidDelegate delegate(42);
    H::shared().setDelegate(&delegate);
    for (const CurrentUserCase &c : currentUserCases()) {
        EXPECT_EQ(c.op(), home + "/" + c.relative) << c.name;
        // Asking for a current user's folder also makes it, so the caller can write there at once.
        EXPECT_TRUE(QFileInfo(home + "/" + c.relative).isDir()) << c.name;
    }
    // This path names a database file, not a folder, so only the text is compared.
    EXPECT_EQ(H::localDBPathOfCurrentUser(), documents() + "/42/ALL_DB.db");

    // The uid is asked again each time, never cached; negative uids keep their sign.
    delegate.m_uid = -7;
    EXPECT_EQ(H::voiceDirectoryPathOfCurrentUser(), documents() + "/-7/VoiceRecord");
    delegate.m_uid = 0;
    // With uid 0 the helper uses a "0" folder and does not fall back to Caches, which is kept for
    // an absent uid.
    EXPECT_EQ(H::imageDirectoryPathOfCurrentUser(), documents() + "/0/imagecache");
    EXPECT_EQ(H::headImagesDirectoryPathOfCurrentUser(), documents() + "/HeadImages/0");

    // The delegate is weak: once it is gone the helper acts as if none were set.
    {
        UidDelegate shortLived(9);
        H::shared().setDelegate(&shortLived);
        EXPECT_EQ(H::videoDirectoryPathOfCurrentUser(), documents() + "/9/VideoRecorder");
    }
    // Nobody called setDelegate(nullptr): the null comes from shortLived being destroyed at the
    // closing brace. Setting it had replaced the delegate for uid 42, which does not come back, so
    // the next call answers Caches.
    EXPECT_EQ(H::shared().delegate(), nullptr);
    EXPECT_EQ(H::videoDirectoryPathOfCurrentUser(), caches());
}

// The uid is an argument in these calls, so no delegate is installed.
TEST_F(KVFileManagerHelperTest, WithUidFolders)
{
    using H = KVFileManagerHelper;
    EXPECT_EQ(H::documentsDirectoryWithUid(3), documents() + "/3");
    EXPECT_EQ(H::tmpDirectoryPathWithUid(3), platform::Paths::home() + "/tmp/3/tempCache");
    EXPECT_EQ(H::headImagesDirectoryPathWithUid(-1), documents() + "/HeadImages/-1");
    // The largest qint32 must appear in full, neither wrapped nor shortened.
    EXPECT_EQ(H::codeImageDirectoryPathWithUid(2147483647), documents() + "/2147483647/codeImage");
    EXPECT_EQ(H::publicDataDBPath(), documents() + "/ALL_PUBLIC.db");
    EXPECT_EQ(H::logRecordsDirectoryPath(), documents() + "/LogRecords");
    EXPECT_EQ(H::sysSkinDirectoryPathWithFilename("s.png"), documents() + "/sysSkinCache/s.png");
    EXPECT_EQ(H::pathForLaunchFestivalImageCache(), documents() + "/LaunchAdCache/festivalImage.jpg");
    EXPECT_EQ(H::pathForLaunchLaunchAdImageCache(), documents() + "/LaunchAdCache/adImage.jpg");
    EXPECT_EQ(H::pathForLaunchLaunchDefaultImageCache(), documents() + "/LaunchAdCache/defaultImage.jpg");
    // The three launch calls answer file paths; what must exist afterwards is the folder holding
    // them, not the pictures.
    EXPECT_TRUE(QFileInfo(documents() + "/LaunchAdCache").isDir());

    // The deprecated folders are answered but never made.
    EXPECT_EQ(H::deprecatedFilesPathWithUid(3), documents() + "/3/download");
    EXPECT_EQ(H::deprecatedGifsPathWithUid(3), documents() + "/3/gifCache");
    EXPECT_FALSE(QFileInfo::exists(documents() + "/3/download"));
    EXPECT_FALSE(QFileInfo::exists(documents() + "/3/gifCache"));

    // A regular file where a folder belongs: not made, no report, the path still answered.
    QFile blocker(documents() + "/4");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Documents/4 is a regular file, so nothing can be made below it. The path comes back all the
    // same, so a returned path is no proof that its folder exists.
    EXPECT_EQ(H::voiceDirectoryPathWithUid(4), documents() + "/4/VoiceRecord");
    EXPECT_FALSE(QFileInfo(documents() + "/4/VoiceRecord").isDir());
}

// Skin calls answer the full path of skin.png, although their names speak of a directory. The flag
// chooses between Discuss (true) and Person (false), and the id, sign included, names the folder
// below.
TEST_F(KVFileManagerHelperTest, ChatSkins)
{
    using H = KVFileManagerHelper;
    UidDelegate delegate(8);
    H::shared().setDelegate(&delegate);
    EXPECT_EQ(H::chatSkinDirectoryPathForAllUsers(), documents() + "/8/SkinPath/AllUser/skin.png");
    EXPECT_EQ(H::chatSkinDirectoryPathWithId(77, true), documents() + "/8/SkinPath/Discuss/77/skin.png");
    EXPECT_EQ(H::chatSkinDirectoryPathWithId(-77, false), documents() + "/8/SkinPath/Person/-77/skin.png");
    EXPECT_TRUE(QFileInfo(documents() + "/8/SkinPath/Person/-77").isDir());

    // Lookup is followed in three steps: with no file there is no image, with only the shared skin
    // the blue one is read, and once chat 77 has its own skin the green one wins while the blue
    // file is still there.
    EXPECT_TRUE(H::readChatSkinWithChatId(77, true).isNull());
    writePicture(H::chatSkinDirectoryPathForAllUsers(), Qt::blue);
    EXPECT_EQ(H::readChatSkinWithChatId(77, true).pixelColor(0, 0), QColor(Qt::blue));
    writePicture(H::chatSkinDirectoryPathWithId(77, true), Qt::green);
    EXPECT_EQ(H::readChatSkinWithChatId(77, true).pixelColor(0, 0), QColor(Qt::green));
}

// The folder comes from the hash of the url and the file keeps its given name. One url therefore
// gathers its files in one folder, and its slashes and "?" never reach the file system.
TEST_F(KVFileManagerHelperTest, DownloadedFileNaming)
{
    using H = KVFileManagerHelper;
    UidDelegate delegate(5);
    H::shared().setDelegate(&delegate);
    const QString url = "https://files.example/a/b?c=1";
    const QString folder = documents() + "/5/downLoadFiles/" + kv_hash(url);
    const QString a = H::filePathOfCurrentUserWithFileurl(url, "report.pdf");
    const QString b = H::filePathOfCurrentUserWithFileurl(url, "other.txt");
    EXPECT_EQ(a, folder + "/report.pdf");
    EXPECT_EQ(b, folder + "/other.txt");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // One more character in the url gives another folder, so two downloads both called report.pdf
    // do not overwrite each other.
    EXPECT_NE(H::filePathOfCurrentUserWithFileurl(url + "x", "report.pdf"), a);
}

// Names come from messages: only their last component is used, and names that point nowhere
// give no path at all.
TEST_F(KVFileManagerHelperTest, NamesFromOutsideStayInTheirFolder)
{
    using H = KVFileManagerHelper;
    UidDelegate delegate(5);
    H::shared().setDelegate(&delegate);
    const QString url = "u";
    const QString downloads = documents() + "/5/downLoadFiles/" + kv_hash(url);
    const QString images = documents() + "/5/imagecache";
    struct Case {
        const char *name;
        const char *kept; // null: no path
    };
    // Only the text after the last slash counts. "a/../../b" keeps "b", while "a/" leaves an empty
    // name and "dir/.." leaves "..", so both get no path. "..x" merely starts with dots and is an
    // ordinary name.
    const Case cases[] = {
        {"../../x", "x"}, {"a/../../b", "b"}, {"..", nullptr},   {".", nullptr},
        {"", nullptr},    {"a/", nullptr},    {"/etc/passwd", "passwd"}, {"dir/..", nullptr},
        {"ok.png", "ok.png"}, {"..x", "..x"},
    };
    // Downloads, chat images and system skins must all apply the same rule, so each name goes
    // through the three calls.
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const QString download = H::filePathOfCurrentUserWithFileurl(url, name);
        const QString image = H::imageDirectoryPathOfCurrentUserWithFilename(name);
        const QString skin = H::sysSkinDirectoryPathWithFilename(name);
        if (c.kept) {
            EXPECT_EQ(download, downloads + "/" + c.kept) << c.name;
            EXPECT_EQ(image, images + "/" + c.kept) << c.name;
            EXPECT_EQ(skin, documents() + "/sysSkinCache/" + c.kept) << c.name;
        } else {
            EXPECT_TRUE(download.isEmpty()) << c.name;
            EXPECT_TRUE(image.isEmpty()) << c.name;
            EXPECT_TRUE(skin.isEmpty()) << c.name;
        }
    }
    EXPECT_TRUE(H::filePathOfCurrentUserWithFileurl(url, QString()).isEmpty());

    // The reader does not follow a climbing name out of the user's folders either.
    writePicture(documents() + "/5/secret.png", Qt::red);
    // A real picture lies one level above imagecache, so a null image means the name was not
    // followed, not that the file was missing.
    EXPECT_TRUE(H::readFileOfCurrentUserAsImageWithFilename("../secret.png").isNull());
    EXPECT_TRUE(H::readFileOfCurrentUserAsImageWithFilename("..").isNull());
}

// The search order is imagecache, then imagecache_Small, then collectImage. The folders are filled
// from last to first and nothing is deleted, so each new colour has to hide the one before.
TEST_F(KVFileManagerHelperTest, PictureLookupOrderAndNoCreation)
{
    using H = KVFileManagerHelper;
    UidDelegate delegate(6);
    H::shared().setDelegate(&delegate);
    EXPECT_TRUE(H::readFileOfCurrentUserAsImageWithFilename("p.png").isNull());
    // Asking for the image folder's path would create it, which is why this test writes out its
    // paths by hand.
    EXPECT_FALSE(QFileInfo::exists(documents() + "/6/imagecache")) << "looking creates nothing";

    writePicture(documents() + "/6/collectImage/p.png", Qt::blue);
    EXPECT_EQ(H::readFileOfCurrentUserAsImageWithFilename("p.png").pixelColor(0, 0), QColor(Qt::blue));
    writePicture(documents() + "/6/imagecache_Small/p.png", Qt::green);
    EXPECT_EQ(H::readFileOfCurrentUserAsImageWithFilename("p.png").pixelColor(0, 0), QColor(Qt::green));
    writePicture(documents() + "/6/imagecache/p.png", Qt::red);
    EXPECT_EQ(H::readFileOfCurrentUserAsImageWithFilename("p.png").pixelColor(0, 0), QColor(Qt::red));
}
