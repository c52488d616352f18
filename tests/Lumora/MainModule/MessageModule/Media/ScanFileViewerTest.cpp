// The received-file viewer: text files rewritten as UTF-16 (UTF-8 and GB 18030 Chinese, a NUL,
// neither encoding, already converted), the picture suffixes that get the save button, the
// missing-file notice, saving to the album and its refusal, and the previews it shows.
#include "KVApp.h"
#include "ChildProcess.h"
#include "TestSupport.h"
#include "TestVideo.h"

#include "KVLocalizedHelper.h"
#include "KVNavigationController.h"
#include "KVPhotoPickerHelper.h"
#include "QNScanFileVC.h"
#include "QNTextFileEncoding.h"

#include <platform/MediaAuthorization.h>
#include <platform/ui/Button.h>
#include <platform/ui/DocumentPreviewView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/Window.h>

#include <ProcessMemory.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QStringEncoder>

using platform::AuthorizationStatus;
using platform::DocumentPreviewKind;
using platform::MediaAuthorization;
using platform::MediaType;

namespace {

// Shared by the encoding test and the viewer test. The text is all Chinese, so its UTF-8 and GB
// 18030 bytes differ and a wrong guess at the encoding cannot give the same string back.
const QString kNotes = QString::fromUtf8("泰国旅行须知：入境时请准备好护照和回程机票。");

// Creates or truncates the file under the test home, so reusing a name replaces the earlier
// content. The QFile closes on return, which flushes the bytes before a caller opens the path.
QString viewerFile(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(testsupport::testHome()).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Gives an empty array both for an empty file and for one that cannot be opened, so a result is
// only telling when compared with content known not to be empty.
QByteArray viewerBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QStringConverter has no enum value for GB 18030, so the encoder is looked up by name, which
// works only where the Qt build provides that codec.
QByteArray gb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

} // namespace

TEST(TextFileEncoding, RewritesUtf8AndGb18030AsUtf16AndLeavesTheRest)
{
    // The lengths are explicit because a constructor without one would stop at a NUL. The pieces
    // are 3 bytes, 1 NUL and 8 bytes, 12 in all, and they decode to 8 UTF-16 units: two Chinese
    // characters, the NUL and the five of " tail".
    const QByteArray withNul = QByteArray("\xE5\x89\x8D", 3) + QByteArray(1, '\0') + QByteArray("\xE5\x90\x8E tail", 8);
    const QString withNulText = QString::fromUtf8("前") + QChar(0) + QString::fromUtf8("后 tail");
    // Built with the class's own conversion, so the row stands for a file that an earlier pass has
    // already rewritten, whichever byte order that conversion picks.
    const QByteArray converted = QNTextFileEncoding::utf16WithByteOrderMark(kNotes);
    // Bytes that are neither: a lone continuation byte and a GB 18030 lead byte cut short.
    const QByteArray neither("\x80\xff\x81", 3);
    // Rows that expect Untouched leave the text empty, since the loop compares those with the
    // stored bytes instead.
    const struct {
        const char *what;
        QByteArray stored;
        QNTextFileEncoding::Outcome outcome;
        QString text; // what the file holds afterwards, when rewritten
    } rows[] = {
        {"UTF-8 Chinese", kNotes.toUtf8(), QNTextFileEncoding::Outcome::Rewritten, kNotes},
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF") + kNotes.toUtf8(), QNTextFileEncoding::Outcome::Rewritten, kNotes},
        {"GB 18030 Chinese", gb18030(kNotes), QNTextFileEncoding::Outcome::Rewritten, kNotes},
        {"a NUL inside UTF-8", withNul, QNTextFileEncoding::Outcome::Rewritten, withNulText},
        {"neither encoding", neither, QNTextFileEncoding::Outcome::Untouched, {}},
        {"already converted", converted, QNTextFileEncoding::Outcome::Untouched, {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row overwrites the same notes.txt, so the call below sees only this row's bytes.
        const QString path = viewerFile(QStringLiteral("notes.txt"), r.stored);
        EXPECT_EQ(QNTextFileEncoding::reencodeFileAsUtf16(path), r.outcome);
        const QByteArray after = viewerBytes(path);
        // An untouched file must match byte for byte. Decoding it as UTF-16 would mean nothing for
        // the row that is in neither encoding.
        if (r.outcome == QNTextFileEncoding::Outcome::Untouched) {
            EXPECT_EQ(after, r.stored);
            continue;
        }
        // A byte-order mark, then the whole text (past a NUL too) in UTF-16.
        ASSERT_GE(after.size(), 2);
        // With plain Utf16 the decoder takes the byte order from the mark and drops the mark from
        // its output. That is why either order passes and why the expected text has no leading
        // U+FEFF, even for the row whose UTF-8 source began with a mark.
        QStringDecoder decoder(QStringConverter::Utf16);
        EXPECT_TRUE(after.startsWith("\xFF\xFE") || after.startsWith("\xFE\xFF"));
        EXPECT_EQ(decoder.decode(after), r.text);
        // The decoder replaces invalid input rather than stopping, so the error flag is checked as
        // well as the text.
        EXPECT_FALSE(decoder.hasError());
        // A second pass leaves the converted file alone.
        EXPECT_EQ(QNTextFileEncoding::reencodeFileAsUtf16(path), QNTextFileEncoding::Outcome::Untouched);
        EXPECT_EQ(viewerBytes(path), after);
    }
    // A missing file and an empty path report Unreadable, which is kept apart from Untouched, the
    // answer for a file that was read but needed no change.
    EXPECT_EQ(QNTextFileEncoding::reencodeFileAsUtf16(QDir(testsupport::testHome()).filePath(QStringLiteral("gone.txt"))),
              QNTextFileEncoding::Outcome::Unreadable);
    EXPECT_EQ(QNTextFileEncoding::reencodeFileAsUtf16(QString()), QNTextFileEncoding::Outcome::Unreadable);
}

// The suffix is compared with case in mind: all lower or all upper passes, mixed case such as Png
// does not. Only the last suffix counts, so photo.png.txt fails, and a file named just png has no
// suffix at all.
TEST(ScanFileRules, OnlyTheExactPictureSuffixesGetTheSaveButton)
{
    const struct {
        const char *path;
        bool savable;
    } rows[] = {
        {"/a/photo.png", true},  {"/a/photo.PNG", true},  {"/a/photo.jpg", true},   {"/a/photo.JPG", true},
        {"/a/photo.jpeg", true}, {"/a/photo.JPEG", true}, {"/a/photo.Png", false},  {"/a/photo.Jpeg", false},
        {"/a/photo.gif", false}, {"/a/photo.bmp", false}, {"/a/png", false},        {"/a/photo.png.txt", false},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(QNScanFileVC::isSavablePicturePath(QString::fromLatin1(r.path)), r.savable) << r.path;
    }
    // Text paths follow the same rule, with txt and TXT accepted and Txt refused.
    EXPECT_TRUE(QNScanFileVC::isTextPath(QStringLiteral("/a/b.txt")));
    EXPECT_TRUE(QNScanFileVC::isTextPath(QStringLiteral("/a/b.TXT")));
    EXPECT_FALSE(QNScanFileVC::isTextPath(QStringLiteral("/a/b.Txt")));
}

// Gives each test its own key window with a navigation stack, on which viewers are pushed and
// popped. The language, the app delegate window and the media permission are process-wide, so they
// are set again for every test.
class ScanFileViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare notices with literal Chinese strings, so the language must be fixed
        // before any viewer is made.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        window = std::make_unique<platform::Window>();
        root = new platform::ViewController;
        nav = new KVNavigationController(root);
        window->setRootViewController(nav);
        platform::Window::setAppDelegateWindow(window.get());
        window->setFrame(QRectF(0, 0, 375, 812));
        window->makeKeyAndVisible();
        MediaAuthorization::reset();
    }
    void TearDown() override
    {
        // The static pointer is cleared before the window is destroyed, otherwise it would dangle
        // between tests.
        platform::Window::setAppDelegateWindow(nullptr);
        window.reset();
        MediaAuthorization::reset();
    }

    // Pushes a viewer without animation and drains the events, so callers can check its preview,
    // buttons and notice at once. The path is set before the push because loading the view reads
    // it. The pointer is for use until the viewer is popped.
    QNScanFileVC *open(const QString &path, const QString &title = QStringLiteral("file"))
    {
        auto item = std::make_shared<KVMessageItem>();
        item->filename = title;
        auto *viewer = new QNScanFileVC(KVApp::shared().chatLinks(), item);
        viewer->setFilepath(path);
        nav->pushViewController(viewer, false);
        testsupport::drainEvents();
        return viewer;
    }
    // Adds one entry per visible HUD, its label and details joined. QStringList::contains compares
    // whole entries, so a search for 保存失败 matches only when the other label is empty.
    QStringList toasts() const
    {
        QStringList texts;
        for (platform::ProgressHUD *hud : window->findChildren<platform::ProgressHUD *>())
            if (hud->isVisible())
                texts << hud->label()->text() + hud->detailsLabel()->text();
        return texts;
    }

    // Tests move this clock by hand instead of sleeping. As the first member it exists before
    // SetUp builds the window and is destroyed after the window member.
    testsupport::ManualClock clock;
    std::unique_ptr<platform::Window> window;
    platform::ViewController *root = nullptr;
    KVNavigationController *nav = nullptr;
};

TEST_F(ScanFileViewerTest, AFileThatCannotBeReadShowsTheNotice)
{
    const QString folder = QDir(testsupport::testHome()).filePath(QStringLiteral("unreadable"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Four ways to have nothing to show: a missing file, an empty one, a folder and an empty path.
    // The empty file is named .png, so it also shows that a savable suffix alone does not bring
    // the save button.
    for (const QString &path : {QDir(testsupport::testHome()).filePath(QStringLiteral("gone.pdf")),
                                viewerFile(QStringLiteral("empty.png"), QByteArray()), folder, QString()}) {
        SCOPED_TRACE(path.toStdString());
        QNScanFileVC *viewer = open(path, QStringLiteral("报告.pdf"));
        EXPECT_EQ(viewer->title(), QStringLiteral("报告.pdf"));
        EXPECT_FALSE(viewer->previewVC());
        EXPECT_FALSE(viewer->saveBtn());
        ASSERT_TRUE(viewer->noMessageBakegroudView());
        EXPECT_TRUE(viewer->noMessageBakegroudView()->isVisible());
        EXPECT_EQ(viewer->noMessageLabel()->text(), QStringLiteral("文件已删除或已损坏"));
        // Popping returns the stack to the root, so each pass starts from the same state.
        nav->popViewControllerAnimated(false);
        testsupport::drainEvents();
    }
}

TEST_F(ScanFileViewerTest, PreviewsPicturesChineseTextPdfsAndClips)
{
    QImage picture(90, 60, QImage::Format_RGB32);
    picture.fill(QColor(24, 180, 237));
    const QString png = QDir(testsupport::testHome()).filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(picture.save(png));
    const QString pdf = QDir(testsupport::testHome()).filePath(QStringLiteral("price.pdf"));
    {
        // The inner block ends the painter first and then the writer, which completes the PDF
        // before a viewer opens it.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 2000, 2000), Qt::red);
    }
    const QString clip = QDir(testsupport::testHome()).filePath(QStringLiteral("clip.mp4"));
    QString why;
    ASSERT_TRUE(testsupport::writeTestVideo(clip, QSize(64, 48), 10, 10, 0,
                                            [](int i) { return testsupport::testVideoFrame(QSize(64, 48), i); }, &why))
        << why.toStdString();
    // The file name is Chinese as well as the content, so the path handling is exercised along
    // with the decoding.
    const QString gbText = viewerFile(QStringLiteral("须知.txt"), gb18030(kNotes));

    const struct {
        QString path;
        DocumentPreviewKind kind;
        bool saveButton;
        // Names the screenshot and also labels the row in failure messages.
        const char *shot;
    } rows[] = {
        {png, DocumentPreviewKind::Picture, true, "received_file_viewer_picture"},
        {gbText, DocumentPreviewKind::Text, false, "received_file_viewer_text"},
        {pdf, DocumentPreviewKind::Pdf, false, "received_file_viewer_pdf"},
        {clip, DocumentPreviewKind::Media, false, "received_file_viewer_clip"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.shot);
        QNScanFileVC *viewer = open(r.path, QFileInfo(r.path).fileName());
        ASSERT_TRUE(viewer->previewVC());
        // On a mismatch the preview's own reason is printed, which tells a failed load from a
        // wrongly chosen kind.
        EXPECT_EQ(viewer->previewVC()->kind(), r.kind) << viewer->previewVC()->reason().toStdString();
        EXPECT_EQ(viewer->saveBtn() != nullptr, r.saveButton);
        EXPECT_FALSE(viewer->noMessageBakegroudView());
        // The picture has to be taken before the pop, while the viewer is still on top.
        testsupport::screenshot(window.get(), r.shot);
        nav->popViewControllerAnimated(false);
        testsupport::drainEvents();
    }
    // The GB 18030 text read right, and kept as UTF-16 afterwards.
    QStringDecoder decoder(QStringConverter::Utf16);
    // Opening the text row above rewrote the file on disk, so its bytes now decode as UTF-16. The
    // second open then starts from the converted file and must show the same text.
    EXPECT_EQ(decoder.decode(viewerBytes(gbText)), kNotes);
    QNScanFileVC *again = open(gbText);
    EXPECT_EQ(again->previewVC()->detail("text").toString(), kNotes);
}

TEST_F(ScanFileViewerTest, APictureIsSavedOnceAndARefusalKeepsTheButton)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString png = QDir(testsupport::testHome()).filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(picture.save(png));
    // Bytes named as a picture that are none: the album refuses them.
    const QString fake = viewerFile(QStringLiteral("fake.JPG"), "these are no picture bytes");
    // The album may already hold pictures, so later counts are compared with this baseline and not
    // with fixed numbers.
    const int before = KVPhotoPickerHelper::fetchAllAssets().size();

    // Refused by the permission: the failure, and the button stays for another try.
    MediaAuthorization::setAuthorizationStatus(MediaType::Photos, AuthorizationStatus::Denied);
    QNScanFileVC *viewer = open(png, QStringLiteral("shot.png"));
    ASSERT_TRUE(viewer->saveBtn());
    testsupport::tap(viewer->saveBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return toasts().contains(QStringLiteral("保存失败")); }));
    EXPECT_TRUE(viewer->saveBtn()->isVisible());
    EXPECT_EQ(KVPhotoPickerHelper::fetchAllAssets().size(), before);
    // Time is moved on so the failure notice can run out. Left visible, it would satisfy the last
    // wait of this test, which looks for the same text.
    clock.advance(1.5);
    testsupport::drainEvents();

    // Allowed: saved once, the success shown, the button gone.
    MediaAuthorization::setAuthorizationStatus(MediaType::Photos, AuthorizationStatus::Authorized);
    // The album answers on the main queue: until then the screen says it is saving.
    viewer->saveToLocal();
    // Checked straight after the call with no events drained between, since the album's answer
    // would replace this text.
    EXPECT_TRUE(toasts().contains(QStringLiteral("保存中")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return toasts().contains(QStringLiteral("保存成功")); }));
    EXPECT_FALSE(viewer->saveBtn()->isVisible());
    const auto assets = KVPhotoPickerHelper::fetchAllAssets();
    // Stops the test if nothing was added, so first() below is not called on an empty list.
    ASSERT_EQ(assets.size(), before + 1);
    // The local identifier is opened as a file path here. Equal bytes show that the picture was
    // stored as it was, not encoded again.
    EXPECT_EQ(viewerBytes(assets.first().localIdentifier), viewerBytes(png));
    clock.advance(1.5);
    testsupport::drainEvents();
    nav->popViewControllerAnimated(false);
    testsupport::drainEvents();

    // Not a picture: refused though allowed.
    QNScanFileVC *fakeViewer = open(fake, QStringLiteral("fake.JPG"));
    ASSERT_TRUE(fakeViewer->saveBtn());
    // A preview object exists here but its kind is None, unlike the empty file in the earlier
    // test, which has no preview and no button.
    EXPECT_EQ(fakeViewer->previewVC()->kind(), DocumentPreviewKind::None);
    testsupport::tap(fakeViewer->saveBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return toasts().contains(QStringLiteral("保存失败")); }));
    EXPECT_TRUE(fakeViewer->saveBtn()->isVisible());
    EXPECT_EQ(KVPhotoPickerHelper::fetchAllAssets().size(), before + 1);
}

// Runs in a fresh process started by the test below, so that no other test has loaded QtPdf.
TEST(ScanFileModuleChild, DISABLED_MapsQtPdfOnlyWhenAFileIsShown)
{
    // This binary links all of the app's code, the file screens included.
    EXPECT_FALSE(testsupport::libraryMapped("libQt6Pdf")) << "at start";
    platform::Window window;
    auto *root = new platform::ViewController;
    auto *nav = new KVNavigationController(root);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    const QString pdf = QDir(testsupport::testHome()).filePath(QStringLiteral("shown.pdf"));
    {
        // QPdfWriter belongs to QtGui, so writing the sample does not load the QtPdf library that
        // the checks look for.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 500, 500), Qt::blue);
    }
    auto item = std::make_shared<KVMessageItem>();
    item->filename = QStringLiteral("shown.pdf");
    auto *viewer = new QNScanFileVC(KVApp::shared().chatLinks(), item);
    viewer->setFilepath(pdf);
    testsupport::drainEvents();
    EXPECT_FALSE(testsupport::libraryMapped("libQt6Pdf")) << "with the viewer made but not shown";
    nav->pushViewController(viewer, false);
    // Loads the view now, so the preview can be checked without waiting for the event loop.
    viewer->loadViewIfNeeded();
    ASSERT_TRUE(viewer->previewVC());
    EXPECT_EQ(viewer->previewVC()->kind(), DocumentPreviewKind::Pdf);
    EXPECT_TRUE(testsupport::libraryMapped("libQt6Pdf")) << "once a PDF is shown";
}

TEST(ScanFileModule, QtPdfStaysOffUntilAFileIsShown)
{
    // A library stays mapped once loaded, so the checks hold only in a process where no earlier
    // test has shown a PDF. The child's result decides this test.
    EXPECT_TRUE(testsupport::runOwnTestInFreshProcess(QStringLiteral("ScanFileModuleChild.*")));
}
