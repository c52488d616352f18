#pragma once

#include <platform/PlatformExport.h>

#include "Control.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QStringList>

namespace platform PLATFORM_EXPORT {

// A slider that rests only on its steps: a thin track with a dot at each step, a label over
// (or under) each step and a round knob. A tap or a drag moves the knob to the nearest step and
// sends ValueChanged when the step changed. Main thread.
class StepSlider : public Control {
    Q_OBJECT
public:
    enum class LabelOrientation { Down = 0, Up = 1 };

    explicit StepSlider(QWidget *parent = nullptr);

    qint64 maxCount() const { return m_maxCount; }
    void setMaxCount(qint64 count);
    qint64 index() const { return m_index; }
    // Moves to the step without sending ValueChanged; clamped to the steps.
    void setIndex(qint64 index);

    QStringList labels() const { return m_labels; }
    void setLabels(const QStringList &labels);

    double trackHeight = 1;
    double trackCircleRadius = 3;
    double sliderCircleRadius = 8;
    double labelOffset = 10;
    QColor trackColor = QColor(0xe5, 0xe5, 0xe5);
    QColor tintColor = QColor(0xe5, 0xe5, 0xe5);
    QColor sliderCircleColor = Qt::white;
    QColor labelColor = Qt::black;
    QFont labelFont;
    LabelOrientation labelOrientation = LabelOrientation::Down;
    QImage sliderCircleImage;

    // The x of a step's centre in the view.
    double xForStep(qint64 step) const;
    qint64 stepForX(double x) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void moveTo(double x, bool send);
    double trackY() const;
    double edgeMargin() const;

    qint64 m_maxCount = 4;
    qint64 m_index = 0;
    QStringList m_labels;
};

} // namespace platform
