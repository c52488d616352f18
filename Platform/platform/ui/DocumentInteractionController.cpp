/*
 * Shows a local file in a full-screen preview and offers to open it in other applications. The
 * delegate supplies the view controller to present from and hears when the preview ends and when a
 * menu appears, sends the file or goes away. There are two menus: one over the preview, which
 * hands the file to the desktop's default application, and one without a preview, which lists the
 * handlers registered for the file. Callbacks hold the controller through a QPointer, because a
 * tap or the end of an animation can come after it is gone.
 */
#include "DocumentInteractionController.h"

#include "../Diagnostics.h"
#include "../OpenInRegistry.h"
#include "AlertController.h"
#include "BarItems.h"
#include "ImageView.h"
#include "KeyboardHostView.h"
#include "Label.h"
#include "NavigationController.h"
#include "TextView.h"
#include "ViewController.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QStringDecoder>

namespace platform {

namespace {

// Only this much is read from the file for its text, so a huge log costs no more memory here than
// a 64 KiB one.
constexpr qint64 kMostTextShown = 64 * 1024;

// The file as the preview shows it: its picture, else its text when it is text, else its name
// and size alone.
class DocumentPreviewController : public ViewController {
public:
    explicit DocumentPreviewController(const QString &path) : m_path(path) {}

    void viewDidLoad() override
    {
        const QFileInfo info(m_path);
        setTitle(info.fileName());
        // A plain child widget shows its parent through; with auto fill it paints the palette's
        // Window colour, set to white below.
        view()->setAutoFillBackground(true);
        QPalette palette = view()->palette();
        palette.setColor(QPalette::Window, Qt::white);
        view()->setPalette(palette);
        m_size = new Label(QLocale().formattedDataSize(info.size()), view());
        m_size->setTextColor(QColor(0x7C, 0x7C, 0x7C));
        m_size->setTextAlignment(TextAlignment::Center);
        QImageReader reader(m_path);
        // canRead looks only at the start of the data, so a damaged picture can pass it and still
        // give a null image. Such a file goes on to the text attempt below.
        if (reader.canRead()) {
            const QImage image = reader.read();
            if (!image.isNull()) {
                m_image = new ImageView(image, view());
                m_image->setContentMode(ContentMode::AspectFit);
                return;
            }
        }
        QFile file(m_path);
        // An empty file gets no text view and shows just its name and size.
        if (info.size() > 0 && file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.read(kMostTextShown);
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8.decode(bytes);
            // A cut at the end of what is shown may split a character; anything else broken is
            // not text.
            if (!utf8.hasError() || bytes.size() == kMostTextShown) {
                m_text = new TextView(view());
                m_text->setEditable(false);
                m_text->setText(text);
            }
        }
    }

    void viewDidLayoutSubviews() override
    {
        // In a 400 by 800 view the size line runs from y 756 to 776 and the content from 16 to
        // 740, which leaves 16 between them and 24 below the line.
        const QRectF bounds(QPointF(), QSizeF(view()->size()));
        m_size->setFrame(QRectF(16, bounds.height() - 44, bounds.width() - 32, 20));
        const QRectF content(16, 16, bounds.width() - 32, bounds.height() - 76);
        if (m_image)
            m_image->setFrame(content);
        if (m_text)
            m_text->setFrame(content);
    }

private:
    QString m_path;
    Label *m_size = nullptr;
    // At most one of these two is set, as viewDidLoad returns once it has a picture; both stay
    // null when the file is neither, and the layout skips them.
    ImageView *m_image = nullptr;
    TextView *m_text = nullptr;
};

} // namespace

DocumentInteractionController::DocumentInteractionController(const QUrl &fileUrl, QObject *parent)
    : QObject(parent), m_url(fileUrl)
{
}

DocumentInteractionController::~DocumentInteractionController() = default;

QString DocumentInteractionController::name() const { return QFileInfo(m_url.toLocalFile()).fileName(); }

// Matches the start of the language code, so "zh-Hans" and "zh" give the same words; a language
// with no match gets English.
DocumentInteractionController::Words DocumentInteractionController::words()
{
    const QString language = KeyboardHostView::language();
    if (language.startsWith(QLatin1String("zh")))
        return {QStringLiteral("完成"), QStringLiteral("用其他应用打开"), QStringLiteral("取消"), QStringLiteral("系统默认应用")};
    if (language.startsWith(QLatin1String("th")))
        return {QStringLiteral("เสร็จสิ้น"), QStringLiteral("เปิดด้วยแอปอื่น"), QStringLiteral("ยกเลิก"), QStringLiteral("แอปเริ่มต้นของระบบ")};
    return {QStringLiteral("Done"), QStringLiteral("Open in another app"), QStringLiteral("Cancel"), QStringLiteral("Default app")};
}

QString DocumentInteractionController::desktopApplicationName() { return words().application; }

// Answers the navigation controller around the preview rather than the preview itself, since that
// is what was presented and what a menu must go over. Null while there is no preview.
ViewController *DocumentInteractionController::previewController() const
{
    return m_preview ? m_preview->navigationController() : nullptr;
}

// False means nothing was presented: there is no delegate, the URL is not a local one, the path is
// not an existing regular file (a folder fails too), or the delegate gave no view controller.
bool DocumentInteractionController::presentPreviewAnimated(bool animated)
{
    const QString path = m_url.toLocalFile();
    if (!m_delegate || path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    ViewController *from = m_delegate->documentInteractionControllerViewControllerForPreview(this);
    if (!from)
        return false;
    auto *preview = new DocumentPreviewController(path);
    m_preview = preview;
    const Words w = words();
    QPointer<DocumentInteractionController> self(this);
    preview->navigationItem()->setLeftBarButtonItem(new BarButtonItem(w.done, [self, preview](BarButtonItem *) {
        NavigationController *nav = preview->navigationController();
        ViewController *shown = nav ? static_cast<ViewController *>(nav) : preview;
        // The delegate hears of the end from the completion, once the dismissal is done. The
        // controller may be deleted during the animation, so it is tested there and not when the
        // button is tapped.
        shown->dismissViewControllerAnimated(true, [self] {
            if (self && self->m_delegate)
                self->m_delegate->documentInteractionControllerDidEndPreview(self);
        });
    }, BarButtonItem::Style::Done));
    preview->navigationItem()->setRightBarButtonItem(new BarButtonItem(w.openIn, [self](BarButtonItem *) {
        if (self)
            self->presentOpenInMenu();
    }));
    auto *nav = new NavigationController(preview);
    nav->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    from->presentViewController(nav, animated);
    return true;
}

void DocumentInteractionController::presentOpenInMenu()
{
    // Checked before the delegate is told, so it never hears of a menu that has nothing to appear
    // over.
    ViewController *over = previewController();
    if (!over)
        return;
    if (m_delegate)
        m_delegate->documentInteractionControllerWillPresentOpenInMenu(this);
    const Words w = words();
    auto *menu = new AlertController(name(), QString(), AlertController::Style::ActionSheet);
    QPointer<DocumentInteractionController> self(this);
    // Run by both the application and the cancel action, so that the delegate gets a dismissal to
    // match the earlier will-present call whichever one is chosen.
    auto dismissed = [self] {
        if (self && self->m_delegate)
            self->m_delegate->documentInteractionControllerDidDismissOpenInMenu(self);
    };
    menu->addAction(new AlertAction(w.application, AlertAction::Style::Default, [self, dismissed](AlertAction *) {
        if (!self)
            return;
        if (self->m_delegate)
            self->m_delegate->documentInteractionControllerWillBeginSendingToApplication(self, desktopApplicationName());
        // Comes between the two delegate calls: the delegate learns the application's name before
        // the file is handed over and of the dismissal after. The dismissal is reported even when
        // opening fails.
        self->openInDesktopApplication();
        dismissed();
    }));
    menu->addAction(new AlertAction(w.cancel, AlertAction::Style::Cancel, [dismissed](AlertAction *) { dismissed(); }));
    over->presentViewController(menu, true);
}

// Needs no preview, and the rectangle and view have no effect because the menu is an action sheet,
// not a popover anchored to them. True means that the menu was presented.
bool DocumentInteractionController::presentOpenInMenuFromRect(const QRectF &rect, QWidget *view, bool animated)
{
    Q_UNUSED(rect);
    Q_UNUSED(view);
    const QString path = m_url.toLocalFile();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const QList<OpenInHandler> handlers = OpenInRegistry::shared().handlersForFile(path);
    ViewController *from = m_delegate ? m_delegate->documentInteractionControllerViewControllerForPreview(this) : nullptr;
    // With no handler the menu would hold nothing but Cancel, so the caller gets false instead and
    // the delegate is not told of a menu.
    if (handlers.isEmpty() || !from)
        return false;
    if (m_delegate)
        m_delegate->documentInteractionControllerWillPresentOpenInMenu(this);
    auto *menu = new AlertController(name(), QString(), AlertController::Style::ActionSheet);
    QPointer<DocumentInteractionController> self(this);
    auto dismissed = [self] {
        if (self && self->m_delegate)
            self->m_delegate->documentInteractionControllerDidDismissOpenInMenu(self);
    };
    // Two handlers make a menu of three entries, with Cancel last. Each action copies its handler
    // and the path, because the list and the local variables are gone by the time of a tap.
    for (const OpenInHandler &handler : handlers) {
        menu->addAction(new AlertAction(handler.name, AlertAction::Style::Default, [self, handler, path, dismissed](AlertAction *) {
            if (!self)
                return;
            if (self->m_delegate)
                self->m_delegate->documentInteractionControllerWillBeginSendingToApplication(self, handler.name);
            // The program reports its own failure (the registry's handlers log it).
            if (handler.open)
                handler.open(path);
            dismissed();
        }));
    }
    menu->addAction(new AlertAction(words().cancel, AlertAction::Style::Cancel, [dismissed](AlertAction *) { dismissed(); }));
    // Kept so that openInMenu can answer the menu after this call returns.
    m_openInMenu = menu;
    from->presentViewController(menu, animated);
    return true;
}

ViewController *DocumentInteractionController::openInMenu() const { return m_openInMenu; }

// A failure is reported as a problem and not returned, so the menu action that calls this goes on
// to its dismissal either way.
void DocumentInteractionController::openInDesktopApplication()
{
    // The desktop's own application for the file (or the handler a test installed).
    if (!QDesktopServices::openUrl(m_url))
        reportProblem(QStringLiteral("The desktop has no application that opens %1").arg(name()));
}

} // namespace platform
