#pragma once

#include <platform/Cancelable.h>
#include <platform/ui/View.h>

// The ring that shows a load's progress: a track circle and an arc for the fraction; while
// spinning with no progress yet, a short arc turns (on the platform clock). Main thread.
class QNRingProgressView : public platform::View {
    Q_OBJECT
public:
    explicit QNRingProgressView(QWidget *parent = nullptr);
    ~QNRingProgressView() override;

    double progress() const { return m_progress; }
    // Clamped to 0...1.
    void setProgress(double progress);
    void startSpinProgressBackgroundLayer();
    void stopSpinProgressBackgroundLayer();
    bool isSpinning() const { return m_spinning; }

    double lineWidth = 4;
    double radius = 13;
    QColor strokeColor = Qt::white;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
    bool m_spinning = false;
    double m_angle = 0;
    platform::Cancelable m_spin;
};
