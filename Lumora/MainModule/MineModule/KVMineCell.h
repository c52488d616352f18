#pragma once

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <platform/ui/TableViewCell.h>

#include <QPainterPath>
#include <QPointer>

class KVLocalizedHelper;

// Which corners of a card row are rounded.
enum class KVMineRowCorners { None, Top, Bottom, All };

// A menu row of the mine screen's cards: title, hidden subtitle and arrow. The row's place in
// its card decides its rounded corners (a mask, so the rows of one section read as one card).
// Main thread.
class KVMineCell : public platform::TableViewCell {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 66;
    static constexpr double kCornerRadius = 15;

    explicit KVMineCell(Style style = Style::Default, const QString &reuseIdentifier = QStringLiteral("KVMineCell"),
                        QWidget *parent = nullptr);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *subTitleLabel() const { return m_subTitleLabel; }
    platform::ImageView *arrowView() const { return m_arrowView; }

    // Row codes 1 to 6: the title of the code and its corners; any other code changes nothing.
    void configCell(qint64 code, KVLocalizedHelper &strings);

    // The title key of a row code; empty for codes without a menu row.
    static QString titleKeyForCode(qint64 code);
    static KVMineRowCorners cornersForCode(qint64 code);

    // The card mask of a row: a rounded rectangle of the screen width less 40 by 66 whose
    // chosen corners are rounded; None removes the mask.
    static void applyCorners(QWidget *cell, KVMineRowCorners corners);
    // The rounded outline the mask was made from (empty without a mask).
    static QPainterPath cornerPath(KVMineRowCorners corners);
    KVMineRowCorners corners() const { return m_corners; }

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_titleLabel;
    QPointer<platform::Label> m_subTitleLabel;
    QPointer<platform::ImageView> m_arrowView;
    KVMineRowCorners m_corners = KVMineRowCorners::None;
};
