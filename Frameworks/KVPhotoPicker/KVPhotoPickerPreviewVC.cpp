/*
 * Shows one item of a list on black, with controls for picking it and sending the picks. The shown
 * position is m_index; setCurrentModelIndex, which the swipe also uses, moves it and calls
 * showCurrent, which fills in picture, length and title and ends in refreshState. refreshState
 * derives the tick, the original toggle and the send title from the manager, so it has to run
 * after a change of the selection. List, manager and index can be set before the view loads: both
 * functions return early until their widgets exist, and viewDidLoad ends by drawing the current
 * state.
 */
#include "KVPhotoPickerPreviewVC.h"
#include "KVPhotoPickerLocalized.h"

#include "KVPhotoPickerPicListVC.h"

#include <platform/Bundle.h>
#include <platform/ImageFiles.h>
#include <platform/VideoFrames.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QPointer>

using namespace platform;

namespace {
// Least sideways travel of a finished pan that changes the item; shorter drags leave it.
constexpr double kSwipeDistance = 60;
} // namespace

KVPhotoPickerPreviewVC::KVPhotoPickerPreviewVC(QObject *parent) : ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
}

// The index is not clamped: outside the list, showCurrent clears picture, length and title.
// setModelArray does not redraw, so call this after it to bring a new list on screen.
void KVPhotoPickerPreviewVC::setCurrentModelIndex(qint64 index)
{
    m_index = index;
    showCurrent();
}

// Needs m_index inside the list, which the callers check first. The reference points into
// m_models, so what showCurrent writes through it stays with the item.
KVPhotoItem &KVPhotoPickerPreviewVC::currentItem() { return m_models[m_index]; }

void KVPhotoPickerPreviewVC::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::black);
    m_photoView = new ImageView(view());
    m_photoView->setContentMode(ContentMode::AspectFit);
    m_durationLabel = new Label(view());
    m_durationLabel->setFont(systemFont(14));
    m_durationLabel->setTextColor(Qt::white);
    m_durationLabel->setTextAlignment(TextAlignment::Center);
    // The handlers hold a guarded pointer that turns null with the controller's destruction, so a
    // late event does nothing.
    QPointer<KVPhotoPickerPreviewVC> self(this);
    auto *swipe = new PanGestureRecognizer([self](GestureRecognizer *g) {
        if (!self || g->state() != GestureRecognizer::State::Ended)
            return;
        const double dx = static_cast<PanGestureRecognizer *>(g)->translationInView().x();
        // Dragging left goes forward, right goes back: at index 2, dx = -75 gives 3, dx = 75 gives
        // 1, and dx = 30 stays at 2. At either end next falls outside the list and is dropped, so
        // there is no wrapping round.
        const qint64 next = self->m_index + (dx <= -kSwipeDistance ? 1 : dx >= kSwipeDistance ? -1 : 0);
        if (next != self->m_index && next >= 0 && next < self->m_models.size())
            self->setCurrentModelIndex(next);
    });
    addGestureRecognizer(m_photoView, swipe);

    // The tick stands at the navigation bar's right.
    m_selectButton = new Button(Button::Type::Custom);
    m_selectButton->resize(26, 26);
    m_selectButton->titleLabel()->setFont(systemFont(14));
    m_selectButton->setTitleColor(Qt::white);
    m_selectButton->setCornerRadius(13);
    m_selectButton->setBorderColor(QColor(0xcc, 0xcc, 0xcc));
    m_selectButton->setBorderWidth(1.5);
    m_selectButton->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->toggleCurrentSelection();
    });
    // Chosen once, so isTopPhotoPreview must be set before the view loads. In that mode the
    // parentless button is never shown; deleteLater frees it from the event loop, and
    // m_selectButton then reads null, which refreshState tests for.
    if (!m_isTopPhotoPreview)
        navigationItem()->setRightBarButtonItem(new BarButtonItem(m_selectButton.data()));
    else
        m_selectButton->deleteLater();

    m_originalButton = new Button(Button::Type::Custom, view());
    m_originalButton->setTitle(QStringLiteral("○ ") + kvPhotoPickerLocalized(QStringLiteral("原图")), ControlState::Normal);
    m_originalButton->setTitle(QStringLiteral("● ") + kvPhotoPickerLocalized(QStringLiteral("原图")), ControlState::Selected);
    m_originalButton->setTitleColor(Qt::white);
    m_originalButton->titleLabel()->setFont(systemFont(15));
    m_originalButton->addAction(ControlEvent::TouchUpInside, [self](Control *c) {
        if (!self)
            return;
        // The manager keeps the lasting state. Without one, the next refreshState turns the toggle
        // off again.
        c->setSelected(!c->isSelected());
        if (self->m_manager)
            self->m_manager->setOriginal(c->isSelected());
    });
    m_sendButton = new Button(Button::Type::Custom, view());
    m_sendButton->setTitleColor(Qt::white);
    m_sendButton->titleLabel()->setFont(systemFont(15));
    m_sendButton->setBackgroundColor(QColor(0x66, 0xdc, 0x79));
    m_sendButton->setCornerRadius(4);
    m_sendButton->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->send();
    });
    showCurrent();
}

void KVPhotoPickerPreviewVC::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The manager is shared, so its selection may have changed while another screen was in front.
    refreshState();
}

void KVPhotoPickerPreviewVC::showCurrent()
{
    if (!m_photoView)
        return;
    const bool inside = m_index >= 0 && m_index < m_models.size();
    QImage photo;
    QString length;
    if (inside) {
        KVPhotoItem &item = currentItem();
        photo = item.previewPhoto;
        if (item.type == 3) {
            // Items of type 3 are handled as videos. The frame, length and size are written back
            // to the item, so swiping back to it reads only what is still missing.
            if (photo.isNull())
                photo = item.previewPhoto = videoFrameAtTime(item.filepath, 0, true);
            if (item.videoDuration < 0)
                item.videoDuration = mediaDurationSeconds(item.filepath);
            if (item.imageSize.isEmpty())
                item.imageSize = QSizeF(photo.size());
            length = item.videoDuration >= 0 ? KVPhotoPickerPicListVC::durationText(item.videoDuration) : QString();
        } else if (photo.isNull()) {
            // Unlike a video's frame, the decoded picture is not kept in the item, so the list
            // does not grow by a full picture per swipe; the file is read again at each visit.
            photo = platform::readImageFile(item.filepath);
        }
    }
    m_photoView->setImage(photo);
    m_durationLabel->setText(length);
    m_durationLabel->setVisible(!length.isEmpty());
    // Counted from 1: index 2 of 5 shows "3/5". A single item gets no title.
    setTitle(inside && m_models.size() > 1 ? QStringLiteral("%1/%2").arg(m_index + 1).arg(m_models.size()) : QString());
    refreshState();
}

void KVPhotoPickerPreviewVC::refreshState()
{
    if (!m_sendButton)
        return;
    const qint64 count = m_manager ? m_manager->selectedList().size() : 0;
    const QString title = m_sendTitle.isEmpty() ? kvPhotoPickerLocalized(QStringLiteral("发送")) : m_sendTitle;
    // Three picked items give "发送(3)" with the default title; with none picked, or in the top
    // preview, the count is left off.
    m_sendButton->setTitle(count > 0 && !m_isTopPhotoPreview ? QStringLiteral("%1(%2)").arg(title).arg(count) : title);
    if (m_originalButton)
        m_originalButton->setSelected(m_manager && m_manager->isOriginal());
    const bool inside = m_index >= 0 && m_index < m_models.size();
    // Items without a localIdentifier are looked up by their file path. Without a manager or a
    // shown item the number is 0, which draws an empty tick.
    const qint64 number = m_manager && inside ? m_manager->selectedNumber(currentItem().localIdentifier.isEmpty()
                                                                              ? currentItem().filepath
                                                                              : currentItem().localIdentifier)
                                              : 0;
    if (m_selectButton) {
        m_selectButton->setTitle(number > 0 ? QString::number(number) : QString());
        m_selectButton->setBackgroundColor(number > 0 ? QColor(0x1a, 0xad, 0x19) : QColor(0, 0, 0, 60));
    }
}

void KVPhotoPickerPreviewVC::viewDidLayoutSubviews()
{
    const EdgeInsets safe = safeAreaInsets();
    const double w = view()->width(), h = view()->height();
    // The 50 kept free below hold the buttons, which are 34 high and end 8 above the bottom inset.
    // qMax keeps the height from going negative in a very low view.
    m_photoView->setFrame(QRectF(0, safe.top, w, qMax(0.0, h - safe.top - safe.bottom - 50)));
    // Lies over the picture, ending 6 above its lower edge.
    m_durationLabel->setFrame(QRectF(0, h - safe.bottom - 80, w, 24));
    m_originalButton->setFrame(QRectF(15, h - safe.bottom - 42, 80, 34));
    m_sendButton->setFrame(QRectF(w - 15 - 80, h - safe.bottom - 42, 80, 34));
}

void KVPhotoPickerPreviewVC::toggleCurrentSelection()
{
    if (!m_manager || m_index < 0 || m_index >= m_models.size())
        return;
    const KVPhotoItem &item = currentItem();
    if (m_manager->isSelected(item)) {
        m_manager->removeSelected(item);
    } else {
        // Picking can be refused; the reason is then shown, and the tick is refreshed either way.
        const auto result = m_manager->trySelect(item);
        if (result != KVPhotoPickerManager::SelectResult::Selected)
            KVPhotoPickerPicListVC::showPassingMessage(view(), m_manager->messageFor(result));
    }
    refreshState();
}

// m_sent is set once a send goes through and is not reset, so a second tap during the closing
// animation delivers nothing. An empty or refused send leaves it false and can be tried again.
void KVPhotoPickerPreviewVC::send()
{
    if (m_sent)
        return;
    QList<KVPhotoItem> items = m_manager ? m_manager->selectedList() : QList<KVPhotoItem>();
    if (items.isEmpty() && m_index >= 0 && m_index < m_models.size()) {
        // Nothing picked: the shown item goes, when the limits allow it.
        if (m_manager) {
            const auto result = m_manager->trySelect(currentItem());
            if (result != KVPhotoPickerManager::SelectResult::Selected) {
                KVPhotoPickerPicListVC::showPassingMessage(view(), m_manager->messageFor(result));
                return;
            }
            items = m_manager->selectedList();
        } else {
            items.append(currentItem());
        }
    }
    if (items.isEmpty())
        return;
    m_sent = true;
    // Copied first, since going back may release this controller and its members; after that only
    // the local block and items are used.
    const auto block = sendBlock;
    // The root of a navigation stack cannot be popped, so popping needs a second controller;
    // otherwise the presenter dismisses this one.
    if (NavigationController *nav = navigationController(); nav && nav->viewControllers().size() > 1)
        nav->popViewControllerAnimated(true);
    else if (presentingViewController())
        presentingViewController()->dismissViewControllerAnimated(true);
    if (block)
        block(items);
}
