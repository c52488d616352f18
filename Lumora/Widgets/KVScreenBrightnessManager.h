#pragma once

#include <platform/Cancelable.h>
#include <platform/NotificationCenter.h>

#include <QtGlobal>

// Raises the screen brightness step by step while a screen is shown and lowers it back when
// the screen goes (or the app resigns active), in hundredths, 100 steps a second on the
// platform clock. One step timer runs at most; each ramp stops the other. Main thread.
class KVScreenBrightnessManager {
public:
    static constexpr double kStepInterval = 0.01;
    static constexpr qint32 kTopValue = 90; // the ramp up ends at 0.90

    // The process's (the composition root's).
    static KVScreenBrightnessManager &sharedBrightnessManager();
    KVScreenBrightnessManager() = default;

    // The owning screen's load, appearance and disappearance.
    void didCtlDidLoad();
    void didCtlWillAppear();
    void didCtlWillDisappear();

    // Only while the recorded brightness is below 0.9: up to 0.90 in steps of 0.01.
    void didBrightnessShouldUp();
    // Down to the recorded brightness rounded down to a hundredth.
    void didBrightnessShouldDown();

    double preBrightness() const { return m_preBrightness; }
    qint32 currentValue() const { return m_currentValue; }
    bool isRamping() const { return m_brightnessTimer.isValid() && !m_brightnessTimer.isCancelled(); }

private:
    void stopTimer();
    void observeActivity(bool observe);

    double m_preBrightness = 0;
    qint32 m_currentValue = 0;
    platform::Cancelable m_brightnessTimer;
    platform::ObserverToken m_resignToken = 0;
    platform::ObserverToken m_activeToken = 0;
};
