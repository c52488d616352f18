// The frame every bubble shares: sides, avatars and names, bubble pictures, send states, the
// multi-select box and the gestures.
#include "MessageCellFixture.h"

#include "QNMessageOfFileCell.h"
#include "QNMessageOfTextCell.h"
#include "QNMessageOfVideoCell.h"

#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/Button.h>
#include <platform/ui/Image.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/TableView.h>

using testsupport::ManualClock;

// A new cell is bound for each case and three controls are read back: resend, spinner and cancel.
// The received rows carry the same failed, sending and queued statuses as the own rows yet expect
// nothing, so the side decides before the status does.
TEST_F(MessageCellTest, SendStateControlsFollowSideStatusAndType)
{
    struct Case {
        const char *name;
        bool own;
        KVMessageType type;
        quint64 status;
        bool resend;
        bool spinner;
        bool cancel;
    };
    // Type matters only once the side is own: a queued text spins, a queued video offers cancel,
    // and a video being sent shows none of the three. The last row holds 7, which must show no
    // control rather than fall into one of the other states.
    const Case cases[] = {
        {"received failed", false, KVMessageTypeText, KVMessageStatusFail, false, false, false},
        {"received sending", false, KVMessageTypeText, KVMessageStatusSending, false, false, false},
        {"received queued video", false, KVMessageTypeShortVideo, KVMessageStatusQueued, false, false, false},
        {"own failed", true, KVMessageTypeText, KVMessageStatusFail, true, false, false},
        {"own sending text", true, KVMessageTypeText, KVMessageStatusSending, false, true, false},
        {"own queued text", true, KVMessageTypeText, KVMessageStatusQueued, false, true, false},
        {"own sending video", true, KVMessageTypeShortVideo, KVMessageStatusSending, false, false, false},
        {"own queued video", true, KVMessageTypeShortVideo, KVMessageStatusQueued, false, false, true},
        {"own sent", true, KVMessageTypeText, KVMessageStatusSuccess, false, false, false},
        {"own unknown status", true, KVMessageTypeText, 7, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cast gives both branches one pointer type; without it the conditional has two
        // sibling classes and does not compile. A new cell for each case also keeps the controls
        // of one status from leaking into the next.
        std::unique_ptr<QNBaseMessageCell> cell(c.type == KVMessageTypeShortVideo
                                                    ? static_cast<QNBaseMessageCell *>(new QNMessageOfVideoCell)
                                                    : new QNMessageOfTextCell);
        auto m = message(c.type, c.own);
        m->status = KVMessageStatus(c.status);
        m->width = 200;
        m->height = 150;
        bind(*cell, m, 1);
        EXPECT_EQ(shown(cell->messageResendBtn(), cell.get()), c.resend);
        EXPECT_EQ(shown(cell->activityIndicatorView(), cell.get()), c.spinner);
        // Checked apart from visibility, because a hidden spinner could still be running and a
        // shown one could stand still.
        EXPECT_EQ(cell->activityIndicatorView()->isAnimating(), c.spinner);
        // hasMessageCancelBtn() is asked first, and && stops there when it is false, so
        // messageCancelBtn() is only called on a cell that reports having the button.
        EXPECT_EQ(cell->hasMessageCancelBtn() && shown(cell->messageCancelBtn(), cell.get()), c.cancel);
        EXPECT_FALSE(shown(cell->msgReadTimeLabel(), cell.get()));
        if (c.resend || c.spinner) {
            // Beside the bubble, on the side away from the avatar, 12 above the row's bottom.
            const QWidget *control = c.resend ? static_cast<QWidget *>(cell->messageResendBtn()) : cell->activityIndicatorView();
            // Only own rows get here, so the control lies left of the bubble. No row sets both
            // flags, which is why one pointer is enough for the two controls.
            const QRectF frame = platform::frameOf(control);
            EXPECT_DOUBLE_EQ(frame.right(), cell->messageBackgroudView()->frame().left() - 8);
            EXPECT_DOUBLE_EQ(frame.bottom(), cell->contentView()->height() - 12);
        }
        if (c.cancel) {
            // The resend button is hidden in this case, but its frame is still used as the place
            // to centre the cancel button on. The layout therefore has to position it whether or
            // not it is shown.
            const QRectF resend = cell->messageResendBtn()->frame();
            EXPECT_EQ(cell->messageCancelBtn()->frame().center(), resend.center());
            EXPECT_EQ(cell->messageCancelBtn()->frame().size(), QSizeF(28, 28));
        }
    }
}

// Chat type 1 is one-to-one, 2 a group and 3 the user's own device. Avatar, name and the top of
// the bubble all follow from that number, the side and, in groups, who the sender is.
TEST_F(MessageCellTest, AvatarAndNameFollowSideAndChatType)
{
    struct Case {
        const char *name;
        bool own;
        qint64 chatType;
        bool fromGroup; // chat id equal to the sender id
        const char *avatar; // app picture, or "" for the placeholder, "-" for none
        bool nameShown;
        QString nameText;
    };
    // The own group row expects a label that is shown but has no text, so visibility and text are
    // compared separately. Only the two received group rows expect a text.
    const Case cases[] = {
        {"own, one-to-one", true, 1, false, "icon_avatar_default", false, QString()},
        {"own, own device", true, 3, false, "my_device_mob", false, QString()},
        {"own, group", true, 2, false, "icon_avatar_default", true, QString()},
        {"received, one-to-one", false, 1, false, "icon_avatar_default", false, QString()},
        {"received, own device", false, 3, false, "头像_我的电脑", false, QString()},
        {"received, group from the group", false, 2, true, "头像_讨论组", true, QStringLiteral("讨论组")},
        {"received, group from a member", false, 2, false, "-", true, QStringLiteral("王译员")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QNMessageOfTextCell cell;
        auto m = message(KVMessageTypeText, c.own);
        if (c.fromGroup)
            m->fromId = m->chatId;
        bind(cell, m, c.chatType);
        const QImage avatar = cell.avatorView()->image();
        // The dash is handled before picture() is called, since it names no picture. A member of a
        // group must be left with no image at all, not with the default one.
        if (QString(c.avatar) == QLatin1String("-")) {
            EXPECT_TRUE(avatar.isNull());
        } else {
            EXPECT_TRUE(samePicture(avatar, picture(QString::fromUtf8(c.avatar))));
        }
        EXPECT_EQ(shown(cell.nameLabel(), &cell), c.nameShown);
        EXPECT_EQ(cell.nameLabel()->text(), c.nameText);
        const QRectF a = cell.avatorView()->frame();
        EXPECT_EQ(a.size(), QSizeF(40, 40));
        EXPECT_EQ(a.top(), 8);
        // Each side is measured from its own edge. A received avatar spans 8 to 48; an own one
        // ends at kWidth - 8 and so starts at kWidth - 48.
        EXPECT_EQ(c.own ? kWidth - a.right() : a.left(), 8);
        const QRectF name = cell.nameLabel()->frame();
        // The label is 12 from the avatar: a received name starts at 48 + 12 = 60, an own one at
        // kWidth - 48 - 12 - 200 = kWidth - 260. Outside groups only the height has to be zero,
        // the rest of the frame is left open.
        if (c.chatType == 2) {
            EXPECT_EQ(name, c.own ? QRectF(a.left() - 12 - 200, 5, 200, 20) : QRectF(a.right() + 12, 5, 200, 20));
        } else {
            EXPECT_EQ(name.height(), 0);
        }
        // The bubble starts 5 from the avatar, 26 below the top only for others in groups.
        const QRectF bubble = cell.messageBackgroudView()->frame();
        // With the avatar ending at 48, a received bubble starts at 53. The name label covers 5 to
        // 25, so a top of 26 just clears it; in every other case the bubble's top lines up with
        // the avatar's at 8.
        EXPECT_DOUBLE_EQ(c.own ? a.left() - bubble.right() : bubble.left() - a.right(), 5);
        EXPECT_EQ(bubble.top(), !c.own && c.chatType == 2 ? 26 : 8);
    }
}

TEST_F(MessageCellTest, BubblePicturesByTypeAndSide)
{
    struct Case {
        KVMessageType type;
        bool own;
        const char *normal;
        const char *high;
    };
    // Only own locations and files use the icon_file pair; received ones share the pictures of
    // received text. A null name stands for a type without a bubble picture.
    const Case cases[] = {
        {KVMessageTypeText, true, "icon_image_my_message_bg_normal", "icon_image_my_message_bg_high"},
        {KVMessageTypeText, false, "icon_image_you_message_bg_normal", "icon_image_you_message_bg_high"},
        {KVMessageTypeVoice, true, "icon_image_my_message_bg_normal", "icon_image_my_message_bg_high"},
        {KVMessageTypeVoice, false, "icon_image_you_message_bg_normal", "icon_image_you_message_bg_high"},
        {KVMessageTypeLocation, true, "icon_file_my_message_bg_normal", "icon_file_my_message_bg_high"},
        {KVMessageTypeLocation, false, "icon_image_you_message_bg_normal", "icon_image_you_message_bg_high"},
        {KVMessageTypeFile, true, "icon_file_my_message_bg_normal", "icon_file_my_message_bg_high"},
        {KVMessageTypeFile, false, "icon_image_you_message_bg_normal", "icon_image_you_message_bg_high"},
        {KVMessageTypePicture, true, nullptr, nullptr},
        {KVMessageTypeShortVideo, false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("type %1 own %2").arg(c.type).arg(c.own).toStdString());
        auto m = message(c.type, c.own);
        // Name and duration are given to each case so that one setup serves all types. The ending
        // must not be gif, or the picture row would be bound to the animated cell instead.
        m->filename = QStringLiteral("a.png");
        m->duration = 3;
        // No table is passed, and the unique_ptr takes the returned cell over and deletes it at
        // the end of the case.
        std::unique_ptr<QNBaseMessageCell> cell(QNTableViewCellUtility::dequeueReusableQNMessageCellWithMessage(m, {}, nullptr));
        bind(*cell, m, 1);
        const platform::ImageView *bubble = cell->messageBackgroudView();
        // The normal name being null stands for both names, so the loop has to move on before
        // either reaches picture().
        if (!c.normal) {
            // Pictures and videos are their own bubble.
            EXPECT_TRUE(bubble->image().isNull());
            EXPECT_TRUE(bubble->highlightedImage().isNull());
            continue;
        }
        EXPECT_TRUE(samePicture(bubble->image(), picture(c.normal)));
        EXPECT_TRUE(samePicture(bubble->highlightedImage(), picture(c.high)));
        // Cap insets keep the edges of the picture fixed while its middle stretches. A picture
        // without them would have its corners distorted as the bubble grows with its content.
        EXPECT_TRUE(platform::capInsets(bubble->image()).has_value());
    }
}

TEST_F(MessageCellTest, MultiSelectShowsTheBoxAndTakesTheRowsTouches)
{
    struct Case {
        const char *name;
        KVMessageType type;
        bool selected;
        const char *box;
    };
    // The file row is marked as chosen and still expects the unselectable box: the type wins over
    // the flag.
    const Case cases[] = {
        {"selectable, not chosen", KVMessageTypeText, false, "icon_common_roundselect_normal"},
        {"selectable, chosen", KVMessageTypeVoice, true, "icon_common_roundselect_selected"},
        {"files cannot be chosen", KVMessageTypeFile, true, "icon_common_roundselect_unableSelect_unselect"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto m = message(c.type, false);
        m->isSelectedWhenEditing = c.selected;
        std::unique_ptr<QNBaseMessageCell> cell(QNTableViewCellUtility::dequeueReusableQNMessageCellWithMessage(m, {}, nullptr));
        bind(*cell, m, 1, true);
        EXPECT_TRUE(samePicture(cell->checkBoxImageView()->image(), picture(c.box)));
        // The box covers 8 to 32, which leaves 8 before the avatar at its shifted position of 40.
        EXPECT_EQ(cell->checkBoxImageView()->frame(), QRectF(8, 16, 24, 24));
        // With the content view switched off, a touch no longer reaches the avatar or the bubble
        // inside it.
        EXPECT_FALSE(cell->contentView()->isUserInteractionEnabled());
        // Received avatars move 32 to the right, making room for the box.
        EXPECT_EQ(cell->avatorView()->frame().left(), 40);

        // The same cell is bound again without editing, and everything has to be undone, as
        // happens when a cell is reused. A left of -24 with a width of 24 puts the right edge of
        // the box at 0, just outside the row.
        bind(*cell, m, 1, false);
        EXPECT_EQ(cell->checkBoxImageView()->frame().left(), -24);
        EXPECT_TRUE(cell->contentView()->isUserInteractionEnabled());
        EXPECT_EQ(cell->avatorView()->frame().left(), 8);
    }
}

TEST_F(MessageCellTest, GesturesReachTheDelegateOnce)
{
    // Time is moved by hand through advance(), so the waits that separate a tap, a double tap and
    // a long press do not depend on the speed of the machine.
    ManualClock clock;
    CellEventSpy spy;
    QNMessageOfFileCell cell;
    cell.setGestureDelegate(&spy);
    auto m = message(KVMessageTypeFile, true, QStringLiteral("f1"));
    m->filename = QStringLiteral("合同.pdf");
    // A failed own message is what makes the resend button visible, and it is tapped further down.
    m->status = KVMessageStatusFail;
    // The last argument, 4, comes back in the long press event, and the id f1 in each event of
    // this test.
    bind(cell, m, 2, false, 4);
    cell.show();
    testsupport::drainEvents();
    platform::ImageView *bubble = cell.messageBackgroudView();

    testsupport::tap(cell.avatorView());
    // A full step between the taps keeps them from being taken together as a double tap.
    clock.advance(1);
    testsupport::tap(bubble);
    clock.advance(1);
    EXPECT_EQ(spy.events, (QStringList{"avatar:f1:1:2", "tap:f1"}));

    // A double tap: its first tap is a single tap at once, nothing waits.
    spy.events.clear();
    testsupport::tap(bubble);
    EXPECT_EQ(spy.events, QStringList{"tap:f1"});
    clock.advance(0.1);
    testsupport::tap(bubble);
    // Only a lower bound: whether the second tap also reports a single tap is left open, while the
    // double tap must come exactly once. ASSERT ends the test here, before first() is called on a
    // list that could be empty.
    ASSERT_GE(spy.events.size(), 2);
    EXPECT_EQ(spy.events.first(), "tap:f1");
    EXPECT_TRUE(spy.events.contains("double:f1:0"));
    EXPECT_EQ(spy.events.count("double:f1:0"), 1);
    clock.advance(1);

    // A long press highlights the bubble while it lasts; the delegate hears its beginning.
    spy.events.clear();
    testsupport::press(bubble);
    clock.advance(0.6);
    EXPECT_TRUE(bubble->isHighlighted());
    EXPECT_EQ(spy.events, QStringList{"long:f1:4"});
    EXPECT_EQ(spy.longPressRect, bubble->frame());
    // Holding on and then letting go must add nothing: the list still has the one event from the
    // beginning of the press, and only the highlight ends.
    clock.advance(1);
    testsupport::release(bubble);
    EXPECT_FALSE(bubble->isHighlighted());
    EXPECT_EQ(spy.events, QStringList{"long:f1:4"});

    spy.events.clear();
    testsupport::press(cell.avatorView());
    clock.advance(0.6);
    testsupport::release(cell.avatorView());
    clock.advance(1);
    // The exact list below also shows that letting go of the avatar after a long press does not
    // count as a tap on it, because no "avatar:" entry may appear.
    testsupport::tap(cell.messageResendBtn());
    EXPECT_EQ(spy.events, (QStringList{"avatarLong:f1:2", "resend:f1"}));

    // Multi-select: the row's touches reach neither avatar nor bubble.
    spy.events.clear();
    // Both views were created before this second bind and are still used after it, so binding has
    // to keep them and not build new ones.
    bind(cell, m, 2, true, 4);
    clock.advance(1);
    testsupport::tap(bubble);
    clock.advance(1);
    testsupport::tap(cell.avatorView());
    EXPECT_TRUE(spy.events.isEmpty());

    // Without a delegate a touch does nothing at all.
    cell.setGestureDelegate(nullptr);
    // Editing is turned off again first. Otherwise multi-select would stop the touches and the
    // missing delegate would never be put to the test.
    bind(cell, m, 2, false, 4);
    clock.advance(1);
    testsupport::tap(bubble);
    testsupport::tap(cell.messageResendBtn());
    EXPECT_TRUE(spy.events.isEmpty());
}

TEST_F(MessageCellTest, TheCancelButtonOfAQueuedVideoReachesTheDelegate)
{
    CellEventSpy spy;
    QNMessageOfVideoCell cell;
    cell.setGestureDelegate(&spy);
    auto m = message(KVMessageTypeShortVideo, true, QStringLiteral("v1"));
    // An own video that is queued is the one combination that shows the cancel button; with
    // another status there would be nothing to tap.
    m->status = KVMessageStatusQueued;
    bind(cell, m, 1);
    cell.show();
    testsupport::drainEvents();
    testsupport::tap(cell.messageCancelBtn());
    EXPECT_EQ(spy.events, QStringList{"cancel:v1"});
}

// Both methods write the same background colour, so the latest call wins. The position highlight
// replaces the translucent white, and switching the plain highlight off clears the position colour
// as well, down to alpha 0.
TEST_F(MessageCellTest, HighlightsOfTheRow)
{
    QNMessageOfTextCell cell;
    bind(cell, message(KVMessageTypeText, true), 1);
    cell.configCellHighLighted(true);
    EXPECT_EQ(cell.backgroundColor(), QColor(255, 255, 255, 128));
    cell.configCellPositionHighLighted(true);
    EXPECT_EQ(cell.backgroundColor(), QColor(246, 229, 160));
    cell.configCellHighLighted(false);
    EXPECT_EQ(cell.backgroundColor().alpha(), 0);
}

TEST_F(MessageCellTest, EachMessageGetsTheCellOfItsClassNamedAsItsReuseIdentifier)
{
    struct Case {
        KVMessageType type;
        const char *filename;
        const char *identifier;
    };
    // The animated cell needs both the picture type and a name ending in gif, in upper or lower
    // case: PHOTO.GIF gets it, photo.gif.png does not, and a.gif sent as a file stays a file. Type
    // 7 falls back to the base class.
    const Case cases[] = {
        {KVMessageTypePicture, "PHOTO.GIF", "QNMessageOfGifImageCell"},
        {KVMessageTypePicture, "photo.gif.png", "QNMessageOfImageCell"},
        {KVMessageTypeLocation, "", "QNMessageOfMapCell"},
        {KVMessageTypeFile, "a.gif", "QNMessageOfFileCell"},
        {KVMessageTypeShortVideo, "", "QNMessageOfVideoCell"},
        {KVMessageTypeVoice, "", "QNMessageOfVoiceCell"},
        {KVMessageTypeText, "", "QNMessageOfTextCell"},
        {KVMessageType(7), "", "QNBaseMessageCell"},
    };
    platform::TableView table;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier);
        auto m = message(c.type, true);
        m->filename = QString::fromUtf8(c.filename);
        QNBaseMessageCell *cell = QNTableViewCellUtility::dequeueReusableQNMessageCellWithMessage(m, {}, &table);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), QString::fromUtf8(c.identifier));
        // The identifier is only a string, so the real class is checked too. className() gives the
        // right name only if the cell class has its own Q_OBJECT; without it the name of a base
        // class would come back.
        EXPECT_STREQ(cell->metaObject()->className(), c.identifier);
        // The checks since the ASSERT are EXPECTs, which carry on after a failure, so the cell is
        // deleted even when its name is wrong.
        delete cell;
    }
}
