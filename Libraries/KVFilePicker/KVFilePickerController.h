#pragma once

#include "KVFilePickerConfig.h"
#include "KVFilePickerDataItem.h"
#include "KVFilePickerLinks.h"
#include "KVFilePickerMenuView.h"

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/TableView.h>
#include <platform/ui/View.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>

#include <optional>

class KVFilePickerController;

// Gives the picker the files it offers; asked once, when the picker's view loads. Main thread.
class KVFilePickerDataSource {
public:
    virtual ~KVFilePickerDataSource() = default;
    virtual QList<KVFilePickerDataItem> dataListWithFilePickerCtl(KVFilePickerController *picker) = 0;
};

// Hears which files were chosen: the ticked ones in the order ticked, a picked document last.
// Optional: a delegate that does not override it hears nothing. Main thread.
class KVFilePickerDelegate {
public:
    virtual ~KVFilePickerDelegate() = default;
    virtual void filePickerDidChooseList(KVFilePickerController *, const QList<KVFilePickerDataItem> &) {}
};

// The file picker, the root of a navigation controller presented modally: the data source's
// files, each ticked or unticked by a tap up to the config's maxCount (a toast refuses more), a
// send button in the bar that reports the ticked files, a cancel item that reports nothing, and
// a title drop-down whose second row picks a document from anywhere on the machine, copied
// into the user's files folder and reported at once after the ticked files. The picker
// dismisses itself in every case, and reports at most once. Main thread.
class KVFilePickerController : public platform::ViewController {
    Q_OBJECT
public:
    static constexpr qint32 kDefaultMaxCount = 1000000;
    static constexpr double kToastDuration = 1.5;

    explicit KVFilePickerController(KVFilePickerLinks links = {}, QObject *parent = nullptr);
    ~KVFilePickerController() override;

    // The caller's config taken whole; without one, the picker's default (no practical limit,
    // the blue send button).
    KVFilePickerConfig config();
    void setConfig(const KVFilePickerConfig &config) { m_config = config; }
    // Neither is owned; the owners clear them before they go.
    KVFilePickerDelegate *delegate() const { return m_delegate; }
    void setDelegate(KVFilePickerDelegate *delegate) { m_delegate = delegate; }
    KVFilePickerDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(KVFilePickerDataSource *dataSource) { m_dataSource = dataSource; }

    // The offered files (with their ticks) and the ticked ones in the order chosen.
    QList<KVFilePickerDataItem> dataList() const { return m_items; }
    QList<KVFilePickerDataItem> chosenList() const;
    // Ticks or unticks the file at the row, as a tap does; a tick beyond maxCount is refused
    // with the toast (false).
    bool toggleItemAtIndex(qsizetype index);
    // The send button and the cancel item.
    void send();
    void cancel();
    // A tap on the title: opens or closes the drop-down.
    void navTitleClick();
    // The drop-down's second row.
    void pickDocument();

    bool menuViewDisplayed() const { return m_menuViewDisplayed; }
    // Made on first use.
    KVFilePickerMenuView *menuView();
    KVFilePickerMenuView *menuViewIfMade() const { return m_menuView; }
    QWidget *displayNoDataView() const { return m_displayNoDataView; }
    platform::TableView *tableView() const { return m_tableView; }
    platform::Button *sendButton() const { return m_sendButton; }
    platform::View *navTitleView() const { return m_navTitleView; }
    platform::ImageView *navTitleIndicator() const { return m_navTitleIndicator; }
    // The arrow's turn in radians: pi while the drop-down is open, 2 pi (upright) once closed.
    double navTitleIndicatorRotation() const;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    class Rows;
    KVDocumentManager &documents();
    KVFilePickerLinks m_links;
    void createNavTitleView();
    void createUI();
    void initData();
    void createDisplayNoDataView();
    void refreshSendButton();
    void showLimitToast();
    void documentPicked(const QString &filePath, const QString &fileName, qint64 size);
    void finish(const QList<KVFilePickerDataItem> &chosen, bool animated);
    void close(bool animated);

    std::optional<KVFilePickerConfig> m_config;
    KVFilePickerDelegate *m_delegate = nullptr;
    KVFilePickerDataSource *m_dataSource = nullptr;
    QList<KVFilePickerDataItem> m_items;
    QList<qsizetype> m_order; // indexes of ticked items, in the order ticked
    bool m_reported = false;
    bool m_menuViewDisplayed = false;
    QPointer<KVFilePickerMenuView> m_menuView;
    QPointer<QWidget> m_displayNoDataView;
    QPointer<platform::TableView> m_tableView;
    QPointer<platform::Button> m_sendButton;
    QPointer<platform::View> m_navTitleView;
    QPointer<platform::ImageView> m_navTitleIndicator;
    Rows *m_rows = nullptr;
};
