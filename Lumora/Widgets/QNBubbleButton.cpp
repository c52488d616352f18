#include "QNBubbleButton.h"

#include "KVColorImage.h"
#include "QNBubbleAnimationView.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/Window.h>

#include <cmath>

namespace {
constexpr double kBubbleButtonSide = 40;
constexpr double kBombSide = 34;
} // namespace

QNBubbleButton::QNBubbleButton(const QPointF &locationCenter, double redPointHight, qint32 bagdeNumber,
                               Block willDismissCallBack, QWidget *parent)
    : platform::View(parent), m_pointHeight(redPointHight), m_bgView(new platform::ImageView(this)),
      m_bagdeNumLabel(new platform::Label(m_bgView)), m_pan(new platform::PanGestureRecognizer)
{
    const double h = redPointHight;
    setFrame(QRectF(locationCenter.x() - kBubbleButtonSide / 2, locationCenter.y() - kBubbleButtonSide / 2, kBubbleButtonSide, kBubbleButtonSide));
    m_bodyCenter = QPointF(kBubbleButtonSide / 2, kBubbleButtonSide / 2);
    m_bgView->setFrame(QRectF((kBubbleButtonSide - h) / 2, (kBubbleButtonSide - h) / 2, h, h));
    m_bgView->setCornerRadius(h / 2);
    m_bgView->setClipsToBounds(true);
    m_bgView->setImage(kv_imageWithColor(redPointColor()));
    m_bagdeNumLabel->setFrame(QRectF(0, 0, h, h));
    m_bagdeNumLabel->setFont(platform::systemFont(h >= 18 ? 12 : 10));
    m_bagdeNumLabel->setTextAlignment(platform::TextAlignment::Center);
    m_bagdeNumLabel->setTextColor(Qt::white);
    setBagdeNumber(bagdeNumber);
    m_dismissCallBackBlock = std::move(willDismissCallBack);
    m_bombRedImages = bombImages(false);
    m_bombBlueImages = bombImages(true);
    m_pan->addTarget([this](platform::GestureRecognizer *g) { gestureAction(g); });
    platform::addGestureRecognizer(this, m_pan);
}

QNBubbleButton::~QNBubbleButton()
{
    // The drawing of a drag in progress and the burst view leave the window with the button.
    delete m_bubbleAnimationView.data();
    delete m_bombImageView.data();
}

QList<QImage> QNBubbleButton::bombImages(bool blue)
{
    // Read once: every row's button shows the same frames.
    static QList<QImage> sets[2];
    QList<QImage> &set = sets[blue ? 1 : 0];
    if (set.isEmpty()) {
        for (int i = 0; i < 5; ++i)
            set.append(platform::Bundle::main().imageNamed(QStringLiteral("bomb%1%2").arg(i).arg(blue ? "_blue" : "")));
    }
    return set;
}

void QNBubbleButton::setBagdeNumber(qint32 number)
{
    m_bagdeNumber = number;
    if (number < 1) {
        hide();
        return;
    }
    show();
    const double h = m_pointHeight;
    const bool wide = h < 18 ? number > 99 : number > 9;
    const double w = wide ? 27 : h;
    // Around the body's centre as set up (the frame itself is whole points, so not read back).
    const QPointF center = m_bodyCenter;
    m_bgView->setFrame(QRectF(center.x() - w / 2, center.y() - h / 2, w, h));
    m_bgView->setCornerRadius(h / 2);
    m_bagdeNumLabel->setFrame(QRectF(0, 0, w, h));
    if (number > 99) {
        m_bagdeNumLabel->setText(QStringLiteral("99+"));
        m_bagdeNumLabel->setFont(platform::systemFont(10));
    } else {
        m_bagdeNumLabel->setText(QString::number(number));
        m_bagdeNumLabel->setFont(platform::systemFont(h >= 18 ? 12 : 10));
    }
}

void QNBubbleButton::switchBubbleBlueColor(bool blue)
{
    m_isBlue = blue;
    m_bgView->setImage(kv_imageWithColor(blue ? textLightGrayColor() : redPointColor()));
    bubbleAnimationView()->setBorderColor(blue ? platform::SystemColor::tint() : redPointColor());
}

QWidget *QNBubbleButton::surface() const
{
    platform::Window *window = platform::Window::appDelegateWindow();
    if (!window)
        window = platform::Window::keyWindow();
    if (!window)
        window = qobject_cast<platform::Window *>(this->window());
    return window ? window->overlayLayer() : nullptr;
}

QNBubbleAnimationView *QNBubbleButton::bubbleAnimationView()
{
    if (!m_bubbleAnimationView) {
        const QWidget *s = surface();
        m_bubbleAnimationView = new QNBubbleAnimationView(s ? QRectF(s->rect()) : QRectF());
        m_bubbleAnimationView->hide();
    }
    return m_bubbleAnimationView;
}

void QNBubbleButton::removeAnimationView()
{
    if (!m_bubbleAnimationView)
        return;
    m_bubbleAnimationView->hide();
    m_bubbleAnimationView->setParent(nullptr);
}

void QNBubbleButton::bomb()
{
    if (m_bombImageView)
        m_bombImageView->startAnimating();
}

void QNBubbleButton::gestureAction(platform::GestureRecognizer *gesture)
{
    QPointer<QNBubbleButton> self(this);
    QWidget *s = surface();
    if (!s)
        return;
    const QPointF location = gesture->locationInView(s);
    switch (gesture->state()) {
    case platform::GestureRecognizer::State::Began: {
        if (m_moveBeginBlock)
            m_moveBeginBlock(this);
        if (!self)
            return;
        hide();
        QNBubbleAnimationView *drawing = bubbleAnimationView();
        drawing->setParent(s);
        drawing->setFrame(QRectF(s->rect()));
        drawing->show();
        drawing->raise();
        const QPointF origin = s->mapFromGlobal(mapToGlobal(QPointF(kBubbleButtonSide / 2, kBubbleButtonSide / 2)));
        if (!m_bombImageView) {
            // Made once and kept in the window for the button's life, with the frames of the
            // colour mode of that moment.
            m_bombImageView = new platform::ImageView(s);
            m_bombImageView->setFrame(QRectF(origin.x() - kBombSide / 2, origin.y() - kBombSide / 2, kBombSide, kBombSide));
            m_bombImageView->setAnimationImages(m_isBlue ? m_bombBlueImages : m_bombRedImages);
            m_bombImageView->setAnimationDuration(kBombDuration);
            m_bombImageView->setAnimationRepeatCount(1);
            m_bombImageView->show();
        }
        m_touchesStartPotin = location;
        drawing->setOringinCenter(origin);
        drawing->setRadius(m_pointHeight * 0.5);
        if (m_isBlue)
            drawing->setBorderColor(platform::SystemColor::tint());
        drawing->setBadgeNumber(m_bagdeNumber);
        drawing->clearViewState();
        return;
    }
    case platform::GestureRecognizer::State::Changed:
        if (m_bubbleAnimationView)
            m_bubbleAnimationView->setCurrentMovingPoint(location);
        return;
    case platform::GestureRecognizer::State::Ended: {
        show();
        const double travel = std::hypot(location.x() - m_touchesStartPotin.x(), location.y() - m_touchesStartPotin.y());
        const double breakDistance = 8 * bubbleAnimationView()->radius();
        if (travel > breakDistance) {
            if (m_dismissCallBackBlock) {
                if (m_bombImageView) {
                    m_bombImageView->setFrame(QRectF(location.x() - kBombSide / 2, location.y() - kBombSide / 2,
                                                     kBombSide, kBombSide));
                    m_bombImageView->raise();
                    m_bombImageView->startAnimating();
                }
                m_dismissCallBackBlock(this);
                if (!self)
                    return;
            }
            removeAnimationView();
        } else {
            removeAnimationView();
            if (m_moveCancelBlock)
                m_moveCancelBlock(this);
        }
        return;
    }
    case platform::GestureRecognizer::State::Cancelled:
        if (m_moveCancelBlock)
            m_moveCancelBlock(this);
        if (!self)
            return;
        show();
        removeAnimationView();
        return;
    default:
        return;
    }
}
