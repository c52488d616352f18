#pragma once

#include <platform/PlatformExport.h>

#include <QStringList>

#include <functional>

class QWidget;

namespace platform PLATFORM_EXPORT {

// Asks the user for picture files, or for one document of a list of types. In the app it is a
// file dialog that does not block the event loop; tests queue the answers beforehand, and the
// panel then answers them on the main queue without showing anything. Main thread.
class FileOpenPanel {
public:
    // The chosen paths, at most the maximum asked for (the first ones chosen); empty when the
    // user cancelled. Main thread.
    using Completion = std::function<void(const QStringList &paths)>;

    static void openPictures(QWidget *parent, int maxCount, Completion completion);

    // One document, as a sheet over the parent's window. The types are uniform type
    // identifiers ("public.content" is any file); each becomes a name filter of the dialog.
    // The completion gets the path, or an empty string when the user cancelled. Main thread.
    using DocumentCompletion = std::function<void(const QString &path)>;
    static void openDocument(QWidget *parent, const QStringList &types, DocumentCompletion completion);
    // The dialog's name filters for those types, in their order, duplicates dropped.
    static QStringList nameFiltersForTypes(const QStringList &types);

    // Stand-in controls: each later open takes the oldest queued answer (an empty list is a
    // cancel); with none queued the dialog shows.
    static void enqueueAnswer(const QStringList &paths);
    static void clearAnswers();
    // A document open takes the first path of its answer.
    // The maximum of the last open, and how many opens there were since clearAnswers.
    static int lastMaxCount();
    static int timesOpened();
    // The name filters of the last document open.
    static QStringList lastNameFilters();
};

} // namespace platform
