/*
 * Shows a local file in a preview view, or a notice when the file can't be read. The choice is
 * made once, in viewDidLoad, from the path held at that moment, so the path has to be set before
 * the view loads. Layout then places whichever of the two sets of views exists. Saving a picture
 * reads the file again from the same path and reports the outcome over the screen when the album
 * write calls back.
 */
#include "QNScanFileVC.h"

#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVPhotoPickerHelper.h"
#include "KVProgressHUD.h"
#include "QNTextFileEncoding.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/Button.h>
#include <platform/ui/DocumentPreviewView.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QFile>

using namespace platform;

QNScanFileVC::QNScanFileVC(const KVChatLinks &links, const KVMessageItemPtr &messageItem, QObject *parent)
    : ViewController(parent), m_links(links), m_messageItem(messageItem)
{
    setHidesBottomBarWhenPushed(true);
}

QNScanFileVC::~QNScanFileVC() = default;

bool QNScanFileVC::isSavablePicturePath(const QString &path)
{
    // The comparison is case-sensitive, so a mixed spelling such as "a.Jpg" gets no button.
    static const char *const suffixes[] = {".jpg", ".JPG", ".jpeg", ".JPEG", ".PNG", ".png"};
    for (const char *s : suffixes)
        if (path.endsWith(QLatin1String(s), Qt::CaseSensitive))
            return true;
    return false;
}

bool QNScanFileVC::isTextPath(const QString &path)
{
    return path.endsWith(QLatin1String(".txt"), Qt::CaseSensitive) || path.endsWith(QLatin1String(".TXT"), Qt::CaseSensitive);
}

void QNScanFileVC::viewDidLoad()
{
    setTitle(m_messageItem ? m_messageItem->filename : QString());
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);

    QFile file(m_filepath);
    // Checked left to right, stopping at the first failure. An empty file counts as unreadable,
    // and reading one byte catches a file that opens and reports a size but yields no data.
    const bool readable = !m_filepath.isEmpty() && file.open(QIODevice::ReadOnly) && file.size() > 0 && !file.read(1).isEmpty();
    file.close();
    if (!readable) {
        createLoadingView();
        return;
    }
    m_previewVC = new DocumentPreviewView(view());
    m_previewVC->setBackgroundColor(Qt::white);
    showPreviewItem();
    m_previewVC->show();

    if (isSavablePicturePath(m_filepath)) {
        m_saveBtn = new Button(Button::Type::Custom, view());
        m_saveBtn->setImage(Bundle::main().imageNamed(QStringLiteral("btn_file_review_download_normal")));
        m_saveBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { saveToLocal(); });
        m_saveBtn->show();
        m_saveBtn->raise();
    }
}

void QNScanFileVC::showPreviewItem()
{
    // Rewritten before each showing: a file already in UTF-16 is left as it is.
    if (isTextPath(m_filepath))
        QNTextFileEncoding::reencodeFileAsUtf16(m_filepath);
    // The path is handed over after the rewrite, so the preview is pointed at the converted text.
    m_previewVC->setFilePath(m_filepath);
}

void QNScanFileVC::viewDidLayoutSubviews()
{
    const double w = view()->width();
    const double h = view()->height();
    const EdgeInsets safe = safeAreaInsets();
    if (m_previewVC)
        m_previewVC->setFrame(QRectF(0, safe.top, w, std::max(0.0, h - safe.top - safe.bottom)));
    if (m_saveBtn)
        m_saveBtn->setFrame(QRectF(w - 5 - 49, h - safe.bottom - 5 - 49, 49, 49));
    // The icon and label are created together with this background, so one check covers all three.
    if (m_noMessageBakegroudView) {
        m_noMessageBakegroudView->setFrame(QRectF(0, 0, w, h));
        // Icon and label share one line above the middle: at a width of 375 the icon starts at
        // 97.5 and the label runs from 142.5 to 332.5.
        m_noMessageIcon->setFrame(QRectF(w / 2 - 80 - 10, h / 2 - 80 - 10, 20, 20));
        m_noMessageLabel->setFrame(QRectF(w / 2 + 50 - 95, h / 2 - 80 - 10, 190, 20));
    }
}

void QNScanFileVC::createLoadingView()
{
    m_noMessageBakegroudView = new View(view());
    m_noMessageBakegroudView->setBackgroundColor(Qt::white);
    m_noMessageIcon = new ImageView(Bundle::main().imageNamed(QStringLiteral("icon_common_warnning_tip_normal")),
                                    m_noMessageBakegroudView);
    m_noMessageIcon->setContentMode(ContentMode::AspectFit);
    m_noMessageLabel = new Label(m_links.strings.localizedStringForKey(QStringLiteral("文件已删除或已损坏")), m_noMessageBakegroudView);
    m_noMessageLabel->setFont(boldSystemFont(15));
    m_noMessageLabel->setTextColor(Qt::gray);
    m_noMessageBakegroudView->show();
    m_noMessageBakegroudView->raise();
    // The layout pass skips the notice while it doesn't exist, so the new views get their frames
    // here.
    viewDidLayoutSubviews();
}

void QNScanFileVC::saveToLocal()
{
    QWidget *v = view();
    kv_showActivityMessage(v, m_links.strings.localizedStringForKey(QStringLiteral("保存中")));
    QFile file(m_filepath);
    // A file that can't be opened gives empty bytes, which still go to the helper; success is
    // judged by the asset it reports.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QPointer<QNScanFileVC> self(this);
    KVPhotoPickerHelper::writeImageDataToSavedPhotosAlbum(bytes, [self](const QString &asset, const QString &error) {
        // The screen may be closed before the album write ends, so nothing of it is touched
        // without this check.
        if (!self)
            return;
        QWidget *v = self->view();
        if (asset.isEmpty()) {
            KVLogError(QStringLiteral("A received picture was not saved to the album: %1").arg(error));
            kv_showError(v, self->m_links.strings.localizedStringForKey(QStringLiteral("保存失败")), 1.0);
            return;
        }
        kv_showSuccess(v, self->m_links.strings.localizedStringForKey(QStringLiteral("保存成功")), 1.0);
        // Hidden on success only: after a failure the button stays for another try.
        if (self->m_saveBtn)
            self->m_saveBtn->hide();
    });
}
