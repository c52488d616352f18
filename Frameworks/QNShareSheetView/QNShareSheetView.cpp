/*
 * Builds a bottom sheet of icon buttons and runs it through a single showing. The constructor
 * creates the panel, both rows and the cancel button; show() moves the sheet into the key window's
 * popup layer, and layoutSubviews places everything from the current size. Background, cancel and
 * item taps all end in hide(), which runs the disappear block and schedules deletion. A hidden
 * sheet cannot be shown again, so each showing needs a new one.
 */
#include "QNShareSheetView.h"

#include <platform/Bundle.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Label.h>
#include <platform/ui/PopupLayer.h>
#include <platform/ui/Style.h>
#include <platform/ui/Window.h>

using namespace platform;

namespace {
constexpr double kShareSheetTitleHeight = 44;
constexpr double kShareSheetCancelHeight = 50;
constexpr double kShareSheetGap = 8;

// One provider serves all sheets. It is read while a sheet is being constructed, so replacing it
// leaves the cancel text of existing sheets unchanged.
std::function<QString(const QString &)> &shareSheetTextProvider()
{
    static std::function<QString(const QString &)> provider;
    return provider;
}
} // namespace

void QNShareSheetView::setTextProvider(std::function<QString(const QString &)> provider)
{
    shareSheetTextProvider() = std::move(provider);
}

// The sheet comes back without a parent. Until show() succeeds, hide() returns early and deletes
// nothing, so the caller still owns it.
QNShareSheetView *QNShareSheetView::shareViewWithShareItems(const QList<QNShareSheetItemPtr> &shareItems,
                                                            const QList<QNShareSheetItemPtr> &functionItems,
                                                            const QString &titleS)
{
    return new QNShareSheetView(shareItems, functionItems, titleS);
}

QNShareSheetView::QNShareSheetView(const QList<QNShareSheetItemPtr> &shareItems,
                                   const QList<QNShareSheetItemPtr> &functionItems, const QString &title)
    : m_shareItems(shareItems), m_functionItems(functionItems)
{
    setObjectName(QStringLiteral("QNShareSheetView"));
    // Black at alpha 102 of 255, a 40% dimming of the screen behind.
    setBackgroundColor(QColor(0, 0, 0, 102));
    auto *backgroundTap = new TapGestureRecognizer([this](GestureRecognizer *) { hide(); });
    addGestureRecognizer(this, backgroundTap);

    m_panel = new View(this);
    m_panel->setObjectName(QStringLiteral("shareSheetPanel"));
    m_panel->setBackgroundColor(QColor(0xf7, 0xf7, 0xf7, 235));
    // Taps on the panel stay there instead of reaching the background's close gesture.
    addGestureRecognizer(m_panel, new TapGestureRecognizer);

    m_title = new Label(m_panel);
    m_title->setText(title);
    m_title->setFont(systemFont(14));
    m_title->setTextColor(QColor(0x76, 0x79, 0x77));
    m_title->setTextAlignment(TextAlignment::Center);

    addRow(m_shareItems, m_shareRow);
    addRow(m_functionItems, m_functionRow);
    m_buttons = m_shareRow + m_functionRow;

    m_cancel = new Button(Button::Type::Custom, m_panel);
    m_cancel->setObjectName(QStringLiteral("shareSheetCancel"));
    m_cancel->setBackgroundColor(Qt::white);
    const QString cancel = QStringLiteral("取消");
    m_cancel->setTitle(shareSheetTextProvider() ? shareSheetTextProvider()(cancel) : cancel);
    m_cancel->setTitleColor(QColor(0x12, 0x18, 0x13));
    m_cancel->titleLabel()->setFont(systemFont(16));
    m_cancel->addAction(ControlEvent::TouchUpInside, [this](Control *) { hide(); });
}

void QNShareSheetView::addRow(const QList<QNShareSheetItemPtr> &items, QList<Button *> &row)
{
    for (const QNShareSheetItemPtr &item : items) {
        auto *button = new Button(Button::Type::Custom, m_panel);
        button->setObjectName(item->title);
        button->setImage(Bundle::main().imageNamed(item->icon, QSizeF(kItemSide, kItemSide)));
        if (!item->iconHigh.isEmpty())
            button->setImage(Bundle::main().imageNamed(item->iconHigh, QSizeF(kItemSide, kItemSide)),
                             ControlState::Highlighted);
        // The lambda holds a shared pointer, keeping the item alive as long as the button's
        // action.
        button->addAction(ControlEvent::TouchUpInside, [this, item](Control *) { tapped(item); });
        auto *label = new Label(m_panel);
        label->setText(item->title);
        label->setTextColor(QColor(0x76, 0x79, 0x77));
        label->setFont(systemFont(11));
        label->setNumberOfLines(2);
        label->setTextAlignment(TextAlignment::Center);
        // The caption takes no taps itself; they fall through to the panel, so only the icon
        // triggers the item.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_labels.insert(button, label);
        row.append(button);
    }
}

QString QNShareSheetView::title() const { return m_title->text(); }

void QNShareSheetView::setTranslucentEnable(bool enable)
{
    m_translucent = enable;
    // Only the alpha differs: 235 of 255 is about 92% opaque.
    m_panel->setBackgroundColor(enable ? QColor(0xf7, 0xf7, 0xf7, 235) : QColor(0xf7, 0xf7, 0xf7));
}

void QNShareSheetView::show()
{
    if (m_showing || m_gone)
        return;
    Window *window = Window::keyWindow();
    if (!window)
        return;
    View *layer = popupLayer(window);
    // Qt hides a widget when its parent changes, so QWidget::show() has to come after this.
    setParent(layer);
    setGeometry(QRect(QPoint(0, 0), layer->size()));
    m_showing = true;
    QWidget::show();
    raise();
    // Lays out at once, so buttons and panel have their frames when show() returns.
    setNeedsLayout();
    layoutIfNeeded();
}

void QNShareSheetView::hide()
{
    if (!m_showing || m_gone)
        return;
    // Both flags change before the block runs, so a hide() or show() called from inside it returns
    // early.
    m_showing = false;
    m_gone = true;
    QWidget::hide();
    if (auto block = std::move(m_disappear))
        block();
    // Deletion waits for the event loop, because this often runs inside an action of one of the
    // sheet's own buttons.
    deleteLater();
}

void QNShareSheetView::tapped(const QNShareSheetItemPtr &item)
{
    // The handler may open another screen; the sheet is out of the way first.
    auto handler = item->handler;
    // The handler was copied beforehand, so running it does not depend on the item after the
    // disappear block has run.
    hide();
    if (handler)
        handler();
}

void QNShareSheetView::layoutSubviews()
{
    const double width = this->width();
    // Each row shares its width among up to four items, left-aligned as a grid.
    auto placeRow = [&](const QList<Button *> &row, double top) {
        // At width 360 a cell is 90 wide. Item 5 lands in column 1 of the second line: its icon
        // starts at x = 90 + 15 = 105 and y = top + 106.
        const double cell = width / 4;
        for (int i = 0; i < row.size(); ++i) {
            Button *b = row[i];
            const double left = cell * (i % 4);
            const double y = top + kRowHeight * (i / 4) + 6;
            b->setFrame(QRectF(left + (cell - kItemSide) / 2, y, kItemSide, kItemSide));
            // The caption starts 4 below the icon and is 100 - 60 - 10 = 30 high, so it ends
            // exactly at the line's bottom: 6 + 60 + 4 + 30 = 100.
            if (Label *label = m_labels.value(b))
                label->setFrame(QRectF(left + 2, y + kItemSide + 4, cell - 4, kRowHeight - kItemSide - 10));
        }
        // Rounds up to whole lines: 4 items take 100, 5 take 200. An empty row takes no height, so
        // the next one moves up.
        return row.isEmpty() ? 0.0 : kRowHeight * ((row.size() + 3) / 4);
    };
    double top = kShareSheetTitleHeight;
    top += placeRow(m_shareRow, top);
    top += placeRow(m_functionRow, top);
    // With five share items and no function items this is 44 + 200 + 8 + 50 = 302.
    const double panelHeight = top + kShareSheetGap + kShareSheetCancelHeight;
    m_title->setFrame(QRectF(0, 0, width, kShareSheetTitleHeight));
    m_cancel->setFrame(QRectF(0, top + kShareSheetGap, width, kShareSheetCancelHeight));
    m_panel->setFrame(QRectF(0, height() - panelHeight, width, panelHeight));
}
