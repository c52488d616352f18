#pragma once

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <platform/ui/TableViewCell.h>

#include <QPointer>

// A text row of the personal information screen: title, value and arrow; 66 high. Row 1 is
// the nickname, row 2 the gender. Main thread.
class KVUserInfoSetNameCell : public platform::TableViewCell {
    Q_OBJECT
public:
    explicit KVUserInfoSetNameCell(Style style = Style::Default,
                                   const QString &reuseIdentifier = QStringLiteral("KVUserInfoSetNameCell"),
                                   QWidget *parent = nullptr);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *contentLabel() const { return m_contentLabel; }
    platform::ImageView *mAccessoryView() const { return m_accessoryView; }

    // Row 1 or 2: the title and value of the current account in the current language; any
    // other code changes nothing.
    void configCell(qint64 code);

    // "男", "女" or "未设置", looked up.
    static QString genderText(quint64 gender);

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_titleLabel;
    QPointer<platform::Label> m_contentLabel;
    QPointer<platform::ImageView> m_accessoryView;
};
