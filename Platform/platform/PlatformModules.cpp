#include "PlatformModules.h"

#include "Diagnostics.h"

#include <QFileInfo>
#include <QHash>
#include <QLibrary>

#include <dlfcn.h>
#include <mutex>

namespace platform {

namespace {

// The modules' libraries, one per module. Never freed: Qt unloads at exit a library that no
// QLibrary holds any more, and with it whatever the module keeps for the process.
struct Modules {
    std::mutex mutex;
    QHash<QString, QLibrary *> libraries;
};

Modules &modules()
{
    static auto *const kept = new Modules;
    return *kept;
}

QLibrary *keptModule(Modules &m, const QString &name)
{
    QLibrary *&library = m.libraries[name];
    if (!library) {
        QString folder;
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void *>(&moduleBesidePlatform), &info) && info.dli_fname)
            folder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
        library = new QLibrary(folder.isEmpty() ? name : folder + QStringLiteral("/lib") + name);
    }
    return library;
}

} // namespace

QLibrary *moduleBesidePlatform(const QString &name)
{
    Modules &m = modules();
    std::lock_guard lock(m.mutex);
    return keptModule(m, name);
}

QFunctionPointer moduleFunction(const QString &module, const char *symbol, const QString &what)
{
    Modules &m = modules();
    // A QLibrary is not to be loaded from two threads at once; two functions of one module
    // (the network's) may be asked for together.
    std::unique_lock lock(m.mutex);
    QLibrary *library = keptModule(m, module);
    const QFunctionPointer found = library->resolve(symbol);
    const QString error = found ? QString() : library->errorString();
    lock.unlock();
    if (!found)
        reportProblem(what + QStringLiteral(", the module did not load: ") + error);
    return found;
}

} // namespace platform
