/*
 * Holds the latest non-null image, counts such images and announces each.
 */
#include <RTCVideoSink.h>

RTCVideoSink::RTCVideoSink(QObject *parent) : QObject(parent) {}

void RTCVideoSink::setFrame(const QImage &frame)
{
    if (frame.isNull())
        return;
    m_frame = frame;
    ++m_frames;
    emit frameChanged(frame);
}
