#include "PlatformModules.h"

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

} // namespace platform
