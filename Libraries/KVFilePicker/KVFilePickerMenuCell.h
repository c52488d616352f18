#pragma once

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/TableViewCell.h>

#include <QPointer>


// A row of the picker's title drop-down: icon, name and, on the chat-files row, a tick.
// Main thread.
class KVFilePickerMenuCell : public platform::TableViewCell {
    Q_OBJECT
public:
    explicit KVFilePickerMenuCell(const QString &reuseIdentifier, QWidget *parent = nullptr);

    platform::ImageView *iconView() const { return m_iconView; }
    platform::Label *nameLabel() const { return m_nameLabel; }
    platform::ImageView *statusView() const { return m_statusView; }

    // Row 0 is the chat's files (ticked: the list on screen); any other the document picker.
    void configCellWithIndex(qint64 index);

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::ImageView> m_iconView;
    QPointer<platform::Label> m_nameLabel;
    QPointer<platform::ImageView> m_statusView;
};
