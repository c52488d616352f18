/*
 * Holds the brightness as whole hundredths and moves it one step per timer tick, up to 90 or back
 * to the recorded level. didCtlDidLoad() has to run first, since it records the level both ramps
 * depend on. Appearing and disappearing start the ramps and switch the app activity observers on
 * and off.
 */
#include "KVScreenBrightnessManager.h"

#include <platform/Application.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>

using platform::Device;
using platform::NotificationCenter;

void KVScreenBrightnessManager::didCtlDidLoad()
{
    m_preBrightness = Device::current().screenBrightness();
    // The cast cuts off the fraction: 0.456 is held as 45.
    m_currentValue = qint32(m_preBrightness * 100);
}

void KVScreenBrightnessManager::didCtlWillAppear()
{
    observeActivity(true);
    didBrightnessShouldUp();
}

void KVScreenBrightnessManager::didCtlWillDisappear()
{
    observeActivity(false);
    didBrightnessShouldDown();
}

void KVScreenBrightnessManager::observeActivity(bool observe)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Old observers are dropped before new ones are added, so appearing twice does not register
    // twice; a token of 0 means none.
    if (m_resignToken)
        center.removeObserver(m_resignToken);
    if (m_activeToken)
        center.removeObserver(m_activeToken);
    m_resignToken = m_activeToken = 0;
    if (!observe)
        return;
    m_resignToken = center.addObserver(platform::ApplicationWillResignActiveNotification,
                                       [this](const platform::Notification &) { didBrightnessShouldDown(); });
    m_activeToken = center.addObserver(platform::ApplicationDidBecomeActiveNotification,
                                       [this](const platform::Notification &) { didBrightnessShouldUp(); });
}

void KVScreenBrightnessManager::stopTimer()
{
    m_brightnessTimer.cancel();
    m_brightnessTimer = {};
}

void KVScreenBrightnessManager::didBrightnessShouldUp()
{
    if (!(m_preBrightness < 0.9))
        return;
    stopTimer();
    m_brightnessTimer = platform::mainQueue().every(kStepInterval, [this] {
        // Counts on from wherever the last ramp stopped. From 45 it takes 45 ticks, about 0.45
        // seconds.
        if (m_currentValue <= kTopValue - 1) {
            ++m_currentValue;
            Device::current().setScreenBrightness(m_currentValue / 100.0);
        } else {
            stopTimer();
        }
    });
}

void KVScreenBrightnessManager::didBrightnessShouldDown()
{
    stopTimer();
    m_brightnessTimer = platform::mainQueue().every(kStepInterval, [this] {
        // Compared with the unrounded level: for 45.6, 46 still steps down and 45 stops.
        if (m_currentValue > m_preBrightness * 100) {
            --m_currentValue;
            Device::current().setScreenBrightness(m_currentValue / 100.0);
        } else {
            stopTimer();
        }
    });
}
