/*
 * Declares a table cell whose owner sets both texts in one call after dequeuing it, while the cell
 * does its own layout.
 */
#pragma once

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <platform/ui/TableViewCell.h>

#include <QPointer>

// A plain row: title on the leading side, a right-aligned subtitle and an arrow. Main thread.
class KVGeneralSubTitleCell : public platform::TableViewCell {
    Q_OBJECT
public:
    explicit KVGeneralSubTitleCell(Style style = Style::Default,
                                   const QString &reuseIdentifier = QStringLiteral("KVGeneralSubTitleCell"),
                                   QWidget *parent = nullptr);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *subTitleLabel() const { return m_subTitleLabel; }

    // Replaces both texts, so a reused cell keeps nothing of its former row; pass an empty
    // subtitle for none.
    void configTitle(const QString &title, const QString &subTitle);

protected:
    void layoutSubviews() override;

private:
    // These pointers do not own: the views are children of the content view, and a pointer turns
    // null if its view is destroyed.
    QPointer<platform::Label> m_titleLabel;
    QPointer<platform::Label> m_subTitleLabel;
    QPointer<platform::ImageView> m_arrowView;
};
