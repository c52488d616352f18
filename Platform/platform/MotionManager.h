#pragma once

#include <platform/PlatformExport.h>

#include "Cancelable.h"
#include "Device.h"

#include <functional>
#include <mutex>

namespace platform PLATFORM_EXPORT {

class DispatchQueue;

// The motion sensors' manager: accelerometer readings (Device::accelerometerSample) handed to a
// queue every update interval of the platform clock, the first one interval after the start.
// Made, started and stopped on one thread; the handler runs on the queue given, never once
// stopAccelerometerUpdates has returned on that queue's thread (the Parts use the main queue).
class MotionManager {
public:
    using AccelerometerHandler = std::function<void(const Device::Acceleration &data)>;

    MotionManager() = default;
    ~MotionManager();
    MotionManager(const MotionManager &) = delete;
    MotionManager &operator=(const MotionManager &) = delete;

    // Device::hasAccelerometer.
    bool isAccelerometerAvailable() const;

    double accelerometerUpdateInterval() const { return m_interval; }
    void setAccelerometerUpdateInterval(double seconds) { m_interval = seconds > 0 ? seconds : 0.01; }
    bool isAccelerometerActive() const { return m_timer.isValid(); }

    void startAccelerometerUpdatesToQueue(DispatchQueue *queue, AccelerometerHandler handler);
    void stopAccelerometerUpdates();

private:
    double m_interval = 0.1;
    Cancelable m_timer;
};

} // namespace platform
