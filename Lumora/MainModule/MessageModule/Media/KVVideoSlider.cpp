/*
 * Wraps a platform slider and forwards its touch and value events to m_delegate, if one is set.
 * Values set by code go the other way, through setValue.
 */
#include "KVVideoSlider.h"

#include <platform/Bundle.h>

KVVideoSlider::KVVideoSlider(QWidget *parent) : platform::View(parent)
{
    auto *slider = new platform::Slider(this);
    slider->setMinimumValue(0);
    slider->setMaximumValue(1);
    slider->setValue(0);
    slider->setContinuous(true);
    slider->setMinimumTrackTintColor(Qt::white);
    slider->setMaximumTrackTintColor(Qt::gray);
    slider->setThumbTintColor(Qt::green);
    slider->setThumbImage(platform::Bundle::main().imageNamed(QStringLiteral("icon_asset_browser_menu_round")));
    m_slider = slider;
    // The value is read from m_slider, because a drag does not update m_value.
    slider->addAction(platform::ControlEvent::ValueChanged, [this](platform::Control *) {
        if (m_delegate)
            m_delegate->sliderValueDidChanged(m_slider->value());
    });
    slider->addAction(platform::ControlEvent::TouchDown, [this](platform::Control *) {
        if (m_delegate)
            m_delegate->sliderValueDidBegin();
    });
    slider->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) {
        if (m_delegate)
            m_delegate->sliderValueDidEnd();
    });
}

void KVVideoSlider::setValue(double value)
{
    // Written only here, so value() returns the last value set by code, not where the user dragged
    // the thumb.
    m_value = value;
    // The second argument asks for animation: 0.25 glides, 0 jumps.
    m_slider->setValue(float(value), value != 0);
}

void KVVideoSlider::setSliderEnabel(bool enabled)
{
    m_sliderEnabled = enabled;
    m_slider->setUserInteractionEnabled(enabled);
}

void KVVideoSlider::layoutSubviews() { m_slider->setFrame(QRectF(QPointF(), QSizeF(size()))); }
