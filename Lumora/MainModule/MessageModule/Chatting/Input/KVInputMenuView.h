#pragma once

#include "KVInputMenuItem.h"

#include <platform/ui/ScrollView.h>
#include <platform/ui/View.h>

#include <QList>
#include <QSizeF>

#include <memory>

// The strip of claimable items at the top of the chat input, 40 high: one rounded chip per
// item with its icon and claim state, in a row that scrolls sideways (a drag, or the wheel on
// the desktop). Chips take no taps. Main thread.
class KVInputMenuView : public platform::View {
    Q_OBJECT
public:
    explicit KVInputMenuView(QWidget *parent = nullptr);

    QList<std::shared_ptr<KVInputMenuItem>> dataList() const { return m_dataList; }
    // The sideways-scrolling row that holds the chips.
    platform::ScrollView *scrollView() const { return m_scrollView; }
    QList<QWidget *> chips() const { return m_chips; }
    void configDataList(const QList<std::shared_ptr<KVInputMenuItem>> &list);

    // A chip's size: the title measured in 12-point type within 100 by 26, plus the icon's room,
    // whatever the claim state's text needs.
    static QSizeF chipSize(const KVInputMenuItem &item);
    // The icon and label (localised) of an item's claim state; an empty icon for an unknown type.
    static QString iconName(const KVInputMenuItem &item);
    static QString stateText(const KVInputMenuItem &item);

protected:
    void layoutSubviews() override;

private:
    platform::ScrollView *m_scrollView;
    QList<std::shared_ptr<KVInputMenuItem>> m_dataList;
    QList<QWidget *> m_chips;
};
