// The photo picker over the platform's file-open panel, its preview, and where captured
// pictures are stored.
#include "KVPhotoPickerHelper.h"
#include "KVPhotoPickerPicListVC.h"
#include "KVPhotoPreviewChooseController.h"

#include <TestSupport.h>

#include <platform/Paths.h>
#include <platform/ui/FileOpenPanel.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

using namespace platform;

namespace {

class Recorder : public KVPhotoPickerPicListVCDelegate {
public:
    void photoPickerFinishSelectPhotos(const QList<KVPhotoItem> &photos) override { picked.append(photos); ++reports; }
    void photoPickerDidCancel(KVPhotoPickerPicListVC *) override { ++cancels; }
    QList<KVPhotoItem> picked;
    int reports = 0;
    int cancels = 0;
};

class PhotoPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileOpenPanel::clearAnswers();
        root = new ViewController;
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }
    void TearDown() override
    {
        FileOpenPanel::clearAnswers();
        KVPhotoPickerHelper::setUserFolderProvider({});
    }
    QString file(const QString &name, QSize size)
    {
        QDir().mkpath(testsupport::testHome() + "/in");
        const QString path = testsupport::testHome() + "/in/" + name;
        if (size.isValid()) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            EXPECT_TRUE(image.save(path));
        } else {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        }
        return path;
    }
    void present(int maxNum)
    {
        KVPhotoPickerConfig config;
        config.maxNum = maxNum;
        auto *list = new KVPhotoPickerPicListVC;
        list->setConfig(config);
        list->setDelegate(&recorder);
        root->presentViewController(new NavigationController(list), false);
    }

    Window window;
    ViewController *root = nullptr;
    Recorder recorder;
};

TEST_F(PhotoPicker, ReportsTheReadablePicturesWithinTheMaximumAndCloses)
{
    const QString a = file("a.png", QSize(30, 20)), notes = file("notes.txt", QSize()), b = file("b.jpg", QSize(7, 9)),
                  c = file("c.png", QSize(5, 5));
    FileOpenPanel::enqueueAnswer({a, notes, b, c});
    present(3);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.reports == 1 && !root->presentedViewController(); }));
    EXPECT_EQ(FileOpenPanel::lastMaxCount(), 3);
    // The fourth path is beyond the maximum; the text file is not a picture.
    ASSERT_EQ(recorder.picked.size(), 2);
    EXPECT_EQ(recorder.picked.at(0).filename, QStringLiteral("a.png"));
    EXPECT_EQ(recorder.picked.at(0).filepath, QFileInfo(a).absoluteFilePath());
    EXPECT_EQ(recorder.picked.at(0).imageSize, QSizeF(30, 20));
    EXPECT_EQ(recorder.picked.at(1).imageSize, QSizeF(7, 9));
    EXPECT_TRUE(QFile::exists(a));

    // Nothing picked is a cancel.
    FileOpenPanel::enqueueAnswer({});
    present(3);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.cancels == 1 && !root->presentedViewController(); }));
    EXPECT_EQ(recorder.reports, 1);
}

TEST_F(PhotoPicker, PreviewDeleteReportsTheIndex)
{
    QList<KVPhotoItem> models;
    for (int i = 0; i < 3; ++i) {
        KVPhotoItem item;
        item.filepath = file(QStringLiteral("p%1.png").arg(i), QSize(10 + i, 10));
        models.append(item);
    }
    auto *preview = new KVPhotoPreviewChooseController;
    preview->setModelArray(models);
    preview->setCurrentModelIndex(2);
    std::optional<qint64> deleted;
    preview->didPreviewChooseCtlDeleteBlock = [&](qint64 index) { deleted = index; };
    auto *nav = new NavigationController(new ViewController);
    window.setRootViewController(nav);
    nav->pushViewController(preview, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return preview->isViewLoaded() && preview->photoView(); }));
    EXPECT_EQ(preview->photoView()->image().size(), QSize(12, 10));
    testsupport::tap(preview->deleteButton());
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, 2);
    EXPECT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 1; }));
}

TEST_F(PhotoPicker, HashNamesAreNewEachTimeAndKeepTheExtension)
{
    struct Case {
        QString name;
        QString suffix;
    } cases[] = {{"test", ".test"}, {"IMG_1.JPG", ".JPG"}, {"noext", ".noext"}, {"dir.d/x", ".d/x"}, {"a.b.png", ".png"}, {"", "."}};
    QSet<QString> seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        for (int i = 0; i < 3; ++i) {
            const QString made = KVPhotoPickerHelper::createHashName(c.name);
            EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}\\.").match(made).hasMatch()) << made.toStdString();
            EXPECT_TRUE(made.endsWith(c.suffix)) << made.toStdString();
            EXPECT_FALSE(seen.contains(made));
            seen.insert(made);
        }
    }
}

TEST_F(PhotoPicker, SavedDataStaysInTheUsersFolderOwnerOnly)
{
    const QString folder = testsupport::testHome() + "/user-7/images";
    KVPhotoPickerHelper::setUserFolderProvider([&] { return folder; });
    struct Case {
        QString name;
        QString expected; // empty: refused
    } cases[] = {{"abc.png", folder + "/abc.png"},
                 {"../../escape.png", folder + "/escape.png"},
                 {"/etc/passwd", folder + "/passwd"},
                 {"..", ""},
                 {".", ""},
                 {"", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = KVPhotoPickerHelper::saveImageData("bytes", c.name);
        EXPECT_EQ(path, c.expected);
        if (path.isEmpty())
            continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("bytes"));
        EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
    }
    EXPECT_FALSE(QFile::exists(testsupport::testHome() + "/escape.png"));
}

} // namespace
