/*
 * Builds a throwaway desktop on disk and points the platform's application lookup at it, then
 * reads back what was launched there. Adding an application writes a desktop entry and a shell
 * script; when the entry is run, the script leaves its arguments in the "out" folder, where the
 * launch queries look for them. Associations gather in memory, and each change rewrites the whole
 * mime-apps list.
 */
#include "TemporaryDesktop.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

namespace {

// An id may hold a slash, but "out" is flat: "kde/viewer.desktop" records to "kde_viewer.desktop".
QString safeName(const QString &id) { return QString(id).replace(QLatin1Char('/'), QLatin1Char('_')); }

} // namespace

TemporaryDesktop::TemporaryDesktop()
    : m_saved(platform::DesktopApps::foldersSet())
{
    QDir root(m_dir.path());
    for (const char *sub : {"config", "etc-xdg", "data/applications", "share", "out"})
        root.mkpath(QString::fromLatin1(sub));
    platform::DesktopApps::setFolders(platform::DesktopFolders{{configHome(), m_dir.path() + QStringLiteral("/etc-xdg")},
                                                               {dataHome(), m_dir.path() + QStringLiteral("/share")},
                                                               {}});
}

// The saved folders return before the members go, so the lookup no longer points at the temporary
// folder when it is deleted.
TemporaryDesktop::~TemporaryDesktop() { platform::DesktopApps::setFolders(m_saved); }

QString TemporaryDesktop::configHome() const { return m_dir.path() + QStringLiteral("/config"); }
QString TemporaryDesktop::dataHome() const { return m_dir.path() + QStringLiteral("/data"); }

void TemporaryDesktop::addApplication(const QString &id, const QString &execArgs, const QStringList &schemes)
{
    const QString out = m_dir.path() + QStringLiteral("/out/") + safeName(id);
    const QString script = m_dir.path() + QStringLiteral("/out/") + safeName(id) + QStringLiteral(".sh");
    {
        // Written to a side file and moved, so a reader never sees half of it.
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        // The move comes last, so the output file exists only once it is complete, which
        // waitForLaunch relies on. A later run replaces it.
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out.toUtf8() + ".part\"\nmv \"" + out.toUtf8() + ".part\" \""
                   + out.toUtf8() + "\"\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList types;
    for (const QString &scheme : schemes)
        types << QStringLiteral("x-scheme-handler/") + scheme;
    const QString path = dataHome() + QStringLiteral("/applications/") + id;
    // An id with a slash needs its subfolder made first, since QFile creates none.
    QDir().mkpath(QFileInfo(path).path());
    QFile entry(path);
    entry.open(QIODevice::WriteOnly);
    // One arg() call fills all three places in a single pass, so a "%u" or "%1" inside execArgs
    // stays as given.
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=\"%2\" %3\n").arg(id, script, execArgs);
    if (!types.isEmpty())
        text += QStringLiteral("MimeType=%1;\n").arg(types.join(QLatin1Char(';')));
    entry.write(text.toUtf8());
}

void TemporaryDesktop::associate(const QString &group, const QString &scheme, const QString &ids)
{
    m_groups[group] << QStringLiteral("x-scheme-handler/%1=%2").arg(scheme, ids);
    writeMimeApps();
}

void TemporaryDesktop::registerHandler(const QString &scheme, const QString &id)
{
    associate(QStringLiteral("Default Applications"), scheme, id);
}

void TemporaryDesktop::writeMimeApps()
{
    QFile file(configHome() + QStringLiteral("/mimeapps.list"));
    file.open(QIODevice::WriteOnly);
    for (const auto &[group, lines] : m_groups)
        file.write((QLatin1Char('[') + group + QStringLiteral("]\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

QStringList TemporaryDesktop::launchedWith(const QString &id) const
{
    QFile file(m_dir.path() + QStringLiteral("/out/") + safeName(id));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Empty arguments are dropped, so a run without arguments also gives an empty list.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TemporaryDesktop::waitForLaunch(const QString &id) const
{
    const QString out = m_dir.path() + QStringLiteral("/out/") + safeName(id);
    // If the wait runs out, the result is an empty list; output from an earlier run ends it at
    // once.
    waitUntil([&] { return QFile::exists(out); });
    return launchedWith(id);
}

} // namespace testsupport
