/*
 * Fills the bubble with the message's picture and keeps its download and upload overlays in step.
 * Binding runs the base binding, asks the subclass for the image, then sets the upload display
 * from the message status. Reported shares become whole percents, held as a current count and a
 * target count, and placeShade turns them into frames. A subclass hands over its picture view
 * before the cell is bound, laid out or reused, since those paths read it directly.
 */
#include "QNMessageOfPictureBaseCell.h"

#include "KVLocalizedHelper.h"
#include "KVSafeTimer.h"

#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QEvent>

#include <algorithm>

namespace {
// The platform's grouped-table background.
QColor groupTableViewBackgroundColor() { return QColor(242, 242, 247); }
} // namespace

QNMessageOfPictureBaseCell::QNMessageOfPictureBaseCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QNBaseMessageCell(style, reuseIdentifier, parent)
{
}

QNMessageOfPictureBaseCell::~QNMessageOfPictureBaseCell() = default;

void QNMessageOfPictureBaseCell::setPictureView(platform::ImageView *view)
{
    // The constructor leaves the picture view null; it joins the bubble here. Reparenting a widget
    // hides it, which is why show comes last.
    m_pictureView = view;
    m_pictureView->setParent(messageBackgroudView());
    m_pictureView->setContentMode(platform::ContentMode::AspectFill);
    m_pictureView->setCornerRadius(12.5);
    m_pictureView->setClipsToBounds(true);
    m_pictureView->show();
}

bool QNMessageOfPictureBaseCell::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange && !parentWidget())
        m_shadowAnimationTimer.reset();
    return QNBaseMessageCell::event(event);
}

void QNMessageOfPictureBaseCell::prepareForReuse()
{
    QNBaseMessageCell::prepareForReuse();
    m_pictureView->setImage(QImage());
    for (platform::View **view : {reinterpret_cast<platform::View **>(&m_progressShadowView),
                                  reinterpret_cast<platform::View **>(&m_progressLabel)}) {
        // deleteLater waits for the event loop, so hide takes the view off the screen now. The
        // null pointer lets the next upload build a new one.
        if (*view) {
            (*view)->hide();
            (*view)->deleteLater();
            *view = nullptr;
        }
    }
    // The failure label is kept hidden for the next failed load: rows of pictures that cannot
    // load would otherwise make and delete one per binding.
    if (m_loadFailLabel)
        m_loadFailLabel->hide();
    m_shadowAnimationTimer.reset();
    if (m_loadIndicatorView)
        m_loadIndicatorView->stopAnimating();
    // setProgress drops a non-zero percent that is not above the current count, so a leftover 80
    // would swallow the next message's first report of 30.
    m_currentPercentCount = 0;
    m_setToPercentCount = 0;
    m_shadeMultiplier = 1;
}

void QNMessageOfPictureBaseCell::configChateMessageCell(const KVMessageItemPtr &message,
                                                        const platform::IndexPath &msgIndexPath, qint64 chatType,
                                                        bool isEditing)
{
    QNBaseMessageCell::configChateMessageCell(message, msgIndexPath, chatType, isEditing);
    // The rounded picture is the visible bubble.
    messageBackgroudView()->setImage(QImage());
    messageBackgroudView()->setHighlightedImage(QImage());
    if (!message)
        return;
    loadImageViewContent();
    configMessageStatus();
    setNeedsLayout();
}

platform::ActivityIndicatorView *QNMessageOfPictureBaseCell::makeLoadIndicator()
{
    if (!m_loadIndicatorView) {
        m_loadIndicatorView = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::Medium, m_pictureView);
        m_loadIndicatorView->setColor(Qt::gray);
        m_loadIndicatorView->setHidesWhenStopped(true);
        m_loadIndicatorView->hide();
        setNeedsLayout();
    }
    return m_loadIndicatorView;
}

platform::Label *QNMessageOfPictureBaseCell::makeLoadFailLabel()
{
    // A new label is shown right away. An existing one gets its text again but keeps its
    // visibility, so after prepareForReuse or a tap has hidden it, the caller has to show it.
    if (!m_loadFailLabel) {
        m_loadFailLabel = new platform::Label(messageBackgroudView());
        m_loadFailLabel->setBackgroundColor(Qt::transparent);
        m_loadFailLabel->setText(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("点击加载")));
        m_loadFailLabel->setFont(platform::systemFont(10));
        m_loadFailLabel->setTextAlignment(platform::TextAlignment::Center);
        m_loadFailLabel->setTextColor(groupTableViewBackgroundColor());
        m_loadFailLabel->setUserInteractionEnabled(true);
        platform::addGestureRecognizer(m_loadFailLabel, new platform::TapGestureRecognizer(
                                                            [this](platform::GestureRecognizer *) { didTapLoadFailLabel(); }));
        m_loadFailLabel->show();
        setNeedsLayout();
    } else {
        // As the language is now.
        m_loadFailLabel->setText(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("点击加载")));
    }
    return m_loadFailLabel;
}

void QNMessageOfPictureBaseCell::didTapLoadFailLabel()
{
    // Hidden before the reload, so that a load which fails at once can bring the label back.
    if (m_loadFailLabel)
        m_loadFailLabel->hide();
    loadImageViewContent();
}

platform::Label *QNMessageOfPictureBaseCell::makeProgressLabel()
{
    if (!m_progressLabel) {
        m_progressLabel = new platform::Label(m_pictureView);
        m_progressLabel->setTextAlignment(platform::TextAlignment::Center);
        m_progressLabel->setTextColor(Qt::white);
        m_progressLabel->setFont(platform::systemFont(17));
        setNeedsLayout();
    }
    return m_progressLabel;
}

platform::View *QNMessageOfPictureBaseCell::makeShadowView()
{
    if (!m_progressShadowView) {
        m_progressShadowView = new platform::View(m_pictureView);
        m_progressShadowView->setBackgroundColor(Qt::black);
        m_progressShadowView->setAlpha(0.5);
        m_progressShadowView->setUserInteractionEnabled(false);
        m_shadeMultiplier = 1;
        // Made after the percentage, the shade lies over it: the white figures show dimmed.
        setNeedsLayout();
    }
    return m_progressShadowView;
}

void QNMessageOfPictureBaseCell::removeUploadDisplay()
{
    // The counts go back to 0 together with the views: setProgress returns early for a percent
    // already reached, and would then leave the removed label and shade unmade.
    removeSendStatusLabel();
    for (platform::View **view : {reinterpret_cast<platform::View **>(&m_progressShadowView),
                                  reinterpret_cast<platform::View **>(&m_progressLabel)}) {
        if (*view) {
            (*view)->hide();
            (*view)->deleteLater();
            *view = nullptr;
        }
    }
    m_shadowAnimationTimer.reset();
    m_currentPercentCount = 0;
    m_setToPercentCount = 0;
    m_shadeMultiplier = 1;
}

void QNMessageOfPictureBaseCell::configMessageStatus()
{
    const KVMessageItemPtr item = message();
    if (!item || (item->status != KVMessageStatusSending && item->status != KVMessageStatusQueued)) {
        removeUploadDisplay();
        return;
    }
    const bool sending = item->status == KVMessageStatusSending;
    // A known share is drawn at once without counting up. Without one the text is 0%, visible only
    // while sending, so a queued picture is shaded but carries no figure.
    if (const std::optional<double> known = knownUploadProgress()) {
        setProgress(*known, false);
    } else {
        makeProgressLabel()->setText(QStringLiteral("0%"));
        m_progressLabel->setVisible(sending);
        makeShadowView()->show();
        placeShade();
    }
    showSendStatus(sending);
}

void QNMessageOfPictureBaseCell::setProgress(double progress, bool animated)
{
    // The cast cuts the fraction off: 0.456 gives 45. With 45 shown, a late report of 0.30 returns
    // at the test below and the shade does not move back.
    const qint32 b = qint32(progress * 100);
    if (b != 0 && m_currentPercentCount >= b)
        return;
    // The percentage first, then the shade over it.
    makeProgressLabel()->show();
    makeShadowView()->show();
    if (animated) {
        // Only the target is set here; the ticks draw. Going from 20 to 50 takes 30 ticks, about
        // 0.48 s. Assigning the new timer destroys the running one, and counting goes on from the
        // percent already reached.
        m_setToPercentCount = b;
        m_shadowAnimationTimer = KVSafeTimer::kv_scheduledTimerWithTimeInterval(
            kShadeTick, this, &QNMessageOfPictureBaseCell::updateShadowViewHeightContraint, QVariant(), true);
        return;
    }
    m_currentPercentCount = b;
    showPercent(b);
}

void QNMessageOfPictureBaseCell::updateShadowViewHeightContraint(KVTimer &)
{
    if (m_currentPercentCount >= m_setToPercentCount)
        return;
    ++m_currentPercentCount;
    showPercent(m_currentPercentCount);
}

void QNMessageOfPictureBaseCell::showPercent(qint32 percent)
{
    if (m_progressLabel)
        m_progressLabel->setText(QString::asprintf("%d%s", percent, "%"));
    // 30 percent gives a multiplier of 0.7. The lower bound keeps a percent above 100 from giving
    // a negative height.
    m_shadeMultiplier = std::max(float(100 - percent) / 100.0f, 0.0f);
    placeShade();
}

void QNMessageOfPictureBaseCell::placeShade()
{
    // Frames are absolute, so this runs after a percent change and again after layout. The shade
    // hangs from the top: at 0.7 a picture 200 high is covered for 140 and clear for the lower 60.
    const QRectF picture = m_pictureView->rect();
    if (m_progressShadowView) {
        m_progressShadowView->setFrame(QRectF(0, 0, picture.width(), picture.height() * m_shadeMultiplier));
        // Cut to the picture's rounded corners: all four while it covers the whole picture.
        m_progressShadowView->setCornerRadius(m_pictureView->cornerRadius());
        m_progressShadowView->setRoundsTopCornersOnly(m_shadeMultiplier < 1);
    }
    if (m_progressLabel) {
        const double width = qMin(40.0, picture.width());
        m_progressLabel->setFrame(QRectF((picture.width() - width) / 2, (picture.height() - 20) / 2, width, 20));
    }
}

void QNMessageOfPictureBaseCell::layoutBubbleContents(const QRectF &bubble)
{
    // The two insets add up to the 10 that bubbleWidth adds: a picture 120 wide has a bubble of
    // 130. Its frame is set before the overlays, which are placed from its rect.
    const double left = isMyMessage() ? 2 : 8;
    const double right = isMyMessage() ? 8 : 2;
    m_pictureView->setFrame(QRectF(left, 2, bubble.width() - left - right, bubble.height() - 4));
    placeShade();
    if (m_loadIndicatorView) {
        const QRectF picture = m_pictureView->rect();
        m_loadIndicatorView->setFrame(QRectF(picture.center().x() - 10, picture.center().y() - 10, 20, 20));
    }
    if (m_loadFailLabel) {
        // Leaving out 6 on the wider inset's side centres the label on the picture: in an own
        // bubble 130 wide both centres are at 62.
        m_loadFailLabel->setFrame(isMyMessage() ? QRectF(0, 0, bubble.width() - 6, bubble.height())
                                                : QRectF(6, 0, bubble.width() - 6, bubble.height()));
    }
}
