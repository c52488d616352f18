#pragma once

#include "KVCallFlowLinks.h"
#include "KVGradientButton.h"
#include "KVHomePageListItem.h"
#include "KVPagedList.h"
#include "KVTranslaterInfoRecordCell.h"
#include "KVTranslaterInfoRecordItem.h"

#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

namespace platform {
class Button;
class ImageView;
class Label;
class View;
} // namespace platform

// The page of one interpreter, opened from a past call on the home tab: picture and name, this
// user's calls with them (20 a page over KVPagedList with "interpreter_id"), "投诉翻译", which
// opens the complaint form with the first call shown (or none), and "呼叫翻译", which hands the
// page and the interpreter's id to KVCallStartHelper. Made with the links of the screens it and the
// call's flow open. No navigation bar: a back button of its own. Set the list item before the
// view loads. Main thread.
class KVTranslaterInfoController : public platform::ViewController,
                                   public KVPagedListScreen<KVTranslaterInfoRecordItem, KVTranslaterInfoRecordCell> {
    Q_OBJECT
public:
    static constexpr int kRowCount = 20;

    explicit KVTranslaterInfoController(KVCallFlowLinks links, QObject *parent = nullptr);

    KVHomePageListItemPtr listItem() const { return m_listItem; }
    void setListItem(const KVHomePageListItemPtr &item);

    platform::Button *complaintButton() const { return m_complaintBtn; }
    KVGradientButton *callButton() const { return m_callBtn; }
    platform::Label *nameLabel() const { return m_nameLabel; }
    platform::ImageView *avatarView() const { return m_avatarView; }

    void navBackBtnClick();
    void complaintBtnClick();
    void callBtnClick();
    void reqForCallWithForceCall(bool forceCall);

    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void createUI();
    QString interpreterId() const;

    const KVCallFlowLinks m_links;
    KVHomePageListItemPtr m_listItem;
    QPointer<platform::ImageView> m_headerView;
    QPointer<platform::Button> m_backBtn;
    QPointer<platform::Button> m_complaintBtn;
    QPointer<platform::View> m_card;
    QPointer<platform::ImageView> m_avatarView;
    QPointer<platform::Label> m_nameLabel;
    QPointer<platform::Label> m_captionLabel;
    QPointer<KVGradientButton> m_callBtn;
};
