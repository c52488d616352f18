/*
 * Builds a tip bar, fades it in over a parent view and removes it after a delay or a tap. The
 * timer and the tap both end in dismiss, where m_dismissing lets only the first one through. The
 * animation and timer callbacks hold a QPointer, because the parent or a newer tip may delete this
 * one while they are pending.
 */
#include "KVVoicePlayModeRemindView.h"

#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/Animation.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

KVVoicePlayModeRemindView::KVVoicePlayModeRemindView(const QString &image, const QString &title)
    : m_imageText(image), m_titleText(title)
{
    setObjectName(QStringLiteral("voicePlayModeRemindView"));
    setProperty("tag", kTag);
    setBackgroundColor(Qt::white);
    m_statauView = new ImageView(Bundle::main().imageNamed(image), this);
    m_statauView->setContentMode(ContentMode::AspectFit);
    m_titleLabel = new Label(title, this);
    m_titleLabel->setFont(systemFont(15));
    m_titleLabel->setTextColor(textBlackColor());
    m_closeView = new ImageView(Bundle::main().imageNamed(QStringLiteral("icon_nav_close_normal")), this);
    m_closeView->setContentMode(ContentMode::AspectFit);
    QPointer<KVVoicePlayModeRemindView> self(this);
    addGestureRecognizer(this, new TapGestureRecognizer([self](GestureRecognizer *) {
                             if (!self)
                                 return;
                             self->setUserInteractionEnabled(false);
                             self->dismiss();
                         }));
}

// The label gets what the icon, the close mark and the gaps leave: at a width of 375 it starts at
// 46 and may take up to 291.
void KVVoicePlayModeRemindView::layoutSubviews()
{
    const double h = height();
    m_statauView->setFrame(QRectF(16, (h - 18) / 2, 18, 18));
    const double labelLeft = 16 + 18 + 12;
    const QSizeF fits = m_titleLabel->sizeThatFits(QSizeF(qMax(0.0, width() - labelLeft - 15 - 15 - 8), h));
    m_titleLabel->setFrame(QRectF(labelLeft, (h - fits.height()) / 2, fits.width(), fits.height()));
    m_closeView->setFrame(QRectF(width() - 15 - 15, (h - 15) / 2, 15, 15));
}

// With a null superView nothing is shown and the tip stays with the caller; otherwise superView
// becomes its parent and owner.
void KVVoicePlayModeRemindView::showWithSuperView(QWidget *superView, double duration)
{
    if (!superView)
        return;
    // One tip per view.
    for (QObject *child : superView->children())
        if (child != this && child->property("tag").toInt() == kTag)
            delete child;
    setParent(superView);
    setFrame(QRectF(0, 0, superView->width(), kHeight));
    // Transparent before show, so the tip does not flash at full strength before the fade.
    setAlpha(0);
    // Needed even for a tip that was visible, since setParent hides a widget.
    show();
    raise();
    QPointer<KVVoicePlayModeRemindView> self(this);
    m_fade = Animation::animate(kFadeSeconds, [self](double p) {
        // The m_dismissing check keeps a late fade-in step from raising the alpha again during the
        // fade-out.
        if (self && !self->m_dismissing)
            self->setAlpha(p);
    });
    m_timer = mainQueue().after(duration, [self] {
        if (self)
            self->dismiss();
    });
}

void KVVoicePlayModeRemindView::dismiss()
{
    if (m_dismissing)
        return;
    m_dismissing = true;
    m_timer.cancel();
    m_fade.cancel();
    // The fade-out starts from the present alpha, so a tap halfway through the fade-in causes no
    // jump: from 0.4 it passes 0.2 at p 0.5.
    const double from = alpha();
    QPointer<KVVoicePlayModeRemindView> self(this);
    m_fade = Animation::animate(
        kFadeSeconds,
        [self, from](double p) {
            if (self)
                self->setAlpha(from * (1 - p));
        },
        [self](bool) {
            // Deferred deletion lets this callback return before the view and its m_fade are
            // destroyed.
            if (self)
                self->deleteLater();
        });
}
