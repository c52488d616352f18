#pragma once

#include <platform/ui/ViewController.h>

#include <QList>
#include <QStringList>
#include <QUrl>

class KVDocumentPickerViewController;

// Hears what the user did in the document picker, after the picker has gone. Main thread.
class KVDocumentPickerDelegate {
public:
    virtual ~KVDocumentPickerDelegate() = default;
    virtual void didPickDocumentsAtURLs(KVDocumentPickerViewController *picker, const QList<QUrl> &urls) = 0;
    virtual void documentPickerWasCancelled(KVDocumentPickerViewController *) {}
};

// The sheet that asks for one document of the given types, in open mode (the file is used
// where it lies). Once shown it opens the platform's file panel; on the answer it dismisses
// itself and then tells its delegate. While it is up the app's tab bars are translucent.
// Main thread.
class KVDocumentPickerViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVDocumentPickerViewController(const QStringList &documentTypes, QObject *parent = nullptr);
    ~KVDocumentPickerViewController() override;

    QStringList documentTypes() const { return m_types; }
    // Not owned; the owner outlives the picker or clears it.
    KVDocumentPickerDelegate *delegate() const { return m_delegate; }
    void setDelegate(KVDocumentPickerDelegate *delegate) { m_delegate = delegate; }

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void answered(const QString &path);

    QStringList m_types;
    KVDocumentPickerDelegate *m_delegate = nullptr;
    bool m_asked = false;
};
