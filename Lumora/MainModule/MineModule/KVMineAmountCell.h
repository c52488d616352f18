#pragma once

#include "KVGradientButton.h"
#include <platform/ui/Label.h>

#include <platform/ui/TableViewCell.h>

#include <QPointer>

#include <functional>

class KVLocalizedHelper;

// The balance card of the mine screen: "余额：<balance>元" and the "充值" button, a card of its
// own with all four corners rounded. Main thread.
class KVMineAmountCell : public platform::TableViewCell {
    Q_OBJECT
public:
    explicit KVMineAmountCell(Style style = Style::Default,
                              const QString &reuseIdentifier = QStringLiteral("KVMineAmountCell"), QWidget *parent = nullptr);

    platform::Label *titleLabel() const { return m_titleLabel; }
    KVGradientButton *chargeBtn() const { return m_chargeBtn; }
    // Run by the button.
    std::function<void()> chargeClickBlock;

    // Reads the current account's balance again and the texts in the current language.
    void reloadAmountCell(KVLocalizedHelper &strings);
    void clickChargeBtn();

    // The balance as shown: the account's balance text read as a 32-bit float, without
    // decimals when whole, else with one or two; "0" for a missing or unreadable balance.
    static QString balanceText(const QString &balance);

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_titleLabel;
    QPointer<KVGradientButton> m_chargeBtn;
};
