#pragma once

#include "KVScreenLinks.h"
#include "KVAboutFooterView.h"

#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

// The About screen: logo, name and version over three rows (feedback, rating the app in the
// store, deleting the account) and the rights notice at the bottom. Keeps no data and sends
// nothing. Main thread.
class KVAboutController : public platform::ViewController,
                          public platform::TableViewDataSource,
                          public platform::TableViewDelegate {
    Q_OBJECT
public:
    explicit KVAboutController(KVScreenLinks links, QObject *parent = nullptr);
    ~KVAboutController() override;

    platform::TableView *tableView() const { return m_tableView; }
    KVAboutFooterView *footerView() const { return m_footerView; }

    // The store page where the user rates the app (setting keys.appStoreReviewUrl).
    QString appStoreUrl() const;

    qint64 numberOfRowsInSection(platform::TableView *tableView, qint64 section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView,
                                                   const platform::IndexPath &indexPath) override;
    QWidget *viewForHeaderInSection(platform::TableView *tableView, qint64 section) override;
    double heightForHeaderInSection(platform::TableView *tableView, qint64 section) override;
    double heightForFooterInSection(platform::TableView *tableView, qint64 section) override;
    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    // The bars' insets may arrive after the first layout.
    void viewSafeAreaInsetsDidChange() override;

private:
    KVScreenLinks m_links;
    void push(platform::ViewController *controller);

    QPointer<platform::TableView> m_tableView;
    QPointer<KVAboutFooterView> m_footerView;
};
