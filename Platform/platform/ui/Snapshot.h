#pragma once

#include <platform/PlatformExport.h>

#include <QImage>

class QWidget;

namespace platform PLATFORM_EXPORT {

// A picture of the view and everything inside it, its bounds' size at the screen's scale,
// with a clear background where nothing is drawn. Pending layouts run first. Main thread.
QImage snapshotOfView(QWidget *view);

} // namespace platform
