#include "KVLocationSearchController.h"

#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/ui/BarItems.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TableView.h>
#include <platform/ui/TableViewCell.h>

#include <QPointer>

class KVLocationSearchController::Rows : public platform::TableViewDataSource, public platform::TableViewDelegate {
public:
    explicit Rows(KVLocationSearchController *owner) : m_owner(owner) {}
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override { return places().size(); }
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *table, const platform::IndexPath &ip) override
    {
        auto *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("place"), ip);
        const Place place = places().value(ip.row);
        cell->textLabel()->setText(place.name);
        cell->detailTextLabel()->setText(place.address);
        cell->setAccessoryType(ip.row == m_owner->selectedIndex() ? platform::TableViewCell::AccessoryType::Checkmark
                                                                 : platform::TableViewCell::AccessoryType::None);
        return cell;
    }
    double heightForRowAtIndexPath(platform::TableView *, const platform::IndexPath &) override { return 60; }
    void didSelectRowAtIndexPath(platform::TableView *, const platform::IndexPath &ip) override
    {
        m_owner->selectPlaceAtIndex(ip.row);
    }

private:
    KVLocationSearchController *m_owner;
};

KVLocationSearchController::KVLocationSearchController(QObject *parent) : platform::ViewController(parent)
{
    setHidesBottomBarWhenPushed(true);
    setTitle(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("位置")));
}

QList<KVLocationSearchController::Place> KVLocationSearchController::places()
{
    // Fixed places until the map search comes (bd09 coordinates).
    return {
        {QStringLiteral("天安门广场"), QStringLiteral("北京市东城区东长安街"), 39.9100, 116.4040},
        {QStringLiteral("上海虹桥站"), QStringLiteral("上海市闵行区申贵路1500号"), 31.2000, 121.3270},
        {QStringLiteral("Siam Paragon"), QStringLiteral("991 Rama I Rd, Pathum Wan, Bangkok"), 13.7466, 100.5347},
    };
}

void KVLocationSearchController::viewDidLoad()
{
    m_rows = new Rows(this);
    m_tableView = new platform::TableView(platform::TableView::Style::Plain, view());
    m_tableView->registerClass(
        [] { return new platform::TableViewCell(platform::TableViewCell::Style::Subtitle, QStringLiteral("place")); },
        QStringLiteral("place"));
    m_tableView->setDataSource(m_rows);
    m_tableView->setDelegate(m_rows);
    QPointer<KVLocationSearchController> self(this);
    auto *send = new platform::BarButtonItem(
        KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("发送")), [self](platform::BarButtonItem *) {
            if (self)
                self->confirmSelectedPlace();
        });
    // Its own colour: the app's bar tint is white.
    send->setTintColor(textBlackColor());
    navigationItem()->setRightBarButtonItem(send);
    connect(this, &QObject::destroyed, [rows = m_rows] { delete rows; });
}

void KVLocationSearchController::viewDidLayoutSubviews()
{
    if (m_tableView)
        m_tableView->setFrame(QRectF(QPointF(0, 0), view()->size()));
}

void KVLocationSearchController::selectPlaceAtIndex(qsizetype index)
{
    if (index < 0 || index >= places().size())
        return;
    m_selected = index;
    if (m_tableView)
        m_tableView->reloadData();
}

void KVLocationSearchController::confirmSelectedPlace()
{
    if (m_selected < 0 || m_selected >= places().size())
        return;
    const Place place = places().at(m_selected);
    const auto block = chooseMapPointBlock;
    if (platform::NavigationController *nav = navigationController(); nav && nav->viewControllers().size() > 1)
        nav->popViewControllerAnimated(true);
    else if (presentingViewController())
        presentingViewController()->dismissViewControllerAnimated(true);
    if (block)
        block(place.name, place.address, place.latitude, place.longitude);
}
