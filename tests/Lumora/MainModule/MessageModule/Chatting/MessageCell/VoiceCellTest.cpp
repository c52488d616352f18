// Voice bubbles: widths by duration, play frames, the unplayed dot, the to-text button, the
// voice-to-text boxes and the pulse.
#include "MessageCellFixture.h"

#include "KVFileManagerHelper.h"
#include "QNMessageOfVoiceCell.h"

#include <platform/Application.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <QDir>
#include <QFile>

using testsupport::ManualClock;

namespace {
// Writes a three-byte placeholder and returns its full path. A message counts as downloaded in
// these tests once such a path is set on it. Opening for write truncates, so the same name can be
// used again in each pass of a loop.
QString voiceFile(const QString &name)
{
    const QString path = QDir(testsupport::testHome()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("aac");
    return path;
}
} // namespace

TEST_F(MessageCellTest, VoiceWidthAndSecondsByDuration)
{
    // The span is the room between the shortest bubble, 65, and the widest, kWidth - 112. It is
    // shared out over 59 steps, one for each second after the first, so n seconds give 65 + (n -
    // 1) * span / 59.
    const double span = kWidth - 177;
    // The seconds lose their fraction and are then held between 1 and 60. So 1.9 reads 1'', 30.5
    // reads 30'' and is 29 steps wide, 0 and -3 count as 1, and 75 counts as 60.
    const struct {
        double duration;
        const char *text;
        double width;
    } cases[] = {
        {0, "1''", 65}, {1.9, "1''", 65}, {2, "2''", 65 + span / 59}, {30.5, "30''", 65 + 29 * span / 59},
        {60, "60''", kWidth - 112}, {75, "60''", kWidth - 112}, {-3, "1''", 65},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.duration);
        for (const bool own : {true, false}) {
            QNMessageOfVoiceCell cell;
            auto m = message(KVMessageTypeVoice, own);
            m->duration = c.duration;
            m->isRead = true;
            // With a file in place the cell shows the seconds and stays still. Without one it
            // would be in the pulsing state that the next test covers.
            m->setFilepath(voiceFile(QStringLiteral("v.aac")));
            bind(cell, m, 1);
            EXPECT_EQ(cell.durationLabel()->text(), QString::fromUtf8(c.text));
            // The tolerance leaves room for rounding, since a width such as 65 + 29 * span / 59 is
            // seldom a whole number.
            EXPECT_NEAR(cell.messageBackgroudView()->width(), c.width, 0.5);
            EXPECT_TRUE(shown(cell.durationLabel(), &cell));
            EXPECT_FALSE(cell.isAnimationStart());
            // The play icon 15 in from the avatar's side, the seconds 10 beyond it.
            const QRectF icon = cell.playAudioView()->frame();
            EXPECT_NEAR(icon.width(), 16.5, 1);
            EXPECT_EQ(icon.height(), 24);
            // Own bubbles mirror received ones, so the inset is measured from the right edge for
            // own voices and from the left edge for received ones.
            EXPECT_NEAR(own ? cell.messageBackgroudView()->width() - icon.right() : icon.left(), 15, 1);
            EXPECT_EQ(cell.durationLabel()->textAlignment(),
                      own ? platform::TextAlignment::Right : platform::TextAlignment::Left);
        }
    }
}

TEST_F(MessageCellTest, VoiceDisplayStates)
{
    // Received and not downloaded: 120 wide, the icon but no seconds, pulsing.
    ManualClock clock;
    QNMessageOfVoiceCell cell;
    auto m = message(KVMessageTypeVoice, false);
    m->duration = 30;
    // An address without a local path is what puts the cell in its waiting state. The duration of
    // 30 is set to show that the width stays at 120 and does not follow it.
    m->fileurl = QStringLiteral("http://files.example/v.aac");
    bind(cell, m, 1);
    EXPECT_DOUBLE_EQ(cell.messageBackgroudView()->width(), 120);
    EXPECT_TRUE(shown(cell.playAudioView(), &cell));
    EXPECT_FALSE(shown(cell.durationLabel(), &cell));
    // The label has to be empty as well as hidden, so no seconds from an earlier bind can be left
    // in it.
    EXPECT_TRUE(cell.durationLabel()->text().isEmpty());
    EXPECT_TRUE(cell.isAnimationStart());
    // The pulse goes to 0.4, then 1.0, then 0.4, one step a second on the clock (the tests run
    // without animations, so each step lands at once).
    EXPECT_FLOAT_EQ(QNMessageOfVoiceCell::pulseAlpha(), 0.4f);
    // The alpha is read from the class, not from the cell, and both the bubble and the icon have
    // to follow it.
    EXPECT_NEAR(cell.messageBackgroudView()->alpha(), 0.4, 0.01);
    EXPECT_NEAR(cell.playAudioView()->alpha(), 0.4, 0.01);
    clock.advance(1.0);
    EXPECT_FLOAT_EQ(QNMessageOfVoiceCell::pulseAlpha(), 1.0f);
    EXPECT_NEAR(cell.messageBackgroudView()->alpha(), 1.0, 0.01);
    clock.advance(1.0);
    EXPECT_FLOAT_EQ(QNMessageOfVoiceCell::pulseAlpha(), 0.4f);
    EXPECT_NEAR(cell.messageBackgroudView()->alpha(), 0.4, 0.01);
    EXPECT_NEAR(cell.playAudioView()->alpha(), 0.4, 0.01);

    // Downloaded: the pulse stops and everything is opaque again.
    m->setFilepath(voiceFile(QStringLiteral("r.aac")));
    // The same message is bound again to the same cell, as when a row is refreshed after its
    // download. The bind itself has to end the pulse and bring back the seconds.
    bind(cell, m, 1);
    EXPECT_FALSE(cell.isAnimationStart());
    EXPECT_EQ(cell.messageBackgroudView()->alpha(), 1);
    EXPECT_TRUE(shown(cell.durationLabel(), &cell));
    clock.advance(3);
    EXPECT_EQ(cell.messageBackgroudView()->alpha(), 1);

    // The placeholder row while recording: no icon, no seconds, pulsing, width by duration.
    auto recording = message(KVMessageTypeVoice, true);
    // The recording status decides the look here: the message has no file, yet the width comes
    // from the duration and not from the fixed 120 of a voice still to be downloaded.
    recording->audioStatus = KVAudioMessageStatusRecording;
    recording->duration = 1;
    bind(cell, recording, 1);
    EXPECT_FALSE(shown(cell.playAudioView(), &cell));
    EXPECT_FALSE(shown(cell.durationLabel(), &cell));
    EXPECT_TRUE(cell.isAnimationStart());
    EXPECT_DOUBLE_EQ(cell.messageBackgroudView()->width(), 65);

    // Reuse ends the pulse.
    cell.prepareForReuse();
    // The cell was still pulsing from the recording row. A reused cell that kept the dimmed alpha
    // would show its next message half transparent.
    EXPECT_FALSE(cell.isAnimationStart());
    EXPECT_EQ(cell.messageBackgroudView()->alpha(), 1);
}

TEST_F(MessageCellTest, VoicePlayFramesCycleOneThreeTwo)
{
    // The play animation runs on this clock, so the frames can be stepped exactly and without
    // waiting.
    ManualClock clock;
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own);
        QNMessageOfVoiceCell cell;
        auto m = message(KVMessageTypeVoice, own);
        m->duration = 5;
        bind(cell, m, 1);
        const QString side = own ? QStringLiteral("right") : QStringLiteral("left");
        const QList<QImage> frames = own ? cell.rightAnimationImages() : cell.leftAnimationImages();
        // Stops the test here if the list is short, because the loop below indexes three entries.
        ASSERT_EQ(frames.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Maps the position in the list to the number in the picture's name: position 1 holds
            // picture 3 and position 2 holds picture 2.
            const int n = QList<int>{1, 3, 2}[i];
            EXPECT_TRUE(samePicture(frames[i], picture(QStringLiteral("icon_message_audio_%1_animation_%2").arg(side).arg(n))));
        }
        // Before playing, the icon rests on the first frame, so starting the animation causes no
        // jump.
        EXPECT_TRUE(samePicture(cell.playAudioView()->image(), frames[0]));
        EXPECT_DOUBLE_EQ(cell.playAudioView()->animationDuration(), 0.9);
        cell.startPlayAudio();
        QList<int> seen;
        // Each frame lasts 0.9 / 3 = 0.3 seconds. Reading before each advance samples the times 0,
        // 0.3 and so on up to 1.5, which is two full rounds.
        for (int step = 0; step < 6; ++step) {
            seen << cell.playAudioView()->currentAnimationFrame();
            clock.advance(0.3);
        }
        EXPECT_EQ(seen, (QList<int>{0, 1, 2, 0, 1, 2}));
        cell.stopPlayAudio();
        // An index of -1 means that no animation is running.
        EXPECT_EQ(cell.playAudioView()->currentAnimationFrame(), -1);
    }
}

TEST_F(MessageCellTest, UnplayedDotAndTheToTextButton)
{
    CellEventSpy spy;
    QNMessageOfVoiceCell cell;
    cell.setGestureDelegate(&spy);
    auto m = message(KVMessageTypeVoice, false, QStringLiteral("v9"));
    m->duration = 8;
    // The last argument, 3, comes back at the end of the reported event, after the message's guid.
    bind(cell, m, 1, false, 3);
    ASSERT_TRUE(cell.redPointView());
    EXPECT_TRUE(shown(cell.redPointView(), &cell));
    const QRectF bubble = cell.messageBackgroudView()->frame();
    // The dot is 8 by 8, starts 8 beyond the bubble, and is centred on it by going up half its own
    // height.
    EXPECT_TRUE(nearRect(cell.redPointView()->frame(), QRectF(bubble.right() + 8, bubble.center().y() - 4, 8, 8)));

    // The button does not exist until it is asked for, so binding an unplayed voice is not enough
    // to bring it up.
    EXPECT_FALSE(cell.translateBtn());
    cell.showTranslateStatusView();
    ASSERT_TRUE(cell.translateBtn());
    cell.layoutIfNeeded();
    // A second, forced pass checks that the frame holds when the cell is laid out again.
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    // The offset of 24 is the gap of 8, the dot's 8 and another gap of 8, so the button clears the
    // dot. Half of its height of 20 centres it on the bubble.
    EXPECT_TRUE(nearRect(cell.translateBtn()->frame(), QRectF(bubble.right() + 24, bubble.center().y() - 10, 53, 20)));
    EXPECT_EQ(cell.translateBtn()->currentTitle(), QStringLiteral("转文字"));
    cell.show();
    testsupport::drainEvents();
    testsupport::tap(cell.translateBtn());
    EXPECT_EQ(spy.events, QStringList{"toText:v9:3"});
    // The button is removed by the tap itself, so a second tap cannot ask for the same conversion
    // again.
    EXPECT_FALSE(cell.translateBtn());

    // Without a delegate the button still goes after its tap.
    cell.setGestureDelegate(nullptr);
    cell.showTranslateStatusView();
    testsupport::tap(cell.translateBtn());
    EXPECT_FALSE(cell.translateBtn());

    // Played: no dot, and the button is taken away.
    cell.showTranslateStatusView();
    m->isRead = true;
    bind(cell, m, 1);
    EXPECT_FALSE(shown(cell.redPointView(), &cell));
    EXPECT_FALSE(cell.translateBtn());
    // Own voices never have either.
    bind(cell, message(KVMessageTypeVoice, true), 1);
    // For an own voice the dot must be gone altogether, while for a played one it is enough that
    // it is not shown.
    EXPECT_FALSE(cell.redPointView());
}

// The to-text button reads "转文字" in the interface language, whole and on screen, beside a
// voice of 20 seconds.
TEST_F(MessageCellTest, TheToTextButtonIsInTheInterfaceLanguageAndWhole)
{
    for (const char *language : {"zh-Hans", "en", "th"}) {
        SCOPED_TRACE(language);
        // The helper is shared, so the expected title from kvLocalized below is looked up in this
        // same language.
        KVLocalizedHelper::shared().changeBundle(QString::fromLatin1(language));
        QNMessageOfVoiceCell cell;
        auto m = message(KVMessageTypeVoice, false);
        m->duration = 20;
        bind(cell, m, 1, false, 0);
        cell.showTranslateStatusView();
        ASSERT_TRUE(cell.translateBtn());
        cell.setNeedsLayout();
        cell.layoutIfNeeded();
        EXPECT_EQ(cell.translateBtn()->currentTitle(), kvLocalized("转文字"));
        cell.grab(); // laid out as for a frame
        // Collects the texts that do not fit their views. They are joined into the failure
        // message, so a failing language names the words at fault.
        const QStringList cut = testsupport::cutTexts(&cell);
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
        EXPECT_LE(cell.translateBtn()->frame().right(), cell.width());
    }
}

TEST_F(MessageCellTest, VoiceToTextBoxes)
{
    struct Case {
        qint64 status;
        bool spinner;
        const char *picture;
        QString text;
    };
    // The state 9 is not one of the named ones. It is there to pin that an unknown state is drawn
    // like a success, text included.
    const Case cases[] = {
        {QNVoiceMessageTranslateStatusRunning, true, nullptr, QString()},
        {QNVoiceMessageTranslateStatusEmpty, false, "icon_voice_translate_fail", QStringLiteral("转换失败")},
        {QNVoiceMessageTranslateStatusFail, false, "icon_voice_translate_retry", QStringLiteral("点击重试")},
        {QNVoiceMessageTranslateStatusSuccess, false, "icon_voice_translate_finish", QStringLiteral("转换成功")},
        {9, false, "icon_voice_translate_finish", QStringLiteral("转换成功")},
    };
    for (const Case &c : cases) {
        for (const bool own : {true, false}) {
            SCOPED_TRACE(QStringLiteral("state %1 own %2").arg(c.status).arg(own).toStdString());
            CellEventSpy spy;
            QNMessageOfVoiceCell cell;
            cell.setGestureDelegate(&spy);
            auto m = message(KVMessageTypeVoice, own, QStringLiteral("t1"));
            m->duration = 20;
            m->voiceTranslateStatus = QNVoiceMessageTranslateStatus(c.status);
            // The text is set in every state, so the check on translateLabel proves that the
            // state, and not the presence of text, decides whether it is shown.
            m->voiceTranslateText = QStringLiteral("我明天到，电话 138 0013 8000");
            // bind returns the height of the row, which the box is measured against below.
            const double height = bind(cell, m, 2, false, 7);
            ASSERT_TRUE(cell.translateContainerView());
            const QRectF bubble = cell.messageBackgroudView()->frame();
            const QRectF box = cell.translateContainerView()->frame();
            EXPECT_EQ(bubble.height(), 40);
            EXPECT_EQ(box.top(), bubble.bottom() + 4);
            const bool converted = c.status == QNVoiceMessageTranslateStatusSuccess || c.status == 9;
            if (converted) {
                // A converted box grows with its text, so its height is not fixed. What is fixed
                // is the 12 left between it and the end of the row.
                EXPECT_NEAR(box.bottom(), height - 12, 0.5);
            } else {
                // The spinner's, the failure's and the retry's box: one line, 37 high.
                EXPECT_EQ(box.height(), 37);
                EXPECT_LE(box.bottom(), height);
            }
            EXPECT_EQ(cell.translateIndicatorView() != nullptr, c.spinner);
            if (c.spinner) {
                EXPECT_TRUE(cell.translateIndicatorView()->isAnimating());
                // The box is set in by 6 on the avatar's side, which is the right for own voices
                // and the left for received ones.
                EXPECT_EQ(own ? bubble.right() - box.right() : box.left() - bubble.left(), 6);
                // The running state has neither a picture nor a line of text, and its picture name
                // is null, so the checks below do not apply to it.
                continue;
            }
            EXPECT_TRUE(samePicture(cell.translateStateImageView()->image(), picture(c.picture)));
            EXPECT_EQ(cell.translateStateLabel()->text(), c.text);
            EXPECT_GE(box.width(), 85);
            EXPECT_LE(box.width(), kWidth - 121);
            EXPECT_EQ(own ? bubble.right() - box.right() : box.left() - bubble.left(), 6);
            EXPECT_EQ(cell.translateLabel() != nullptr, converted);
            if (converted) {
                EXPECT_EQ(cell.translateLabel()->text(), m->voiceTranslateText);
                EXPECT_EQ(cell.translateLabel()->frame().left(), 12);
                // The state line sits under the text, so its position depends on how many lines
                // the text takes.
                EXPECT_EQ(cell.translateStateImageView()->frame().top(), cell.translateLabel()->frame().bottom() + 6);
            }
            // Only the retry line answers a tap; a double tap on the text reports a translation.
            cell.show();
            testsupport::drainEvents();
            testsupport::ManualClock clock;
            testsupport::tap(cell.translateStateLabel());
            // A full second parts this tap from the next one, so the two cannot be taken for a
            // double tap.
            clock.advance(1);
            if (c.status == QNVoiceMessageTranslateStatusFail) {
                EXPECT_EQ(spy.events, QStringList{"retry:t1:7"});
            }
            else {
                EXPECT_TRUE(spy.events.isEmpty());
            }
            if (converted) {
                testsupport::tap(cell.translateLabel(), QPointF(2, 4));
                // The second tap follows after 0.1 seconds on the same spot, close enough to count
                // as a double tap.
                clock.advance(0.1);
                testsupport::tap(cell.translateLabel(), QPointF(2, 4));
                EXPECT_TRUE(spy.events.contains("double:t1:1"));
            }
        }
    }
}

TEST_F(MessageCellTest, APhoneNumberInAConvertedTextOpensTheDialler)
{
    QNMessageOfVoiceCell cell;
    auto m = message(KVMessageTypeVoice, false);
    m->voiceTranslateStatus = QNVoiceMessageTranslateStatusSuccess;
    m->voiceTranslateText = QStringLiteral("电话 138 0013 8000");
    bind(cell, m, 1);
    // The application object is shared and may already hold addresses from earlier tests, so the
    // check counts what is added.
    const int before = int(platform::Application::shared().openedURLs().size());
    cell.attributedLabelDidSelectLink(cell.translateLabel(), QStringLiteral("138 0013 8000"), platform::LinkType::PhoneNumber);
    // A web link passed the same way must add nothing to the list, which is why the count grows by
    // one and not by two.
    cell.attributedLabelDidSelectLink(cell.translateLabel(), QStringLiteral("http://x.example"), platform::LinkType::URL);
    const QList<QUrl> opened = platform::Application::shared().openedURLs();
    ASSERT_EQ(opened.size(), before + 1);
    // The spaces of the number as written are taken out for the tel address.
    EXPECT_EQ(opened.last().toString(), QStringLiteral("tel:13800138000"));
}
