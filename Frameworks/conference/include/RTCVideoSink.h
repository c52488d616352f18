#pragma once

#include <QImage>
#include <QObject>

// Where a client's video lands without a widget: the latest frame, told to the views attached to
// it (RTCEAGLVideoView::setSink), however many there are, and kept for one attached later. Its
// owner (a call) outlives the client's use of it or detaches it first. Main thread; the client
// hands frames over from its thread by a queued call.
class RTCVideoSink : public QObject {
    Q_OBJECT
public:
    explicit RTCVideoSink(QObject *parent = nullptr);

    // A frame for the views (a null one is dropped).
    void setFrame(const QImage &frame);
    QImage frame() const { return m_frame; }
    quint64 framesReceived() const { return m_frames; }

signals:
    void frameChanged(const QImage &frame);

private:
    QImage m_frame;
    quint64 m_frames = 0;
};
