#pragma once

#include <platform/PlatformExport.h>

namespace platform PLATFORM_EXPORT {

class View;
class Window;

// A layer of the window for views that float over its screens and its layers of the normal
// level (a call window, say) and take touches: under the status bar, as large as the window
// (window coordinates). Only its subviews are there for touches; everywhere else touches reach
// what lies under it, and with no subview shown it is hidden. Made on first use; one per
// window. Main thread.
View *popupLayer(Window *window);

} // namespace platform
