#pragma once

#include <platform/PlatformExport.h>

#include <QStringList>

#include <functional>

class QWidget;

namespace platform PLATFORM_EXPORT {

// Asks the user for picture files. In the app it is a file dialog that does not block the
// event loop; tests queue the answers beforehand, and the panel then answers them on the main
// queue without showing anything. Main thread.
class FileOpenPanel {
public:
    // The chosen paths, at most the maximum asked for (the first ones chosen); empty when the
    // user cancelled. Main thread.
    using Completion = std::function<void(const QStringList &paths)>;

    static void openPictures(QWidget *parent, int maxCount, Completion completion);

    // Stand-in controls: each later open takes the oldest queued answer (an empty list is a
    // cancel); with none queued the dialog shows.
    static void enqueueAnswer(const QStringList &paths);
    static void clearAnswers();
    // The maximum of the last open, and how many opens there were since clearAnswers.
    static int lastMaxCount();
    static int timesOpened();
};

} // namespace platform
