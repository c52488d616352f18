#include "KVFilePickerController.h"

#include "KVCreate.h"
#include "KVHexString.h"

#include <platform/Bundle.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/TableView.h>
#include <platform/ui/TableViewCell.h>
#include <platform/ui/View.h>

#include <QLocale>
#include <QPointer>

namespace {
QString text(const QString &key) { return platform::Bundle::main().localizedString(key, key); }
} // namespace

class KVFilePickerController::Rows : public platform::TableViewDataSource, public platform::TableViewDelegate {
public:
    explicit Rows(KVFilePickerController *owner) : m_owner(owner) {}
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override { return m_owner->m_items.size(); }
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *table, const platform::IndexPath &ip) override
    {
        auto *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("file"), ip);
        const KVFilePickerDataItem &item = m_owner->m_items.at(ip.row);
        cell->textLabel()->setText(item.fileName);
        cell->detailTextLabel()->setText(QLocale::system().formattedDataSize(item.filesize));
        cell->setAccessoryType(item.selected ? platform::TableViewCell::AccessoryType::Checkmark
                                             : platform::TableViewCell::AccessoryType::None);
        return cell;
    }
    double heightForRowAtIndexPath(platform::TableView *, const platform::IndexPath &) override { return 60; }
    void didSelectRowAtIndexPath(platform::TableView *, const platform::IndexPath &ip) override
    {
        m_owner->toggleItemAtIndex(ip.row);
    }

private:
    KVFilePickerController *m_owner;
};

KVFilePickerController::KVFilePickerController(QObject *parent) : platform::ViewController(parent), m_rows(new Rows(this))
{
    setTitle(text(QStringLiteral("选择文件")));
}

KVFilePickerController::~KVFilePickerController()
{
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
    delete m_rows;
}

void KVFilePickerController::viewDidLoad()
{
    if (m_dataSource)
        m_items = m_dataSource->dataListWithFilePickerCtl(this);
    for (KVFilePickerDataItem &item : m_items)
        item.selected = false;
    m_tableView = new platform::TableView(platform::TableView::Style::Plain, view());
    m_tableView->registerClass(
        [] { return new platform::TableViewCell(platform::TableViewCell::Style::Subtitle, QStringLiteral("file")); },
        QStringLiteral("file"));
    m_tableView->setDataSource(m_rows);
    m_tableView->setDelegate(m_rows);
    m_sendButton = new platform::Button(platform::Button::Type::Custom, view());
    m_sendButton->titleLabel()->setFont(platform::systemFont(16));
    m_sendButton->setTitleColor(Qt::white);
    m_sendButton->setCornerRadius(4);
    QPointer<KVFilePickerController> self(this);
    m_sendButton->addAction(platform::ControlEvent::TouchUpInside, [self](platform::Control *) {
        if (self)
            self->send();
    });
    // Black in its own colour: the app tints bar items white for its white bars.
    navigationItem()->setLeftBarButtonItem(itemWithTarget(
        this,
        [self] {
            if (self)
                self->cancel();
        },
        text(QStringLiteral("取消")), platform::systemFont(17), QColor(Qt::black), colorWithHexString(QStringLiteral("8C8C8C")),
        platform::EdgeInsets{0, 10, 0, -10}));
    refreshSendButton();
}

void KVFilePickerController::viewDidLayoutSubviews()
{
    const double w = view()->width(), h = view()->height();
    const double bottom = safeAreaInsets().bottom;
    m_tableView->setFrame(QRectF(0, 0, w, std::max(0.0, h - bottom - 60)));
    m_sendButton->setFrame(QRectF(w - 15 - 90, h - bottom - 50, 90, 40));
}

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
        m_order.removeAll(index);
    } else {
        if (m_order.size() >= qMax(0, m_config.maxCount))
            return false;
        item.selected = true;
        m_order.append(index);
    }
    if (m_tableView)
        m_tableView->reloadRowsAtIndexPaths({{0, index}}, platform::TableView::RowAnimation::None);
    refreshSendButton();
    return true;
}

void KVFilePickerController::refreshSendButton()
{
    if (!m_sendButton)
        return;
    const bool any = !m_order.isEmpty();
    m_sendButton->setEnabled(any);
    m_sendButton->setTitle(any ? QStringLiteral("%1(%2/%3)").arg(text(QStringLiteral("发送"))).arg(m_order.size()).arg(m_config.maxCount)
                               : text(QStringLiteral("发送")));
    m_sendButton->setBackgroundColor(any ? m_config.btnNormalColor : m_config.btnDisableColor);
}

void KVFilePickerController::send()
{
    if (m_order.isEmpty())
        return;
    const QList<KVFilePickerDataItem> chosen = chosenList();
    KVFilePickerDelegate *delegate = m_delegate;
    close(true);
    if (delegate)
        delegate->filePickerDidChooseList(this, chosen);
}

void KVFilePickerController::cancel() { close(true); }

void KVFilePickerController::close(bool animated)
{
    platform::ViewController *presented = this;
    while (presented->parentViewController())
        presented = presented->parentViewController();
    if (platform::ViewController *presenter = presented->presentingViewController())
        presenter->dismissViewControllerAnimated(animated);
}
