#pragma once

#include <platform/PlatformExport.h>

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUrl>

class QWidget;

namespace platform PLATFORM_EXPORT {

class DocumentInteractionController;
class ViewController;

// What a document's preview asks of its owner and tells it. Main thread.
class DocumentInteractionControllerDelegate {
public:
    virtual ~DocumentInteractionControllerDelegate() = default;
    // The screen the preview is presented from; none: the preview is not shown.
    virtual ViewController *documentInteractionControllerViewControllerForPreview(DocumentInteractionController *) = 0;
    virtual QWidget *documentInteractionControllerViewForPreview(DocumentInteractionController *) { return nullptr; }
    virtual QRectF documentInteractionControllerRectForPreview(DocumentInteractionController *) { return {}; }
    // The menu of applications that open the file: shown, one chosen (its name), closed.
    virtual void documentInteractionControllerWillPresentOpenInMenu(DocumentInteractionController *) {}
    virtual void documentInteractionControllerWillBeginSendingToApplication(DocumentInteractionController *, const QString &) {}
    virtual void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController *) {}
    // The preview closed.
    virtual void documentInteractionControllerDidEndPreview(DocumentInteractionController *) {}
};

// Previews a local file in a screen of its own: its name and size, its text or picture when it
// is one, a "done" item and an "open in" item whose menu hands the file to the desktop's own
// application for it. Main thread; the delegate is not owned and may go at any time.
class DocumentInteractionController : public QObject {
    Q_OBJECT
public:
    explicit DocumentInteractionController(const QUrl &fileUrl, QObject *parent = nullptr);
    ~DocumentInteractionController() override;

    QUrl url() const { return m_url; }
    // Another file for the next preview or menu.
    void setURL(const QUrl &fileUrl) { m_url = fileUrl; }
    QString name() const;
    void setDelegate(DocumentInteractionControllerDelegate *delegate) { m_delegate = delegate; }
    DocumentInteractionControllerDelegate *delegate() const { return m_delegate; }

    // Presents the preview from the delegate's screen; false when there is none (or no file).
    bool presentPreviewAnimated(bool animated);
    // The preview's screen while it is up.
    ViewController *previewController() const;
    // The "open in" menu over the preview (its item's action); the application's name as its
    // menu shows it.
    void presentOpenInMenu();
    static QString desktopApplicationName();
    // The "open in" menu of the programs the registry (OpenInRegistry) holds for the file's
    // type, from the delegate's screen (rect and view place it where there is room for a
    // pointer; a phone's sheet rises from the bottom). False, and nothing shown, when no
    // program takes the file, the file is gone or there is no screen to show it from.
    bool presentOpenInMenuFromRect(const QRectF &rect, QWidget *view, bool animated);
    // The menu while it is up.
    ViewController *openInMenu() const;

    // Texts of the preview and its menu, in the keyboard's language.
    struct Words {
        QString done, openIn, cancel, application;
    };
    static Words words();

private:
    void openInDesktopApplication();

    QUrl m_url;
    DocumentInteractionControllerDelegate *m_delegate = nullptr;
    QPointer<ViewController> m_preview;
    QPointer<ViewController> m_openInMenu;
};

} // namespace platform
