/*
 * Answers a request for files either from a queue of prepared answers or from a non-blocking file
 * dialog. Each open records its parameters and takes at most one queued answer under a single
 * lock, then lets the lock go before anything is shown or answered. Both routes end in the same
 * finish function, which trims the result to what the caller asked for and skips an empty
 * completion. The queue and the records are shared by picture and document opens alike, so answers
 * are used up in the order of the opens, whichever kind they are.
 */
#include "FileOpenPanel.h"

#include "../DispatchQueue.h"

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QStandardPaths>

#include <memory>
#include <mutex>
#include <optional>

namespace platform {

namespace {
// The mutex guards every other field. It is not recursive, so no completion may run while it is
// held: one that queued another answer would deadlock.
struct PanelState {
    std::mutex mutex;
    QList<QStringList> answers;
    int lastMax = 0;
    int opened = 0;
    QStringList lastFilters;
};
PanelState &panelState()
{
    static PanelState s;
    return s;
}

// Opens the dialog; the chosen files, or none when it closes without a choice, reach finish once.
template <class Finish>
void openAnsweringOnce(QFileDialog *dialog, const Finish &finish)
{
    // Shared because each connection keeps its own copy of the lambda. An accepted dialog emits
    // filesSelected and then finished; the flag keeps the second from being taken for a cancel.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [finish, answered](const QStringList &files) {
        *answered = true;
        finish(files);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [finish, answered](int) {
        if (!*answered) {
            *answered = true;
            finish({});
        }
    });
    dialog->open();
}
} // namespace

void FileOpenPanel::openPictures(QWidget *parent, int maxCount, Completion completion)
{
    // A negative maximum becomes 0, since mid() reads a length of -1 as everything to the end.
    // With 2 and three chosen paths, the first two are passed on; with 0, none.
    const int max = qMax(0, maxCount);
    // Optional, because an empty queued list is a cancel and must differ from having nothing
    // queued.
    std::optional<QStringList> scripted;
    {
        std::lock_guard lock(panelState().mutex);
        panelState().lastMax = max;
        ++panelState().opened;
        if (!panelState().answers.isEmpty())
            scripted = panelState().answers.takeFirst();
    }
    auto finish = [max, completion = std::move(completion)](const QStringList &paths) {
        if (completion)
            completion(paths.mid(0, max));
    };
    if (scripted) {
        // Queued rather than called here, so the completion comes through the event loop, as a
        // dialog's answer would.
        mainQueue().async([finish, paths = *scripted] { finish(paths); });
        return;
    }
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr);
    // Nothing here keeps the dialog; it deletes itself once closed, and its connections go with
    // it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(max == 1 ? QFileDialog::ExistingFile : QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic)"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    openAnsweringOnce(dialog, finish);
}

void FileOpenPanel::enqueueAnswer(const QStringList &paths)
{
    std::lock_guard lock(panelState().mutex);
    panelState().answers.append(paths);
}

void FileOpenPanel::clearAnswers()
{
    std::lock_guard lock(panelState().mutex);
    panelState().answers.clear();
    // The records start afresh with the queue, so a count left by an earlier test does not reach
    // the next.
    panelState().lastMax = 0;
    panelState().opened = 0;
    panelState().lastFilters.clear();
}

QStringList FileOpenPanel::lastNameFilters()
{
    std::lock_guard lock(panelState().mutex);
    // Picture opens leave this list alone, so it can be older than the last open.
    return panelState().lastFilters;
}

QStringList FileOpenPanel::nameFiltersForTypes(const QStringList &types)
{
    // The identifiers the app asks for; an unknown one is offered by its own name, matching
    // any file, so the user is never shown less than asked for.
    static const QList<std::pair<const char *, const char *>> known = {
        {"public.content", "All files (*)"},
        {"public.text", "Text (*.txt *.text *.md *.csv *.rtf *.log *.json *.xml *.html *.htm)"},
        {"public.source-code", "Source code (*.c *.h *.cpp *.hpp *.cc *.m *.mm *.swift *.java *.py *.js *.ts *.go *.rs)"},
        {"public.image", "Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic *.tif *.tiff *.svg)"},
        {"public.audiovisual-content", "Audio and video (*.mp3 *.m4a *.aac *.wav *.amr *.mp4 *.mov *.m4v *.avi *.mkv)"},
        {"com.adobe.pdf", "PDF (*.pdf)"},
        {"com.apple.keynote.key", "Keynote (*.key)"},
        {"com.microsoft.word.doc", "Word (*.doc *.docx)"},
        {"com.microsoft.excel.xls", "Excel (*.xls *.xlsx)"},
        {"com.microsoft.powerpoint.ppt", "PowerPoint (*.ppt *.pptx)"},
    };
    QStringList filters;
    for (const QString &type : types) {
        // For "com.adobe.pdf", "org.example.note", "com.adobe.pdf" the result is "PDF (*.pdf)",
        // "org.example.note (*)": the fallback text stands unless the table has the type.
        QString filter = QStringLiteral("%1 (*)").arg(type);
        for (const auto &[id, text] : known) {
            if (type == QLatin1String(id)) {
                filter = QString::fromLatin1(text);
                break;
            }
        }
        // Compared by the finished text, not by the identifier.
        if (!filters.contains(filter))
            filters.append(filter);
    }
    return filters;
}

void FileOpenPanel::openDocument(QWidget *parent, const QStringList &types, DocumentCompletion completion)
{
    // Worked out before the queue is looked at, so the filters are recorded for a scripted answer
    // too.
    const QStringList filters = nameFiltersForTypes(types);
    std::optional<QStringList> scripted;
    {
        std::lock_guard lock(panelState().mutex);
        panelState().lastFilters = filters;
        panelState().lastMax = 1;
        ++panelState().opened;
        if (!panelState().answers.isEmpty())
            scripted = panelState().answers.takeFirst();
    }
    // value(0) gives an empty string for an empty list, which is how a cancel reaches the caller.
    auto finish = [completion = std::move(completion)](const QStringList &paths) {
        if (completion)
            completion(paths.value(0));
    };
    if (scripted) {
        mainQueue().async([finish, paths = *scripted] { finish(paths); });
        return;
    }
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A sheet: modal to the window it comes from, not to the whole app.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // With no types asked for, any file can be chosen.
    dialog->setNameFilters(filters.isEmpty() ? QStringList{QStringLiteral("All files (*)")} : filters);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    openAnsweringOnce(dialog, finish);
}

int FileOpenPanel::lastMaxCount()
{
    std::lock_guard lock(panelState().mutex);
    // The maximum after clamping: an open asked for -3 reports 0, and a document open reports 1.
    return panelState().lastMax;
}

int FileOpenPanel::timesOpened()
{
    std::lock_guard lock(panelState().mutex);
    return panelState().opened;
}

} // namespace platform
