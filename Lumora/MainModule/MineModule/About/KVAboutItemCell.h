#pragma once

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <platform/ui/TableViewCell.h>

#include <QPointer>

// One row of the About screen: title, disclosure arrow and a bottom line (the last row keeps
// it too). 54 high. Main thread.
class KVAboutItemCell : public platform::TableViewCell {
    Q_OBJECT
public:
    explicit KVAboutItemCell(Style style = Style::Default, const QString &reuseIdentifier = {}, QWidget *parent = nullptr);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::ImageView *arrowView() const { return m_arrowView; }
    platform::View *bottomLine() const { return m_bottomLine; }

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<platform::Label> m_titleLabel;
    QPointer<platform::ImageView> m_arrowView;
    QPointer<platform::View> m_bottomLine;
};
