/*
 * Runs a modal file picker from loading its list to reporting the choice. On load it builds the
 * bar, title and table, then asks the data source for items; taps reach toggleItemAtIndex(), which
 * keeps each item's selected flag and m_order in step. Sending and picking a document both end in
 * finish(), which tells the delegate and then closes, while cancelling closes directly. The title
 * drop-down is created when first needed and offers the document route. Callbacks given to
 * buttons, gestures and the document manager hold the controller weakly, since they may fire after
 * it is gone.
 */
#include "KVFilePickerController.h"

#include "KVColorImage.h"
#include "KVCreate.h"
#include "KVDocumentManager.h"
#include "KVFilePickerCell.h"
#include "KVFilePickerMenuView.h"
#include "KVFilePickerResources.h"
#include "KVHexString.h"
#include "KVProgressHUD.h"
#include "UIBarCustomView.h"

#include <platform/Device.h>
#include <platform/ui/Animation.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QPainter>
#include <QPointer>

#include <cmath>
#include <numbers>

namespace {
const QString kFilePickerCellIdentifier = QStringLiteral("KVFilePickerCell");

// The title's arrow, drawn turned by its rotation about its centre.
class KVFilePickerIndicatorView : public platform::ImageView {
public:
    using platform::ImageView::ImageView;
    double rotation() const { return m_rotation; }
    void setRotation(double radians)
    {
        m_rotation = radians;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The base class's painting is not called, so the image is drawn only here.
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moves the origin to the centre before turning and back afterwards; without both moves
        // the arrow would swing about its top left corner.
        painter.translate(width() / 2.0, height() / 2.0);
        // QPainter::rotate() takes degrees, so pi becomes 180.
        painter.rotate(m_rotation * 180.0 / std::numbers::pi);
        painter.translate(-width() / 2.0, -height() / 2.0);
        const QImage shown = image();
        if (!shown.isNull())
            painter.drawImage(QRectF(0, 0, width(), height()), shown);
    }

private:
    double m_rotation = 0;
};

// The pill in the bar: a label and the arrow, laid out by their fixed relations.
class KVFilePickerTitlePill : public platform::View {
public:
    KVFilePickerTitlePill(platform::Label *label, platform::ImageView *arrow) : m_label(label), m_arrow(arrow)
    {
        // The pill becomes the Qt parent of both views and deletes them with itself, so the raw
        // members stay valid for its lifetime.
        label->setParent(this);
        arrow->setParent(this);
        resize(sizeHint());
    }
    QSize sizeHint() const override
    {
        // Rounded up so the text is not cut by a fraction of a pixel. A label measuring 89.3
        // counts as 90, giving a pill 132 wide.
        const double labelWidth = std::ceil(m_label->sizeThatFits(QSizeF(1000, 28)).width());
        return QSize(int(14 + labelWidth + 5 + 18 + 5), 28);
    }

protected:
    void layoutSubviews() override
    {
        // Must measure the label exactly as sizeHint() does, or the arrow and its right margin no
        // longer fit the pill.
        const double labelWidth = std::ceil(m_label->sizeThatFits(QSizeF(1000, 28)).width());
        m_label->setFrame(QRectF(14, 0, labelWidth, 28));
        m_arrow->setFrame(QRectF(14 + labelWidth + 5, (height() - 18) / 2.0, 18, 18));
    }

private:
    platform::Label *m_label;
    platform::ImageView *m_arrow;
};
} // namespace

// Connects the table to the controller: rows are read straight from m_items and taps go to
// toggleItemAtIndex(), so there is no second copy of the list to keep in step. It holds a plain
// pointer to its owner, which creates and deletes it.
class KVFilePickerController::Rows : public platform::TableViewDataSource, public platform::TableViewDelegate {
public:
    explicit Rows(KVFilePickerController *owner) : m_owner(owner) {}
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override { return m_owner->m_items.size(); }
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *table, const platform::IndexPath &ip) override
    {
        // The cast relies on createUI() registering a KVFilePickerCell factory under this same
        // identifier.
        auto *cell = static_cast<KVFilePickerCell *>(table->dequeueReusableCellWithIdentifier(kFilePickerCellIdentifier, ip));
        cell->configCell(m_owner->m_items.at(ip.row));
        return cell;
    }
    void didSelectRowAtIndexPath(platform::TableView *table, const platform::IndexPath &ip) override
    {
        table->deselectRowAtIndexPath(ip, true);
        m_owner->toggleItemAtIndex(ip.row);
    }

private:
    KVFilePickerController *m_owner;
};

KVFilePickerController::KVFilePickerController(KVFilePickerLinks links, QObject *parent)
    : platform::ViewController(parent), m_links(std::move(links)), m_rows(new Rows(this))
{
    setTitle(kvFilePickerText(QStringLiteral("选择文件")));
}

KVDocumentManager &KVFilePickerController::documents()
{
    // The link is asked on each call and nothing is cached here; the shared manager serves when no
    // link is set.
    return m_links.documents ? m_links.documents() : KVDocumentManager::shared();
}

KVFilePickerController::~KVFilePickerController()
{
    // The table may still exist when m_rows is deleted below, so it must let go of both roles
    // first.
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
    delete m_rows;
}

KVFilePickerConfig KVFilePickerController::config()
{
    // The defaults are stored on first read, and a later setConfig() still replaces them. The
    // button colours are read once in viewDidLoad(), but maxCount is read at each tick, so
    // changing the config after loading affects only the limit.
    if (!m_config) {
        KVFilePickerConfig defaults;
        defaults.maxCount = kDefaultMaxCount;
        defaults.btnNormalColor = colorWithHexString(QStringLiteral("18B4ED"));
        defaults.btnHighColor = colorWithHexString(QStringLiteral("8BD9F6"));
        defaults.btnDisableColor = colorWithHexString(QStringLiteral("DEDEDE"));
        m_config = defaults;
    }
    return *m_config;
}

void KVFilePickerController::viewDidLoad()
{
    QPointer<KVFilePickerController> self(this);
    // Black in its own colour: the app tints bar items white for its white bars.
    navigationItem()->setLeftBarButtonItem(itemWithTarget(
        this,
        [self] {
            if (self)
                self->cancel();
        },
        kvFilePickerText(QStringLiteral("取消")), platform::systemFont(17), QColor(Qt::black),
        colorWithHexString(QStringLiteral("8C8C8C")), platform::EdgeInsets{0, 10, 0, -10}));

    const KVFilePickerConfig settings = config();
    auto *holder = new UIBarCustomView;
    m_sendButton = new platform::Button(platform::Button::Type::Custom, holder);
    m_sendButton->setTitle(kvFilePickerText(QStringLiteral("发送")));
    m_sendButton->titleLabel()->setFont(platform::systemFont(14));
    m_sendButton->setBackgroundImage(kv_imageWithColor(settings.btnNormalColor), platform::ControlState::Normal);
    m_sendButton->setBackgroundImage(kv_imageWithColor(settings.btnHighColor), platform::ControlState::Highlighted);
    m_sendButton->setBackgroundImage(kv_imageWithColor(settings.btnDisableColor), platform::ControlState::Disabled);
    m_sendButton->setCornerRadius(3);
    m_sendButton->setClipsToBounds(true);
    m_sendButton->setEnabled(false);
    // Places the button at x 31 with its right edge at 80. refreshSendButton() keeps that edge and
    // moves the left one.
    m_sendButton->setFrame(QRectF(90 - 10 - 49, (40 - 28) / 2.0, 49, 28));
    m_sendButton->addAction(platform::ControlEvent::TouchUpInside, [self](platform::Control *) {
        if (self)
            self->send();
    });
    navigationItem()->setRightBarButtonItem(new platform::BarButtonItem(holder));

    // The order matters: initData() uses the table made by createUI() and the send button made
    // above.
    createNavTitleView();
    createUI();
    initData();
}

void KVFilePickerController::createNavTitleView()
{
    auto *label = new platform::Label(kvFilePickerText(QStringLiteral("聊天中的文件")));
    label->setFont(platform::boldSystemFont(15));
    label->setTextColor(Qt::black);
    auto *arrow = new KVFilePickerIndicatorView(kvFilePickerImage(QStringLiteral("icon_pod_filePicker_nav_indicator")));
    auto *pill = new KVFilePickerTitlePill(label, arrow);
    pill->setBackgroundColor(colorWithHexString(QStringLiteral("E2E2E2")));
    pill->setCornerRadius(14);
    pill->setClipsToBounds(true);
    QPointer<KVFilePickerController> self(this);
    platform::addGestureRecognizer(pill, new platform::TapGestureRecognizer([self](platform::GestureRecognizer *) {
        if (self)
            self->navTitleClick();
    }));
    m_navTitleView = pill;
    m_navTitleIndicator = arrow;
    navigationItem()->setTitleView(pill);
}

void KVFilePickerController::createUI()
{
    m_tableView = new platform::TableView(platform::TableView::Style::Plain, view());
    m_tableView->setRowHeight(69);
    m_tableView->setSeparatorColor(colorWithHexString(QStringLiteral("F0F0F0")));
    m_tableView->setSeparatorInset(platform::EdgeInsets{0, 109, 0, 0});
    m_tableView->setTableFooterView(new QWidget);
    m_tableView->registerClass([] { return new KVFilePickerCell(kFilePickerCellIdentifier); }, kFilePickerCellIdentifier);
    m_tableView->setDataSource(m_rows);
    m_tableView->setDelegate(m_rows);
}

void KVFilePickerController::initData()
{
    m_order.clear();
    QList<KVFilePickerDataItem> offered;
    if (m_dataSource)
        offered = m_dataSource->dataListWithFilePickerCtl(this);
    // With nothing offered the method ends here, and the send button stays disabled as
    // viewDidLoad() left it.
    if (offered.isEmpty()) {
        createDisplayNoDataView();
        return;
    }
    m_items = offered;
    // Items the data source ticked count as chosen, in list order, so the button and what is
    // sent match the ticks shown.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).selected)
            m_order.append(i);
    }
    m_tableView->reloadData();
    refreshSendButton();
}

void KVFilePickerController::createDisplayNoDataView()
{
    // At most one placeholder exists at a time.
    if (m_displayNoDataView)
        return;
    auto *placeholder = new platform::View(view());
    // viewDidLayoutSubviews() finds the image and label by their object names, so a name changed
    // here must change there too.
    placeholder->setObjectName(QStringLiteral("displayNoDataView"));
    placeholder->setBackgroundColor(Qt::white);
    auto *image = new platform::ImageView(kvFilePickerImage(QStringLiteral("icon_pod_filePicker_placehodler_noData")), placeholder);
    image->setObjectName(QStringLiteral("noDataImage"));
    auto *label = new platform::Label(kvFilePickerText(QStringLiteral("暂无聊天中的文件")), placeholder);
    label->setObjectName(QStringLiteral("noDataLabel"));
    label->setFont(platform::systemFont(16));
    label->setTextColor(colorWithHexString(QStringLiteral("8C8C8C")));
    label->setNumberOfLines(0);
    label->setTextAlignment(platform::TextAlignment::Center);
    placeholder->raise();
    placeholder->show();
    m_displayNoDataView = placeholder;
    // The placeholder was just raised to the top and would otherwise cover an existing drop-down.
    if (m_menuView)
        m_menuView->raise();
}

void KVFilePickerController::viewDidLayoutSubviews()
{
    const QRectF bounds(0, 0, view()->width(), view()->height());
    m_tableView->setFrame(bounds);
    if (m_displayNoDataView) {
        platform::setFrameOf(m_displayNoDataView, bounds);
        auto *image = m_displayNoDataView->findChild<platform::ImageView *>(QStringLiteral("noDataImage"));
        auto *label = m_displayNoDataView->findChild<platform::Label *>(QStringLiteral("noDataLabel"));
        if (image && label) {
            const QSizeF imageSize = image->sizeThatFits(bounds.size());
            // The image's centre sits 60 above the middle: in a view 600 high, at y 240.
            const QPointF centre(bounds.width() / 2, bounds.height() / 2 - 60);
            image->setFrame(QRectF(centre.x() - imageSize.width() / 2, centre.y() - imageSize.height() / 2,
                                   imageSize.width(), imageSize.height()));
            // Leaves 15 free on each side; the 1000 gives a long text room to wrap over several
            // lines.
            const QSizeF labelSize = label->sizeThatFits(QSizeF(bounds.width() - 30, 1000));
            label->setFrame(QRectF(bounds.width() / 2 - labelSize.width() / 2, image->frame().bottom() + 25,
                                   labelSize.width(), labelSize.height()));
        }
    }
}

// Copies the items in tick order, not list order: ticking row 4 and then row 1 gives item 4 first.
// The indexes in m_order stay valid only while m_items is neither reordered nor shortened.
QList<KVFilePickerDataItem> KVFilePickerController::chosenList() const
{
    QList<KVFilePickerDataItem> chosen;
    for (qsizetype index : m_order)
        chosen.append(m_items.at(index));
    return chosen;
}

bool KVFilePickerController::toggleItemAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_items.size())
        return false;
    KVFilePickerDataItem &item = m_items[index];
    if (item.selected) {
        item.selected = false;
        // Unticking closes the gap, and ticking again puts the file last: 0, 2, 5 becomes 0, 5 and
        // then 0, 5, 2.
        m_order.removeAll(index);
    } else {
        // Only ticking is limited, so unticking works at the limit too. A maxCount of 0, the value
        // in a freshly made config, refuses every tick.
        if (m_order.size() >= config().maxCount) {
            showLimitToast();
            return false;
        }
        item.selected = true;
        m_order.append(index);
    }
    refreshSendButton();
    if (m_tableView)
        m_tableView->reloadData();
    return true;
}

void KVFilePickerController::showLimitToast()
{
    const QString text = kvFilePickerText(QStringLiteral("文件最多可一次性选择%1张")).arg(config().maxCount);
    kv_showMessage(view(), text, kToastDuration);
}

void KVFilePickerController::refreshSendButton()
{
    if (!m_sendButton)
        return;
    const qsizetype n = m_order.size();
    // Only the left edge moves, so the button grows leftwards: 49 wide when empty, 65 for 1 to 9
    // files (left edge at 15) and 72 for 10 to 99 (left edge at 8).
    QRectF frame = m_sendButton->frame();
    if (n > 0) {
        m_sendButton->setEnabled(true);
        m_sendButton->setTitle(kvFilePickerText(QStringLiteral("发送(%1)")).arg(n));
        // From 100 on the width stays as it was.
        if (n <= 9)
            frame.setLeft(frame.right() - 65);
        else if (n <= 99)
            frame.setLeft(frame.right() - 72);
    } else {
        m_sendButton->setEnabled(false);
        m_sendButton->setTitle(kvFilePickerText(QStringLiteral("发送")));
        frame.setLeft(frame.right() - 49);
    }
    m_sendButton->setFrame(frame);
}

void KVFilePickerController::send()
{
    // The button is disabled when nothing is ticked, but send() is public and can be called
    // directly.
    if (m_order.isEmpty())
        return;
    finish(chosenList(), true);
}

// Bypasses finish(), so the delegate is not called.
void KVFilePickerController::cancel() { close(true); }

void KVFilePickerController::finish(const QList<KVFilePickerDataItem> &chosen, bool animated)
{
    if (m_reported)
        return;
    // Set before the delegate is called, so a send() made from inside that call, or a second tap
    // during the dismissal, reports nothing more.
    m_reported = true;
    // The delegate hears the choice before the dismissal starts. It must not delete the picker in
    // this call, because close() runs on the same object next.
    if (m_delegate)
        m_delegate->filePickerDidChooseList(this, chosen);
    close(animated);
}

KVFilePickerMenuView *KVFilePickerController::menuView()
{
    if (!m_menuView) {
        const platform::ScreenMetrics screen = platform::Device::current().screen();
        // Covers the screen below the status bar and a 44 high bar: a screen 800 high with a
        // status bar of 20 leaves 736.
        auto *menu = new KVFilePickerMenuView(
            QRectF(0, 0, screen.size.width(), screen.size.height() - (screen.statusBarHeight + 44)), view());
        QPointer<KVFilePickerController> self(this);
        menu->setClickHideHandler([self] {
            if (self)
                self->navTitleClick();
        });
        menu->setClickMenuWithIndex([self](qint64 index) {
            if (!self)
                return;
            // Only index 1 starts the document route, but a click on any row goes on to
            // navTitleClick() and so closes the drop-down.
            if (index == 1)
                self->pickDocument();
            // Checked again in case the picker was destroyed during pickDocument().
            if (self)
                self->navTitleClick();
        });
        menu->raise();
        menu->show();
        m_menuView = menu;
    }
    return m_menuView;
}

double KVFilePickerController::navTitleIndicatorRotation() const
{
    // The cast holds because createNavTitleView() is the one place that sets this pointer, with
    // that class. Before the view loads it is null and the angle reads 0.
    auto *arrow = static_cast<KVFilePickerIndicatorView *>(m_navTitleIndicator.data());
    return arrow ? arrow->rotation() : 0;
}

void KVFilePickerController::navTitleClick()
{
    // Flipped first, since both the menu call and the arrow's target angle below depend on the new
    // state.
    m_menuViewDisplayed = !m_menuViewDisplayed;
    if (m_menuViewDisplayed)
        menuView()->showListView(true);
    else
        menuView()->hideListView(true);
    auto *arrow = static_cast<KVFilePickerIndicatorView *>(m_navTitleIndicator.data());
    if (!arrow)
        return;
    const double from = arrow->rotation();
    // The first opening turns from 0 to pi and closing carries on to 2 pi, which looks upright
    // again. A later opening turns back from 2 pi to pi.
    const double to = m_menuViewDisplayed ? std::numbers::pi : 2 * std::numbers::pi;
    // The animation can outlast the arrow, so each step checks this guard before using the raw
    // pointer.
    QPointer<platform::ImageView> guard(arrow);
    platform::Animation::animate(KVFilePickerMenuView::kAnimationDuration, [guard, arrow, from, to](double t) {
        if (guard)
            arrow->setRotation(from + (to - from) * t);
    });
}

void KVFilePickerController::pickDocument()
{
    QPointer<KVFilePickerController> self(this);
    // Success leads to documentPicked(), which reports and closes the picker. A failure leaves it
    // open with its ticks unchanged, so the user can go on choosing.
    documents().pickerICloundFile(
        [self](const QString &filePath, const QString &fileName, qint64 size) {
            if (self)
                self->documentPicked(filePath, fileName, size);
        },
        this,
        [self](KVDocumentPickFailure failure) {
            if (!self)
                return;
            // An unreadable pick leaves the picker as it was; the others are told.
            if (failure == KVDocumentPickFailure::SaveFailed)
                kv_showError(self->view(), kvFilePickerText(QStringLiteral("文件保存失败")), kToastDuration);
            else if (failure == KVDocumentPickFailure::TooLarge)
                kv_showError(self->view(), kvFilePickerText(QStringLiteral("文件过大，无法发送")), kToastDuration);
        });
}

void KVFilePickerController::documentPicked(const QString &filePath, const QString &fileName, qint64 size)
{
    // Only path, name and size are filled in; the other fields keep their defaults.
    KVFilePickerDataItem document;
    document.filePath = filePath;
    document.fileName = fileName;
    document.filesize = size;
    // Not counted against the limit.
    QList<KVFilePickerDataItem> chosen = chosenList();
    // With two files ticked and a maxCount of 2, the delegate receives three items, the document
    // last. m_items and m_order are not changed.
    chosen.append(document);
    finish(chosen, false);
}

void KVFilePickerController::close(bool animated)
{
    // The picker normally sits inside a navigation controller, and that outer controller is the
    // one presented. The loop climbs to the topmost parent to find who presented it; without a
    // presenter nothing is dismissed.
    platform::ViewController *presented = this;
    while (presented->parentViewController())
        presented = presented->parentViewController();
    if (platform::ViewController *presenter = presented->presentingViewController())
        presenter->dismissViewControllerAnimated(animated);
}
