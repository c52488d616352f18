#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <platform/DesktopApps.h>

#include <map>
#include <optional>

namespace testsupport {

// A desktop configuration of the test's own: the desktop's applications and mime-apps lists are
// looked up (platform::DesktopApps) in a temporary folder for the life of the object, its
// "config" and "etc-xdg" as the configuration folders, its "data" and "share" as the data folders,
// no current desktop; the folders looked in before it come back after it. Applications
// registered here are small scripts that write their arguments, one a line, to a file of their
// own. (Every test already runs on an empty desktop of its own: this one is for filling.)
class TemporaryDesktop {
public:
    TemporaryDesktop();
    ~TemporaryDesktop();
    TemporaryDesktop(const TemporaryDesktop &) = delete;
    TemporaryDesktop &operator=(const TemporaryDesktop &) = delete;

    QString configHome() const;
    QString dataHome() const;
    // Writes <dataHome>/applications/<id> running a recording script with `execArgs` after it
    // (e.g. "%u"), and, when `schemes` is not empty, a MimeType line with their handler types.
    void addApplication(const QString &id, const QString &execArgs, const QStringList &schemes = {});
    // Appends "x-scheme-handler/<scheme>=<ids>" to a group ("Default Applications", "Added
    // Associations", "Removed Associations") of <configHome>/mimeapps.list.
    void associate(const QString &group, const QString &scheme, const QString &ids);
    // Makes the application of `id` the default for the scheme.
    void registerHandler(const QString &scheme, const QString &id);
    // What the application of `id` was started with (its arguments); empty until it ran.
    QStringList launchedWith(const QString &id) const;
    // Waits (bounded) until the application of `id` has run; its arguments.
    QStringList waitForLaunch(const QString &id) const;

private:
    void writeMimeApps();
    QTemporaryDir m_dir;
    std::optional<platform::DesktopFolders> m_saved;
    std::map<QString, QStringList> m_groups;
};

} // namespace testsupport
