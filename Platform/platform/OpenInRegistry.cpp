/*
 * Keeps an ordered list of handlers and picks those whose declared types fit a file's suffix or
 * MIME type. The list is plain unlocked state behind one shared instance. Callers get copies of
 * the handlers, so a result stays usable after the registry changes.
 */
#include "OpenInRegistry.h"

#include "Diagnostics.h"
#include "ui/KeyboardHostView.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace platform {

namespace {

bool openInHandlerTakes(const OpenInHandler &handler, const QString &suffix, const QMimeType &mime)
{
    for (const QString &type : handler.types) {
        if (type == QLatin1String("*"))
            return true;
        // An entry without a slash is a suffix and is never tried as a MIME type. The suffix is
        // what follows the last dot, so "a.tar.gz" is matched by "gz", not by "tar.gz".
        if (!type.contains(QLatin1Char('/'))) {
            if (!suffix.isEmpty() && type.compare(suffix, Qt::CaseInsensitive) == 0)
                return true;
            continue;
        }
        if (type.endsWith(QLatin1String("/*"))) {
            if (mime.name().startsWith(type.chopped(1)))
                return true;
            continue;
        }
        // Takes the type itself and those derived from it, so a handler for "text/plain" also gets
        // C source files.
        if (mime.inherits(type))
            return true;
    }
    return false;
}

} // namespace

OpenInRegistry::OpenInRegistry()
{
    if (qEnvironmentVariableIntValue("LUMORA_OPEN_IN_DESKTOP") == 1)
        add(desktopDefaultHandler());
}

OpenInRegistry &OpenInRegistry::shared()
{
    static OpenInRegistry registry;
    return registry;
}

int OpenInRegistry::add(OpenInHandler handler)
{
    // Ids are not reused, even after clear(), so a stale id cannot remove a later handler.
    const int id = m_nextId++;
    m_entries.append({id, std::move(handler)});
    return id;
}

void OpenInRegistry::remove(int id)
{
    m_entries.removeIf([id](const Entry &e) { return e.id == id; });
}

void OpenInRegistry::clear() { m_entries.clear(); }

QList<OpenInHandler> OpenInRegistry::handlersForFile(const QString &path) const
{
    QList<OpenInHandler> found;
    if (path.isEmpty())
        return found;
    const QFileInfo info(path);
    // Worked out once here, then compared with every handler's types.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
    for (const Entry &e : m_entries)
        if (openInHandlerTakes(e.handler, info.suffix(), mime))
            found << e.handler;
    return found;
}

OpenInHandler OpenInRegistry::desktopDefaultHandler()
{
    // The name is fixed when the handler is made; a later change of language does not reach a
    // handler already registered. Prefixes are compared so that longer tags such as "zh-Hant"
    // match too.
    const QString language = KeyboardHostView::language();
    QString name = QStringLiteral("Default app");
    if (language.startsWith(QLatin1String("zh")))
        name = QStringLiteral("系统默认应用");
    else if (language.startsWith(QLatin1String("th")))
        name = QStringLiteral("แอปเริ่มต้นของระบบ");
    return {name, {QStringLiteral("*")}, [](const QString &path) {
                const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
                if (!opened)
                    reportProblem(QStringLiteral("The desktop has no program that opens %1").arg(path));
                return opened;
            }};
}

} // namespace platform
