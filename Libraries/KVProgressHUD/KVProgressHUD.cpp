/*
 * Shows spinners, toasts and icon panels on a view by configuring one shared kind of overlay. Most
 * calls get it from buildHUDIfNeed, set the mode and content, store the completion and finish with
 * timedHide, in that order, so the completion is in place before a hide is scheduled. The short
 * overloads forward to the longest one with an empty completion. kv_showMessageWithGestureEnable
 * and kv_showMeetingErrorActivityMessage first take down the overlay that is there.
 */
#include "KVProgressHUD.h"

#include "KVHexString.h"
#include "ResBundleHelp.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
const QString kBundleKey = QStringLiteral("KVProgressHUD");
constexpr int kLoadingFrames = 17;

QImage hudImage(const QString &name) { return bundleKey(kBundleKey, name); }

// The loading panel's content: the frame animation, 18 points from the top, 42 square, and
// the text 8 points under it, 10 points above the bottom.
class LoadingContentView : public View {
public:
    LoadingContentView(const QString &text) : m_image(new ImageView(this)), m_label(new Label(this))
    {
        // The first frame is also set as the still picture, so the panel has an image before
        // startAnimating is called.
        m_image->setImage(hudImage(QStringLiteral("icon_pod_loading_progress_1")));
        QList<QImage> frames;
        // The pictures are numbered from 1, so the loop runs from 1 to 17 inclusive.
        for (int i = 1; i <= kLoadingFrames; ++i)
            frames.append(hudImage(QStringLiteral("icon_pod_loading_progress_%1").arg(i)));
        m_image->setAnimationImages(frames);
        // The duration follows from the number of frames at 20 a second: 17 frames take 0.85
        // seconds.
        m_image->setAnimationDuration(frames.size() / 20.0);
        m_image->setAnimationRepeatCount(0);
        m_label->setFont(systemFont(13));
        m_label->setTextColor(Qt::white);
        m_label->setTextAlignment(TextAlignment::Center);
        m_label->setText(text);
        // Measured only after the font and text are set, since both decide the size. Rounding up
        // keeps a fractional text height from being cut: 93.5 becomes 94.
        const QSizeF s = sizeThatFits({});
        resize(qCeil(s.width()), qCeil(s.height()));
    }

    ImageView *imageView() const { return m_image; }
    Label *label() const { return m_label; }

    QSizeF sizeThatFits(const QSizeF &) const override
    {
        // The huge limits let the text take its natural width instead of wrapping. A text of 60 x
        // 16 gives a panel of 60 x 94; one narrower than 42 still leaves room for the picture.
        const QSizeF text = m_label->sizeThatFits(QSizeF(1e6, 1e6));
        return QSizeF(qMax(42.0, text.width()), 18 + 42 + 8 + text.height() + 10);
    }
    QSize sizeHint() const override { return sizeThatFits({}).toSize(); }

protected:
    void layoutSubviews() override
    {
        m_image->setFrame(QRectF((width() - 42) / 2.0, 18, 42, 42));
        const double labelTop = 18 + 42 + 8;
        // The label is never wider than the view, and is centred when narrower: a text of 60 in a
        // width of 100 starts at x 20.
        const double textWidth = qMin(double(width()), m_label->sizeThatFits(QSizeF(1e6, 1e6)).width());
        m_label->setFrame(QRectF((width() - textWidth) / 2.0, labelTop, textWidth, height() - 10 - labelTop));
    }

private:
    ImageView *m_image;
    Label *m_label;
};

void timedHide(ProgressHUD *hud, double duration)
{
    if (duration > 0)
        hud->hideAnimated(true, duration);
}

// Shared by the success and error panels. passTouches only ever switches interaction off; false
// leaves the overlay's touch handling as it was. Returns null when there is no view.
ProgressHUD *panelWithIcon(QWidget *view, const QString &iconName, const QString &text, double duration,
                           KVHUDCompletion completion, bool passTouches)
{
    ProgressHUD *hud = buildHUDIfNeed(view);
    if (!hud)
        return nullptr;
    hud->setMode(ProgressHUD::Mode::CustomView);
    hud->setSquare(false);
    hud->setMargin(8);
    hud->setMinSize(QSizeF(110, 110));
    if (passTouches)
        hud->setUserInteractionEnabled(false);
    hud->setCustomView(new ImageView(hudImage(iconName)));
    hud->detailsLabel()->setText(text);
    // Set even when empty, which replaces a completion left on a reused overlay by an earlier
    // call.
    hud->setCompletionBlock(std::move(completion));
    timedHide(hud, duration);
    return hud;
}
} // namespace

ProgressHUD *buildHUDIfNeed(QWidget *view)
{
    if (!view)
        return nullptr;
    if (ProgressHUD *hud = ProgressHUD::HUDForView(view)) {
        hud->label()->setText(QString());
        // Both forms of the details text are cleared, because kv_showMessage writes an attributed
        // text while the icon panels write a plain one.
        hud->detailsLabel()->setText(QString());
        hud->detailsLabel()->setAttributedText(std::nullopt);
        hud->setCustomView(nullptr);
        // A hide planned by an earlier call would otherwise take this overlay away early.
        hud->cancelScheduledHide();
        return hud;
    }
    // The styling below is applied only on creation. An overlay first made by
    // kv_showMeetingErrorActivityMessage and reused later therefore keeps its 0.3 panel and
    // 12-point font.
    ProgressHUD *hud = ProgressHUD::showHUDAddedTo(view, true);
    hud->bezelView()->setStyle(HUDBackgroundView::Style::SolidColor);
    hud->bezelView()->setColor(colorWithHexString(QStringLiteral("#000000"), 0.6));
    hud->detailsLabel()->setFont(systemFont(14));
    hud->detailsLabel()->setNumberOfLines(0);
    hud->setContentColor(Qt::white);
    return hud;
}

ProgressHUD *kv_showActivity(QWidget *view) { return kv_showActivityMessage(view, QString()); }

ProgressHUD *kv_showActivityMessage(QWidget *view, const QString &text)
{
    ProgressHUD *hud = buildHUDIfNeed(view);
    if (!hud)
        return nullptr;
    hud->setMode(ProgressHUD::Mode::Indeterminate);
    hud->detailsLabel()->setText(text);
    return hud;
}

ProgressHUD *kv_showQZJMessage(QWidget *view, const QString &text)
{
    ProgressHUD *hud = buildHUDIfNeed(view);
    if (!hud)
        return nullptr;
    hud->setMode(ProgressHUD::Mode::CustomView);
    hud->setSquare(true);
    hud->setMargin(8);
    hud->setMinSize(QSizeF(110, 110));
    // The content sizes itself in its constructor, before the overlay receives it. Its animation
    // has to be started here, as the constructor only loads the frames.
    auto *content = new LoadingContentView(text);
    content->imageView()->startAnimating();
    hud->setCustomView(content);
    return hud;
}

void kv_showMessage(QWidget *view, const QString &text, double duration)
{
    kv_showMessage(view, text, duration, KVHUDCompletion());
}

void kv_showMessage(QWidget *view, const QString &text, double duration, KVHUDCompletion completion)
{
    // With no view the call ends here, and the completion is dropped without being run.
    ProgressHUD *hud = buildHUDIfNeed(view);
    if (!hud)
        return;
    hud->setMode(ProgressHUD::Mode::Text);
    // A reused panel may still have a margin of 8 and a minimum of 110 x 110. Resetting these lets
    // the toast shrink to its text.
    hud->setSquare(false);
    hud->setMargin(16);
    hud->setMinSize(QSizeF(0, 0));
    hud->setUserInteractionEnabled(false);
    // The line spacing and centring need an attributed text. Font and colour are read back from
    // the label, so the toast keeps whatever the overlay already uses.
    Label *details = hud->detailsLabel();
    ParagraphStyle paragraph;
    paragraph.lineSpacing = 4;
    paragraph.alignment = TextAlignment::Center;
    // No text at all shows an empty toast for the duration, so the completion still runs.
    details->setAttributedText(AttributedString(text, TextAttributes{details->font(), details->textColor(), {}}, paragraph));
    hud->setCompletionBlock(std::move(completion));
    timedHide(hud, duration);
}

void kv_showMessageWithGestureEnable(QWidget *view, const QString &text, double duration)
{
    // Checked here rather than left to buildHUDIfNeed, so the overlay it returns below can be used
    // without a null test.
    if (!view)
        return;
    ProgressHUD::hideHUDForView(view, false);
    ProgressHUD *hud = buildHUDIfNeed(view);
    hud->setMode(ProgressHUD::Mode::Text);
    hud->setUserInteractionEnabled(false);
    // The text goes into the main label, not the details label the other toasts use, so the
    // 14-point details font does not apply to it.
    hud->label()->setText(text);
    hud->setCompletionBlock({});
    timedHide(hud, duration);
}

void kv_showSuccess(QWidget *view, const QString &text, double duration)
{
    kv_showSuccess(view, text, duration, KVHUDCompletion());
}

void kv_showSuccess(QWidget *view, const QString &text, double duration, KVHUDCompletion completion)
{
    panelWithIcon(view, QStringLiteral("icon_pod_hud_success"), text, duration, std::move(completion), false);
}

void kv_showError(QWidget *view, const QString &text, double duration)
{
    kv_showError(view, text, duration, KVHUDCompletion());
}

void kv_showError(QWidget *view, const QString &text, double duration, KVHUDCompletion completion)
{
    // The caller's duration is ignored for a long text. "Failed" has 6 units and gets the panel
    // for the given duration; "Not found" has 9 and gets a toast for 3 seconds. A character
    // outside the basic plane counts as two.
    if (text.size() >= 8) {
        kv_showMessage(view, text, 3.0, std::move(completion));
        return;
    }
    panelWithIcon(view, QStringLiteral("icon_pod_hud_failed"), text, duration, std::move(completion), true);
}

ProgressHUD *kv_showMessageCustomView(QWidget *view, const QString &text, QWidget *customView)
{
    // A duration of 0 schedules no hide, so the panel stays until kv_hideHUD or a later call
    // changes it.
    return kv_showMessageCustomView(view, text, customView, 0);
}

ProgressHUD *kv_showMessageCustomView(QWidget *view, const QString &text, QWidget *customView, double duration)
{
    return kv_showMessageCustomView(view, text, customView, duration, KVHUDCompletion());
}

ProgressHUD *kv_showMessageCustomView(QWidget *view, const QString &text, QWidget *customView, double duration,
                                      KVHUDCompletion complection)
{
    ProgressHUD *hud = buildHUDIfNeed(view);
    if (!hud)
        return nullptr;
    hud->setMode(ProgressHUD::Mode::CustomView);
    // Set after buildHUDIfNeed, which clears the custom view of a reused overlay.
    hud->setCustomView(customView);
    hud->detailsLabel()->setText(text);
    hud->setCompletionBlock(std::move(complection));
    timedHide(hud, duration);
    return hud;
}

ProgressHUD *kv_showMeetingErrorActivityMessage(QWidget *view, const QString &text, double duration, quint64 type)
{
    if (!view)
        return nullptr;
    // The old overlay is removed before the new one is added, so the view does not carry two.
    // Building afresh also means no mode, margin or completion is inherited.
    if (ProgressHUD *old = ProgressHUD::HUDForView(view))
        old->removeFromSuperview();
    ProgressHUD *hud = ProgressHUD::showHUDAddedTo(view, true);
    hud->setUserInteractionEnabled(false);
    hud->bezelView()->setStyle(HUDBackgroundView::Style::SolidColor);
    hud->bezelView()->setColor(QColor::fromRgbF(0, 0, 0, 0.3f));
    hud->detailsLabel()->setFont(systemFont(12));
    hud->detailsLabel()->setNumberOfLines(0);
    hud->setContentColor(Qt::white);
    hud->setMargin(10);
    hud->setMode(ProgressHUD::Mode::Text);
    // The white reminder is the fallback: type 1 gets it, and so does an unknown value such as 7.
    QString icon = QStringLiteral("icon_pod_meeting_hud_remind_white_error");
    if (type == 0)
        icon = QStringLiteral("icon_pod_meeting_hud_remind_error");
    else if (type == 2)
        icon = QStringLiteral("icon_pod_meeting_hud_cancelsilence_error");
    // The icon is part of the text itself, a 14-point square shifted by -3 vertically, so it stays
    // in front of the first word. The space before the text keeps the two apart.
    AttributedString notice;
    notice.appendAttachment(hudImage(icon), QRectF(0, -3, 14, 14));
    notice.append(QStringLiteral(" %1").arg(text), TextAttributes{systemFont(12), std::nullopt, {}});
    hud->detailsLabel()->setAttributedText(notice);
    timedHide(hud, duration);
    return hud;
}

bool kv_hideHUD(QWidget *view) { return ProgressHUD::hideHUDForView(view, true); }
