/*
 * Lays a view over a host widget that takes its mouse presses and shows a centred panel with a
 * spinner or custom view above two optional texts. Showing and hiding fade only the panel; both
 * ways of hiding end in done, which hides the whole view, detaches and deletes it if asked to, and
 * then runs the completion. The finished flag is set when hiding begins, not when it ends, so
 * lookups pass over a HUD that is still fading out. Changes of content or metrics run
 * layoutSubviews, which sizes the panel anew from the parts in use.
 */
#include "ProgressHUD.h"

#include "../DispatchQueue.h"
#include "ActivityIndicatorView.h"
#include "Animation.h"
#include "ImageView.h"
#include "Image.h"
#include "Label.h"
#include "Style.h"

#include <QEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace platform {

HUDBackgroundView::HUDBackgroundView(QWidget *parent) : View(parent), m_color(QColor(204, 204, 204, 153))
{
    setCornerRadius(5);
}

void HUDBackgroundView::setStyle(Style style)
{
    m_style = style;
    update();
}

void HUDBackgroundView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void HUDBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    if (m_style == Style::Blur) {
        // A frosted panel: light, nearly opaque, under the given tint.
        p.fillPath(path, QColor(242, 242, 242, 235));
    }
    // The colour goes over the frosted base, or straight onto the clear view in the other style.
    // An invalid colour adds nothing.
    if (m_color.isValid())
        p.fillPath(path, m_color);
}

ProgressHUD::ProgressHUD(QWidget *view)
    : View(view), m_host(view), m_bezel(new HUDBackgroundView(this)),
      m_indicator(new ActivityIndicatorView(ActivityIndicatorView::Style::Large, m_bezel)),
      m_label(new Label(m_bezel)), m_detailsLabel(new Label(m_bezel)), m_contentColor(QColor(0, 0, 0, 178))
{
    m_label->setFont(boldSystemFont(16));
    m_label->setTextAlignment(TextAlignment::Center);
    m_detailsLabel->setFont(boldSystemFont(12));
    m_detailsLabel->setTextAlignment(TextAlignment::Center);
    m_detailsLabel->setNumberOfLines(0);
    // Presses on the texts pass through to the panel and on to the HUD, as if the labels were not
    // there.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_detailsLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hands the initial colour to the labels and the spinner, which do not have it yet.
    setContentColor(m_contentColor);
    // The panel follows its texts.
    connect(m_label, &Label::contentChanged, this, [this] { layoutSubviews(); });
    connect(m_detailsLabel, &Label::contentChanged, this, [this] { layoutSubviews(); });
    if (view) {
        setGeometry(view->rect());
        // The filter is what keeps the HUD as large as its host; it is taken off again before the
        // HUD leaves the host.
        view->installEventFilter(this);
    }
    hide();
}

ProgressHUD::~ProgressHUD()
{
    m_hideTimer.cancel();
    m_animation.cancel();
}

ProgressHUD *ProgressHUD::showHUDAddedTo(QWidget *view, bool animated)
{
    if (!view)
        return nullptr;
    auto *hud = new ProgressHUD(view);
    // Such a HUD deletes itself after hiding, so the caller must not use the returned pointer
    // beyond that.
    hud->setRemoveFromSuperViewOnHide(true);
    hud->showAnimated(animated);
    return hud;
}

ProgressHUD *ProgressHUD::HUDForView(QWidget *view)
{
    if (!view)
        return nullptr;
    const QList<ProgressHUD *> huds = view->findChildren<ProgressHUD *>(Qt::FindDirectChildrenOnly);
    // Searched from the end, because raise() in showAnimated moves a HUD behind its siblings in
    // the child list. With several HUDs up, the one shown last is found.
    for (qsizetype i = huds.size() - 1; i >= 0; --i) {
        if (!huds[i]->hasFinished())
            return huds[i];
    }
    return nullptr;
}

bool ProgressHUD::hideHUDForView(QWidget *view, bool animated)
{
    ProgressHUD *hud = HUDForView(view);
    if (!hud)
        return false;
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hideAnimated(animated);
    return true;
}

void ProgressHUD::showAnimated(bool animated)
{
    m_animation.cancel();
    // Has to be cleared before updateContent, which does not start the spinner on a finished HUD.
    m_finished = false;
    if (m_host)
        setGeometry(m_host->rect());
    show();
    raise();
    updateContent();
    if (m_mode == Mode::Indeterminate)
        m_indicator->startAnimating();
    if (!animated) {
        m_bezel->setAlpha(1);
        return;
    }
    QPointer<ProgressHUD> self(this);
    m_animation = Animation::animate(kAnimationDuration, [self](double t) {
        if (self)
            self->m_bezel->setAlpha(t);
    });
}

void ProgressHUD::hideAnimated(bool animated)
{
    // Hiding now replaces a hide still waiting on the timer, which would otherwise run a second
    // time.
    cancelScheduledHide();
    m_animation.cancel();
    m_finished = true;
    if (!animated) {
        done();
        return;
    }
    QPointer<ProgressHUD> self(this);
    // Starts from the present alpha, so hiding in the middle of the entrance does not jump. From
    // 0.4 the panel is at 0.2 halfway through.
    const double from = m_bezel->alpha();
    m_animation = Animation::animate(
        kAnimationDuration,
        [self, from](double t) {
            if (self)
                self->m_bezel->setAlpha(from * (1 - t));
        },
        [self](bool) {
            if (self)
                self->done();
        });
}

void ProgressHUD::hideAnimated(bool animated, double afterDelay)
{
    // A later call replaces the earlier one; at most one delayed hide is pending.
    cancelScheduledHide();
    m_hideScheduled = true;
    QPointer<ProgressHUD> self(this);
    m_hideTimer = mainQueue().after(afterDelay, [self, animated] {
        if (!self)
            return;
        self->m_hideScheduled = false;
        self->hideAnimated(animated);
    });
}

void ProgressHUD::cancelScheduledHide()
{
    m_hideTimer.cancel();
    m_hideTimer = {};
    m_hideScheduled = false;
}

// Takes the HUD away at once, with no fade. Unlike done, it does not call the completion and
// deletes the HUD whatever m_removeOnHide says.
void ProgressHUD::removeFromSuperview()
{
    cancelScheduledHide();
    m_animation.cancel();
    m_finished = true;
    m_indicator->stopAnimating();
    hide();
    if (m_host)
        m_host->removeEventFilter(this);
    setParent(nullptr);
    deleteLater();
}

void ProgressHUD::done()
{
    m_indicator->stopAnimating();
    hide();
    // A HUD that is kept for another showing must not stay clear from the fade.
    m_bezel->setAlpha(1);
    // A local copy stays valid even if the handler sets another completion or destroys the HUD. It
    // is called last, when the HUD is already hidden and detached.
    Completion completion = m_completion;
    if (m_removeOnHide) {
        if (m_host)
            m_host->removeEventFilter(this);
        setParent(nullptr);
        deleteLater();
    }
    if (completion)
        completion();
}

void ProgressHUD::setMode(Mode mode)
{
    m_mode = mode;
    updateContent();
}

void ProgressHUD::setContentColor(const QColor &color)
{
    m_contentColor = color;
    m_label->setTextColor(color);
    m_detailsLabel->setTextColor(color);
    m_indicator->setColor(color);
    // A template picture as the custom view takes the content colour.
    if (auto *image = qobject_cast<ImageView *>(m_customView))
        image->setTintColor(color);
}

void ProgressHUD::setCustomView(QWidget *view)
{
    // Setting the same view again must stop here, since the code below would schedule it for
    // deletion and then go on using it.
    if (m_customView == view)
        return;
    if (m_customView) {
        m_customView->hide();
        m_customView->deleteLater();
    }
    m_customView = view;
    // The panel becomes the owner. Reparenting hides the view, and updateContent shows it again
    // only in CustomView mode.
    if (view)
        view->setParent(m_bezel);
    if (auto *image = qobject_cast<ImageView *>(view))
        image->setTintColor(m_contentColor);
    updateContent();
}

void ProgressHUD::setMargin(double margin)
{
    m_margin = margin;
    layoutSubviews();
}

void ProgressHUD::setSquare(bool square)
{
    m_square = square;
    layoutSubviews();
}

void ProgressHUD::setMinSize(const QSizeF &size)
{
    m_minSize = size;
    layoutSubviews();
}

void ProgressHUD::updateContent()
{
    const bool spinner = m_mode == Mode::Indeterminate;
    m_indicator->setVisible(spinner);
    // A change of mode while the HUD is finished leaves the spinner at rest; showAnimated starts
    // it.
    if (spinner && !m_finished)
        m_indicator->startAnimating();
    else if (!spinner)
        m_indicator->stopAnimating();
    if (m_customView)
        m_customView->setVisible(m_mode == Mode::CustomView);
    layoutSubviews();
}

// Takes the first source that applies: the layout's hint, the picture's own size, a size the
// caller has set, and at last the size hint.
QSizeF ProgressHUD::customViewSize() const
{
    if (!m_customView)
        return {};
    if (QLayout *layout = m_customView->layout())
        return QSizeF(layout->totalSizeHint());
    if (auto *image = qobject_cast<ImageView *>(m_customView))
        return image->sizeThatFits({});
    if (!m_customView->size().isEmpty())
        return QSizeF(m_customView->size());
    // A widget without a hint reports -1 by -1, which is raised to zero here to keep the sums in
    // the layout right.
    return QSizeF(m_customView->sizeHint().expandedTo(QSize(0, 0)));
}

QRectF ProgressHUD::bezelFrame() const { return QRectF(m_bezel->geometry()); }

void ProgressHUD::layoutSubviews()
{
    // Two margins lie inside the panel and two between it and the host's edges. With a width of
    // 320 and a margin of 20, texts wrap at 240 and the panel is at most 280 wide around them.
    const double maxWidth = qMax(0.0, width() - 4 * m_margin);
    struct Part {
        QWidget *widget;
        QSizeF size;
    };
    // Listed from top to bottom; the loops below stack the parts in this order.
    QList<Part> parts;
    if (m_mode == Mode::Indeterminate)
        parts.append({m_indicator, m_indicator->sizeThatFits({})});
    else if (m_mode == Mode::CustomView && m_customView)
        parts.append({m_customView, customViewSize()});
    const bool hasLabel = !m_label->text().isEmpty();
    const bool hasDetails = !m_detailsLabel->text().isEmpty();
    m_label->setVisible(hasLabel);
    m_detailsLabel->setVisible(hasDetails);
    if (hasLabel)
        parts.append({m_label, m_label->sizeThatFits({maxWidth, 1e6})});
    if (hasDetails)
        parts.append({m_detailsLabel, m_detailsLabel->sizeThatFits({maxWidth, 1e6})});

    double contentWidth = 0, contentHeight = 0;
    for (const Part &p : parts) {
        contentWidth = qMax(contentWidth, p.size.width());
        contentHeight += p.size.height();
    }
    // Padding goes only between parts, so three parts get it twice and a single part not at all.
    if (parts.size() > 1)
        contentHeight += kPadding * (parts.size() - 1);
    QSizeF bezel(contentWidth + 2 * m_margin, contentHeight + 2 * m_margin);
    bezel = bezel.expandedTo(m_minSize);
    // Content of 60 by 37 with a margin of 20 asks for 100 by 77 and becomes 100 by 100. The
    // minimum size is applied before, so the square covers it too.
    if (m_square) {
        const double side = qMax(bezel.width(), bezel.height());
        bezel = QSizeF(side, side);
    }
    // Rounded up to whole pixels, so the content is not cut off.
    bezel = QSizeF(qCeil(bezel.width()), qCeil(bezel.height()));
    m_bezel->setFrame(QRectF(QPointF((width() - bezel.width()) / 2.0, (height() - bezel.height()) / 2.0), bezel));
    // Centres the stack in a panel made taller by the square or the minimum size; in the 100 by
    // 100 example it starts at 31.5.
    double y = (bezel.height() - contentHeight) / 2.0;
    for (const Part &p : parts) {
        const double w = qMin(p.size.width(), bezel.width());
        setFrameOf(p.widget, QRectF((bezel.width() - w) / 2.0, y, w, p.size.height()));
        y += p.size.height() + kPadding;
    }
}

bool ProgressHUD::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    // The resize is only observed; the base class decides whether the event goes on to the host.
    return View::eventFilter(watched, event);
}

// An ignored mouse event would travel on to the parent, here the host, so both press and release
// are accepted to keep what lies under the HUD from reacting.
void ProgressHUD::mousePressEvent(QMouseEvent *event) { event->accept(); }
void ProgressHUD::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }

} // namespace platform
