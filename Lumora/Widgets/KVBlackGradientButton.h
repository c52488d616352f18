#pragma once

#include <platform/ui/Button.h>

#include <QImage>

// The dark variant of the gradient button: a left-to-right gradient from "3C3B40" to "29282E"
// (also while pressed, when the title turns grey), a flat "E0E0E0" when disabled. Drawn once,
// on the first layout at a size that is not zero. Main thread.
class KVBlackGradientButton : public platform::Button {
    Q_OBJECT
public:
    explicit KVBlackGradientButton(QWidget *parent = nullptr);

    bool isConfigImage() const { return m_isConfigImage; }
    // As KVGradientButton::createImageWithSize.
    static QImage createImageWithSize(const QSizeF &size, const QList<QColor> &gradientColors,
                                      const QList<double> &percentage, qint64 gradientType);

protected:
    void layoutSubviews() override;

private:
    bool m_isConfigImage = false;
};
