/*
 * Builds the controls laid over a call and animates the whole layer in and out. The constructor
 * reads the device geometry once, and layoutSubviews places the controls from those stored values
 * and the layer's current size. The duration is kept only as the label's text:
 * configMenuTimeLabelWithTime writes it and facetimeChatTime reads it back. setDisplayed records
 * the wanted state before it animates, and the end of an animation applies the state recorded by
 * then.
 */
#include "KVFaceTimeMenuContainerView.h"

#include "KVCallGeometry.h"
#include "QNFacetimeMenuView.h"

#include <platform/Bundle.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QPointer>

using namespace platform;

KVFaceTimeMenuContainerView::KVFaceTimeMenuContainerView(QWidget *parent)
    : View(parent), m_menu(new QNFacetimeMenuView(this)), m_zoom(new Button(Button::Type::Custom, this)),
      m_timeLabel(new Label(this)), m_panelHeight(callgeometry::hasHomeIndicator() ? 250 : 216),
      m_screenWidth(callgeometry::screenSize().width()),
      m_zoomTop(double(float(callgeometry::statusBarHeight()) + 6.0f))
{
    setObjectName(QStringLiteral("KVFaceTimeMenuContainerView"));
    setPassesTouchesThroughSelf(true);
    m_menu->setGradient(QRectF(0, 0, m_screenWidth, m_panelHeight), QColor(0, 0, 0, 0), QColor(0, 0, 0, 128));
    // layoutSubviews reads this headroom back to size the panel's frame, so it has to match
    // m_panelHeight.
    m_menu->setHeadroom(QNFacetimeMenuView::upperRowReach(m_panelHeight));
    m_zoom->setObjectName(QStringLiteral("containerZoomBtn"));
    const QImage minimize = Bundle::main().imageNamed(QStringLiteral("btn_videochat_minimize"));
    m_zoom->setImage(minimize);
    m_zoom->setImage(minimize, ControlState::Highlighted);
    m_zoom->addAction(ControlEvent::TouchUpInside, [this](Control *) { didClickZoomBtn(); });
    m_zoom->hide();
    m_timeLabel->setTextAlignment(TextAlignment::Center);
    m_timeLabel->setFont(systemFont(16));
    m_timeLabel->setTextColor(Qt::white);
    // The label is 200 points wide, mostly empty around a short text; without this, clicks on that
    // strip would stop at the label.
    m_timeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KVFaceTimeMenuContainerView::layoutSubviews()
{
    const double w = width(), h = height();
    // The panel proper is the bottom m_panelHeight points; its frame reaches higher by the
    // room its upper row needs.
    const double room = m_menu->headroom();
    // With h = 800, a panel of 216 and a headroom of 40, the frame starts at 544 and is 256 high,
    // so it still ends at the bottom edge.
    m_menu->setFrame(QRectF((w - m_screenWidth) / 2, h - m_panelHeight - room, m_screenWidth, m_panelHeight + room));
    m_zoom->setFrame(QRectF(10, m_zoomTop, 39, 39));
    // 19.5 is half the button's height and 7.5 half the label's, which puts both middles on one
    // line.
    m_timeLabel->setFrame(QRectF((w - 200) / 2, m_zoomTop + 19.5 - 7.5, 200, 15));
}

QString KVFaceTimeMenuContainerView::durationText(qint32 t)
{
    QString text;
    const auto two = [](qint32 v) { return v < 10 ? QStringLiteral("0%1").arg(v) : QString::number(v); };
    if (t >= 86400)
        text += QStringLiteral("%1天 ").arg(t / 86400);
    // The hour field depends on what is left after whole days, so 90061 gives "1天 01:01:01", 86460
    // gives "1天 01:00" and 65 gives "01:05".
    const qint32 r = t % 86400;
    if (r >= 3600)
        text += two(r / 3600) + QLatin1Char(':');
    text += two((r % 3600) / 60) + QLatin1Char(':');
    text += two(r % 60);
    return text;
}

void KVFaceTimeMenuContainerView::configMenuTimeLabelWithTime(qint32 seconds) { m_timeLabel->setText(durationText(seconds)); }

QString KVFaceTimeMenuContainerView::facetimeChatTime() const
{
    const QString text = m_timeLabel->text();
    return text.isEmpty() ? QStringLiteral("00:01") : text;
}

void KVFaceTimeMenuContainerView::didClickZoomBtn()
{
    if (clickZoomBtnBlock)
        clickZoomBtnBlock();
}

Cancelable KVFaceTimeMenuContainerView::setDisplayed(bool display, double duration)
{
    m_displayed = display;
    QPointer<KVFaceTimeMenuContainerView> self(this);
    // Reads m_displayed when it runs instead of capturing `display`, so a hide that ends after a
    // newer show leaves the layer visible.
    const auto done = [self](bool) {
        if (!self)
            return;
        self->setVisible(self->m_displayed);
        self->setAlpha(1.0);
        self->setScale(1.0);
    };
    if (display) {
        setScale(1.2);
        show();
        raise();
        // Taken once, after which the fade is linear: starting from 0.4, the alpha is 0.7 halfway
        // through.
        const double fromAlpha = alpha();
        return Animation::animate(
            duration,
            [self, fromAlpha](double t) {
                if (!self)
                    return;
                self->setScale(1.2 - 0.2 * t);
                self->setAlpha(fromAlpha + (1 - fromAlpha) * t);
            },
            done);
    }
    // A hide starts from full size and, by the formula below, from alpha 1; halfway it is at scale
    // 1.1 and alpha 0.5.
    setScale(1.0);
    return Animation::animate(
        duration,
        [self](double t) {
            if (!self)
                return;
            self->setAlpha(1 - t);
            self->setScale(1.0 + 0.2 * t);
        },
        done);
}
