#pragma once

#include <platform/ui/View.h>

// A determinate progress indicator: the fraction as a pie sector from twelve o'clock,
// clockwise, optionally inside a disc and a circle outline. Circular whatever its shape, sized
// by the shorter side and centred. Type 1: a disc, the sector, a smaller disc over the centre
// (a thick ring of progress); 2: the sector alone; 3: an outline, a disc and the sector; any
// other type draws nothing. Setters only store; updateDownloadedBytes redraws. Main thread.
class SBPieChartView : public platform::View {
    Q_OBJECT
public:
    explicit SBPieChartView(QWidget *parent = nullptr);

    qint32 pieChartType() const { return m_type; }
    void setPieChartType(qint32 type) { m_type = type; }
    double radiusOffset() const { return m_radiusOffset; }
    void setRadiusOffset(double offset) { m_radiusOffset = offset; }
    QColor progressColor() const { return m_progressColor; }
    void setProgressColor(const QColor &color) { m_progressColor = color; }
    QColor progressBackgroundColor() const { return m_progressBackgroundColor; }
    void setProgressBackgroundColor(const QColor &color) { m_progressBackgroundColor = color; }
    QColor circleBackgroundColor() const { return m_circleBackgroundColor; }
    void setCircleBackgroundColor(const QColor &color) { m_circleBackgroundColor = color; }
    double downloadBytes() const { return m_downloadBytes; }
    void setDownloadBytes(double fraction) { m_downloadBytes = fraction; }

    // Stores the fraction (0 to 1) and redraws.
    void updateDownloadedBytes(double fraction);

    // Draws the pie for a rectangle, as the view does.
    void drawRect(QPainter *painter, const QRectF &rect) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint32 m_type = 0;
    double m_radiusOffset = 3;
    QColor m_progressColor = Qt::white;
    QColor m_progressBackgroundColor = QColor(190, 223, 244);
    QColor m_circleBackgroundColor = Qt::white;
    double m_downloadBytes = 0;
};
