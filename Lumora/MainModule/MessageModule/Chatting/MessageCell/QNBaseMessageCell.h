#pragma once

#include "KVMessageItem.h"
#include "QNChatMessageCellDelegate.h"

#include <platform/ui/AttributedString.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/TableViewCell.h>

#include <optional>

namespace platform {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
} // namespace platform

// The cell every chat bubble stands on: the sender's avatar on the sender's side, the sender's
// name in group chats, the bubble, the send-state controls of the user's own messages and the
// check box of multi-select. Touches on the avatar, the bubble and the buttons reach the
// gestureDelegate. Frames are explicit: layoutSubviews places the shared parts from the bound
// message and asks the subclass for the bubble's width (and height) and for its contents, so the
// row height of QNTableViewCellUtility and the layout rest on the same numbers. Main thread.
class QNBaseMessageCell : public platform::TableViewCell, public platform::GestureRecognizerDelegate {
    Q_OBJECT
public:
    static constexpr double kAvatarSize = 40;
    static constexpr double kAvatarInset = 8;        // from the row's side (and top)
    static constexpr double kEditingAvatarInset = 40; // a received avatar in multi-select
    static constexpr double kBubbleGap = 5;          // between avatar and bubble
    static constexpr double kBubbleBottom = 12;      // below the bubble

    explicit QNBaseMessageCell(Style style = Style::Default,
                               const QString &reuseIdentifier = QStringLiteral("QNBaseMessageCell"),
                               QWidget *parent = nullptr);
    ~QNBaseMessageCell() override;

    platform::ImageView *avatorView() const { return m_avatorView; }
    platform::ImageView *messageBackgroudView() const { return m_messageBackgroudView; }
    // The parts most rows never show (the name outside group chats, the send-state controls,
    // the check box outside multi-select) are made (and added to the row) when first shown or
    // asked for, and kept for the cell's life; a row on screen then makes only what it shows.
    platform::Label *nameLabel();
    platform::Button *messageResendBtn();
    platform::Button *messageCancelBtn();
    bool hasMessageCancelBtn() const { return m_messageCancelBtn != nullptr; }
    platform::ActivityIndicatorView *activityIndicatorView();
    platform::Label *msgSendStateView();
    platform::Label *msgReadTimeLabel();
    platform::ImageView *checkBoxImageView();
    // The same parts as made so far (null: never made, so not shown).
    platform::ActivityIndicatorView *activityIndicatorViewIfMade() const { return m_activityIndicatorView; }
    platform::Label *msgSendStateViewIfMade() const { return m_msgSendStateView; }
    platform::ImageView *checkBoxImageViewIfMade() const { return m_checkBoxImageView; }
    // The small upload status beside the bubble's lower corner of the cells that upload files
    // ("发送中", "排队"); null while the row shows none.
    platform::Label *sendStatusLabel() const { return m_sendStatusLabel; }

    KVMessageItemPtr message() const { return m_message; }
    qint64 chatType() const { return m_chatType; }
    bool isMyMessage() const { return m_isMyMessage; }
    bool isEditing() const { return m_isEditing; }
    platform::IndexPath msgIndexPath() const { return m_msgIndexPath; }
    // Not owned; whoever sets it clears it before it goes.
    QNChatMessageCellDelegate *gestureDelegate() const { return m_gestureDelegate; }
    void setGestureDelegate(QNChatMessageCellDelegate *delegate) { m_gestureDelegate = delegate; }

    void prepareForReuse() override;
    // Binds a message: side, avatar and name, bubble pictures, multi-select, send state.
    // Subclasses call this first and then bind their contents.
    virtual void configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                        qint64 chatType, bool isEditing);
    // Upload progress (0 to 1); nothing here.
    virtual void setProgress(double progress, bool animated);
    // The check box picture from the bound message; the argument is not used.
    void configEditSelectViewState(bool selected);
    void configCellHighLighted(bool highlighted);
    void configCellPositionHighLighted(bool highlighted);

    // The actions of the gestures and buttons.
    void didTapAvator();
    void didAvatorLongGes(platform::GestureRecognizer *recognizer);
    void didClickResendBtn();
    void didClickCancelBtn();
    void contentTapGes();
    void contentDoubleTap();
    void contentLongGes(platform::GestureRecognizer *recognizer);

    // The bubble's frame in the content view for the bound message at the content's size.
    QRectF bubbleFrame() const;

protected:
    void configMessageBackgroundImageView();
    void configChatMessageCellAvator();
    void configBaseMessageSendState();

    void layoutSubviews() override;
    // The bubble's width for the bound message.
    virtual double bubbleWidth() const { return 100; }
    // The bubble's height in a row of that height: from its top inset to 12 above the bottom.
    virtual double bubbleHeight(double rowHeight) const;
    // Places what the subclass shows in and beside the bubble (bubble in content coordinates).
    virtual void layoutBubbleContents(const QRectF &bubble) { Q_UNUSED(bubble); }

    // The picture the cell shows for its message, which the message points to (weakly) as the
    // picture browser's placeholder; the cell keeps it alive while it shows it.
    void keepThumbnail(const QImage &image);

    // The upload progress a sending or queued file message is shown with when bound: 0.99 once
    // its file is on the server, the send manager's percentage while it is the upload in hand,
    // none otherwise.
    std::optional<double> knownUploadProgress() const;

    // "发送中" (shown as it stands) while sending, else the looked-up "排队".
    void showSendStatus(bool sending);
    void removeSendStatusLabel();

    // A single tap also counts towards a double tap: neither waits for the other.
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(platform::GestureRecognizer *gesture,
                                                            platform::GestureRecognizer *other) override;

private:
    void addLayout();
    void addGesture();
    QRectF avatarFrame() const;
    // A part made late is stacked where it stood when every part was made with the cell (side
    // parts just above the bubble, the name just under it) and placed where the last layout
    // would have put it.
    void addAboveBubble(QWidget *part);
    void placeLatePart();
    // A hidden side label made late: its font size, alignment and colour.
    platform::Label *makeSideLabel(double fontSize, platform::TextAlignment alignment, const QColor &color);
    // The frames of the parts around the bubble (those made so far).
    void placeSideParts();

    platform::ImageView *m_avatorView = nullptr;
    platform::Label *m_nameLabel = nullptr;
    platform::ImageView *m_messageBackgroudView = nullptr;
    platform::Button *m_messageResendBtn = nullptr;
    platform::Button *m_messageCancelBtn = nullptr;
    platform::ActivityIndicatorView *m_activityIndicatorView = nullptr;
    platform::Label *m_msgSendStateView = nullptr;
    platform::Label *m_msgReadTimeLabel = nullptr;
    platform::ImageView *m_checkBoxImageView = nullptr;
    platform::Label *m_sendStatusLabel = nullptr;
    std::shared_ptr<QImage> m_thumbnail;
    platform::TapGestureRecognizer *m_contentTap = nullptr;
    platform::TapGestureRecognizer *m_contentDoubleTap = nullptr;

    KVMessageItemPtr m_message;
    qint64 m_chatType = 0;
    bool m_isMyMessage = false;
    bool m_isEditing = false;
    platform::IndexPath m_msgIndexPath;
    QNChatMessageCellDelegate *m_gestureDelegate = nullptr;
};
