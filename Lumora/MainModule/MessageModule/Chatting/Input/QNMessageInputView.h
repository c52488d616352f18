#pragma once

#include "KVInputMenuView.h"
#include "QNAttributedTextView.h"
#include "QNReplayMessageLabel.h"

#include <platform/Cancelable.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/MenuController.h>
#include <platform/ui/TextView.h>
#include <platform/ui/View.h>

#include <QPointer>
#include <QSet>

#include <memory>


// What the chat input reports; every method is optional except the first three. Main thread.
class QNMessageInputViewDelegate {
public:
    virtual ~QNMessageInputViewDelegate() = default;
    virtual void inputTextViewDidBeginEditing(platform::TextView *textView) = 0;
    // Asked to begin editing; the shared edit menu's custom items were cleared just before.
    virtual void inputTextViewWillBeginEditing(platform::TextView *textView) = 0;
    virtual void inputTextViewDidFullScreenInputChanged(bool fullScreen) = 0;
    virtual void didSendVoiceAction(bool /*selected*/) {}
    // The return key with a non-empty committed text.
    virtual void didSendTextAction(const platform::AttributedString & /*text*/) {}
    virtual void didSendATTextViewAction() {}
    virtual void didTextViewRemoveReplyMessageState() {}
    virtual void didSendFaceAction(bool /*selected*/) {}
    virtual void didSelectedMultipleMediaAction(bool /*selected*/) {}
    virtual void didContentConstantlyChange(platform::TextView * /*textView*/) {}
    virtual void didRecentEmotionViewShow(bool /*selected*/) {}
    virtual void didRecognizedTapReplyMesssageAct() {}
};

// The bar at the bottom of the chat in which the user types: the text view, the voice, emoji
// and more buttons, full-screen input with its line-feed button, the reply quote and the strip
// of claimable items. It keeps the text within the message length, makes the return key send,
// and deletes a face token ("[微笑]") as one unit. Main thread.
class QNMessageInputView : public platform::View, public platform::TextViewDelegate, public platform::MenuResponder {
    Q_OBJECT
public:
    // The longest text a message may carry, in UTF-16 units.
    static constexpr qsizetype kMaxTextLength = 8000;
    // How long the "换行" hint stays after full-screen input starts.
    static constexpr double kLineFeedHintSeconds = 5.0;
    enum ButtonTag { VoiceTag = 0, FaceTag = 1, MoreTag = 2, FullScreenTag = 3, LineFeedTag = 4 };

    explicit QNMessageInputView(QWidget *parent = nullptr);
    ~QNMessageInputView() override;

    QNMessageInputViewDelegate *delegate() const { return m_delegate; }
    // Not owned; clear it before the delegate goes away.
    void setDelegate(QNMessageInputViewDelegate *delegate) { m_delegate = delegate; }

    // Read when the subviews are built (at the first move into a superview).
    bool allowsSendVoice = true;
    bool allowsSendMultiMedia = true;
    bool allowsSendFace = true;
    bool allowsTopLineView() const { return m_allowsTopLineView; }
    void setAllowsTopLineView(bool allows);

    QNAttributedTextView *inputTextView() const { return m_inputTextView; }
    QNReplayMessageLabel *replyMessageLabel() const { return m_replyMessageLabel; }
    bool isReplyMessageState() const { return m_isReplyMessageState; }
    bool topMenuDisplay() const { return m_topMenuDisplay; }
    bool isFullScreenInput() const { return m_fullScreenInput; }
    // The least height the bar may have, set by its owner as it places the bar; the reply state
    // adds the quote's room and takes it off again.
    double leastHeight() const { return m_leastHeight; }
    void setLeastHeight(double height) { m_leastHeight = height; }

    platform::Button *audioBtn() const { return m_audioBtn; }
    platform::Button *faceBtn() const { return m_faceBtn; }
    platform::Button *moreBtn() const { return m_moreBtn; }
    platform::Button *fullScreenBtn() const { return m_fullScreenBtn; }
    platform::Button *lineFeedBtn() const { return m_lineFeedBtn; }
    platform::Label *lineFeedLabel() const { return m_lineFeedLabel; }
    platform::View *topLineView() const { return m_topLineView; }
    KVInputMenuView *topMenuView() const { return m_topMenuView; }
    platform::ImageView *giftView() const { return m_giftView; }

    void configInputTopMenuList(const QList<std::shared_ptr<KVInputMenuItem>> &list);
    // Enters or leaves the reply state; the bar's least height moves by the quote's 34 once.
    void configComposeApplyMessageState(bool reply, double heightConstraint);
    void resetAllButtonSelectStates();
    void resetFullScreenInputStatus();
    void resetInputViewUserInteractionEnabled(bool enabled);
    // Lines the text takes at the text view's width.
    qsizetype numberOfLinesForTextView(platform::TextView *textView) const;

    // Inserts at the cursor: an emoji character as it is, a face name in square brackets.
    void appenEmoji(const QString &emoji, bool isEmoji);
    // The delete key: false when a face token at the end was deleted here as one unit.
    bool deleteEmoji();
    // The emoji panel's delete key: always at the end of the text.
    void deleteLastText();
    void operationLineFeed();
    void operationFullScreenItem();
    void messageStyleButtonClicked(platform::Button *button);
    void hideLineFeedRemindLabel();

    // The view's own edit actions: copy takes the whole text, paste appends.
    enum class EditAction { Cut, Copy, Paste, Select, SelectAll, LineFeed, FullScreen };
    bool canPerformAction(EditAction action) const;
    void copy();
    void paste();
    // The actions of the chat screen's two edit-menu items, and the items themselves ("换行",
    // "全屏输入", titles looked up), which the chat screen puts into the shared menu.
    static inline const QString kLineFeedAction = QStringLiteral("operationLineFeed:");
    static inline const QString kFullScreenAction = QStringLiteral("operationFullScreenItem:");
    static QList<platform::MenuItem> editMenuItems();
    // The shared edit menu reaches the view's own actions through the text view.
    bool respondsToMenuAction(const QString &action) const override;
    bool canPerformMenuAction(const QString &action) const override;
    void performMenuAction(const QString &action) override;

    // Whether a text of the face list ends the text (the last token, ending at the end).
    bool endsWithFace(const QString &text, qsizetype *tokenStart = nullptr) const;

    // Text view delegate.
    bool textViewShouldBeginEditing(platform::TextView *textView) override;
    void textViewDidBeginEditing(platform::TextView *textView) override;
    void textViewDidEndEditing(platform::TextView *textView) override;
    void textViewDidChange(platform::TextView *textView) override;
    bool shouldChangeTextInRange(platform::TextView *textView, platform::TextRange range, const QString &text) override;

protected:
    bool event(QEvent *event) override;
    void layoutSubviews() override;

private:
    void createUI();
    platform::Button *makeButton(int tag, const QString &normal, const QString &high);
    void setFullScreenIcon(bool exit);
    void putText(const platform::AttributedString &text, qsizetype cursor);
    // Outside full-screen input: the full-screen button shows from the text's third line on.
    void showFullScreenBtnByLines();

    QNMessageInputViewDelegate *m_delegate = nullptr;
    bool m_allowsTopLineView = false;
    bool m_built = false;
    bool m_isReplyMessageState = false;
    bool m_topMenuDisplay = false;
    bool m_fullScreenInput = false;
    // The text view's width at which the lines were last counted (-1 before any count).
    double m_linesCountedAtWidth = -1;
    double m_leastHeight = 0;
    QSet<QString> m_faces;

    QPointer<QNAttributedTextView> m_inputTextView;
    QPointer<QNReplayMessageLabel> m_replyMessageLabel;
    QPointer<platform::View> m_topLineView;
    QPointer<KVInputMenuView> m_topMenuView;
    QPointer<platform::View> m_textViewContainer;
    QPointer<platform::ImageView> m_containerBackground;
    QPointer<platform::Button> m_audioBtn;
    QPointer<platform::Button> m_moreBtn;
    QPointer<platform::ImageView> m_giftView;
    QPointer<platform::Button> m_faceBtn;
    QPointer<platform::Button> m_fullScreenBtn;
    QPointer<platform::Button> m_lineFeedBtn;
    QPointer<platform::ImageView> m_lineFeedIcon;
    QPointer<platform::Label> m_lineFeedLabel;
    platform::Cancelable m_hideLineFeedLabel;
};
