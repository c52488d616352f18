// The document preview draws pictures, texts (UTF-8, GB 18030, UTF-16), PDFs and clips from a
// module loaded with the first file; any other file gets the preview's own message. The open-in
// menu offers the programs the registry holds for the file's type.
#include "ChildProcess.h"
#include "TestSupport.h"
#include "TestVideo.h"

#include <platform/OpenInRegistry.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/DocumentInteractionController.h>
#include <platform/ui/DocumentPreviewView.h>
#include <platform/ui/KeyboardHostView.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <ProcessMemory.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QStringEncoder>

using platform::DocumentPreviewKind;
using platform::DocumentPreviewView;

namespace {

// Opening for writing alone truncates, so a name used again gets only the new bytes. The file is
// closed, and so flushed, when the function returns.
QString writePreviewFile(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(testsupport::testHome()).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// A PDF of two pages, the first with a filled block, written by Qt's own PDF writer.
QString writeTwoPagePdf(const QString &name)
{
    const QString path = QDir(testsupport::testHome()).filePath(name);
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so the 300 by 200 block covers a good
    // part of the first page and sparse sampling can't miss it.
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRect(40, 40, 300, 200), QColor(24, 180, 237));
    writer.newPage();
    painter.fillRect(QRect(40, 40, 100, 100), Qt::red);
    // Ending the painter completes the PDF, so the file is whole before its path is handed out.
    painter.end();
    return path;
}

// Samples every fourth pixel in both directions. White, black and grey have saturation 0, while
// the block's colour (24, 180, 237) comes to about 229, well over the limit of 100. A null image
// has no rows and gives false.
bool hasColouredPixel(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 4)
        for (int x = 0; x < rgb.width(); x += 4) {
            const QColor c = rgb.pixelColor(x, y);
            if (c.saturation() > 100)
                return true;
        }
    return false;
}

// The same text is written in three encodings, and each must decode back to exactly this string.
const QString kChinese = QString::fromUtf8("泰国旅行须知：入境时请准备好护照。");

} // namespace

TEST(DocumentPreview, ShowsEachKindOfFileOrItsOwnMessage)
{
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QString png = QDir(testsupport::testHome()).filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(picture.save(png));
    QStringEncoder gb("GB18030");
    // The byte order mark must be asked for; the encoder does not write one for UTF-16 by default.
    QStringEncoder utf16(QStringConverter::Utf16, QStringConverter::Flag::WriteBom);

    struct Case {
        const char *what;
        QString path;
        DocumentPreviewKind kind;
        QString text; // the text shown, for texts
    };
    // Paths are built while the list is filled, so the files exist before the first preview. The
    // binary sample passes its length of 10 because it contains zero bytes, which would otherwise
    // cut it short.
    const QList<Case> cases{
        {"a picture", png, DocumentPreviewKind::Picture, {}},
        {"UTF-8 Chinese", writePreviewFile("notes.txt", kChinese.toUtf8()), DocumentPreviewKind::Text, kChinese},
        {"GB 18030 Chinese", writePreviewFile("gb.txt", gb.encode(kChinese)), DocumentPreviewKind::Text, kChinese},
        {"UTF-16 with its mark", writePreviewFile("wide.txt", utf16.encode(kChinese)), DocumentPreviewKind::Text, kChinese},
        {"a log under another suffix", writePreviewFile("run.log", "line one\nline two\n"), DocumentPreviewKind::Text,
         QStringLiteral("line one\nline two\n")},
        {"a PDF", writeTwoPagePdf("two.pdf"), DocumentPreviewKind::Pdf, {}},
        {"a PDF that is not one", writePreviewFile("broken.pdf", "%PDF-1.4 nothing follows"), DocumentPreviewKind::None, {}},
        {"bytes of no known kind", writePreviewFile("data.lmr", QByteArray("LMR\x01\x02\x03\xff\xfe\x00\x00", 10)),
         DocumentPreviewKind::None, {}},
        {"no file", QDir(testsupport::testHome()).filePath(QStringLiteral("gone.txt")), DocumentPreviewKind::None, {}},
    };
    // One view takes all the files in turn, so anything left from the previous file shows up as a
    // wrong kind, message or detail in the next case.
    DocumentPreviewView view;
    view.resize(320, 480);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(view.setFilePath(c.path), c.kind) << view.reason().toStdString();
        EXPECT_EQ(view.kind(), c.kind);
        EXPECT_EQ(view.filePath(), c.path);
        // A file that can't be shown still becomes the view's path, and it leaves both a message
        // for the user and a separate reason. The text detail must be invalid, not merely empty.
        if (c.kind == DocumentPreviewKind::None) {
            EXPECT_EQ(view.message(), DocumentPreviewView::unsupportedMessage());
            EXPECT_FALSE(view.reason().isEmpty());
            EXPECT_FALSE(view.detail("text").isValid());
        } else {
            EXPECT_TRUE(view.message().isEmpty());
        }
        if (c.kind == DocumentPreviewKind::Text) {
            EXPECT_EQ(view.detail("text").toString(), c.text);
        }
        if (c.kind == DocumentPreviewKind::Picture) {
            EXPECT_EQ(view.detail("imageSize").toSize(), QSize(64, 40));
        }
        if (c.kind == DocumentPreviewKind::Pdf) {
            EXPECT_EQ(view.detail("pageCount").toInt(), 2);
            EXPECT_TRUE(hasColouredPixel(view.detail("firstPage").value<QImage>()));
        }
    }
    // A picture drawn into the view shows its colour there.
    view.setFilePath(png);
    // The last case left the view on a missing file, so the picture was set again first. The
    // centre is worked out from the grabbed image's own size, which holds at any screen scale.
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::green));
}

TEST(DocumentPreview, AClipShowsItsFrameAndLengthAndPlaysFromItsButton)
{
    const QString clip = QDir(testsupport::testHome()).filePath(QStringLiteral("clip.mp4"));
    QString why;
    ASSERT_TRUE(testsupport::writeTestVideo(clip, QSize(64, 48), 20, 10, 0,
                                            [](int i) { return testsupport::testVideoFrame(QSize(64, 48), i); }, &why))
        << why.toStdString();
    DocumentPreviewView view;
    view.resize(320, 480);
    ASSERT_EQ(view.setFilePath(clip), DocumentPreviewKind::Media) << view.reason().toStdString();
    // Accepts 1.85 to 2.15 seconds, since the length read from a clip need not be exact.
    EXPECT_NEAR(view.detail("durationSeconds").toDouble(), 2.0, 0.15);
    // The frame keeps the clip's own 64 by 48 pixels and is not scaled to the 320 by 480 view.
    EXPECT_EQ(view.detail("posterFrame").value<QImage>().size(), QSize(64, 48));
    // Nothing plays until the button is tapped.
    EXPECT_FALSE(view.detail("source").isValid());
    // The source is set by this first toggle and not by setFilePath, so choosing a clip does not
    // yet hand it to a player.
    view.togglePlayback();
    EXPECT_EQ(view.detail("source").toUrl(), QUrl::fromLocalFile(clip));
}

// Runs in a fresh process started by the test below, so that no other test has loaded them.
TEST(DocumentPreviewModuleChild, DISABLED_MapsQtPdfOnlyForAPreview)
{
    // Both checks must come before the first setFilePath: a library loaded earlier in the process
    // may stay mapped, and the later checks would then prove nothing.
    EXPECT_FALSE(testsupport::libraryMapped("libQt6Pdf")) << "at start";
    EXPECT_FALSE(testsupport::libraryMapped("libPlatformDocumentPreview")) << "at start";
    DocumentPreviewView view;
    // The sample is written with QPdfWriter, which belongs to Qt Gui, so making it does not itself
    // bring in the Qt PDF library.
    EXPECT_EQ(view.setFilePath(writeTwoPagePdf("loaded.pdf")), DocumentPreviewKind::Pdf);
    EXPECT_TRUE(testsupport::libraryMapped("libPlatformDocumentPreview")) << "once a file is previewed";
    EXPECT_TRUE(testsupport::libraryMapped("libQt6Pdf")) << "once a file is previewed";
}

// The child test's DISABLED_ prefix keeps it out of ordinary runs, where earlier previews could
// already have loaded the module. This test starts it by its suite name and passes on its result.
TEST(DocumentPreviewModule, StaysOffUntilAFileIsPreviewed)
{
    EXPECT_TRUE(testsupport::runOwnTestInFreshProcess(QStringLiteral("DocumentPreviewModuleChild.*")));
}

namespace {

// Serves as both the screen that presents the menu and the delegate that hears about it. All
// callbacks append to one list, so a test can compare their order as well as their presence.
class OpenInRecorder : public platform::ViewController, public platform::DocumentInteractionControllerDelegate {
public:
    platform::ViewController *documentInteractionControllerViewControllerForPreview(platform::DocumentInteractionController *) override
    {
        // The controller asks its delegate where to present, so without a delegate there is no
        // screen and no menu.
        return this;
    }
    void documentInteractionControllerWillPresentOpenInMenu(platform::DocumentInteractionController *) override
    {
        events << QStringLiteral("will present");
    }
    void documentInteractionControllerWillBeginSendingToApplication(platform::DocumentInteractionController *,
                                                                    const QString &name) override
    {
        events << QStringLiteral("send to ") + name;
    }
    void documentInteractionControllerDidDismissOpenInMenu(platform::DocumentInteractionController *) override
    {
        events << QStringLiteral("dismissed");
    }
    QStringList events;
};

// Googletest builds a new fixture for each test, so the window and the recorder's event list start
// fresh; only the shared registry has to be cleared by hand.
class OpenInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::OpenInRegistry::shared().clear();
        window.setRootViewController(screen);
        window.setFrame(QRectF(0, 0, 375, 667));
        window.makeKeyAndVisible();
    }
    // Handlers may capture a test's locals by reference, as the menu test's does, so none may stay
    // registered once the test has ended.
    void TearDown() override { platform::OpenInRegistry::shared().clear(); }

    platform::Window window;
    OpenInRecorder *screen = new OpenInRecorder;
};

} // namespace

TEST_F(OpenInTest, TheRegistryMatchesSuffixesTypesGroupsAndEverything)
{
    auto &registry = platform::OpenInRegistry::shared();
    // The action accepts any file and does nothing, since this test looks only at which handlers
    // match.
    const auto named = [](const QString &name, QStringList types) {
        return platform::OpenInHandler{name, std::move(types), [](const QString &) { return true; }};
    };
    // Each handler matches in a different way: a bare suffix in capitals, a full MIME type, a
    // group of types and a star for everything. The expected lists follow the order in which they
    // are added.
    registry.add(named("Reader", {"PDF"}));
    registry.add(named("Viewer", {"application/pdf"}));
    registry.add(named("Editor", {"text/*"}));
    // Adding returns a number that removes this one handler later and leaves the others in place.
    const int all = registry.add(named("Files", {"*"}));
    const auto names = [&](const QString &file) {
        QStringList out;
        // The test creates none of these files, so matching has to work from the name alone.
        for (const auto &h : registry.handlersForFile(QDir(testsupport::testHome()).filePath(file)))
            out << h.name;
        return out;
    };
    const struct {
        const char *file;
        QStringList expected;
    } rows[] = {
        {"a.pdf", {"Reader", "Viewer", "Files"}},
        {"B.PDF", {"Reader", "Viewer", "Files"}},
        {"notes.txt", {"Editor", "Files"}},
        {"table.csv", {"Editor", "Files"}},
        {"archive.zip", {"Files"}},
        {"pdf", {"Files"}},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(names(r.file), r.expected) << r.file;
    }
    // The zip was matched by the star alone, so removing that handler must leave it with no
    // program at all.
    registry.remove(all);
    EXPECT_EQ(names("archive.zip"), QStringList());
    EXPECT_TRUE(registry.handlersForFile(QString()).isEmpty());
}

TEST_F(OpenInTest, TheMenuOffersTheProgramsForTheFileAndHandsItOver)
{
    // Both files must really exist, because a missing one is refused before any menu is shown;
    // their contents are only stubs.
    const QString pdf = writePreviewFile("report.pdf", "%PDF-1.4");
    const QString zip = writePreviewFile("bundle.zip", "PK");
    QStringList opened;
    // Keeps the path it is handed, so the test can tell that the chosen program received the file
    // itself and not just that the menu closed.
    platform::OpenInRegistry::shared().add({QStringLiteral("Reader"), {QStringLiteral("pdf")}, [&](const QString &path) {
                                                opened << path;
                                                return true;
                                            }});
    platform::DocumentInteractionController controller(QUrl::fromLocalFile(zip));
    controller.setDelegate(screen);
    // Nothing takes a zip; a gone file and a missing screen show nothing either.
    EXPECT_FALSE(controller.presentOpenInMenuFromRect(QRectF(), nullptr, false));
    EXPECT_FALSE(screen->presentedViewController());
    // The name has a suffix that Reader takes, so the refusal can come only from the file being
    // gone.
    controller.setURL(QUrl::fromLocalFile(QDir(testsupport::testHome()).filePath(QStringLiteral("gone.pdf"))));
    EXPECT_FALSE(controller.presentOpenInMenuFromRect(QRectF(), nullptr, false));
    // An existing file with a matching program leaves the missing delegate as the only cause for
    // refusal.
    controller.setURL(QUrl::fromLocalFile(pdf));
    controller.setDelegate(nullptr);
    EXPECT_FALSE(controller.presentOpenInMenuFromRect(QRectF(), nullptr, false));
    // The recorder was the delegate for the first two attempts, so a refused menu must not
    // announce itself either.
    EXPECT_TRUE(screen->events.isEmpty());

    controller.setDelegate(screen);
    ASSERT_TRUE(controller.presentOpenInMenuFromRect(QRectF(0, 0, 10, 10), screen->view(), false));
    // Lets queued work run, so the presentation has settled before the presented controller is
    // read.
    testsupport::drainEvents();
    // The cast gives null when nothing is presented or when it is another kind of controller, and
    // the assertion then stops the test before the pointer is used.
    auto *menu = qobject_cast<platform::AlertController *>(screen->presentedViewController());
    ASSERT_TRUE(menu);
    EXPECT_EQ(controller.openInMenu(), menu);
    QStringList titles;
    for (auto *action : menu->actions())
        titles << action->title();
    // Matching programs come first and the cancel entry last, which is why the first action below
    // is Reader.
    EXPECT_EQ(titles, (QStringList{"Reader", platform::DocumentInteractionController::words().cancel}));
    // Showing the menu must not open anything; the file is handed over only after a tap.
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(menu->tapAction(menu->actions().first()));
    testsupport::drainEvents();
    EXPECT_EQ(opened, QStringList{pdf});
    // The exact list also rules out repeated events: one announcement, one hand-over and one
    // dismissal, with the dismissal last.
    EXPECT_EQ(screen->events, (QStringList{"will present", "send to Reader", "dismissed"}));
}
