#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace push {

// Shows the application's icon badge on the desktop: the number in the app window's title
// ("Lumora (3)"; none at 0) and, where the desktop's launcher takes one, as the launcher's count
// (the com.canonical.Unity.LauncherEntry signal on the process's one session-bus link, for
// lumora.desktop). A number already shown is not sent again. A desktop without a session bus
// keeps the title only (reported once). The push engine owns the app's one
// (LocalPushEngine::iconBadgeDisplay()). Main thread.
class IconBadgeDisplay {
public:
    IconBadgeDisplay() = default;
    ~IconBadgeDisplay();
    IconBadgeDisplay(const IconBadgeDisplay &) = delete;
    IconBadgeDisplay &operator=(const IconBadgeDisplay &) = delete;

    // Follows the platform application's badge from now on (once; later calls do nothing).
    void install();
    // The title the window shows for a badge number.
    static QString windowTitle(qint64 badge);
    // Shows the number now (install() calls it on every change); the same number as the last
    // one shown on the same bus link sends nothing.
    void show(qint64 badge);
    // How many counts went to the launcher.
    int launcherUpdates() const { return m_updates; }

private:
    void signalLauncher(qint64 count);

    QObject m_observing; // the badge observation's owner
    bool m_installed = false;
    bool m_reported = false;         // "not available" said
    std::optional<qint64> m_shown;   // the count the launcher has
    QString m_shownOn;               // on this link
    int m_updates = 0;
};

} // namespace push
