/*
 * Shows one picture of a list on black, with a delete button below it. Both setters and
 * viewDidLoad end in showCurrent, which draws the item at m_index, so list and index can be set in
 * either order, before or after the view loads. Deleting leaves this list as it is: the index goes
 * to didPreviewChooseCtlDeleteBlock and the controller pops itself.
 */
#include "KVPhotoPreviewChooseController.h"

#include <platform/Bundle.h>
#include <platform/ImageFiles.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>


using namespace platform;

KVPhotoPreviewChooseController::KVPhotoPreviewChooseController(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
}

// m_index is kept, so after a shorter list it may lie outside; picture and title are then blank
// until a valid index is set.
void KVPhotoPreviewChooseController::setModelArray(const QList<KVPhotoItem> &models)
{
    m_models = models;
    showCurrent();
}

void KVPhotoPreviewChooseController::setCurrentModelIndex(qint64 index)
{
    m_index = index;
    showCurrent();
}

void KVPhotoPreviewChooseController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::black);
    m_photoView = new ImageView(view());
    m_photoView->setContentMode(ContentMode::AspectFit);
    m_deleteButton = new Button(Button::Type::Custom, view());
    m_deleteButton->setTitle(Bundle::main().localizedString(QStringLiteral("删除"), QStringLiteral("删除")));
    m_deleteButton->setTitleColor(Qt::white);
    m_deleteButton->titleLabel()->setFont(systemFont(16));
    m_deleteButton->setBackgroundColor(QColor(255, 255, 255, 40));
    m_deleteButton->setCornerRadius(18);
    m_deleteButton->addAction(ControlEvent::TouchUpInside, [this](Control *) { deleteCurrentPhoto(); });
    showCurrent();
}

void KVPhotoPreviewChooseController::showCurrent()
{
    if (!m_photoView)
        return;
    const bool inside = m_index >= 0 && m_index < m_models.size();
    QImage photo = inside ? m_models.at(m_index).previewPhoto : QImage();
    // The file is read only when the item carries no picture, and the result is not stored, so
    // each call reads it again.
    if (photo.isNull() && inside)
        photo = platform::readImageFile(m_models.at(m_index).filepath);
    m_photoView->setImage(photo);
    setTitle(inside ? QStringLiteral("%1/%2").arg(m_index + 1).arg(m_models.size()) : QString());
}

void KVPhotoPreviewChooseController::viewDidLayoutSubviews()
{
    const EdgeInsets safe = safeAreaInsets();
    const double w = view()->width(), h = view()->height();
    // The 60 kept free below hold the button, which is 36 high and ends 12 above the bottom inset.
    m_photoView->setFrame(QRectF(0, safe.top, w, qMax(0.0, h - safe.top - safe.bottom - 60)));
    m_deleteButton->setFrame(QRectF((w - 120) / 2, h - safe.bottom - 48, 120, 36));
}

// The block runs before the pop, while this controller is still on the stack. Without a navigation
// controller, reporting is all that happens.
void KVPhotoPreviewChooseController::deleteCurrentPhoto()
{
    const qint64 index = m_index;
    if (didPreviewChooseCtlDeleteBlock)
        didPreviewChooseCtlDeleteBlock(index);
    if (NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
}
