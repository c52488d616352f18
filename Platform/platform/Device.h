#pragma once

#include <platform/PlatformExport.h>

#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <mutex>

namespace platform PLATFORM_EXPORT {

// Screen of the phone stand-in, in points. Defaults: 375 x 812, status bar 44, home
// indicator 34, scale 3. LUMORA_SCREEN="WxH[,status,indicator]" overrides them at start.
struct ScreenMetrics {
    QSizeF size{375, 812};
    double scale = 3.0;
    double statusBarHeight = 44;
    double homeIndicatorHeight = 34;
    // Heights of the soft keyboard's keys (the part under an accessory view), bottom strip
    // included: letter keyboards and number pads. 0 leaves the figure of this screen's kind.
    double keyboardHeight = 0;
    double numberPadKeyboardHeight = 0;
};

// The kind of device the app runs on; the stand-in is a phone unless a test says otherwise.
enum class UserInterfaceIdiom { Phone, Pad };

// What the app may ask of the device. The values come from the machine and can be set in tests.
class Device {
public:
    static Device &current();

    QString name() const;          // the device's user-visible name (host name)
    QString model() const;         // machine identifier, as the hardware reports it
    QString systemName() const;
    QString systemVersion() const;
    // Preferred languages in order, as language tags (en-Latn-GB, zh-Hans-CN).
    QStringList preferredLanguages() const;
    // A desktop's language tag or locale name ("zh_CN", "zh-CN", "th") as the phone writes it:
    // language-Script-REGION with the likely script and region filled in ("zh-Hans-CN"); the C
    // locale is "en-US".
    static QString fullLanguageTag(const QString &tag);
    ScreenMetrics screen() const;
    UserInterfaceIdiom userInterfaceIdiom() const;
    // The screen's brightness, 0 to 1 (the stand-in keeps the value it is given; 0.5 at start).
    double screenBrightness() const;
    void setScreenBrightness(double brightness); // clamped to 0...1

    // The proximity sensor (something near the earpiece), as the phone gives it: the state
    // reads true only while monitoring is on; monitoring stays off on a device without the
    // sensor (a pad). Each change of the state while monitoring posts
    // kProximityStateDidChangeNotification on the main thread; turning
    // monitoring off while the state is true reports it false.
    static const QString kProximityStateDidChangeNotification;
    bool isProximityMonitoringEnabled() const;
    void setProximityMonitoringEnabled(bool enabled);
    bool proximityState() const;
    // Stand-in control: something comes near (true) or goes away (false).
    void setProximityNear(bool near);

    // The ring/silent switch on the phone's side: true in the silent position. Each change
    // posts kRingerSwitchDidChangeNotification on the main thread, userInfo "silent" (bool).
    // The stand-in's switch is set by the app's harness or a test; it starts in the ring position.
    static const QString kRingerSwitchDidChangeNotification;
    bool isRingerSilent() const;
    void setRingerSilent(bool silent);

    // Plays one of the phone's system sounds; 4095 (kSystemSoundVibrate) vibrates the phone.
    // The stand-in has neither motor nor sounds of its own: it records each id, in order, for
    // the harness and tests to read. Any thread.
    static constexpr int kSystemSoundVibrate = 4095;
    void playSystemSound(int soundId);
    QList<int> playedSystemSounds() const;

    // The accelerometer's reading in g along the screen's axes (x to the right, y up, z out of
    // the screen): the stand-in's phone is held upright, (0, -1, 0), until a test or the harness
    // tilts it. Read by platform::MotionManager. Any thread.
    struct Acceleration {
        double x = 0;
        double y = -1;
        double z = 0;
    };
    Acceleration accelerometerSample() const;
    void setAccelerometerSample(const Acceleration &sample);
    bool hasAccelerometer() const; // true unless a test takes it away
    void setHasAccelerometer(bool has);

    void setModel(const QString &model);
    void setSystemVersion(const QString &version);
    void setPreferredLanguages(const QStringList &languages);
    void setScreen(const ScreenMetrics &metrics);
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom);
    void reset(); // back to the machine's values

private:
    Device();

    mutable std::mutex m_mutex;
    QString m_model;
    QString m_systemVersion;
    QStringList m_languages;
    ScreenMetrics m_screen;
    UserInterfaceIdiom m_idiom = UserInterfaceIdiom::Phone;
    double m_brightness = 0.5;
    bool m_proximityMonitoring = false;
    bool m_near = false;
    bool m_ringerSilent = false;
    QList<int> m_systemSounds;
    Acceleration m_acceleration;
    bool m_hasAccelerometer = true;
};

} // namespace platform
