#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>

namespace testsupport {

// A desktop configuration of the test's own: XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME and
// XDG_DATA_DIRS point into a temporary folder for the life of the object (the machine's own
// applications and lists do not count), XDG_CURRENT_DESKTOP is unset. Applications registered
// here are small scripts that write their arguments, one a line, to a file of their own.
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
    std::map<QByteArray, QByteArray> m_saved;
    std::map<QString, QStringList> m_groups;
};

} // namespace testsupport
