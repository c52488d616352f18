// The feedback form against the in-process server (list rules, the picker's maximum, scripted
// upload results, what the server stored, camera files removed), the About screen and the
// agreements.
#include "MineFixture.h"
#include "KVAppComposition.h"

#include "About/KVAboutController.h"
#include "About/KVAboutFooterView.h"
#include "About/KVAboutHeaderView.h"
#include "About/KVAboutItemCell.h"
#include "Feedback/KVChargebackInputCell.h"
#include "Feedback/KVChargebackReasonItemCell.h"
#include "Feedback/KVChargebackReasonTypeCell.h"
#include "Feedback/KVFeedbackController.h"
#include "KVHasBottomSafeAreaInset.h"
#include "Theme.h"
#include "KVInterfaceConfig.h"
#include "KVLocalizedHelper.h"
#include "KVWebViewController.h"
#include "Privacy/KVGeneralSubTitleCell.h"
#include "Privacy/KVPrivacyPolicyController.h"

#include <platform/Pasteboard.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/TextView.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

#include <deque>
#include <thread>

using namespace platform;

namespace {

// Opens the form for each test and drives it mostly through its own methods, then checks three
// sides: the form's state, the request bodies and what the server stored. Uploads can be scripted,
// and their threads belong to the fixture.
class Feedback : public MineFixture {
protected:
    void SetUp() override
    {
        MineFixture::SetUp();
        form = new KVFeedbackController(KVAppComposition::screenLinks());
        // Pushed over another screen, so a form that closes itself leaves one controller on the
        // stack; the submission tests wait for that.
        nav = showPushed(form);
        // The tests ask the table for cells straight away, so it has to exist before they start.
        ASSERT_TRUE(testsupport::waitUntil([&] { return form->isViewLoaded() && form->tableView(); }, kMineWaitMs));
    }
    void TearDown() override
    {
        // Joined before the fixture is taken down, since these threads call the upload
        // completions. A std::thread destroyed while still joinable would also end the whole
        // process.
        for (std::thread &t : threads)
            t.join();
        MineFixture::TearDown();
    }

    // The list's rules after any change.
    void expectListRules()
    {
        // imageList() is what the grid shows, add tile included; pictures() holds the pictures
        // alone.
        const auto list = form->imageList();
        const auto pictures = form->pictures();
        EXPECT_LE(pictures.size(), 10);
        // With four pictures the grid has the add tile once, and the check below wants it last.
        // With ten the tile is gone, which is how the form stops offering more.
        EXPECT_EQ(list.count(form->defalutItem()), pictures.size() < 10 ? 1 : 0);
        if (pictures.size() < 10) {
            EXPECT_EQ(list.last(), form->defalutItem());
        }
    }
    // Picks the files in the gallery opened by the form's album button; answers its maximum.
    qint64 pick(const QStringList &paths) { return pickInGallery(paths, [&] { form->openAlbum(); }); }
    // Names are the prefix and a number, as in a0.png to a3.png. A test that picks twice uses
    // another prefix, so the second set does not overwrite the first.
    QStringList pictureFiles(int n, const QString &prefix)
    {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << pictureFile(QStringLiteral("%1%2.png").arg(prefix).arg(i));
        return out;
    }
    void fillForm(const QString &note = QStringLiteral("好用"))
    {
        // "功能建议", sent as type 2.
        const KVChargebackReasonItemPtr type = form->reasonList().at(1);
        // The form is told directly, without a tap on the cell, so the chosen mark is set here
        // first.
        type->isSelected = true;
        form->didTapReason(type);
        form->didChangeText(note);
        // Checked here so that a later failure to send cannot come from a form that was never
        // complete.
        ASSERT_TRUE(form->applyBtn()->isEnabled());
    }
    // Upload results by turn: "real" goes to the server, "fail" and "empty" are answered from
    // another thread as the framework's would be.
    void scriptUploads(std::deque<QString> script)
    {
        // Held by shared_ptr because the uploader outlives this function and may be copied; every
        // copy must take its steps from the same queue.
        auto shared = std::make_shared<std::deque<QString>>(std::move(script));
        KVMineUpload::setUploader([this, shared](quint64 type, const QString &path, qint32 user,
                                                 KVUdpFileProgressHandler progress, KVUdpFileCompletionHandler done) {
            // Noted before the step is chosen, so failed and empty attempts are listed too and the
            // tests can count the retries.
            uploadedPaths << path;
            // Once the script has run out, each upload is real: {"empty"} means one empty answer
            // and then uploads to the server.
            const QString step = shared->empty() ? QStringLiteral("real") : shared->front();
            if (!shared->empty())
                shared->pop_front();
            if (step == QLatin1String("real"))
                return KVUdpFileNetwork::uploadFileWithType(type, path, user, progress, done);
            // Step and completion are captured by value, since this call returns before the thread
            // need have run. The thread is kept for TearDown to join.
            threads.emplace_back([step, done] {
                // A failure has a code other than 0. The "empty" step reports success, code 0, but
                // gives no address, a case the form has to notice by itself.
                if (step == QLatin1String("fail"))
                    done(5, QString(), QStringLiteral("busy"));
                else
                    done(0, QString(), QString());
            });
            return qint64(0);
        });
    }
    // Read from the server's own service, so it shows what arrived and not what the form meant to
    // send.
    QList<lumora::FeedbackService::Feedback> stored() { return methods.feedback().feedbacks(); }

    KVFeedbackController *form = nullptr;
    NavigationController *nav = nullptr;
    // In order of attempt, a repeated path for each retry; a test clears it before the submission
    // it wants to look at alone.
    QStringList uploadedPaths;
    std::vector<std::thread> threads;
};

TEST_F(Feedback, TypesAndTextEnableSubmitAndOnlyOneTypeStaysChosen)
{
    // The steps build on one another, so their order matters. Text without a type is not enough;
    // type 0 enables the button; type 2 takes its place; a second tap on 2 clears it; type 4 with
    // blanks is accepted; empty text disables the button though type 4 is still chosen.
    struct Case {
        // Index of the type to tap, or -1 to change the text only.
        int tap;
        QString text;
        bool enabled;
    } steps[] = {{-1, "x", false}, {0, "x", true}, {2, "x", true}, {2, "x", false}, {4, "   ", true}, {-1, "", false}};
    auto *typeCell = qobject_cast<KVChargebackReasonTypeCell *>(form->tableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_NE(typeCell, nullptr);
    // The key is not always the position plus one: the last type has key "0", while the one at
    // index 1 is sent as "2".
    EXPECT_EQ(form->reasonList().at(4)->reasonKey, QStringLiteral("0"));
    int i = 0;
    for (const Case &c : steps) {
        SCOPED_TRACE(i++);
        // Goes through the cell's own selection handler, so choosing, replacing and clearing are
        // the cell's and form's work, not the test's.
        if (c.tap >= 0)
            typeCell->didSelectItemAtIndexPath(typeCell->mCollectionView(), IndexPath{0, c.tap});
        form->didChangeText(c.text);
        EXPECT_EQ(form->applyBtn()->isEnabled(), c.enabled);
        int chosen = 0;
        for (const auto &r : form->reasonList())
            chosen += r->isSelected;
        // At most one, not exactly one: no type is chosen at the start or after the second tap on
        // 2.
        EXPECT_LE(chosen, 1);
    }
    // Two columns on a screen 320 wide, three otherwise.
    EXPECT_EQ(KVChargebackReasonTypeCell::columns(), 3);
    // Five types in three columns make two rows, 3 and 2.
    EXPECT_EQ(KVChargebackReasonTypeCell::gridHeight(5), 87);
}

// The text's limit, the complaint reason's rule: a paste into a nearly full text is cut to fit
// where it went in; an input method's composition is let past the limit and cut once committed;
// the overlay shows once the text holds the limit, and the form gets the text kept.
TEST_F(Feedback, TheTextIsHeldToItsLimitWhereItGrows)
{
    auto *input = qobject_cast<KVChargebackInputCell *>(form->tableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    ASSERT_NE(input, nullptr);
    PlaceholderTextView *box = input->textView();
    // The box passes its focus to an inner editor, so key and input method events have to be sent
    // there.
    auto *editor = static_cast<QTextEdit *>(box->focusProxy());
    ASSERT_TRUE(box->becomeFirstResponder());
    // The limit is 2000. Five places are left, so of the ten characters pasted "01234" stays and
    // "56789" goes.
    const QString a1995(1995, QLatin1Char('a'));
    box->setText(a1995);
    // With the caret at the start, cutting the end of the whole text would lose old characters.
    // The check below wants the 1995 kept and the paste shortened.
    box->setSelectedRange(TextRange{0, 0});
    Pasteboard::generalPasteboard().setString(QStringLiteral("0123456789"));
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    testsupport::drainEvents();
    EXPECT_EQ(box->text(), QStringLiteral("01234") + a1995);
    EXPECT_EQ(form->content(), box->text());
    // The caret stands after the five characters that went in, not after the ten that were pasted.
    EXPECT_EQ(box->selectedRange(), (TextRange{5, 0}));
    EXPECT_EQ(overlayText(Window::keyWindow()), QStringLiteral("已达到最大输入长度"));

    // One place is left this time, with the caret at the end.
    const QString a1999(1999, QLatin1Char('a'));
    box->setText(a1999);
    box->setSelectedRange(TextRange{1999, 0});
    // The overlay of the paste is removed first; otherwise the check that none shows during
    // composition would find the old one.
    ProgressHUD::hideHUDForView(Window::keyWindow(), false);
    // A single event that commits two characters and still leaves "ma" in composition. The text is
    // then 2001 long, and because marked text remains it must be neither cut nor reported.
    QInputMethodEvent composing(QStringLiteral("ma"), {});
    composing.setCommitString(QStringLiteral("你好"));
    QCoreApplication::sendEvent(editor, &composing);
    testsupport::drainEvents();
    EXPECT_TRUE(box->hasMarkedText());
    EXPECT_EQ(box->text(), a1999 + QStringLiteral("你好"));
    EXPECT_EQ(overlayText(Window::keyWindow()), QString());
    // This commit ends the composition. 1999 + 3 makes 2002, so the cut to 2000 leaves only the
    // first of the three new characters.
    testsupport::commitText(editor, QStringLiteral("吗"));
    testsupport::drainEvents();
    EXPECT_EQ(box->text(), a1999 + QStringLiteral("你"));
    EXPECT_EQ(form->content(), box->text());
    EXPECT_EQ(overlayText(Window::keyWindow()), QStringLiteral("已达到最大输入长度"));
}

TEST_F(Feedback, PickerMaximumAndListRules)
{
    expectListRules();
    // pick() gives the maximum the gallery was opened with: 10 less the pictures already there, so
    // 10 for an empty form.
    EXPECT_EQ(pick(pictureFiles(4, "a")), 10);
    EXPECT_EQ(form->pictures().size(), 4);
    expectListRules();
    // With four pictures the album allows six more; ticks beyond that are refused.
    EXPECT_EQ(pick(pictureFiles(8, "b")), 6);
    // Eight files were ticked and six taken, 4 + 6, which fills the form.
    EXPECT_EQ(form->pictures().size(), 10);
    expectListRules();
    EXPECT_FALSE(form->imageList().contains(form->defalutItem()));

    // Deleting one in the preview brings the add tile back last; an index out of range does nothing.
    form->deletePreviewIndex(3);
    EXPECT_EQ(form->pictures().size(), 9);
    expectListRules();
    // Index 42 is past the end. Index 9 is in the grid but belongs to the add tile, as nine
    // pictures take 0 to 8; deleting it would leave no way to add more.
    form->deletePreviewIndex(42);
    form->deletePreviewIndex(9); // the add tile itself
    EXPECT_EQ(form->pictures().size(), 9);
    expectListRules();

    // A file that is not a picture is left out.
    QFile text(testsupport::testHome() + "/picked/notes.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    // The count must stay at nine although there is still room for one, so it is the file's
    // content that keeps it out.
    pick({text.fileName()});
    EXPECT_EQ(form->pictures().size(), 9);
    expectListRules();
}

TEST_F(Feedback, SubmissionWithoutPicturesSendsTypeAndNoteOnly)
{
    fillForm(QStringLiteral("没有图片"));
    form->submit();
    ASSERT_TRUE(testsupport::waitUntil([&] { return settled(lumora::wire::method::kAddFeedback, 1); }, kMineWaitMs));
    // Read only after the request has settled; first() needs a body to be there.
    const QJsonObject body = bodiesOf(lumora::wire::method::kAddFeedback).first();
    // The type travels as a string, while the server's stored feedback holds it as a number.
    EXPECT_EQ(body.value("type").toString(), QStringLiteral("2"));
    EXPECT_EQ(body.value("note").toString(), QStringLiteral("没有图片"));
    // The key must be missing altogether, not present with an empty value.
    EXPECT_FALSE(body.contains("pic"));
    // Checked before the wait for the form to leave, because the overlay is read from the form's
    // own view.
    EXPECT_TRUE(testsupport::waitUntil([&] { return hudText(form->view()) == QStringLiteral("意见反馈成功"); }, kMineWaitMs));
    // After the overlay the form goes back.
    EXPECT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 1; }, kMineWaitMs));
}

TEST_F(Feedback, UploadsResumeAfterAFailureAndBoundEmptyAddresses)
{
    pick(pictureFiles(3, "p"));
    fillForm();
    // The second picture fails: the first keeps its address.
    scriptUploads({"real", "fail"});
    form->submit();
    // Relies on submit() having marked the form as submitting by the time it returns; otherwise
    // this wait would end at once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !form->isSubmitting(); }, kMineWaitMs));
    EXPECT_TRUE(testsupport::waitUntil([&] { return hudText(form->view()) == QStringLiteral("上传失败，请稍后重试"); }, kMineWaitMs));
    // An address marks a picture as uploaded. The kept one lets the next submission pass over this
    // picture, and the empty one below shows where to go on.
    EXPECT_FALSE(form->pictures().at(0)->fileUrl.isEmpty());
    EXPECT_TRUE(form->pictures().at(1)->fileUrl.isEmpty());
    EXPECT_EQ(stored().size(), 0);

    // Resume: the next submission starts from the second picture; an empty address is tried
    // again at most twice, then counts as a failure.
    uploadedPaths.clear();
    scriptUploads({"empty", "empty", "empty"});
    form->submit();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !form->isSubmitting(); }, kMineWaitMs));
    const QString second = form->pictures().at(1)->filepath;
    // One attempt and two retries, all for the second picture. The first is not sent again, and
    // the third is not begun while the second has no address.
    EXPECT_EQ(uploadedPaths, QStringList({second, second, second}));
    EXPECT_TRUE(form->pictures().at(1)->fileUrl.isEmpty());
    EXPECT_EQ(bodiesOf(lumora::wire::method::kAddFeedback).size(), 0);

    // Then one empty answer and real uploads: the feedback goes out with three addresses in order.
    uploadedPaths.clear();
    // The second picture gets an empty answer, then a real upload, and the third a real one: three
    // attempts over two pictures. The first still has its address from the first submission.
    scriptUploads({"empty"});
    form->submit();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return stored().size() == 1 && settled(lumora::wire::method::kAddFeedback, 1); }, kMineWaitMs));
    EXPECT_EQ(uploadedPaths, QStringList({second, second, form->pictures().at(2)->filepath}));
    const QString pic = bodiesOf(lumora::wire::method::kAddFeedback).last().value("pic").toString();
    QStringList addresses;
    // The expected order is that of the grid. Comparing both the joined string and the server's
    // list shows that the commas split back into the same three addresses.
    for (const auto &p : form->pictures())
        addresses << p->fileUrl;
    EXPECT_EQ(pic, addresses.join(','));
    EXPECT_FALSE(pic.endsWith(','));
    EXPECT_EQ(stored().first().pictures, addresses);
    EXPECT_EQ(stored().first().note, QStringLiteral("好用"));
    EXPECT_EQ(stored().first().type, 2);
    EXPECT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 1; }, kMineWaitMs));
}

TEST_F(Feedback, CameraPhotosAreJpegsDeletedWhenDoneAndPickedFilesStay)
{
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(Qt::yellow);
    QStringList picked;
    // The last argument receives the paths the gallery gave out, so the form's path can be
    // compared with them and the file looked for after sending.
    pickInGallery({pictureFile("mine.png")}, [&] { form->openAlbum(); }, &picked);
    ASSERT_EQ(form->pictures().size(), 1);
    EXPECT_EQ(form->pictures().first()->filepath, picked.value(0));
    // A result that is not a picture changes nothing.
    CameraSource::enqueueCapture(ImagePickerMediaInfo{QStringLiteral("public.movie"), QImage()});
    form->openCamera();
    // Waits for the camera screen to close; before that, an unchanged count would prove nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !presented(); }, kMineWaitMs));
    EXPECT_EQ(form->pictures().size(), 1);
    for (int i = 0; i < 2; ++i) {
        // Queued before the camera opens, as a camera with nothing queued takes its live picture
        // instead.
        CameraSource::enqueueCapture(ImagePickerMediaInfo{kMediaTypeImage, photo});
        form->openCamera();
        // The picked file is already there, so the count is 2 after the first photo and 3 after
        // the second.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !presented() && form->pictures().size() == 2 + i; }, kMineWaitMs));
    }
    expectListRules();
    // Index 0 is the picked file, 1 and 2 the photos. The paths are copied now because the
    // deletion below shifts the indexes.
    const QString first = form->pictures().at(1)->filepath, second = form->pictures().at(2)->filepath;
    // QImageReader finds the format here, so this checks that the photo was really encoded as
    // JPEG, beyond the name's .JPG ending.
    EXPECT_TRUE(QImageReader(first).format() == "jpeg");
    EXPECT_EQ(form->pictures().at(1)->imageSize, QSizeF(800, 600));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}\\.JPG$").match(form->pictures().at(1)->filename).hasMatch());

    // Deleted in the preview: its file goes.
    form->deletePreviewIndex(1);
    // The file goes at once with the deletion, with no wait, and the other photo's file is
    // untouched.
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));

    // A successful send removes the camera files; the picked file stays.
    fillForm();
    form->submit();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return stored().size() == 1 && settled(lumora::wire::method::kAddFeedback, 1); }, kMineWaitMs));
    // Waited for, since the files are removed only once the server's answer has reached the form.
    // Until then a failed send could still need them.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !QFile::exists(second); }, kMineWaitMs));
    EXPECT_TRUE(QFile::exists(picked.value(0)));
    // The picked file and the second photo; the deleted one was not sent.
    EXPECT_EQ(stored().first().pictures.size(), 2);
}

TEST_F(Feedback, APhotoShotByTheCameraReachesTheServer)
{
    // Nothing queued: the camera shoots its live picture (the pattern here).
    form->openCamera();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !presented() && form->pictures().size() == 1; }, kMineWaitMs));
    const auto photo = form->pictures().first();
    // Portrait, 720 wide and 1280 high. The same size is checked again on the server's copy, so a
    // photo turned or scaled on the way would fail.
    EXPECT_EQ(photo->imageSize, QSizeF(720, 1280));
    EXPECT_TRUE(QImageReader(photo->filepath).format() == "jpeg");
    fillForm();
    form->submit();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return stored().size() == 1 && settled(lumora::wire::method::kAddFeedback, 1); }, kMineWaitMs));
    ASSERT_EQ(stored().first().pictures.size(), 1);
    // The stored address is a URL; its last part is the file's name in the server's folder, so the
    // copy is read from disk without a download.
    const QString onServer = server->config().filesFolder + QLatin1Char('/') + QUrl(stored().first().pictures.first()).fileName();
    const QImage uploaded(onServer);
    EXPECT_EQ(uploaded.size(), QSize(720, 1280));
}

TEST_F(Feedback, AFormLeftUnsentRemovesItsCameraPhotos)
{
    QImage photo(64, 64, QImage::Format_RGB32);
    photo.fill(Qt::cyan);
    CameraSource::enqueueCapture(ImagePickerMediaInfo{kMediaTypeImage, photo});
    form->openCamera();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->pictures().size() == 1; }, kMineWaitMs));
    const QString path = form->pictures().first()->filepath;
    ASSERT_TRUE(QFile::exists(path));
    // Taking the root away lets go of the form with its photo unsent. The test uses only the path
    // after this, not the form.
    window.setRootViewController(nullptr);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !QFile::exists(path); }, kMineWaitMs));
}

TEST_F(Feedback, SubmitButtonRidesAboveTheKeyboardWhileTheFormIsOnScreen)
{
    auto *input = qobject_cast<KVChargebackInputCell *>(form->tableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    ASSERT_NE(input, nullptr);
    const double w = form->view()->width(), h = form->view()->height();
    const double top = form->tableView()->frame().top();
    // The space under the button without a keyboard is larger on a screen with a bottom inset, so
    // the expected frames follow the device.
    const double restingGap = KVHasBottomSafeAreaInset() ? 44 : 10;
    // Checks the table with the button in one go: its top and width stay as they were and its
    // height takes up the change, so the button covers no row.
    const auto expectButton = [&](const QRectF &button) {
        EXPECT_EQ(form->applyBtn()->frame(), button);
        // The table ends where the button begins.
        EXPECT_EQ(form->tableView()->frame(), QRectF(0, top, w, button.top() - top));
    };
    const auto keyboardShown = [](bool shown) {
        return testsupport::waitUntil([shown] { return Keyboard::shared().isVisible() == shown; }, kMineWaitMs);
    };
    {
        SCOPED_TRACE("before any keyboard: 16 from the sides");
        expectButton(QRectF(16, h - restingGap - 44, w - 32, 44));
    }

    // The user taps the text: the keyboard comes up and the button stands 10 above it.
    testsupport::tap(input->textView());
    ASSERT_TRUE(keyboardShown(true));
    ASSERT_TRUE(input->textView()->isFirstResponder());
    // Read after the keyboard is up. All expected positions count from the bottom of the form:
    // with a height of 800 and a keyboard of 300, the button runs from 446 to 490.
    const double keyboard = Keyboard::shared().frame().height();
    ASSERT_GT(keyboard, 0);
    {
        SCOPED_TRACE("keyboard up");
        expectButton(QRectF(35, h - keyboard - 10 - 44, w - 70, 44));
    }

    input->textView()->resignFirstResponder();
    ASSERT_TRUE(keyboardShown(false));
    {
        SCOPED_TRACE("keyboard down: the resting gap, the sides kept at 35");
        // Only the height returns to the start. The sides stay at 35 once a keyboard has been
        // shown, so the first frame with its 16 does not come back.
        expectButton(QRectF(35, h - restingGap - 44, w - 70, 44));
    }

    // Another screen pushed over the form hides its keyboard, and a keyboard shown there does
    // not move the form's button.
    testsupport::tap(input->textView());
    ASSERT_TRUE(keyboardShown(true));
    auto *next = new ViewController;
    auto *field = new TextView(next->view());
    field->setFrame(QRectF(20, 120, 200, 40));
    nav->pushViewController(next, false);
    // The keyboard has to be gone as well, or the check further down could take the form's own
    // keyboard for the new field's.
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() == next && !Keyboard::shared().isVisible(); },
                                       kMineWaitMs));
    // The form's text gives up editing when covered; it must not take the keys meant for the
    // screen above.
    EXPECT_FALSE(input->textView()->isFirstResponder());
    testsupport::drainEvents();
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(keyboardShown(true));
    {
        SCOPED_TRACE("keyboard on the screen above");
        // The keyboard is up, yet the button has its resting frame: a covered form leaves keyboard
        // changes alone.
        expectButton(QRectF(35, h - restingGap - 44, w - 70, 44));
    }
    // Put away before going back, so that the next rise of the keyboard comes from the form's own
    // text.
    field->resignFirstResponder();
    ASSERT_TRUE(keyboardShown(false));

    // Back on screen the form follows the keyboard again.
    nav->popViewControllerAnimated(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() == form; }, kMineWaitMs));
    testsupport::drainEvents();
    testsupport::tap(input->textView());
    ASSERT_TRUE(keyboardShown(true));
    {
        SCOPED_TRACE("keyboard up again");
        // The height is read afresh instead of reusing the earlier value.
        expectButton(QRectF(35, h - Keyboard::shared().frame().height() - 10 - 44, w - 70, 44));
    }
    testsupport::screenshot(&window, "mine-feedback-keyboard");
    // The keyboard is a shared object, so it is sent down before the test ends.
    input->textView()->resignFirstResponder();
    ASSERT_TRUE(keyboardShown(false));
}

// Kept apart from the Feedback fixture, whose SetUp pushes the form over another screen; here it
// has to be the first one.
class FeedbackFirstOnScreen : public MineFixture {};

// The form is the first screen of the window: when the window gets the machine's focus, Qt hands
// it to the form's text, which is not being edited.
TEST_F(FeedbackFirstOnScreen, TheEmptyTextShowsItsPlaceholderWithoutACaretUntilTapped)
{
    auto *form = new KVFeedbackController(KVAppComposition::screenLinks());
    show(form);
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->isViewLoaded() && form->tableView(); }, kMineWaitMs));
    auto *input = qobject_cast<KVChargebackInputCell *>(form->tableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    ASSERT_NE(input, nullptr);
    PlaceholderTextView *text = input->textView();
    // Lets the window's focus events arrive; without them the text would not have been given the
    // focus this test is about.
    testsupport::drainEvents();
    const QString placeholder = QStringLiteral("请输入您的意见或建议");
    ASSERT_FALSE(text->isFirstResponder());
    // The call names the base class to get what the editor really holds, placeholder included. The
    // form's content, checked below, must stay empty all the same.
    EXPECT_EQ(text->TextView::text(), placeholder);
    // Nothing darker than the grey placeholder is drawn: no caret after it.
    const auto darkPixels = [&] {
        QWidget *top = text->window();
        // Grabbed from the top window at the text's place, so whatever is drawn over the text is
        // in the picture too.
        const QImage drawn = top->grab(QRect(text->mapTo(top, QPoint(0, 0)), text->size())).toImage();
        int dark = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                dark += qGray(drawn.pixel(x, y)) < 100;
        // Counts pixels with a grey value under 100 on the scale of 0 to 255. The placeholder's
        // grey is lighter and adds nothing, while a dark caret would.
        return dark;
    };
    EXPECT_EQ(darkPixels(), 0);
    // Keys of the machine's keyboard do not land after the placeholder either.
    if (QWidget *focus = QApplication::focusWidget())
        testsupport::typeText(focus, QStringLiteral("abc"));
    EXPECT_EQ(text->TextView::text(), placeholder);
    EXPECT_TRUE(form->content().isEmpty());

    // Tapped: the placeholder goes and the caret stands at the start of the empty text.
    testsupport::tap(text);
    ASSERT_TRUE(text->isFirstResponder());
    testsupport::drainEvents();
    EXPECT_EQ(text->TextView::text(), QString());
    EXPECT_EQ(text->selectedRange(), (TextRange{0, 0}));
    text->resignFirstResponder();
    // Nothing was typed, so leaving the text brings the placeholder back.
    EXPECT_EQ(text->TextView::text(), placeholder);
}

class AboutScreens : public MineFixture {};

TEST_F(AboutScreens, HeaderFooterAndRowsReachTheirTargets)
{
    // Set before the screen is built, since the header's version text is made from it.
    QCoreApplication::setApplicationVersion(QStringLiteral("3.4.5"));
    // The clock stands in 2031 while this object lives, so the year in the notice is checked
    // against a fixed value and not today's.
    testsupport::ManualClock clock(QDateTime(QDate(2031, 5, 6), QTime(9, 0)).toMSecsSinceEpoch());
    auto *about = new KVAboutController(KVAppComposition::screenLinks());
    NavigationController *nav = show(about);
    EXPECT_EQ(KVAboutHeaderView::versionText(), QStringLiteral("版本3.4.5"));
    EXPECT_TRUE(about->footerView()->noticeLabel()->text().contains(QStringLiteral("2031")));
    // Raised by the home indicator's inset when there is one, else on the bottom edge.
    EXPECT_NEAR(about->footerView()->frame().bottom(), about->view()->height() - (KVHasBottomSafeAreaInset() ? 34 : 0), 0.5);

    const QStringList titles = {"投诉", "去评分", "注销账号"};
    for (int row = 0; row < 3; ++row) {
        auto *cell = qobject_cast<KVAboutItemCell *>(about->tableView()->cellForRowAtIndexPath(IndexPath{0, row}));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->titleLabel()->text(), titles.at(row));
        EXPECT_TRUE(cell->bottomLine()->isVisible());
        // Half a point high, it still takes a pixel, inside the row.
        const QRect line = cell->bottomLine()->geometry();
        EXPECT_GE(line.height(), 1);
        // QRect's bottom() is top + height - 1, the last row of pixels covered. A line that ends
        // inside its parent therefore has a bottom of at most height - 1.
        EXPECT_LE(line.bottom(), cell->bottomLine()->parentWidget()->height() - 1);
    }
    // The header's line too.
    auto *header = about->tableView()->findChild<KVAboutHeaderView *>();
    ASSERT_NE(header, nullptr);
    int headerLines = 0;
    // Found by colour, as the header gives no access to its line. A line flattened to nothing or
    // hanging over the edge is not counted, so the total would not be 1.
    for (auto *v : header->findChildren<platform::View *>())
        if (v->backgroundColor() == tableViewSeparatorColor() && v->geometry().height() >= 1 && v->geometry().bottom() <= header->height() - 1)
            ++headerLines;
    EXPECT_EQ(headerLines, 1);
    testsupport::tap(about->tableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 2; }, kMineWaitMs));
    EXPECT_NE(qobject_cast<KVFeedbackController *>(nav->topViewController()), nullptr);
    // Back to the About screen before the next row is tapped; the later wait for two controllers
    // would otherwise already hold.
    nav->popViewControllerAnimated(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() == about; }, kMineWaitMs));

    // Rating opens the store's page in the desktop's browser.
    Application::shared().setOpenURLHandler({});
    // The handler was just emptied, so the address goes on to the desktop, where the test support
    // records it.
    testsupport::tap(about->tableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    ASSERT_FALSE(Application::shared().openedURLs().isEmpty());
    EXPECT_EQ(Application::shared().openedURLs().last(), QUrl(about->appStoreUrl()));
    ASSERT_EQ(testsupport::desktopOpenedURLs().size(), 1);
    EXPECT_EQ(testsupport::desktopOpenedURLs().first().toString(), about->appStoreUrl());
    // From here a handler accepts every address, so nothing more is passed on to the desktop.
    Application::shared().setOpenURLHandler([](const QUrl &) { return true; });

    testsupport::tap(about->tableView()->cellForRowAtIndexPath(IndexPath{0, 2}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 2; }, kMineWaitMs));
    auto *web = qobject_cast<KVWebViewController *>(nav->topViewController());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->url(), KVInterfaceConfig::shared().logoutUrl());
}

TEST_F(AboutScreens, AgreementsOpenTheirPagesWithoutSharing)
{
    // Both rows are opened from this one screen, so each round has to end with the web page popped
    // again.
    auto *agreements = new KVPrivacyPolicyController(KVAppComposition::screenLinks());
    NavigationController *nav = show(agreements);
    EXPECT_EQ(agreements->title(), QStringLiteral("账号服务与隐私协议"));
    struct Case {
        int row;
        QString title;
        QString url;
    } cases[] = {{0, "维朗隐私权政策", KVInterfaceConfig::shared().privacyUrl()},
                 {1, "维朗用户协议", KVInterfaceConfig::shared().userProtocolUrl()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        auto *cell = qobject_cast<KVGeneralSubTitleCell *>(agreements->aTableView()->cellForRowAtIndexPath(IndexPath{0, c.row}));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->titleLabel()->text(), c.title);
        testsupport::tap(cell);
        ASSERT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 2; }, kMineWaitMs));
        auto *web = qobject_cast<KVWebViewController *>(nav->topViewController());
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(web->url(), c.url);
        // The web screen can offer sharing; the agreements have to open it with that turned off.
        EXPECT_FALSE(web->isShareEnable());
        nav->popViewControllerAnimated(false);
        // One controller left means the list is back; the next round's wait for two then proves
        // that its own tap opened a page.
        ASSERT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 1; }, kMineWaitMs));
    }
}

} // namespace

// The type chips: each language's names show in the chip's own font, none shrunk to fit.
TEST(FeedbackTypeChips, EveryNameFitsItsChipAtTheChipsFontInEveryLanguage)
{
    const char *keys[] = {"程序BUG", "功能建议", "内容建议", "广告问题", "其它"};
    for (const char *language : {"zh-Hans", "en", "th"}) {
        // Changes the language of the shared helper, so it comes before the name is looked up.
        KVLocalizedHelper::shared().changeBundle(QString::fromLatin1(language));
        for (const char *key : keys) {
            const QString name = KVLocalizedString(key);
            SCOPED_TRACE(std::string(language) + ": " + name.toStdString());
            KVChargebackReasonItemCell cell;
            // The cell gets the tile size the real grid uses; with any other frame the width check
            // would say nothing about the screen.
            cell.setFrame(QRectF(QPointF(0, 0), KVChargebackReasonTypeCell::tileSize()));
            cell.configReasonItemCell(KVChargebackReasonItem::factoryItemWithKey(QString::fromLatin1(key), name));
            // Forces the layout now, as the title has no real width before it.
            cell.layoutIfNeeded();
            const platform::Label *title = cell.titleLabel();
            ASSERT_GT(title->width(), 0);
            // Measured with the font the label has after layout, so the name must fit in one line
            // at that size. The check below adds that the label does not cut the text itself.
            EXPECT_LE(QFontMetricsF(title->font()).horizontalAdvance(title->text()), title->width());
            EXPECT_FALSE(title->isTextCut());
        }
    }
    // There is no fixture here to put the language back, and the loop ends in Thai.
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
}
