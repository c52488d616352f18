/*
 * A widget that paints the newest frame it was given, centred and cropped to fill its area. Frames
 * come through setFrame, called directly or by the connected sink's signal.
 */
#include <RTCEAGLVideoView.h>
#include <RTCVideoSink.h>

#include <QPainter>

RTCEAGLVideoView::RTCEAGLVideoView(QWidget *parent) : QWidget(parent)
{
    // Tells Qt not to erase the background, so paintEvent has to cover the whole widget itself;
    // its black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RTCEAGLVideoView::setFrame(const QImage &frame)
{
    if (frame.isNull())
        return;
    m_frame = frame;
    ++m_frames;
    update();
}

void RTCEAGLVideoView::setSink(RTCVideoSink *sink)
{
    if (m_sink == sink)
        return;
    QObject::disconnect(m_sinkFrames);
    m_sink = sink;
    if (!sink)
        return;
    m_sinkFrames = connect(sink, &RTCVideoSink::frameChanged, this, &RTCEAGLVideoView::setFrame);
    // Shows the sink's present picture without waiting for its next one; if it has none, the old
    // frame stays.
    setFrame(sink->frame());
}

void RTCEAGLVideoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_frame.isNull() || width() <= 0 || height() <= 0)
        return;
    // Fill the view, aspect kept: the frame's middle is what shows.
    const QSizeF scaled = QSizeF(m_frame.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    // A 320x240 frame in a 300x300 view scales to 400x300 and starts at x = -50, so 50 pixels are
    // cut off on either side.
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_frame);
}
