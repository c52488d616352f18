#pragma once

#include "KVScreenLinks.h"
#include "KVComplaintCells.h"
#include "KVHomePageListItem.h"
#include "KVTranslaterInfoRecordItem.h"

#include <platform/NotificationCenter.h>
#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

#include "KVGradientButton.h"

// The complaint form: the interpreter (listItem) and the call (callRecordItem, from the opener or
// picked on KVFacetimeRecordListController), a reason, and "提交", enabled while a call is set and
// the reason is not empty (white space counts). A submission shows the activity overlay; a refusal
// shows the server's text and keeps the form; a withheld reply ends after the bounded wait with
// the time-out text. On success the form is replaced in the stack by KVComplaintDoneController
// with the server's remark. The bar follows the keyboard. Main thread.
class KVComplaintController : public platform::ViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate {
    Q_OBJECT
public:
    explicit KVComplaintController(KVScreenLinks links, QObject *parent = nullptr);
    ~KVComplaintController() override;

    KVHomePageListItemPtr listItem;
    KVTranslaterInfoRecordItemPtr callRecordItem;

    const QList<KVComplaintCreateItemPtr> &dataList() const { return m_dataList; }
    QString remarkText() const { return m_remarkText; }
    platform::TableView *listTableView() const { return m_listTableView; }
    platform::View *bottomView() const { return m_bottomView; }
    KVGradientButton *applyBtn() const { return m_applyBtn; }
    bool isKeyboardTracking() const { return m_keyboardTracking; }

    void configApplyBtnStatus();
    void applyBtnClick();

    qint64 numberOfRowsInSection(platform::TableView *tableView, qint64 section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView,
                                                   const platform::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    KVScreenLinks m_links;
    void createUI();
    void initData();
    void addKeyboardCtl();
    void removeKeyboardCtl();
    void keyboardMoved(const QRectF &frame, bool closing);
    void chooseRecord();
    void reqForComplaint();

    QList<KVComplaintCreateItemPtr> m_dataList;
    QString m_remarkText;
    QPointer<platform::TableView> m_listTableView;
    QPointer<platform::View> m_bottomView;
    QPointer<KVGradientButton> m_applyBtn;
    bool m_keyboardTracking = false;
    QList<platform::ObserverToken> m_keyboardTokens;
    double m_barGap = 0; // from the view's bottom to the bar's
};
