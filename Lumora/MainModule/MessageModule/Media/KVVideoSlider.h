#pragma once

#include <platform/ui/Slider.h>
#include <platform/ui/View.h>

#include <QPointer>

// Told of a seek drag: its start, each value (0 to 1) and its end. Main thread.
class KVVideoSliderDelegate {
public:
    virtual ~KVVideoSliderDelegate() = default;
    virtual void sliderValueDidBegin() = 0;
    virtual void sliderValueDidChanged(double value) = 0;
    virtual void sliderValueDidEnd() = 0;
};

// The video menu's seek slider: a platform slider from 0 to 1 filling the view, reporting the
// start (touch down), the changes and the end (lifted inside only) of a drag. Main thread.
class KVVideoSlider : public platform::View {
    Q_OBJECT
public:
    explicit KVVideoSlider(QWidget *parent = nullptr);

    platform::Slider *slider() const { return m_slider; }
    // Not owned; the owner clears it before it goes.
    KVVideoSliderDelegate *delegate() const { return m_delegate; }
    void setDelegate(KVVideoSliderDelegate *delegate) { m_delegate = delegate; }

    double value() const { return m_value; }
    // A jump to 0; any other value moves with the slider's animation.
    void setValue(double value);
    bool sliderEnabel() const { return m_sliderEnabled; }
    // Whether the slider takes touches (it does until this is first called).
    void setSliderEnabel(bool enabled);

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Slider> m_slider;
    KVVideoSliderDelegate *m_delegate = nullptr;
    double m_value = 0;
    bool m_sliderEnabled = false;
};
