/*
 * Edits one text under a length limit chosen by editType. viewDidLoad fixes limit and box height
 * and loads the starting text; each later change is cut to the limit and counted again. The finish
 * button checks the text and, for kind 0, sends it; the reply then updates the account, tells the
 * opener and pops the screen. The static overlay rule serves other text boxes and uses none of
 * this state.
 */
#include "KVEditTextController.h"

#include "KVCreate.h"
#include "KVLocalizedHelper.h"
#include "KVProgressHUD.h"
#include "KVUserInfoUpdate.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/Window.h>

#include <QJsonObject>

using namespace platform;

namespace {
constexpr double kEditTextSide = 10;
constexpr double kCountWidth = 70;
constexpr double kCountHeight = 15;
constexpr double kCleanSide = 30;
} // namespace

KVEditTextController::KVEditTextController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
}

// For texts looked up through this screen's own links; the static holdToLimitShowingOverlay has no
// instance and uses KVLocalizedString instead.
QString KVEditTextController::localized(const char *key) const
{
    return m_links.strings.localizedStringForKey(QString::fromUtf8(key));
}

KVEditTextController::~KVEditTextController()
{
    // The text view holds this controller as its delegate, so the link is cut if the view is still
    // alive.
    if (m_textView)
        m_textView->setDelegate(nullptr);
}

qint32 KVEditTextController::limitForType(quint64 type)
{
    switch (type) {
    case 0:
    case 4:
        return 20;
    case 1:
    case 2:
    case 3:
        return 200;
    default:
        return 0;
    }
}

double KVEditTextController::boxHeightForType(quint64 type)
{
    switch (type) {
    case 1:
        return 240;
    case 2:
    case 3:
        return 120;
    default:
        return 80;
    }
}

QString KVEditTextController::holdToLimitShowingOverlay(TextView *textView, qint32 limit)
{
    // While an input method composes, the text is not final yet: nothing is cut or shown.
    if (textView->hasMarkedText())
        return textView->text();
    if (textView->text().size() > limit)
        textView->holdToLength(limit);
    // Read again after the cut, which falls on a grapheme boundary and may leave less than the
    // limit.
    const QString text = textView->text();
    // Reaching the limit counts as well as passing it: with a limit of 200, the 200th unit already
    // brings up the overlay. Without a key window the text is still held and returned.
    if (text.size() >= limit) {
        if (QWidget *window = Window::keyWindow())
            kv_showError(window, KVLocalizedString("已达到最大输入长度"), 1.0);
    }
    return text;
}

void KVEditTextController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(commonBackgroundColor());
    setTitle(localized("编辑"));
    const Bundle &bundle = Bundle::main();
    navigationItem()->setRightBarButtonItem(itemWithTarget(
        this, [this] { navRightClick(); }, bundle.imageNamed(QStringLiteral("icon_nav_finish_normal")),
        bundle.imageNamed(QStringLiteral("icon_nav_finish_high")), EdgeInsets{0, -15, 0, 15}));

    // Both values are taken once, here; a later change of editType would alter the checks in
    // navRightClick but not the limit or the box.
    m_maxNum = limitForType(editType);
    m_boxHeight = boxHeightForType(editType);

    m_box = new View(view());
    m_box->setBackgroundColor(Qt::white);
    m_textView = new TextView(m_box);
    m_textView->setTextColor(Qt::black);
    m_textView->setFont(systemFont(16));
    m_textView->setBackgroundColor(Qt::white);
    m_textView->setScrollEnabled(false);
    m_textView->setText(lastText);
    // Set after the starting text, so loading that text cannot reach textViewDidChange and be cut;
    // the count is therefore set by hand below.
    m_textView->setDelegate(this);

    m_countLabel = new Label(m_box);
    m_countLabel->setBackgroundColor(Qt::transparent);
    m_countLabel->setFont(systemFont(13));
    m_countLabel->setTextAlignment(TextAlignment::Right);
    updateCount(m_maxNum - qint32(lastText.size()));
    // A starting text over the limit shows its negative count in grey until the first change.
    m_countLabel->setTextColor(Qt::gray);

    m_cleanBtn = new Button(Button::Type::Custom, m_box);
    m_cleanBtn->setImage(bundle.imageNamed(QStringLiteral("btn_textView_clean")));
    m_cleanBtn->setContentEdgeInsets(EdgeInsets{5, 5, 5, 5});
    m_cleanBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { didClickCleanBtn(); });
    m_cleanBtn->hide();

    // Focus comes last: textViewShouldBeginEditing shows the clear button, which must exist by
    // then and would be hidden again if the hide came later.
    m_textView->becomeFirstResponder();
}

void KVEditTextController::viewDidLayoutSubviews()
{
    const double w = view()->width();
    const double top = safeAreaInsets().top;
    m_box->setFrame(QRectF(0, top, w, m_boxHeight));
    m_textView->setFrame(QRectF(kEditTextSide, 0, qMax(0.0, w - 2 * kEditTextSide), m_boxHeight));
    m_countLabel->setFrame(QRectF(w - kEditTextSide - kCountWidth, m_boxHeight - 5 - kCountHeight, kCountWidth, kCountHeight));
    m_cleanBtn->setFrame(QRectF(w - 5 - kCleanSide, 5, kCleanSide, kCleanSide));
    // The text view fills the box's whole height, so the counter and the clear button have to lie
    // above it to stay visible and tappable.
    m_countLabel->raise();
    m_cleanBtn->raise();
}

void KVEditTextController::updateCount(qint32 left)
{
    m_countLabel->setTextColor(left < 0 ? Qt::red : Qt::gray);
    // Shows what is left over the limit: 5 units typed of 20 read "15/20", a starting text of 23
    // reads "-3/20".
    m_countLabel->setText(QString::asprintf("%d/%d", left, m_maxNum));
}

bool KVEditTextController::textViewShouldBeginEditing(TextView *)
{
    m_cleanBtn->show();
    return true;
}

void KVEditTextController::textViewDidEndEditing(TextView *) { m_cleanBtn->hide(); }

void KVEditTextController::textViewDidChange(TextView *textView)
{
    // While an input method composes, the text is not final yet.
    if (textView->hasMarkedText())
        return;
    if (m_maxNum > 0 && textView->text().size() > m_maxNum)
        textView->holdToLength(m_maxNum);
    // Counts the text as kept: 23 units pasted into an empty nickname box are cut first, so the
    // count reads "0/20" if the cut keeps all 20.
    updateCount(m_maxNum - qint32(textView->text().size()));
}

void KVEditTextController::didClickCleanBtn()
{
    m_textView->setText(QString());
    // The counter is reset here directly, so it does not depend on setText reporting a change to
    // the delegate.
    m_countLabel->setTextColor(Qt::gray);
    m_countLabel->setText(QString::asprintf("%d/%d", m_maxNum, m_maxNum));
}

// Takes a localization key, not a finished text.
void KVEditTextController::showAlert(const char *messageKey)
{
    auto *alert = new AlertController(localized("提示"), localized(messageKey), AlertController::Style::Alert);
    alert->addAction(new AlertAction(localized("确定"), AlertAction::Style::Cancel));
    presentViewController(alert, true);
}

void KVEditTextController::navRightClick()
{
    // Editing ends before the text is read, so the checks see the text as it stands afterwards.
    m_textView->resignFirstResponder();
    const QString text = m_textView->text();
    // Still possible despite the cutting in textViewDidChange: a starting text is not cut until it
    // is changed, and composed text is passed over there.
    if (text.size() > m_maxNum) {
        showAlert("超出最大字数限制");
        return;
    }
    if (text.isEmpty()) {
        // Kind 0 explains why an empty text is refused; the other kinds just return.
        if (editType == 0)
            showAlert("名称不能为空");
        return;
    }
    if (editType == 0)
        reqForUpdateName();
}

// Does not check the text itself: the length and empty checks are in navRightClick, and a direct
// caller goes past them.
void KVEditTextController::reqForUpdateName()
{
    // Sent as typed: a name of spaces is a name.
    const QString text = m_textView->text();
    kv_showActivityMessage(view(), localized("更新中"));
    // The screen may be closed before the reply comes. The account change captures only the text
    // and so does not need the screen; the completion handler checks this pointer first.
    QPointer<KVEditTextController> self(this);
    KVUserInfoUpdate::send(
        m_links.requests, QJsonObject{{QStringLiteral("nickname"), text}}, [text](KVAccount &account) { account.nickname = text; },
        [self, text](bool succeeded, bool applied, const QString &msg) {
            if (!self)
                return;
            if (!succeeded) {
                kv_showError(self->view(), msg, 1.2);
                return;
            }
            // The request succeeded but the account was not changed: the activity overlay goes,
            // the opener is not told and the screen stays.
            if (!applied) {
                kv_hideHUD(self->view());
                return;
            }
            if (self->editComplicationHandle)
                self->editComplicationHandle(text, nullptr);
            // Checked again when the overlay's callback runs, as the screen may have been
            // destroyed or taken off its navigation stack meanwhile.
            kv_showSuccess(self->view(), self->localized("已更新"), 1.2, [self] {
                if (self && self->navigationController())
                    self->navigationController()->popViewControllerAnimated(true);
            });
        });
}

void KVEditTextController::viewSafeAreaInsetsDidChange()
{
    // Before the view is loaded the box and its subviews do not exist, and layout would use null
    // pointers.
    if (isViewLoaded())
        viewDidLayoutSubviews();
}
