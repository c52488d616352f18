#include "KVPhotoPickerPreviewVC.h"

#include <platform/Bundle.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QImageReader>
#include <QPointer>

using namespace platform;

KVPhotoPickerPreviewVC::KVPhotoPickerPreviewVC(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
}

void KVPhotoPickerPreviewVC::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::black);
    m_photoView = new ImageView(view());
    m_photoView->setContentMode(ContentMode::AspectFit);
    const bool inside = m_index >= 0 && m_index < m_models.size();
    if (inside) {
        QImage photo = m_models.at(m_index).previewPhoto;
        if (photo.isNull()) {
            QImageReader reader(m_models.at(m_index).filepath);
            reader.setAutoTransform(true);
            photo = reader.read();
        }
        m_photoView->setImage(photo);
    }
    QPointer<KVPhotoPickerPreviewVC> self(this);
    m_originalButton = new Button(Button::Type::Custom, view());
    m_originalButton->setTitle(Bundle::main().localizedString(QStringLiteral("原图"), QStringLiteral("原图")));
    m_originalButton->setTitleColor(Qt::white);
    m_originalButton->titleLabel()->setFont(systemFont(15));
    m_originalButton->addAction(ControlEvent::TouchUpInside, [self](Control *c) {
        if (!self)
            return;
        c->setSelected(!c->isSelected());
        if (self->m_manager)
            self->m_manager->setOriginal(c->isSelected());
    });
    m_sendButton = new Button(Button::Type::Custom, view());
    m_sendButton->setTitle(Bundle::main().localizedString(QStringLiteral("发送"), QStringLiteral("发送")));
    m_sendButton->setTitleColor(Qt::white);
    m_sendButton->titleLabel()->setFont(systemFont(15));
    m_sendButton->setBackgroundColor(QColor(0x66, 0xdc, 0x79));
    m_sendButton->setCornerRadius(4);
    m_sendButton->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->send();
    });
}

void KVPhotoPickerPreviewVC::viewDidLayoutSubviews()
{
    const EdgeInsets safe = safeAreaInsets();
    const double w = view()->width(), h = view()->height();
    m_photoView->setFrame(QRectF(0, safe.top, w, qMax(0.0, h - safe.top - safe.bottom - 50)));
    m_originalButton->setFrame(QRectF(15, h - safe.bottom - 42, 60, 34));
    m_sendButton->setFrame(QRectF(w - 15 - 70, h - safe.bottom - 42, 70, 34));
}

void KVPhotoPickerPreviewVC::send()
{
    QList<KVPhotoItem> items = m_manager ? m_manager->selectedList() : QList<KVPhotoItem>();
    if (items.isEmpty() && m_index >= 0 && m_index < m_models.size())
        items.append(m_models.at(m_index));
    const auto block = sendBlock;
    if (NavigationController *nav = navigationController(); nav && nav->viewControllers().size() > 1)
        nav->popViewControllerAnimated(true);
    else if (presentingViewController())
        presentingViewController()->dismissViewControllerAnimated(true);
    if (block && !items.isEmpty())
        block(items);
}
