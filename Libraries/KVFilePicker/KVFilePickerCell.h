#pragma once

#include "KVFilePickerDataItem.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/TableViewCell.h>

#include <QPointer>


// A row of the file picker: tick, file-type icon, name, size and the date the file came.
// Main thread.
class KVFilePickerCell : public platform::TableViewCell {
    Q_OBJECT
public:
    explicit KVFilePickerCell(const QString &reuseIdentifier, QWidget *parent = nullptr);

    void configCell(const KVFilePickerDataItem &item);

    // "1023B", "1.00KB", "1.00M": bytes below 1024, then KB below 1024 KB, then M, with the
    // divisions in single precision.
    static QString translateDisplayFileSize(qint64 size);
    // "yyyy-MM-dd" in the device's time zone; empty for 0 or less.
    static QString dateWithTimestamp(qint64 msgTime);

    platform::ImageView *statusView() const { return m_statusView; }
    platform::ImageView *iconView() const { return m_iconView; }
    platform::Label *nameLabel() const { return m_nameLabel; }
    platform::Label *sizeLabel() const { return m_sizeLabel; }
    platform::Label *dateLabel() const { return m_dateLabel; }
    bool isTicked() const { return m_ticked; }

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::ImageView> m_statusView;
    QPointer<platform::ImageView> m_iconView;
    QPointer<platform::Label> m_nameLabel;
    QPointer<platform::Label> m_sizeLabel;
    QPointer<platform::Label> m_dateLabel;
    bool m_ticked = false;
};
