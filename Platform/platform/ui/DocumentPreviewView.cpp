/*
 * Shows a file by handing its path to a drawing function from a separately loaded module, and
 * falls back to a centred message when no widget comes back. Setting a path first discards the
 * earlier content, then leaves either the module's widget or the message showing and lays out at
 * once. Playback and detail requests go to that widget, so without one they have no effect or give
 * an empty value.
 */
#include "DocumentPreviewView.h"

#include "../Diagnostics.h"
#include "../PlatformModules.h"
#include "KeyboardHostView.h"
#include "Label.h"

#include <QAbstractButton>

namespace platform {

namespace {

using MakePreview = QWidget *(*)(const QString *, QWidget *, int *, QString *);

MakePreview documentPreviewMaker()
{
    // Looked up on the first call only; a null result is kept as well, so a failed lookup is not
    // tried again.
    static const auto make = reinterpret_cast<MakePreview>(moduleFunction(
        QStringLiteral("PlatformDocumentPreview"), "lumora_document_preview_make", QStringLiteral("no file can be previewed")));
    return make;
}

} // namespace

DocumentPreviewView::DocumentPreviewView(QWidget *parent) : View(parent)
{
    setBackgroundColor(Qt::white);
    m_message = new Label(this);
    m_message->setNumberOfLines(0);
    m_message->setTextAlignment(TextAlignment::Center);
    m_message->setTextColor(QColor(0x7C, 0x7C, 0x7C));
    m_message->hide();
}

DocumentPreviewView::~DocumentPreviewView() = default;

QString DocumentPreviewView::unsupportedMessage()
{
    const QString language = KeyboardHostView::language();
    if (language.startsWith(QLatin1String("zh")))
        return QStringLiteral("无法预览此文件");
    if (language.startsWith(QLatin1String("th")))
        return QStringLiteral("ไม่สามารถแสดงตัวอย่างไฟล์นี้ได้");
    return QStringLiteral("This file cannot be previewed");
}

void DocumentPreviewView::clear()
{
    // Deleting the widget also empties the QPointer, and deleting null does nothing, so this holds
    // before the first file too.
    delete m_content.data();
    m_kind = DocumentPreviewKind::None;
    m_reason.clear();
    m_message->hide();
}

DocumentPreviewKind DocumentPreviewView::setFilePath(const QString &path)
{
    clear();
    m_path = path;
    int kind = 0;
    QWidget *content = nullptr;
    if (MakePreview make = documentPreviewMaker())
        content = make(&path, this, &kind, &m_reason);
    else
        m_reason = QStringLiteral("the preview module did not load");
    if (content) {
        m_content = content;
        // The module's numbers must follow the enum's order: 1 becomes Picture, 4 becomes Media.
        m_kind = DocumentPreviewKind(kind);
        content->show();
    } else {
        // Logged here, where it is handled: the screen shows the message and goes on.
        reportProblem(QStringLiteral("No preview of %1: %2").arg(path, m_reason));
        m_message->setText(unsupportedMessage());
        m_message->show();
    }
    setNeedsLayout();
    layoutSubviews();
    return m_kind;
}

// isHidden reflects the label's own hide and show, so the text is reported even while the view
// itself is not on screen.
QString DocumentPreviewView::message() const { return m_message->isHidden() ? QString() : m_message->text(); }

QVariant DocumentPreviewView::detail(const char *name) const
{
    return m_content ? m_content->property(name) : QVariant();
}

void DocumentPreviewView::togglePlayback()
{
    if (m_kind != DocumentPreviewKind::Media || !m_content)
        return;
    if (auto *play = m_content->findChild<QAbstractButton *>(QStringLiteral("documentPreviewPlay")))
        play->click();
}

void DocumentPreviewView::layoutSubviews()
{
    const QRect bounds = rect();
    if (m_content)
        m_content->setGeometry(bounds);
    // A band 60 high across the middle, 16 in from each side: in 320 by 480 it starts at y 210 and
    // is 288 wide.
    m_message->setFrame(QRectF(16, bounds.height() / 2.0 - 30, bounds.width() - 32, 60));
}

} // namespace platform
