/*
 * Draws a call as a layer of text with a hang-up button over the app's window. The constructor
 * fills in the texts once from the contact, the type and the configuration, so nothing here
 * refreshes them later. present can slide the layer down from above its host, and showFullScreen
 * cuts such a slide short. Hanging up is only reported: the button runs the owner's handler, and
 * the window does not close itself.
 */
#include "KVPlainCallWindow.h"

#include "KVLocalizedHelper.h"

#include <platform/Device.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/Window.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace platform;

namespace {
constexpr double kHangUpSide = 68;

// Paints the button's picture in points on a bitmap of three pixels per point, 204 x 204 pixels
// for the 68-point side.
QImage hangUpPicture()
{
    const double scale = 3;
    QImage image(QSize(int(kHangUpSide * scale), int(kHangUpSide * scale)), QImage::Format_ARGB32_Premultiplied);
    // Has to come before the painter is opened: the ratio makes its coordinates points. Without it
    // the circle would cover only a third of each side.
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, and the corners outside the circle are never painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEB, 0x4D, 0x3C));
    p.drawEllipse(QRectF(0, 0, kHangUpSide, kHangUpSide));
    // A handset lying on its side.
    p.setBrush(Qt::white);
    // Moves the origin to 2 points below the circle's middle. The path is symmetric about x = 0,
    // 40 points wide, and runs from y = -7 at the top of its arc to y = 8.
    p.translate(kHangUpSide / 2, kHangUpSide / 2 + 2);
    QPainterPath handset;
    handset.moveTo(-20, 2);
    handset.cubicTo(-20, -10, 20, -10, 20, 2);
    handset.lineTo(20, 6);
    handset.quadTo(20, 8, 18, 8);
    handset.lineTo(10, 8);
    handset.quadTo(8, 8, 8, 6);
    handset.lineTo(8, 1);
    handset.cubicTo(3, -1, -3, -1, -8, 1);
    handset.lineTo(-8, 6);
    handset.quadTo(-8, 8, -10, 8);
    handset.lineTo(-18, 8);
    handset.quadTo(-20, 8, -20, 6);
    handset.closeSubpath();
    p.drawPath(handset);
    return image;
}

QWidget *hostWindow()
{
    if (Window *w = Window::appDelegateWindow())
        return w;
    return Window::keyWindow();
}
} // namespace

KVPlainCallWindow::KVPlainCallWindow(const KVContactItemPtr &chatUser, qint64 facetimeType, const KVFaceTimeConfig &config)
    : View(hostWindow()), m_chatUser(chatUser), m_type(facetimeType), m_config(config), m_title(new Label(this)),
      m_detail(new Label(this)), m_hangUp(new Button(Button::Type::Custom, this)), m_hangUpTitle(new Label(this))
{
    setObjectName(QStringLiteral("KVPlainCallWindow"));
    m_title->setFont(boldSystemFont(22));
    m_title->setTextColor(Qt::white);
    m_title->setTextAlignment(TextAlignment::Center);
    // Type 0 is titled as a video call, and any other value as a voice call.
    m_title->setText(facetimeType == 0 ? KVLocalizedString("视频通话") : KVLocalizedString("语音通话"));

    m_detail->setFont(systemFont(14));
    m_detail->setTextColor(QColor(255, 255, 255, 200));
    m_detail->setTextAlignment(TextAlignment::Center);
    m_detail->setNumberOfLines(0);
    QStringList lines;
    // The direction is fixed text, not taken from the configuration. With the contact's line there
    // are five entries, without a contact four.
    lines << QStringLiteral("%1 → %2").arg(KVLocalizedString("中文"), KVLocalizedString("泰文"));
    if (chatUser)
        lines << chatUser->nickname();
    lines << QStringLiteral("%1 %2").arg(KVLocalizedString("通话记录"), config.recordId);
    lines << QStringLiteral("%1 %2").arg(KVLocalizedString("房间"), config.roomId);
    lines << QStringLiteral("%1 %2").arg(KVLocalizedString("服务"), config.service);
    m_detail->setText(lines.join(QLatin1Char('\n')));

    m_hangUp->setObjectName(QStringLiteral("hangUpButton"));
    m_hangUp->setBackgroundImage(hangUpPicture());
    m_hangUp->addAction(ControlEvent::TouchUpInside, [this](Control *) { clickHangUpBtn(); });
    m_hangUpTitle->setFont(systemFont(13));
    m_hangUpTitle->setTextColor(Qt::white);
    m_hangUpTitle->setTextAlignment(TextAlignment::Center);
    m_hangUpTitle->setText(KVLocalizedString("挂断"));
}

KVPlainCallWindow::~KVPlainCallWindow() { m_slide.cancel(); }

void KVPlainCallWindow::present(bool slideDown)
{
    QWidget *host = parentWidget();
    const QSizeF size = host ? QSizeF(host->size()) : Device::current().screen().size;
    const QRectF full(QPointF(0, 0), size);
    setFrame(full.translated(0, -size.height()));
    show();
    raise();
    if (!slideDown)
        return;
    QPointer<KVPlainCallWindow> self(this);
    m_slide = Animation::animate(kSlideDuration, [self, full](double t) {
        // For a host 844 high the top edge is at -844 for t = 0, -633 for t = 0.25 and 0 for t =
        // 1. `full` is a copy, so a host resized during the slide is not followed.
        if (self)
            self->setFrame(full.translated(0, -full.height() * (1 - t)));
    });
}

void KVPlainCallWindow::showFullScreen()
{
    // Comes before the new frame, since a later step of the slide would move the window away from
    // it again.
    m_slide.cancel();
    if (QWidget *host = parentWidget())
        setFrame(QRectF(host->rect()));
    show();
    raise();
}

void KVPlainCallWindow::clickHangUpBtn()
{
    if (m_hangUpHandler)
        m_hangUpHandler();
}

void KVPlainCallWindow::layoutSubviews()
{
    const double w = width(), h = height();
    m_title->setFrame(QRectF(20, h * 0.22, w - 40, 30));
    // Measured at the width the label will get, so wrapped lines count towards its height.
    const double detail = m_detail->sizeThatFits(QSizeF(w - 40, h)).height();
    m_detail->setFrame(QRectF(20, h * 0.22 + 46, w - 40, detail));
    // Counted up from the bottom edge: with h = 800 the button spans 638 to 706, and its caption,
    // 8 below, 714 to 732.
    m_hangUp->setFrame(QRectF((w - kHangUpSide) / 2, h - 34 - 60 - kHangUpSide, kHangUpSide, kHangUpSide));
    m_hangUpTitle->setFrame(QRectF((w - 100) / 2, m_hangUp->frame().bottom() + 8, 100, 18));
}

void KVPlainCallWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Rebuilt from the current height on each paint, so the darker end stays at the bottom edge
    // after a resize.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x1F, 0x3A, 0x2B));
    g.setColorAt(1, QColor(0x0E, 0x16, 0x12));
    p.fillRect(rect(), g);
}
