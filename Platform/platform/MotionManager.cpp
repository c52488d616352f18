/*
 * Delivers accelerometer samples through a repeating task on the caller's queue, with one task at
 * a time per manager.
 */
#include "MotionManager.h"

#include "DispatchQueue.h"

#include <atomic>

namespace platform {

MotionManager::~MotionManager() { stopAccelerometerUpdates(); }

bool MotionManager::isAccelerometerAvailable() const { return Device::current().hasAccelerometer(); }

void MotionManager::startAccelerometerUpdatesToQueue(DispatchQueue *queue, AccelerometerHandler handler)
{
    stopAccelerometerUpdates();
    if (!queue || !handler || !isAccelerometerAvailable())
        return;
    // The interval is read here, so a later change takes effect only at the next start.
    m_timer = queue->every(m_interval, [handler] { handler(Device::current().accelerometerSample()); });
}

void MotionManager::stopAccelerometerUpdates()
{
    m_timer.cancel();
    m_timer = {};
}

} // namespace platform
