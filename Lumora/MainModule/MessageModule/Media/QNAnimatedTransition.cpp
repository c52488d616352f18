/*
 * Keeps one picture per controller in a named QObject child, which Qt deletes with the controller.
 * The child is made when a first non-null picture is set; reading or clearing never makes one.
 */
#include "QNAnimatedTransition.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Snapshot.h>

namespace {
// Holds a controller's snapshot for as long as the controller lives.
class QNSnapshotHolder : public QObject {
public:
    explicit QNSnapshotHolder(QObject *owner) : QObject(owner) { setObjectName(QStringLiteral("QNSnapshotHolder")); }
    ~QNSnapshotHolder() override { delete view.data(); }
    QPointer<QWidget> view;
};

QNSnapshotHolder *snapshotHolderOf(const platform::ViewController *controller, bool create)
{
    if (!controller)
        return nullptr;
    // The holder class has no Q_OBJECT, so findChild cannot tell its type from a plain QObject:
    // the name picks it out.
    auto *holder = controller->findChild<QNSnapshotHolder *>(QStringLiteral("QNSnapshotHolder"), Qt::FindDirectChildrenOnly);
    if (!holder && create)
        holder = new QNSnapshotHolder(const_cast<platform::ViewController *>(controller));
    return holder;
}
} // namespace

namespace QNAnimatedTransition {

QWidget *snapshot(const platform::ViewController *controller)
{
    QNSnapshotHolder *holder = snapshotHolderOf(controller, false);
    return holder ? holder->view.data() : nullptr;
}

void setSnapshot(platform::ViewController *controller, QWidget *view)
{
    QNSnapshotHolder *holder = snapshotHolderOf(controller, view != nullptr);
    // Setting the same view again must stop here, or the delete below would destroy the view about
    // to be kept.
    if (!holder || holder->view == view)
        return;
    delete holder->view.data();
    holder->view = view;
}

QWidget *snapshotViewOf(QWidget *view)
{
    if (!view)
        return nullptr;
    auto *picture = new platform::ImageView(platform::snapshotOfView(view));
    picture->setContentMode(platform::ContentMode::ScaleToFill);
    picture->resize(view->size());
    return picture;
}

} // namespace QNAnimatedTransition
