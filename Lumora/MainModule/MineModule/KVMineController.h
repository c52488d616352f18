#pragma once

#include "Charge/KVChargeLinks.h"
#include "KVScreenLinks.h"
#include "KVLanguageTagView.h"
#include "KVMineHeadView.h"
#include <platform/ui/ImageView.h>
#include <platform/ui/PopupAlertController.h>

#include "KVLocalizedHelper.h"

#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>
#include <QStringList>

// The "mine" tab: the account's avatar and nickname over a frosted copy of the avatar, the
// balance card, and two cards of menu rows; the language switch sits in the top-right corner.
// Every appearance refreshes the account from the server and redraws from the account the
// manager then holds. Only a signed-in user reaches it (the tab bar's gate). Main thread.
//
// Row codes (decimal strings in dataList): 0 balance, 4 payment records, 5 fee explanation,
// 6 complaints, 1 About, 2 agreements, 3 contact.
class KVMineController : public platform::ViewController,
                         public platform::TableViewDataSource,
                         public platform::TableViewDelegate {
    Q_OBJECT
public:
    static constexpr double kSideInset = 20;
    static constexpr double kSwitchBandHeight = 44;
    static constexpr double kCardGap = 14;

    // The screens it opens get the links; the recharge screens pay through the charge links.
    KVMineController(KVScreenLinks links, KVChargeLinks chargeLinks, QObject *parent = nullptr);
    ~KVMineController() override;

    QList<QStringList> dataList() const { return m_dataList; }
    platform::ImageView *blurImageView() const { return m_blurImageView; }
    KVLanguageTagView *languageTagView() const { return m_languageTagView; }
    KVMineHeadView *headerView() const { return m_headerView; }
    platform::TableView *tableView() const { return m_tableView; }
    // The fee explanation while it is up.
    platform::PopupAlertController *feeAlert() const { return m_feeAlert; }

    // The customer-service number dialled by "联系我们" (setting keys.customerServicePhone).
    QString customerServiceTel() const;

    // TableViewDataSource / TableViewDelegate
    qint64 numberOfSectionsInTableView(platform::TableView *tableView) override;
    qint64 numberOfRowsInSection(platform::TableView *tableView, qint64 section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView,
                                                   const platform::IndexPath &indexPath) override;
    double heightForHeaderInSection(platform::TableView *tableView, qint64 section) override;
    double heightForFooterInSection(platform::TableView *tableView, qint64 section) override;
    QWidget *viewForFooterInSection(platform::TableView *tableView, qint64 section) override;
    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;
    void scrollViewDidScroll(platform::ScrollView *scrollView) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // The bars' insets may arrive after the first layout.
    void viewSafeAreaInsetsDidChange() override;

private:
    KVScreenLinks m_links;
    KVChargeLinks m_chargeLinks;
    // The row code at the index path; none outside the layout.
    std::optional<qint64> codeAt(const platform::IndexPath &indexPath) const;
    void pushController(platform::ViewController *controller);
    void pushUserInfo();
    void showFeeExplanation();
    void changeLanguage(KVLanguageType type);
    // Header and rows again, from the account the manager holds.
    void redraw();
    double switchBandTop() const;

    QList<QStringList> m_dataList;
    QPointer<platform::ImageView> m_blurImageView;
    QPointer<KVLanguageTagView> m_languageTagView;
    QPointer<KVMineHeadView> m_headerView;
    QPointer<platform::TableView> m_tableView;
    QPointer<platform::PopupAlertController> m_feeAlert;
};
