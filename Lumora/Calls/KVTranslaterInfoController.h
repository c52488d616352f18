#pragma once

#include "KVHomePageListItem.h"

#include <platform/ui/ViewController.h>

// The interpreter page: given a call record, it shows the interpreter of that call. Until the
// page itself is built it is a screen titled with the interpreter's name that keeps the record.
// Main thread.
class KVTranslaterInfoController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVTranslaterInfoController(QObject *parent = nullptr);

    KVHomePageListItemPtr listItem() const { return m_listItem; }
    void setListItem(const KVHomePageListItemPtr &item);

protected:
    void viewDidLoad() override;

private:
    void retitle();

    KVHomePageListItemPtr m_listItem;
};
