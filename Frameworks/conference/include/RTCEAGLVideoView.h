#pragma once

#include <RTCVideoSink.h>

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

// The framework's video view: paints the latest frame handed to it, scaled to fill the view
// with its aspect kept (centred, cropped). Main thread, as every widget; the client hands frames
// over from its thread by a queued call.
class RTCEAGLVideoView : public QWidget {
    Q_OBJECT
public:
    explicit RTCEAGLVideoView(QWidget *parent = nullptr);

    void setFrame(const QImage &frame);
    QImage frame() const { return m_frame; }
    // Shows the sink's frames from now on (its latest one at once); null detaches. The sink is
    // held weakly.
    void setSink(RTCVideoSink *sink);
    RTCVideoSink *sink() const { return m_sink; }
    quint64 framesShown() const { return m_frames; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<RTCVideoSink> m_sink;
    QMetaObject::Connection m_sinkFrames;
    QImage m_frame;
    quint64 m_frames = 0;
};
