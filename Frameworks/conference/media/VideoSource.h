#pragma once

#include <QImage>
#include <QtGlobal>

namespace conference {

// Where the call's own picture comes from (a camera; a moving pattern in tests). Called on the
// engine's thread: grab at the frame rate while capture or sending is on.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    // The picture now; a null image when there is none (the frame is then skipped).
    virtual QImage grab(qint64 nowMs) = 0;
    virtual void useBackCamera(bool back) = 0;
    // Whether pictures are wanted (capture or sending on): a camera runs only meanwhile.
    virtual void setActive(bool /*on*/) {}
};

} // namespace conference
