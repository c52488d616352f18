#pragma once

#include "KVTranslaterInfoRecordItem.h"

#include <platform/ui/Label.h>
#include <platform/ui/TableViewCell.h>

#include <QPointer>

// One past call: its date at the left, "通话" and its length as the server words it at the right,
// both centred vertically. Main thread.
class KVTranslaterInfoRecordCell : public platform::TableViewCell {
    Q_OBJECT
public:
    static inline const QString kReuseIdentifier = QStringLiteral("KVTranslaterInfoRecordCell");

    explicit KVTranslaterInfoRecordCell(Style style = Style::Default, const QString &reuseIdentifier = kReuseIdentifier,
                                        QWidget *parent = nullptr);
    void configList(const KVTranslaterInfoRecordItemPtr &item);

    platform::Label *dateLabel() const { return m_dateLabel; }
    platform::Label *durationLabel() const { return m_durationLabel; }

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_dateLabel;
    QPointer<platform::Label> m_durationLabel;
};
