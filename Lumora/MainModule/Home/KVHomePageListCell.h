#pragma once

#include "KVHomePageListItem.h"

#include <platform/ui/TableViewCell.h>

namespace platform {
class ImageView;
class Label;
}

// A row of the home page's call records, 80 high: the interpreter's round picture, "与<name>
// 通话" with the date under it, and on the right the cost ("-12.5元") over the call's length.
// Every view is set again on each configList, so a reused cell shows only its new record.
// Main thread.
class KVHomePageListCell : public platform::TableViewCell {
    Q_OBJECT
public:
    static inline const QString kReuseIdentifier = QStringLiteral("KVHomePageListCell");
    static constexpr double kRowHeight = 80;

    explicit KVHomePageListCell(Style style = Style::Default, const QString &reuseIdentifier = kReuseIdentifier,
                                QWidget *parent = nullptr);

    void configList(const KVHomePageListItemPtr &item);

    platform::ImageView *avatarView() const { return m_avatarView; }
    platform::Label *nameLabel() const { return m_nameLabel; }
    platform::Label *dateLabel() const { return m_dateLabel; }
    platform::Label *amountLabel() const { return m_amountLabel; }
    platform::Label *timeLabel() const { return m_timeLabel; }
    // The separator on the row's bottom, one pixel high (separatorHeight points).
    platform::View *lineView() const { return m_line; }
    static double separatorHeight();

    // The texts a record shows: the first line, the date, the cost, the call's length.
    static QString nameText(const KVHomePageListItem &item);
    static QString dateText(const KVHomePageListItem &item);
    static QString amountText(const KVHomePageListItem &item);
    static QString timeText(const KVHomePageListItem &item);

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;

private:
    void commonInit();

    platform::ImageView *m_avatarView = nullptr;
    platform::Label *m_nameLabel = nullptr;
    platform::Label *m_dateLabel = nullptr;
    platform::Label *m_amountLabel = nullptr;
    platform::Label *m_timeLabel = nullptr;
    platform::View *m_line = nullptr;
};
