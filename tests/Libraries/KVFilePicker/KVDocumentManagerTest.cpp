// Picking a document: the sheet and its panel, the copy into the user's files folder and the
// ways a pick ends without one.
#include "FilePickerTestSupport.h"
#include "QStringPrinter.h"

#include "InterfaceOrientationsConfig.h"
#include "KVDocumentPickerViewController.h"
#include "KVHash.h"

#include <platform/Clock.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TextView.h>

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Runs picks through the shared document manager and collects what its two blocks report. The
// blocks capture the fixture, and the manager outlives it, so they rely on the base TearDown to
// clear them.
class DocumentManagerTest : public FilePickerTest {
protected:
    // Starts a pick from the root screen with the panel answering the path ("" cancels).
    void pick(const QString &answer)
    {
        // An empty list is how the panel is told to cancel. The answer is queued before the pick
        // starts so that it is there when the panel opens.
        platform::FileOpenPanel::enqueueAnswer(answer.isEmpty() ? QStringList() : QStringList{answer});
        KVDocumentManager::shared().pickerICloundFile(
            [this](const QString &path, const QString &name, qint64 size) { results.copies.append({path, name, size}); },
            root, [this](KVDocumentPickFailure failure) { results.failures.append(failure); });
    }
    // The pick has run its course: the panel answered and the sheet is gone.
    void waitForSheetGone(int opensBefore)
    {
        // Before the panel opens there may be no sheet either, so the missing sheet alone could
        // end the wait too early. The rise in the open count rules that out.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return platform::FileOpenPanel::timesOpened() > opensBefore && !root->presentedViewController();
        }));
    }

    DocumentResults results;
};

TEST_F(DocumentManagerTest, TheExtensionIsWhatFollowsTheLastDot)
{
    // A name without a dot counts as its own extension, so "notes" gives ".notes", while a
    // trailing dot with nothing after it gives an empty string rather than a lone dot.
    const struct {
        const char *name, *extension;
    } cases[] = {
        {"report.pdf", ".pdf"},   {"archive.tar.gz", ".gz"}, {"notes", ".notes"},
        {"draft.", ""},           {".bashrc", ".bashrc"},    {"报告.docx", ".docx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KVDocumentManager::extensionForFileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.extension));
    }
    // The hash covers the name and the time, so the same name at two times gives two copies.
    const QString a = KVDocumentManager::copyPathForFileName(QStringLiteral("/f"), QStringLiteral("report.pdf"), 1000.5);
    // Both times are exact in binary, so they print as 1000.500000 and 1000.750000 without
    // rounding. The hashed text is the name, an underscore and the time to six decimals; the
    // extension is added after the hash.
    const QString b = KVDocumentManager::copyPathForFileName(QStringLiteral("/f"), QStringLiteral("report.pdf"), 1000.75);
    EXPECT_EQ(a, QStringLiteral("/f/") + kv_hash(QStringLiteral("report.pdf_1000.500000")) + QStringLiteral(".pdf"));
    EXPECT_NE(a, b);
}

TEST_F(DocumentManagerTest, APickedDocumentIsCopiedUnderAHashedNameAndReportedWithItsOwnName)
{
    // Time stands still unless advanced, and the time is part of the copy's name, so the test
    // decides when two picks get different paths.
    testsupport::ManualClock clock;
    const QByteArray bytes = QByteArray("%PDF-1.4 ") + QByteArray(5000, 'x');
    const QString source = writeOutside(QStringLiteral("report.pdf"), bytes);
    pick(source);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.events() == 1; }));
    ASSERT_EQ(results.copies.size(), 1);
    // Taken by value because the second pick appends to the same list, which could move its
    // elements and leave a reference dangling.
    const auto copy = results.copies.first();
    EXPECT_EQ(copy.name, QStringLiteral("report.pdf"));
    EXPECT_EQ(copy.size, bytes.size());
    // The folder is escaped because its path may hold characters that mean something in a pattern.
    // What follows must be 32 lowercase hex digits and the original extension.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(filesFolder()) +
                                   QStringLiteral("/[0-9a-f]{32}\\.pdf$"))
                    .match(copy.path)
                    .hasMatch())
        << copy.path.toStdString();
    EXPECT_EQ(readAll(copy.path), bytes);
    EXPECT_EQ(readAll(source), bytes) << "the picked file is used where it lies";
    // filesIn() lists hidden and system entries too, so a leftover temporary file would show up
    // even under a dotted name.
    EXPECT_EQ(filesIn(filesFolder()), QStringList{QFileInfo(copy.path).fileName()}) << "no temporary file is left";

    // The same file again, later: a second copy; the stored block served both.
    clock.advance(1.5);
    pick(source);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.events() == 2; }));
    ASSERT_EQ(results.copies.size(), 2);
    EXPECT_NE(results.copies.at(1).path, copy.path);
    EXPECT_EQ(readAll(results.copies.at(1).path), bytes);
    EXPECT_EQ(filesIn(filesFolder()).size(), 2);
}

TEST_F(DocumentManagerTest, TheSheetOffersTheTypesAsASheetWithTheTabBarTranslucentWhileUp)
{
    KVDocumentManager::shared().setDisplayTintColor(QColor(0x18, 0xB4, 0xED));
    // No finish block is needed here: the test looks at the sheet and never lets a document be
    // picked.
    KVDocumentManager::shared().pickerICloundFile({}, root);
    testsupport::drainEvents();
    auto *sheet = qobject_cast<KVDocumentPickerViewController *>(root->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), platform::ModalPresentationStyle::PageSheet);
    EXPECT_FALSE(kv_automaticallySetModalPresentationStyle(sheet)) << "kept a sheet, not forced full screen";
    EXPECT_EQ(sheet->documentTypes().first(), QStringLiteral("public.content"));
    EXPECT_EQ(sheet->documentTypes().size(), 10);
    EXPECT_EQ(platform::NavigationBar::appearanceTintColor(), QColor(0x18, 0xB4, 0xED));
    EXPECT_TRUE(platform::TabBar::appearanceTranslucent());
    // The panel opens after the sheet is up, not within the call, so its filters and count can be
    // read once this wait ends.
    ASSERT_TRUE(testsupport::waitUntil([] { return platform::FileOpenPanel::timesOpened() == 1; }));
    EXPECT_EQ(platform::FileOpenPanel::lastNameFilters().first(), QStringLiteral("All files (*)"));
    EXPECT_EQ(platform::FileOpenPanel::lastMaxCount(), 1);
    // Nothing queued: the test closes the sheet as the panel's cancel would.
    sheet->dismissViewControllerAnimated(false);
    // The bar's setting is put back as part of the sheet's going, so pending events are run before
    // it is read.
    testsupport::drainEvents();
    EXPECT_FALSE(platform::TabBar::appearanceTranslucent()) << "opaque again once the sheet goes";
}

TEST_F(DocumentManagerTest, ACancelOrAnUnreadablePickCopiesNothingAndKeepsTheBlock)
{
    pick(QString());
    waitForSheetGone(0);
    // Gives a late report the chance to arrive; otherwise a count of zero could just mean that it
    // was read too soon.
    testsupport::drainEvents();
    EXPECT_EQ(results.events(), 0) << "a cancel reports nothing";
    EXPECT_TRUE(KVDocumentManager::shared().documentPickerFinishBlock()) << "the block stays stored";

    // A path that cannot be read: a failure the picker ignores, and no copy.
    platform::FileOpenPanel::enqueueAnswer({testsupport::testHome() + QStringLiteral("/gone.pdf")});
    KVDocumentManager::shared().pickerICloundFile(
        [this](const QString &path, const QString &name, qint64 size) { results.copies.append({path, name, size}); },
        root, [this](KVDocumentPickFailure failure) { results.failures.append(failure); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.events() == 1; }));
    // The manager does report an unreadable file, unlike a cancel, which produces neither a copy
    // nor a failure.
    EXPECT_EQ(results.failures, QList<KVDocumentPickFailure>{KVDocumentPickFailure::Unreadable});
    EXPECT_TRUE(filesIn(filesFolder()).isEmpty());
}

TEST_F(DocumentManagerTest, AFailedWriteIsAFailureWithNothingLeftBehind)
{
    // With the clock held still, the path computed below is the same one the pick will compute for
    // its copy, so the obstacle stands exactly in its way.
    testsupport::ManualClock clock;
    const QString source = writeOutside(QStringLiteral("plan.xlsx"), QByteArray(300, 'p'));
    // The copy's own path taken by a folder: the rename into place cannot happen.
    const QString target = KVDocumentManager::copyPathForFileName(filesFolder(), QStringLiteral("plan.xlsx"), platform::Clock::now());
    ASSERT_TRUE(QDir().mkpath(target));
    pick(source);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.events() == 1; }));
    EXPECT_EQ(results.failures, QList<KVDocumentPickFailure>{KVDocumentPickFailure::SaveFailed});
    EXPECT_TRUE(results.copies.isEmpty());
    // The one entry left is the folder that blocked the rename, so the partly made copy was
    // removed after the failure.
    EXPECT_EQ(filesIn(filesFolder()), QStringList{QFileInfo(target).fileName()}) << "no temporary file is left";
    EXPECT_TRUE(QFileInfo(target).isDir());

    // The files folder cannot be made (a file stands where it belongs).
    const QString folder = filesFolder();
    // The files folder is removed and a plain file put under its name, so creating the folder must
    // fail before any copy can start.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    clock.advance(2);
    pick(source);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.events() == 2; }));
    EXPECT_EQ(results.failures.value(1), KVDocumentPickFailure::SaveFailed);
    EXPECT_TRUE(results.copies.isEmpty());
    // The file in the way is still a file: the failed save did not replace it with a folder.
    EXPECT_TRUE(QFileInfo(folder).isFile());
}

TEST_F(DocumentManagerTest, ADocumentOverTheLimitIsRefusedBeforeItIsRead)
{
    // A small limit keeps the test's files small; the base TearDown restores the default.
    KVDocumentManager::shared().setMaxDocumentBytes(1000);
    const struct {
        qint64 size;
        // The limit is inclusive: with 1000 set, a file of 1000 bytes is copied and one of 1001 is
        // refused.
        bool copied;
    } cases[] = {{999, true}, {1000, true}, {1001, false}};
    testsupport::ManualClock clock;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        // Cleared for each size so that waiting for one event means this pick's event and not an
        // earlier one.
        results = {};
        clock.advance(1);
        pick(writeOutside(QStringLiteral("big%1.bin").arg(c.size), QByteArray(c.size, 'b')));
        ASSERT_TRUE(testsupport::waitUntil([&] { return results.events() == 1; }));
        EXPECT_EQ(results.copies.size(), c.copied ? 1 : 0);
        if (!c.copied) {
            EXPECT_EQ(results.failures, QList<KVDocumentPickFailure>{KVDocumentPickFailure::TooLarge});
        }
    }
    // Copies of 999 and 1000 bytes; the refused 1001 leaves nothing in the folder.
    EXPECT_EQ(filesIn(filesFolder()).size(), 2);
    EXPECT_EQ(KVDocumentManager::kDefaultMaxDocumentBytes, 100 * 1024 * 1024);
}

// The copy goes through a buffer far smaller than a large document: every chunk, the last one
// short, lands in order; a folder picked is unreadable. The read of a whole document (which the
// copy no longer needs) gives its bytes, or none.
TEST_F(DocumentManagerTest, ADocumentLargerThanTheCopyBufferArrivesWhole)
{
    testsupport::ManualClock clock;
    // Two full chunks and a rest of 12345 bytes, so the copy has to loop and then handle a short
    // last read. The contents start uninitialized and are filled by the loop below.
    QByteArray bytes(int(2 * KVDocumentManager::kCopyChunkBytes + 12345), Qt::Uninitialized);
    // 131 is odd, so i * 131 runs through all 256 byte values before repeating, and i / 4099
    // shifts that run by one every 4099 bytes. Chunks that were swapped or repeated would
    // therefore not look like their neighbours.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 4099) & 0xff);
    const QString source = writeOutside(QStringLiteral("录音.m4a"), bytes);
    pick(source);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.events() == 1; }));
    ASSERT_EQ(results.copies.size(), 1);
    EXPECT_EQ(results.copies.first().size, bytes.size());
    QFile copy(results.copies.first().path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a mismatch does not print both contents in full.
    EXPECT_TRUE(copy.readAll() == bytes);

    clock.advance(1);
    // The name ends in .pdf like a document's, so it is being a folder that makes the pick fail,
    // not its extension.
    const QString folder = testsupport::testHome() + QStringLiteral("/a folder.pdf");
    ASSERT_TRUE(QDir().mkpath(folder));
    pick(folder);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.events() == 2; }));
    EXPECT_EQ(results.failures, QList<KVDocumentPickFailure>{KVDocumentPickFailure::Unreadable});
    EXPECT_EQ(filesIn(filesFolder()).size(), 1);

    // The outer optional tells whether the callback has run, the inner one whether it brought
    // bytes. A plain optional could not tell a failed read from one still under way. Both are
    // captured by reference, so each wait must succeed before the test returns.
    std::optional<std::optional<QByteArray>> read, missing;
    KVDocumentManager::shared().downloadWithDocumentURL(QUrl::fromLocalFile(source), [&](const std::optional<QByteArray> &d) { read = d; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return read.has_value(); }));
    KVDocumentManager::shared().downloadWithDocumentURL(QUrl::fromLocalFile(folder + QStringLiteral("/none")),
                                                        [&](const std::optional<QByteArray> &d) { missing = d; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return missing.has_value(); }));
    ASSERT_TRUE(read->has_value());
    EXPECT_TRUE(**read == bytes);
    EXPECT_FALSE(missing->has_value());
}

// Global because a Qt message handler is a plain function pointer and cannot capture the fixture.
QStringList g_console;
void recordConsole(QtMsgType, const QMessageLogContext &, const QString &text) { g_console.append(text); }

// A file previewed over the app window's root screen: nothing for an empty path; the preview
// names the file and shows its text; its menu hands the file to the desktop's application with
// one console line per step; "done" closes it.
TEST_F(DocumentManagerTest, OpenfilePreviewsTheFileAndItsMenuHandsItOn)
{
    // openfile() is given no presenter and finds the screen through this window. The window
    // belongs to the fixture, so the registration is taken back at the end.
    platform::Window::setAppDelegateWindow(&window);
    KVDocumentManager &manager = KVDocumentManager::shared();
    manager.openfile(QString());
    testsupport::drainEvents();
    EXPECT_FALSE(root->presentedViewController()) << "an empty path shows nothing";

    const QString path = writeOutside(QStringLiteral("会议纪要.txt"), QByteArray("第一项：预算\n"));
    manager.openfile(path);
    testsupport::drainEvents();
    auto *nav = qobject_cast<platform::NavigationController *>(root->presentedViewController());
    ASSERT_TRUE(nav);
    platform::ViewController *preview = nav->topViewController();
    ASSERT_TRUE(preview);
    // The text view exists once the view is loaded, so this must come before findChild().
    preview->loadViewIfNeeded();
    EXPECT_EQ(preview->title(), QStringLiteral("会议纪要.txt"));
    auto *text = preview->view()->findChild<platform::TextView *>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("第一项：预算\n"));
    platform::DocumentInteractionController *interaction = manager.documentInteraction();
    ASSERT_TRUE(interaction);
    EXPECT_EQ(manager.documentInteractionControllerRectForPreview(interaction), QRectF(root->view()->geometry()));

    g_console.clear();
    // The handler is installed just around the menu's steps and the previous one is restored
    // before the comparison, so the list holds lines from those steps alone.
    const QtMessageHandler previous = qInstallMessageHandler(recordConsole);
    // The opened URLs are compared with this count, so ones recorded earlier do not matter.
    const qsizetype opened = testsupport::desktopOpenedURLs().size();
    preview->navigationItem()->rightBarButtonItem()->trigger();
    testsupport::drainEvents();
    auto *menu = qobject_cast<platform::AlertController *>(nav->presentedViewController());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    menu->tapAction(menu->actions().first());
    testsupport::drainEvents();
    qInstallMessageHandler(previous);
    // The order counts: the menu announces itself, the hand-over names the receiving application,
    // then the menu reports that it has gone.
    EXPECT_EQ(g_console, (QStringList{QStringLiteral("WillPresentOpenInMenu"),
                                      QStringLiteral("begin send : ") + platform::DocumentInteractionController::desktopApplicationName(),
                                      QStringLiteral("dissMiss")}));
    ASSERT_EQ(testsupport::desktopOpenedURLs().size(), opened + 1);
    EXPECT_EQ(testsupport::desktopOpenedURLs().last(), QUrl::fromLocalFile(path));

    // The left item is the preview's "done"; the dismissal may take several turns of the event
    // loop, hence the wait.
    preview->navigationItem()->leftBarButtonItem()->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !root->presentedViewController(); }));
    platform::Window::setAppDelegateWindow(nullptr);
}

} // namespace
