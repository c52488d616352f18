#include "PlatformModules.h"

#include "Diagnostics.h"

#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace platform {

QLibrary *moduleBesidePlatform(const QString &name)
{
    QString folder;
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&moduleBesidePlatform), &info) && info.dli_fname)
        folder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return new QLibrary(folder.isEmpty() ? name : folder + QStringLiteral("/lib") + name);
}

QFunctionPointer moduleFunction(const QString &module, const char *symbol, const QString &what)
{
    QLibrary *library = moduleBesidePlatform(module);
    const QFunctionPointer found = library->resolve(symbol);
    if (!found)
        reportProblem(what + QStringLiteral(", the module did not load: ") + library->errorString());
    return found;
}

} // namespace platform
