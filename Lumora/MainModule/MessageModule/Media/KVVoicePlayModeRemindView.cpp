#include "KVVoicePlayModeRemindView.h"

#include <platform/Bundle.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QPointer>

using namespace platform;

namespace {
constexpr double kWidth = 160;
constexpr double kVoicePlayModeRemindHeight = 110;
constexpr double kImageSide = 40;
} // namespace

KVVoicePlayModeRemindView::KVVoicePlayModeRemindView(const QString &image, const QString &title)
{
    setBackgroundColor(QColor(0, 0, 0, 178));
    setCornerRadius(8);
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
    m_imageView = new ImageView(Bundle::main().imageNamed(image), this);
    m_imageView->setContentMode(ContentMode::AspectFit);
    m_imageView->setFrame(QRectF((kWidth - kImageSide) / 2, 20, kImageSide, kImageSide));
    m_titleLabel = new Label(title, this);
    m_titleLabel->setFont(systemFont(13));
    m_titleLabel->setTextColor(Qt::white);
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setNumberOfLines(2);
    m_titleLabel->setFrame(QRectF(8, 20 + kImageSide + 10, kWidth - 16, 34));
    setFrame(QRectF(0, 0, kWidth, kVoicePlayModeRemindHeight));
}

void KVVoicePlayModeRemindView::showWithSuperView(QWidget *superView, double duration)
{
    if (!superView)
        return;
    setParent(superView);
    setFrame(QRectF((superView->width() - kWidth) / 2, (superView->height() - kVoicePlayModeRemindHeight) / 2, kWidth, kVoicePlayModeRemindHeight));
    show();
    raise();
    QPointer<KVVoicePlayModeRemindView> self(this);
    mainQueue().after(duration, [self] {
        if (self)
            self->deleteLater();
    });
}
