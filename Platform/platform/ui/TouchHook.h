#pragma once

#include <platform/PlatformExport.h>

#include <QPointer>
#include <QWidget>

#include <functional>

namespace platform PLATFORM_EXPORT {

enum class TouchPhase { Began, Moved, Ended };

// The application's view of every touch: a hook gets each touch after the app has delivered
// it, with the view the touch went to (the deepest widget that got it) and its phase. The
// view may have gone by then (a null pointer). A hook hears only the touches that came after it
// was added. Main thread; hooks run on it.
class TouchHook {
public:
    using Token = quint64;
    using Handler = std::function<void(QWidget *view, TouchPhase phase)>;

    static Token add(Handler handler);
    static void remove(Token token);
};

} // namespace platform
