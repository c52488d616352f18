/*
 * Opens the platform's file panel the first time the sheet appears and passes the resulting path
 * to answered(), which dismisses the sheet and reports to the delegate once the dismissal
 * completes. The callbacks hold the picker weakly, so an answer that comes after its destruction
 * is dropped.
 */
#include "KVDocumentPickerViewController.h"

#include <platform/ui/FileOpenPanel.h>
#include <platform/ui/TabBar.h>

#include <QPointer>

KVDocumentPickerViewController::KVDocumentPickerViewController(const QStringList &documentTypes, QObject *parent)
    : platform::ViewController(parent), m_types(documentTypes)
{
}

// Covers a picker destroyed without viewWillDisappear() having run; after a normal disappearance
// it only sets the same value again.
KVDocumentPickerViewController::~KVDocumentPickerViewController() { platform::TabBar::setAppearanceTranslucent(false); }

void KVDocumentPickerViewController::viewDidLoad() { platform::TabBar::setAppearanceTranslucent(true); }

void KVDocumentPickerViewController::viewDidAppear(bool)
{
    // The panel is asked once, however often the sheet reappears.
    if (m_asked)
        return;
    m_asked = true;
    QPointer<KVDocumentPickerViewController> self(this);
    platform::FileOpenPanel::openDocument(view(), m_types, [self](const QString &path) {
        if (self)
            self->answered(path);
    });
}

void KVDocumentPickerViewController::viewWillDisappear(bool) { platform::TabBar::setAppearanceTranslucent(false); }

void KVDocumentPickerViewController::answered(const QString &path)
{
    // The delegate is told even if the picker is gone by the end of the dismissal.
    QPointer<KVDocumentPickerViewController> self(this);
    KVDocumentPickerDelegate *delegate = m_delegate;
    dismissViewControllerAnimated(true, [self, delegate, path] {
        if (!delegate)
            return;
        // An empty path means cancelled. The picker argument may be null in both calls.
        if (path.isEmpty())
            delegate->documentPickerWasCancelled(self.data());
        else
            delegate->didPickDocumentsAtURLs(self.data(), {QUrl::fromLocalFile(path)});
    });
}
