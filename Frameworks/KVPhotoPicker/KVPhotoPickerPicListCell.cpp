/*
 * Builds a tile's views once and then only changes their content, so that the grid can reuse it.
 * The tile knows nothing of the selection: its owner hands it the number, the veil and the
 * thumbnail, and learns of a tap on the tick through onTickTapped. Later children lie above
 * earlier ones, so the veil pales the picture and the length but leaves the tick clear.
 */
#include "KVPhotoPickerPicListCell.h"

#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
// The touch area is larger than the 22-point mark inside it, so a tap slightly beside the mark
// still counts.
constexpr double kTickArea = 36;
constexpr double kTickSize = 22;
const QColor kTickColor(0x1a, 0xad, 0x19);
} // namespace

KVPhotoPickerPicListCell::KVPhotoPickerPicListCell(const QString &reuseIdentifier, QWidget *parent)
    : CollectionViewCell(reuseIdentifier, parent)
{
    m_thumbnail = new ImageView(contentView());
    m_thumbnail->setContentMode(ContentMode::AspectFill);
    m_thumbnail->setClipsToBounds(true);
    m_thumbnail->setBackgroundColor(QColor(0xee, 0xee, 0xee));

    m_durationBar = new View(contentView());
    m_durationBar->setBackgroundColor(QColor(0, 0, 0, 90));
    m_durationLabel = new Label(m_durationBar);
    m_durationLabel->setFont(systemFont(12));
    m_durationLabel->setTextColor(Qt::white);
    m_durationLabel->setTextAlignment(TextAlignment::Right);
    m_durationBar->hide();

    m_veil = new View(contentView());
    m_veil->setBackgroundColor(QColor(255, 255, 255, 150));
    m_veil->hide();

    m_tick = new View(contentView());
    m_tickMark = new View(m_tick);
    m_tickMark->setCornerRadius(kTickSize / 2);
    m_tickMark->setBorderWidth(1.5);
    m_numberLabel = new Label(m_tickMark);
    m_numberLabel->setFont(systemFont(13));
    m_numberLabel->setTextAlignment(TextAlignment::Center);
    // The owner may have set no callback, so it is tested at each tap.
    auto *tap = new TapGestureRecognizer([this](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Ended && onTickTapped)
            onTickTapped(this);
    });
    addGestureRecognizer(m_tick, tap);
    // Gives a new tile the same unpicked look that prepareForReuse restores.
    setSelectedNumber(0, Qt::white);
}

void KVPhotoPickerPicListCell::setThumbnail(const QImage &image) { m_thumbnail->setImage(image); }

void KVPhotoPickerPicListCell::setDurationText(const QString &text)
{
    m_durationLabel->setText(text);
    m_durationBar->setVisible(!text.isEmpty());
}

// isHidden tells whether the bar itself was hidden. isVisible would also be false while a parent
// is not shown, and the text would seem missing.
QString KVPhotoPickerPicListCell::durationText() const { return m_durationBar->isHidden() ? QString() : m_durationLabel->text(); }

void KVPhotoPickerPicListCell::setSelectedNumber(qint64 number, const QColor &numberColor)
{
    m_number = number;
    if (number > 0) {
        m_tickMark->setBackgroundColor(kTickColor);
        m_tickMark->setBorderColor(kTickColor);
        m_numberLabel->setTextColor(numberColor);
        m_numberLabel->setText(QString::number(number));
    } else {
        m_tickMark->setBackgroundColor(QColor(0, 0, 0, 40));
        m_tickMark->setBorderColor(Qt::white);
        m_numberLabel->setText({});
    }
}

void KVPhotoPickerPicListCell::setDimmed(bool dimmed) { m_veil->setVisible(dimmed); }

bool KVPhotoPickerPicListCell::isDimmed() const { return !m_veil->isHidden(); }

void KVPhotoPickerPicListCell::prepareForReuse()
{
    CollectionViewCell::prepareForReuse();
    // A thumbnail that arrives late is matched against this identifier, so clearing it keeps the
    // old picture off a reused tile.
    m_localIdentifier.clear();
    m_thumbnail->setImage({});
    setDurationText({});
    setSelectedNumber(0, Qt::white);
    setDimmed(false);
}

void KVPhotoPickerPicListCell::layoutSubviews()
{
    CollectionViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    m_thumbnail->setFrame(QRectF(0, 0, w, h));
    m_veil->setFrame(QRectF(0, 0, w, h));
    m_durationBar->setFrame(QRectF(0, h - 20, w, 20));
    m_durationLabel->setFrame(QRectF(4, 0, w - 10, 20));
    m_tick->setFrame(QRectF(w - kTickArea, 0, kTickArea, kTickArea));
    // 36 - 22 - 4 = 10 from the left, which leaves the mark 4 points from the tile's top and right
    // edges.
    m_tickMark->setFrame(QRectF(kTickArea - kTickSize - 4, 4, kTickSize, kTickSize));
    m_numberLabel->setFrame(QRectF(0, 0, kTickSize, kTickSize));
    m_tick->raise();
}
