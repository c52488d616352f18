#pragma once

#include "KVScreenLinks.h"
#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

// The agreements: the privacy policy and the user agreement, each opened in the in-app web
// page screen without sharing. Titles follow the language of the moment the rows are drawn.
// Main thread.
class KVPrivacyPolicyController : public platform::ViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
    Q_OBJECT
public:
    explicit KVPrivacyPolicyController(KVScreenLinks links, QObject *parent = nullptr);
    ~KVPrivacyPolicyController() override;

    platform::TableView *aTableView() const { return m_tableView; }

    qint64 numberOfRowsInSection(platform::TableView *tableView, qint64 section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView,
                                                   const platform::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    // The bars' insets may arrive after the first layout.
    void viewSafeAreaInsetsDidChange() override;

private:
    KVScreenLinks m_links;
    QPointer<platform::TableView> m_tableView;
};
