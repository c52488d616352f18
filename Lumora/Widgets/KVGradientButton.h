#pragma once

#include "KVGradientButtonBase.h"

// The green primary button: a left-to-right gradient from the theme's normal to its
// highlighted button colour (a darker pair while pressed), a flat grey with a light grey title
// when disabled, rounded corners. Main thread.
class KVGradientButton : public KVGradientButtonBase {
    Q_OBJECT
public:
    explicit KVGradientButton(QWidget *parent = nullptr);

    // Corner radius; 0 or less means 6. Read when the pictures are drawn only.
    double mCornerRadius() const { return m_cornerRadius; }
    void setMCornerRadius(double radius) { m_cornerRadius = radius; }

protected:
    void configImage() override;

private:
    double m_cornerRadius = 0;
};
