#pragma once

#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

namespace platform {
class TableView;
}

// The send-location screen. Until the map screens come it offers a fixed list of places; a tap
// selects one, and the navigation bar's right button ("发送") confirms it: the choose block gets
// the place's name, address, latitude and longitude (bd09) and the screen pops itself, animated.
// With no place selected the button does nothing. Main thread.
class KVLocationSearchController : public platform::ViewController {
    Q_OBJECT
public:
    struct Place {
        QString name;
        QString address;
        double latitude = 0;
        double longitude = 0;
    };

    explicit KVLocationSearchController(QObject *parent = nullptr);

    std::function<void(const QString &name, const QString &address, double latitude, double longitude)>
        chooseMapPointBlock;
    void setChooseMapPointBlock(decltype(chooseMapPointBlock) block) { chooseMapPointBlock = std::move(block); }

    static QList<Place> places();
    qsizetype selectedIndex() const { return m_selected; }
    void selectPlaceAtIndex(qsizetype index);
    // The right bar button.
    void confirmSelectedPlace();
    platform::TableView *tableView() const { return m_tableView; }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    class Rows;
    qsizetype m_selected = -1;
    QPointer<platform::TableView> m_tableView;
    Rows *m_rows = nullptr;
};
