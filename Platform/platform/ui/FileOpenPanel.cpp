#include "FileOpenPanel.h"

#include "../DispatchQueue.h"

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QStandardPaths>

#include <mutex>

namespace platform {

namespace {
struct PanelState {
    std::mutex mutex;
    QList<QStringList> answers;
    int lastMax = 0;
    int opened = 0;
};
PanelState &panelState()
{
    static PanelState s;
    return s;
}
} // namespace

void FileOpenPanel::openPictures(QWidget *parent, int maxCount, Completion completion)
{
    const int max = qMax(0, maxCount);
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
        mainQueue().async([finish, paths = *scripted] { finish(paths); });
        return;
    }
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(max == 1 ? QFileDialog::ExistingFile : QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic)"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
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

void FileOpenPanel::enqueueAnswer(const QStringList &paths)
{
    std::lock_guard lock(panelState().mutex);
    panelState().answers.append(paths);
}

void FileOpenPanel::clearAnswers()
{
    std::lock_guard lock(panelState().mutex);
    panelState().answers.clear();
    panelState().lastMax = 0;
    panelState().opened = 0;
}

int FileOpenPanel::lastMaxCount()
{
    std::lock_guard lock(panelState().mutex);
    return panelState().lastMax;
}

int FileOpenPanel::timesOpened()
{
    std::lock_guard lock(panelState().mutex);
    return panelState().opened;
}

} // namespace platform
