#pragma once

#include <QImage>

namespace conference {

// Face smoothing of the own camera, cheap enough for every frame: the picture blended with a
// blurred copy of itself (made small and large again), level 0 none, 1 the blur alone. Level 0
// gives the same image back.
QImage smoothFrame(const QImage &frame, double level);

} // namespace conference
