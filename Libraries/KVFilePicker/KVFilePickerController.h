#pragma once

#include "KVFilePickerConfig.h"
#include "KVFilePickerDataItem.h"

#include <platform/ui/Button.h>
#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>

class KVFilePickerController;

// Gives the picker the files it offers; asked once, when the picker's view loads. Main thread.
class KVFilePickerDataSource {
public:
    virtual ~KVFilePickerDataSource() = default;
    virtual QList<KVFilePickerDataItem> dataListWithFilePickerCtl(KVFilePickerController *picker) = 0;
};

// Hears which files were chosen, in the order they were ticked. Main thread.
class KVFilePickerDelegate {
public:
    virtual ~KVFilePickerDelegate() = default;
    virtual void filePickerDidChooseList(KVFilePickerController *picker, const QList<KVFilePickerDataItem> &list) = 0;
};

// The file picker: a list of its data source's files, each ticked or unticked by a tap up to
// the config's maxCount, a send button (enabled while something is ticked) that reports the
// ticked files in the order chosen and closes the picker, and a cancel button that only closes
// it. The picker is dismissed by what presented it (its navigation controller or itself).
// Picking documents from elsewhere comes with the document picker. Main thread.
class KVFilePickerController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVFilePickerController(QObject *parent = nullptr);
    ~KVFilePickerController() override;

    KVFilePickerConfig config() const { return m_config; }
    void setConfig(const KVFilePickerConfig &config) { m_config = config; }
    // Neither is owned; the owners clear them before they go.
    KVFilePickerDelegate *delegate() const { return m_delegate; }
    void setDelegate(KVFilePickerDelegate *delegate) { m_delegate = delegate; }
    KVFilePickerDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(KVFilePickerDataSource *dataSource) { m_dataSource = dataSource; }

    // The offered files (with their ticks) and the ticked ones in the order chosen.
    QList<KVFilePickerDataItem> dataList() const { return m_items; }
    QList<KVFilePickerDataItem> chosenList() const;
    // Ticks or unticks the file at the index; a tick beyond maxCount is refused (false).
    bool toggleItemAtIndex(qsizetype index);
    void send();
    void cancel();

    platform::TableView *tableView() const { return m_tableView; }
    platform::Button *sendButton() const { return m_sendButton; }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    class Rows;
    void refreshSendButton();
    void close(bool animated);

    KVFilePickerConfig m_config;
    KVFilePickerDelegate *m_delegate = nullptr;
    KVFilePickerDataSource *m_dataSource = nullptr;
    QList<KVFilePickerDataItem> m_items;
    QList<qsizetype> m_order; // indexes of ticked items, in the order ticked
    QPointer<platform::TableView> m_tableView;
    QPointer<platform::Button> m_sendButton;
    Rows *m_rows = nullptr;
};
