/*
 * Runs the chat's input bar: the text box, the buttons round it, the quoted-reply line, the strip
 * of claimable items and the full-screen mode. Button taps, menu actions and the text view's
 * callbacks come in here; the bar updates its own state and passes what concerns the conversation
 * to its delegate, which may be null. Faces live in the text as bracketed tokens that are deleted
 * as one unit. The views are built once, when the bar first has a parent, so several methods first
 * check that they exist. Line count, width and full-screen state together decide whether the
 * full-screen button shows.
 */
#include "QNMessageInputView.h"

#include <optional>

#include "KVInputMenuView.h"
#include "KVLocalizedHelper.h"
#include "QNAttributedTextView.h"
#include "QNFaceList.h"
#include "QNReplayMessageLabel.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/DispatchQueue.h>
#include <platform/Pasteboard.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Style.h>

#include <QEvent>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>
#include <limits>

using platform::AttributedString;
using platform::Button;
using platform::ControlState;
using platform::TextRange;

namespace {
// Matches the shape of a face token only: brackets round letters, digits or Chinese characters.
// Whether the name is a real face is decided in endsWithFace.
const QRegularExpression &tokenExpression()
{
    static const QRegularExpression re(QStringLiteral("\\[[a-zA-Z0-9\\x{4e00}-\\x{9fa5}]+\\]"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

QImage image(const QString &name) { return platform::Bundle::main().imageNamed(name); }

constexpr double kButtonSize = 40;
constexpr double kMoreHeight = 51;
// What the reply line adds above the text: in layoutSubviews the text starts at 12 + 28 + 1 = 41
// with it and at 6 + 0 + 1 = 7 without, a difference of 34. Change these numbers together.
constexpr double kReplyRoom = 34;
} // namespace

QNMessageInputView::QNMessageInputView(QWidget *parent) : platform::View(parent)
{
    const QStringList names = QNFaceList::shared().faceNames();
    m_faces = QSet<QString>(names.begin(), names.end());
    // An event sent while the base class is being constructed cannot reach this class's event(),
    // so a parent given here has to trigger the build directly.
    if (parent)
        createUI();
}

// The text view is a child and is deleted later, by the base destructor, when this class's part is
// already gone. Clearing its delegate keeps it from calling back into that part. The pointer is
// null when the views were never built.
QNMessageInputView::~QNMessageInputView()
{
    m_hideLineFeedLabel.cancel();
    if (m_inputTextView)
        m_inputTextView->setDelegate(nullptr);
}

bool QNMessageInputView::event(QEvent *e)
{
    // Built at the first move into a superview.
    if (e->type() == QEvent::ParentChange && parentWidget() && !m_built)
        createUI();
    return platform::View::event(e);
}

// The tag set here is what messageStyleButtonClicked switches on. The second image serves both the
// pressed and the disabled look; an empty name leaves that image unset, as for the line-feed
// button, which gets an icon and a label as children instead.
Button *QNMessageInputView::makeButton(int tag, const QString &normal, const QString &high)
{
    auto *button = new Button(Button::Type::Custom, this);
    button->setProperty("tag", tag);
    if (!normal.isEmpty())
        button->setImage(image(normal), ControlState::Normal);
    if (!high.isEmpty()) {
        button->setImage(image(high), ControlState::Highlighted);
        button->setImage(image(high), ControlState::Disabled);
    }
    button->addAction(platform::ControlEvent::TouchUpInside,
                      [this, button](platform::Control *) { messageStyleButtonClicked(button); });
    return button;
}

void QNMessageInputView::createUI()
{
    // A later change of parent tests this flag too, so it cannot build a second set of views.
    m_built = true;
    setBackgroundColor(chatBackgroundColor());

    m_topLineView = new platform::View(this);
    m_topLineView->setBackgroundColor(QColor(0xD8, 0xD8, 0xD8));
    m_topLineView->setVisible(m_allowsTopLineView);

    m_topMenuView = new KVInputMenuView(this);

    m_moreBtn = makeButton(MoreTag, QStringLiteral("icon_chatting_input_more_normal"), QStringLiteral("icon_chatting_input_more_high"));
    m_giftView = new platform::ImageView(image(QStringLiteral("icon_chatting_input_more_gift")), m_moreBtn);
    m_giftView->hide();
    if (allowsSendVoice)
        m_audioBtn = makeButton(VoiceTag, QStringLiteral("icon_chatting_input_voice_normal"), QStringLiteral("icon_chatting_input_voice_high"));
    if (allowsSendFace)
        m_faceBtn = makeButton(FaceTag, QStringLiteral("icon_chatting_input_face_normal"), QStringLiteral("icon_chatting_input_face_high"));

    m_textViewContainer = new platform::View(this);
    m_containerBackground = new platform::ImageView(image(QStringLiteral("bg_chat_input_container")), m_textViewContainer);
    m_containerBackground->setUserInteractionEnabled(true);

    m_replyMessageLabel = new QNReplayMessageLabel(m_textViewContainer);
    m_replyMessageLabel->setClipsToBounds(true);
    m_replyMessageLabel->setBorderColor(QColor(247, 247, 247));
    m_replyMessageLabel->setBorderWidth(0.5);
    m_replyMessageLabel->setCornerRadius(7);
    m_replyMessageLabel->setBackgroundColor(QColor(247, 247, 247));
    m_replyMessageLabel->setNumberOfLines(1);
    m_replyMessageLabel->setLineBreakMode(platform::LineBreakMode::TruncateTail);
    m_replyMessageLabel->setFont(platform::systemFont(14));
    m_replyMessageLabel->setTextColor(QColor(128, 128, 128));
    m_replyMessageLabel->setLinkDetectionEnabled(platform::LinkType::Mention, false);
    m_replyMessageLabel->setLinkDetectionEnabled(platform::LinkType::Topic, false);
    m_replyMessageLabel->setEmojiTopOffset(4);
    platform::addGestureRecognizer(m_replyMessageLabel, new platform::TapGestureRecognizer([this](platform::GestureRecognizer *) {
        if (m_delegate)
            m_delegate->didRecognizedTapReplyMesssageAct();
    }));

    m_inputTextView = new QNAttributedTextView(m_textViewContainer);
    m_inputTextView->setBackgroundColor(Qt::transparent);
    m_inputTextView->setFont(platform::systemFont(15));
    m_inputTextView->setDelegate(this);
    m_inputTextView->setReturnKeyType(platform::ReturnKeyType::Send);
    // numberOfLinesForTextView takes this inset off again before it counts lines.
    m_inputTextView->setContentInset(platform::EdgeInsets{3, 0, 0, 0});

    // With neither faces nor media allowed, the full-screen and line-feed views stay null. All of
    // them are made together, so elsewhere a test of the full-screen button alone stands for the
    // whole group.
    if (allowsSendFace || allowsSendMultiMedia) {
        m_fullScreenBtn = makeButton(FullScreenTag, QStringLiteral("icon_inputibox_fullscreen"), QString());
        m_fullScreenBtn->hide();
        m_lineFeedBtn = makeButton(LineFeedTag, QString(), QString());
        m_lineFeedBtn->hide();
        m_lineFeedIcon = new platform::ImageView(image(QStringLiteral("icon_inputibox_linefeed")), m_lineFeedBtn);
        m_lineFeedIcon->setUserInteractionEnabled(false);
        m_lineFeedLabel = new platform::Label(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("换行")), m_lineFeedBtn);
        m_lineFeedLabel->setFont(platform::systemFont(11));
        m_lineFeedLabel->setTextColor(textBlackColor());
        m_lineFeedLabel->setUserInteractionEnabled(false);
    }
    setNeedsLayout();
}

void QNMessageInputView::layoutSubviews()
{
    if (!m_built)
        return;
    const double w = width(), h = height();
    m_topLineView->setFrame(QRectF(0, 0, w, 0.5));
    m_topMenuView->setFrame(QRectF(0, 0, w, 40));
    m_topMenuView->setVisible(m_topMenuDisplay);
    const double moreWidth = allowsSendMultiMedia ? kButtonSize : 0;
    // The buttons hang from the bottom edge, so they stay put when the bar grows upwards. At 375
    // by 51 with everything allowed, this one spans 331 to 371, the face button starts at 291 and
    // the voice button ends at 44, which gives a text container from 48 to 287.
    const QRectF more(w - 4 - moreWidth, h - kMoreHeight, moreWidth, kMoreHeight);
    m_moreBtn->setFrame(more);
    m_giftView->setFrame(QRectF(more.width() - 3 - 16, 7, 16, 16));
    const double centreY = more.center().y();
    if (m_audioBtn)
        m_audioBtn->setFrame(QRectF(4, centreY - kButtonSize / 2, kButtonSize, kButtonSize));
    if (m_faceBtn)
        m_faceBtn->setFrame(QRectF(more.left() - kButtonSize, centreY - kButtonSize / 2, kButtonSize, kButtonSize));

    // Without a voice button the text container starts 8 from the edge.
    const double left = allowsSendVoice && m_audioBtn ? m_audioBtn->frame().right() + 4 : 8;
    double right;
    if (allowsSendVoice)
        right = (allowsSendFace && m_faceBtn ? m_faceBtn->frame().left() : more.left()) - 4;
    else if (allowsSendFace && m_faceBtn)
        right = m_faceBtn->frame().left() - 4;
    else
        right = allowsSendMultiMedia ? more.left() : more.left() - 8;
    // Must equal the height given to the strip above, or the text container would overlap it or
    // leave a gap.
    const double top = m_topMenuDisplay ? 40 : 0;
    const QRectF container(left, top, std::max(0.0, right - left), std::max(0.0, h - top));
    m_textViewContainer->setFrame(container);
    const double cw = container.width(), ch = container.height();
    m_containerBackground->setFrame(QRectF(0, 6, cw, std::max(0.0, ch - 12)));
    const double replyTop = m_isReplyMessageState ? 12 : 6;
    const double replyHeight = m_isReplyMessageState ? 28 : 0;
    m_replyMessageLabel->setFrame(QRectF(8, replyTop, std::max(0.0, cw - 16), replyHeight));
    const double textTop = replyTop + replyHeight + 1;
    // The text ends 6 above the container's bottom, level with the background image. In a
    // container 51 high without a reply it gets 51 - 6 - 7 = 38.
    m_inputTextView->setFrame(QRectF(6, textTop, std::max(0.0, cw - 12), std::max(0.0, ch - 6 - textTop)));
    // A text put in before the bar had its final width (a draft put back as the chat opens) was
    // counted in lines at the width then: count them again at this one.
    if (!m_fullScreenInput && m_inputTextView->width() != m_linesCountedAtWidth)
        showFullScreenBtnByLines();

    if (m_fullScreenBtn) {
        const QRectF anchor = m_faceBtn ? m_faceBtn->frame() : more;
        // Centred over the face button, or over the more button when there is none. With a face
        // button its top is 80.5 above the bar's bottom, and the line-feed button sits another 35
        // higher.
        const QRectF fs(anchor.center().x() - 14.5, anchor.top() - 6 - 29, 29, 29);
        m_fullScreenBtn->setFrame(fs);
        m_lineFeedBtn->setFrame(QRectF(fs.left(), fs.top() - 6 - 29, std::max(0.0, w - fs.left()), 29));
        m_lineFeedIcon->setFrame(QRectF(0, 0, 29, 29));
        m_lineFeedLabel->setFrame(QRectF(29, 0, std::max(0.0, double(m_lineFeedBtn->width()) - 29), 29));
    }
}

void QNMessageInputView::setAllowsTopLineView(bool allows)
{
    m_allowsTopLineView = allows;
    if (m_topLineView)
        m_topLineView->setVisible(allows);
}

void QNMessageInputView::configInputTopMenuList(const QList<std::shared_ptr<KVInputMenuItem>> &list)
{
    // A list given before the views exist is dropped, not kept for later.
    if (!m_built)
        return;
    m_giftView->hide();
    m_topMenuDisplay = !list.isEmpty();
    if (m_topMenuDisplay)
        m_topMenuView->configDataList(list);
    setNeedsLayout();
    // Lays out at once, so the frames already allow for the strip when the caller goes on.
    layoutIfNeeded();
}

void QNMessageInputView::configComposeApplyMessageState(bool reply, double heightConstraint)
{
    // Keeps a repeated call from adding or taking off the 34 twice.
    if (reply == m_isReplyMessageState)
        return;
    m_isReplyMessageState = reply;
    // The caller passes the height that holds now, not a base height: 51 becomes 85 when a reply
    // starts, and 85 must be passed when it ends to get back to 51.
    m_leastHeight = reply ? heightConstraint + kReplyRoom : heightConstraint - kReplyRoom;
    setNeedsLayout();
    // The view that places the bar lays it out again at its new least height.
    if (auto *superview = qobject_cast<platform::View *>(parentWidget()))
        superview->setNeedsLayout();
}

void QNMessageInputView::resetAllButtonSelectStates()
{
    for (Button *b : {m_audioBtn.data(), m_faceBtn.data(), m_moreBtn.data()})
        if (b)
            b->setSelected(false);
}

void QNMessageInputView::resetFullScreenInputStatus()
{
    if (m_fullScreenInput)
        operationFullScreenItem();
}

void QNMessageInputView::resetInputViewUserInteractionEnabled(bool enabled)
{
    if (!m_built)
        return;
    m_inputTextView->setUserInteractionEnabled(enabled);
    m_textViewContainer->setUserInteractionEnabled(enabled);
    for (Button *b : {m_audioBtn.data(), m_moreBtn.data(), m_faceBtn.data()})
        if (b)
            b->setEnabled(enabled);
}

// Measures the whole text at the view's present width with no limit on height, takes off the
// insets and divides by the line spacing. Rounding absorbs small differences: 52 of text at 18 a
// line is 2.89, so 3 lines. Empty text gives 0, other text at least 1.
qsizetype QNMessageInputView::numberOfLinesForTextView(platform::TextView *textView) const
{
    if (!textView || textView->text().isEmpty())
        return 0;
    const platform::EdgeInsets container = textView->textContainerInset();
    const platform::EdgeInsets content = textView->contentInset();
    const double fits = textView->sizeThatFits(QSizeF(textView->width(), std::numeric_limits<double>::max())).height();
    const double textHeight = fits - container.top - container.bottom - content.top - content.bottom;
    const double line = QFontMetricsF(textView->font()).lineSpacing();
    return std::max<qsizetype>(1, qsizetype(std::lround(textHeight / line)));
}

// Tells whether the text ends in a known face and, only if so, stores where its token starts.
// Scanning forward and keeping the last match handles stray brackets: in "a[[ok]" the match is
// "[ok]" at 2. The names are compared with their brackets on.
bool QNMessageInputView::endsWithFace(const QString &text, qsizetype *tokenStart) const
{
    if (!text.endsWith(QLatin1Char(']')))
        return false;
    QRegularExpressionMatch last;
    for (auto it = tokenExpression().globalMatch(text); it.hasNext();)
        last = it.next();
    if (!last.hasMatch() || last.capturedEnd() != text.size() || !m_faces.contains(last.captured()))
        return false;
    if (tokenStart)
        *tokenStart = last.capturedStart();
    return true;
}

void QNMessageInputView::putText(const AttributedString &text, qsizetype cursor)
{
    m_inputTextView->setAttributedText(text);
    m_inputTextView->setSelectedRange(TextRange{cursor, 0});
}

// Answers whether the text view should carry out the deletion itself. False means a whole face
// token was removed here: "hi[ok]" with the caret at 6 becomes "hi" with the caret at 2. A
// selection, or a caret before the end, is left to the text view.
bool QNMessageInputView::deleteEmoji()
{
    const QString text = m_inputTextView->text();
    TextRange selection = m_inputTextView->selectedRange();
    if (selection.location < 0)
        selection = TextRange{text.size(), 0};
    qsizetype start = 0;
    if (selection.length != 0 || selection.location != text.size() || !endsWithFace(text, &start))
        return true;
    AttributedString attributed = m_inputTextView->attributedText();
    // Positions found in the plain text are used in the attributed one, so both must count the
    // same units.
    attributed.deleteCharactersInRange(start, text.size() - start);
    putText(attributed, start);
    return false;
}

// Works from the end of the text wherever the caret is, and leaves the caret at the end. A
// trailing face goes as a whole token; empty text stays empty.
void QNMessageInputView::deleteLastText()
{
    const QString text = m_inputTextView->text();
    AttributedString attributed = m_inputTextView->attributedText();
    qsizetype start = 0;
    if (endsWithFace(text, &start)) {
        attributed.deleteCharactersInRange(start, text.size() - start);
    } else if (!text.isEmpty()) {
        // One user-perceived character, however many units it spans.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        // The finder starts at the beginning, so it is moved to the end to step back from there.
        // For an "a" followed by a character of two units it steps from 3 to 1. It returns -1 when
        // there is no boundary left, hence the lower bound of 0.
        finder.toEnd();
        start = std::max<qsizetype>(0, finder.toPreviousBoundary());
        attributed.deleteCharactersInRange(start, text.size() - start);
    }
    putText(attributed, attributed.length());
}

// Inserts at the caret, not at the end, and does not replace a selection. A name that is not
// itself an emoji is put in brackets, the form endsWithFace looks for: "ok" at caret 2 goes in as
// "[ok]" and moves the caret to 6.
void QNMessageInputView::appenEmoji(const QString &emoji, bool isEmoji)
{
    const QString insert = isEmoji ? emoji : QStringLiteral("[%1]").arg(emoji);
    AttributedString attributed = m_inputTextView->attributedText();
    // A negative location, when there is no caret, becomes 0.
    const qsizetype at = std::clamp<qsizetype>(m_inputTextView->selectedRange().location, 0, attributed.length());
    attributed.insert(AttributedString(insert), at);
    putText(attributed, at + insert.size());
    m_inputTextView->setFont(platform::systemFont(15));
}

// The way to break a line by hand, since the return key sends. The change callback is called
// directly so that the length limit and the line count take in the new break.
void QNMessageInputView::operationLineFeed()
{
    AttributedString attributed = m_inputTextView->attributedText();
    const qsizetype at = std::clamp<qsizetype>(m_inputTextView->selectedRange().location, 0, attributed.length());
    attributed.insert(AttributedString(QStringLiteral("\n")), at);
    putText(attributed, at + 1);
    m_inputTextView->setFont(platform::systemFont(15));
    textViewDidChange(m_inputTextView);
}

void QNMessageInputView::setFullScreenIcon(bool exit)
{
    m_fullScreenBtn->setImage(image(exit ? QStringLiteral("icon_inputibox_exit_fullscreen") : QStringLiteral("icon_inputibox_fullscreen")),
                              ControlState::Normal);
}

// Switches full screen on or off. The flag changes first, since layout and the change callback
// read it, and the delegate hears last, when the bar's own views already match the new state.
void QNMessageInputView::operationFullScreenItem()
{
    if (!m_fullScreenBtn)
        return;
    m_fullScreenInput = !m_fullScreenInput;
    if (m_fullScreenInput) {
        m_topLineView->hide();
        setFullScreenIcon(true);
        // Shown whatever the number of lines, as it is now the button for leaving full screen.
        m_fullScreenBtn->show();
        // isHidden reports the button's own state; isVisible would also be false while a parent is
        // not showing.
        if (m_lineFeedBtn->isHidden()) {
            m_lineFeedBtn->show();
            m_lineFeedLabel->show();
            QPointer<QNMessageInputView> self(this);
            m_hideLineFeedLabel = platform::mainQueue().after(kLineFeedHintSeconds, [self] {
                if (self)
                    self->hideLineFeedRemindLabel();
            });
        }
    } else {
        m_topLineView->setVisible(m_allowsTopLineView);
        setFullScreenIcon(false);
        // Back in the normal bar the button stays only for a text of three lines or more.
        showFullScreenBtnByLines();
        if (!m_lineFeedBtn->isHidden()) {
            m_lineFeedBtn->hide();
            // Otherwise a quick return to full screen could have its new hint hidden early by the
            // old timer.
            m_hideLineFeedLabel.cancel();
        }
    }
    if (m_delegate)
        m_delegate->inputTextViewDidFullScreenInputChanged(m_fullScreenInput);
}

void QNMessageInputView::hideLineFeedRemindLabel()
{
    if (m_lineFeedLabel)
        m_lineFeedLabel->hide();
}

// Voice, face and more exclude one another: a tap flips its own button and clears the other two,
// and the delegate gets the new state, so false means the panel was switched off. Voice and more
// also leave full screen, before the delegate hears of the tap; face keeps it.
void QNMessageInputView::messageStyleButtonClicked(Button *button)
{
    const int tag = button->property("tag").toInt();
    auto deselect = [](Button *b) {
        if (b)
            b->setSelected(false);
    };
    switch (tag) {
    case VoiceTag:
        button->setSelected(!button->isSelected());
        deselect(m_faceBtn);
        deselect(m_moreBtn);
        resetFullScreenInputStatus();
        if (m_delegate)
            m_delegate->didSendVoiceAction(button->isSelected());
        break;
    case FaceTag:
        button->setSelected(!button->isSelected());
        deselect(m_audioBtn);
        deselect(m_moreBtn);
        if (m_delegate) {
            m_delegate->didRecentEmotionViewShow(button->isSelected());
            m_delegate->didSendFaceAction(button->isSelected());
        }
        break;
    case MoreTag:
        button->setSelected(!button->isSelected());
        deselect(m_faceBtn);
        deselect(m_audioBtn);
        resetFullScreenInputStatus();
        if (m_delegate)
            m_delegate->didSelectedMultipleMediaAction(button->isSelected());
        break;
    case FullScreenTag:
        operationFullScreenItem();
        break;
    case LineFeedTag:
        operationLineFeed();
        break;
    default:
        break;
    }
}

// Cut, select and select-all fall to the default and are refused, although inputEditAction knows
// them.
bool QNMessageInputView::canPerformAction(EditAction action) const
{
    switch (action) {
    case EditAction::Copy:
        return m_inputTextView && !m_inputTextView->text().isEmpty();
    case EditAction::Paste:
        return !platform::Pasteboard::generalPasteboard().string().isEmpty();
    case EditAction::LineFeed:
    case EditAction::FullScreen:
        return true;
    default:
        return false;
    }
}

// Copies the whole text, whatever is selected.
void QNMessageInputView::copy()
{
    const QString text = m_inputTextView->text();
    if (!text.isEmpty())
        platform::Pasteboard::generalPasteboard().setString(text);
}

// Adds the pasted text at the end, not at the caret: with "ab" and the caret at 1, pasting "c"
// gives "abc" and puts the caret at 3.
void QNMessageInputView::paste()
{
    const QString pasted = platform::Pasteboard::generalPasteboard().string();
    if (pasted.isEmpty())
        return;
    AttributedString attributed = m_inputTextView->attributedText();
    attributed.append(pasted);
    putText(attributed, attributed.length());
}

namespace {
std::optional<QNMessageInputView::EditAction> inputEditAction(const QString &action)
{
    using A = QNMessageInputView::EditAction;
    const std::pair<QString, A> actions[] = {
        {platform::MenuAction::Cut, A::Cut},       {platform::MenuAction::Copy, A::Copy},
        {platform::MenuAction::Paste, A::Paste},   {platform::MenuAction::Select, A::Select},
        {platform::MenuAction::SelectAll, A::SelectAll}, {QNMessageInputView::kLineFeedAction, A::LineFeed},
        {QNMessageInputView::kFullScreenAction, A::FullScreen}};
    for (const auto &[name, edit] : actions)
        if (name == action)
            return edit;
    return std::nullopt;
}
} // namespace

QList<platform::MenuItem> QNMessageInputView::editMenuItems()
{
    auto &strings = KVLocalizedHelper::shared();
    return {{strings.localizedStringForKey(QStringLiteral("换行")), kLineFeedAction},
            {strings.localizedStringForKey(QStringLiteral("全屏输入")), kFullScreenAction}};
}

// Claims cut, select and select-all as well, which canPerformMenuAction then refuses.
bool QNMessageInputView::respondsToMenuAction(const QString &action) const { return inputEditAction(action).has_value(); }

bool QNMessageInputView::canPerformMenuAction(const QString &action) const
{
    const auto edit = inputEditAction(action);
    return edit && canPerformAction(*edit);
}

void QNMessageInputView::performMenuAction(const QString &action)
{
    const auto edit = inputEditAction(action);
    // Asked again here because the text or the pasteboard can have changed since the menu was
    // shown.
    if (!edit || !canPerformAction(*edit))
        return;
    switch (*edit) {
    case EditAction::Copy:
        copy();
        break;
    case EditAction::Paste:
        paste();
        break;
    case EditAction::LineFeed:
        operationLineFeed();
        break;
    case EditAction::FullScreen:
        operationFullScreenItem();
        break;
    default:
        break;
    }
}

bool QNMessageInputView::textViewShouldBeginEditing(platform::TextView *textView)
{
    // The edit menu comes up at the caret with no custom items; the chat screen puts its items
    // back when told editing will begin, and the menu shown then offers them.
    platform::MenuController &menu = platform::MenuController::sharedMenuController();
    menu.setMenuItems({});
    menu.showMenuFromView(textView, textView->selectionRect(), true);
    if (m_delegate)
        m_delegate->inputTextViewWillBeginEditing(textView);
    // The items were emptied above, so any found now were set while the delegate was being told.
    if (!menu.menuItems().isEmpty())
        menu.showMenuFromView(textView, textView->selectionRect(), true);
    resetAllButtonSelectStates();
    return true;
}

void QNMessageInputView::textViewDidBeginEditing(platform::TextView *textView)
{
    if (!textView->isFirstResponder())
        textView->becomeFirstResponder();
    if (m_delegate)
        m_delegate->inputTextViewDidBeginEditing(textView);
}

void QNMessageInputView::textViewDidEndEditing(platform::TextView *textView)
{
    if (textView->isFirstResponder())
        textView->resignFirstResponder();
}

void QNMessageInputView::textViewDidChange(platform::TextView *textView)
{
    const QString text = textView->text();
    // The delegate is told before the cut to the length limit, so it can see a longer text than
    // the one that stays. An emptied text is not reported here.
    if (!text.isEmpty() && m_delegate)
        m_delegate->didContentConstantlyChange(textView);
    if (!text.isEmpty()) {
        // The text keeps its first 8000 units, whatever was put in where; a surrogate pair
        // across the limit goes whole, so no half of a character is sent.
        if (text.size() > kMaxTextLength) {
            qsizetype kept = kMaxTextLength;
            // If the two halves of a pair are at 7999 and 8000, 7999 units are kept instead of
            // 8000.
            if (text.at(kept - 1).isHighSurrogate() && text.at(kept).isLowSurrogate())
                --kept;
            textView->replaceCharactersInRange(TextRange{kept, text.size() - kept}, QString());
        }
        // Filled from outside (a draft put back), the view shows the text's end.
        if (!textView->isFirstResponder()) {
            const double contentHeight = textView->contentSize().height();
            // With content 200 high in a view 80 high at offset 0, the offset becomes 120. While
            // the user is typing, the scroll position is left alone.
            if (contentHeight > textView->contentOffset().y() + textView->height())
                textView->setContentOffset(QPointF(0, contentHeight - textView->height()));
        }
    }
    if (!m_fullScreenInput && textView == m_inputTextView)
        showFullScreenBtnByLines();
}

void QNMessageInputView::showFullScreenBtnByLines()
{
    if (!m_fullScreenBtn || !m_inputTextView)
        return;
    m_linesCountedAtWidth = m_inputTextView->width();
    m_fullScreenBtn->setVisible(numberOfLinesForTextView(m_inputTextView) >= 3);
}

// Decides on an edit before it is accepted: a lone line break sends, an empty replacement is a
// deletion, anything else is let in. A longer text that contains breaks is not a lone break and
// goes in unchanged.
bool QNMessageInputView::shouldChangeTextInRange(platform::TextView *textView, TextRange range, const QString &text)
{
    if (text == QLatin1String("\n")) {
        // The return key sends; it never breaks the line. While it is asked the editor already
        // holds the break: the text sent is the one before it.
        const QString before = textView->text();
        if (!before.isEmpty()) {
            AttributedString sent = textView->attributedText();
            // The lengths show whether the break is already in. With "el" of "hello" selected, the
            // editor holds "h\nlo", 4 = 5 - 2 + 1, and putting "el" back over the break restores
            // "hello". If exactly one character was selected the lengths agree either way, and the
            // same replacement is still right.
            if (sent.length() == before.size() - range.length + text.size())
                sent.replaceCharactersInRange(range.location, text.size(), AttributedString(before.mid(range.location, range.length)));
            resetFullScreenInputStatus();
            if (m_delegate)
                m_delegate->didSendTextAction(sent);
        }
        // Refused even when there was nothing to send. The text is not cleared here.
        return false;
    }
    if (text.isEmpty()) {
        const bool answer = deleteEmoji();
        // Read after deleteEmoji, so deleting a face that was the whole text also drops the quoted
        // reply, as does a deletion in an empty box.
        if (textView->text().isEmpty() && m_isReplyMessageState && m_delegate)
            m_delegate->didTextViewRemoveReplyMessageState();
        return answer;
    }
    // The delegate is told, and the character still goes into the text.
    if (text == QLatin1String("@") && m_delegate)
        m_delegate->didSendATTextViewAction();
    return true;
}
