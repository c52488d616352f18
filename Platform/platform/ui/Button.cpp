/*
 * A button that keeps titles, colours, pictures and backgrounds per control state and shows those
 * that fit the current state. Setters store a value under the state's bits and mostly call
 * refresh(), which resolves the current values, hands them to the label and image view, and lays
 * both out. Backgrounds take another path: paintEvent() resolves and draws them, so one given as a
 * function is not made before it is needed.
 */
#include "Button.h"

#include "Image.h"
#include "ImageView.h"
#include "Label.h"
#include "Style.h"

#include <QPainter>

namespace platform {

Button::Button(Type type, QWidget *parent)
    : Control(parent), m_type(type), m_titleLabel(new Label(this)), m_imageView(new ImageView(this))
{
    m_titleLabel->setFont(systemFont(type == Type::System ? 15 : 17));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    // The label and image view cover parts of the button; letting mouse events through them makes
    // a press there reach the button.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_imageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_imageView->setContentMode(ContentMode::ScaleToFill);
    refresh();
}

Button::~Button() = default;

// Picks the key to read for the current state: the exact combination if set, else selected when
// that is part of it, else normal. For example, a highlighted button with no highlighted title
// shows the normal one. The answer may be normal even when nothing is set for it.
template<typename IsSet>
unsigned Button::shownState(IsSet isSet) const
{
    const unsigned s = unsigned(int(state()));
    if (isSet(s))
        return s;
    // Selected and highlighted together fall back on selected, then normal.
    if ((s & unsigned(ControlState::Selected)) && isSet(unsigned(ControlState::Selected)))
        return unsigned(ControlState::Selected);
    return unsigned(ControlState::Normal);
}

// Gives a default value, such as an empty title or null image, when the normal state has no entry
// either.
template<typename T>
T Button::lookup(const QHash<unsigned, T> &map) const
{
    return map.value(shownState([&map](unsigned key) { return map.contains(key); }));
}

void Button::setTitle(const QString &title, ControlState state)
{
    m_titles.insert(unsigned(state), title);
    refresh();
}

void Button::setTitleColor(const QColor &color, ControlState state)
{
    // An invalid colour removes the entry instead of storing it, so the state falls back again on
    // another state or the type's default.
    if (color.isValid())
        m_titleColors.insert(unsigned(state), color);
    else
        m_titleColors.remove(unsigned(state));
    refresh();
}

void Button::setImage(const QImage &image, ControlState state)
{
    m_images.insert(unsigned(state), image);
    refresh();
}

void Button::setBackgroundImage(const QImage &image, ControlState state)
{
    // A function still waiting for this state must go, or background() would run it later and
    // overwrite the new image.
    m_backgroundMakers.remove(unsigned(state));
    m_backgrounds.insert(unsigned(state), image);
    refresh();
}

void Button::setBackgroundImageOnFirstUse(std::function<QImage()> make, ControlState state)
{
    m_backgrounds.remove(unsigned(state));
    m_backgroundMakers.insert(unsigned(state), std::move(make));
    // Repainting is enough, as the background plays no part in layout or size; the function stays
    // unrun until then.
    update();
}

// Runs a waiting function at most once and keeps its result, even a null one. The function is
// copied out before the erase, which destroys the stored one.
QImage Button::background(unsigned state) const
{
    if (const auto maker = m_backgroundMakers.constFind(state); maker != m_backgroundMakers.constEnd()) {
        const std::function<QImage()> make = maker.value();
        m_backgroundMakers.erase(maker);
        m_backgrounds.insert(state, make ? make() : QImage());
    }
    return m_backgrounds.value(state);
}

QImage Button::currentBackground() const
{
    // A picture not made yet counts as set.
    return background(shownState(
        [this](unsigned key) { return m_backgrounds.contains(key) || m_backgroundMakers.contains(key); }));
}

// These four read exactly the given state, without the fallback that the current values use.
// Asking for a background runs its waiting function.
QString Button::titleForState(ControlState state) const { return m_titles.value(unsigned(state)); }
QColor Button::titleColorForState(ControlState state) const { return m_titleColors.value(unsigned(state)); }
QImage Button::imageForState(ControlState state) const { return m_images.value(unsigned(state)); }
QImage Button::backgroundImageForState(ControlState state) const { return background(unsigned(state)); }

QString Button::currentTitle() const { return lookup(m_titles); }

// A colour that was set wins and is shown as it is, even when pressed or disabled. Otherwise
// custom buttons use white, and system ones use grey when disabled or the tint, faded to 20
// percent while pressed.
QColor Button::currentTitleColor() const
{
    QColor c = lookup(m_titleColors);
    if (c.isValid())
        return c;
    if (m_type == Type::Custom)
        return Qt::white;
    if (!isEnabled())
        return SystemColor::secondaryLabel();
    c = tintColor();
    if (isHighlighted())
        c.setAlphaF(0.2f);
    return c;
}

QImage Button::currentImage() const
{
    QImage image = lookup(m_images);
    if (image.isNull())
        return image;
    // System buttons recolour their picture with the tint unless it is marked to keep its original
    // colours.
    if (m_type == Type::System && renderingMode(image) != ImageRenderingMode::Original) {
        QColor c = isEnabled() ? tintColor() : SystemColor::secondaryLabel();
        if (isHighlighted())
            c.setAlphaF(0.2f);
        return tintedImage(image, c);
    }
    if (m_type == Type::Custom && isHighlighted() && !m_images.contains(unsigned(ControlState::Highlighted))) {
        // A pressed custom button without a picture of its own shows its picture darkened.
        QImage dark = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&dark);
        // This mode darkens within the picture's own alpha, so transparent areas stay transparent
        // instead of turning into a dark box.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(dark.rect(), QColor(0, 0, 0, 90));
        p.end();
        dark.setDevicePixelRatio(image.devicePixelRatio());
        return dark;
    }
    return image;
}

QColor Button::tintColor() const { return m_tint.isValid() ? m_tint : SystemColor::tint(); }

void Button::setTintColor(const QColor &color)
{
    m_tint = color;
    refresh();
}

void Button::setContentEdgeInsets(const EdgeInsets &insets)
{
    m_contentInsets = insets;
    refresh();
}

void Button::setTitleEdgeInsets(const EdgeInsets &insets)
{
    m_titleInsets = insets;
    refresh();
}

void Button::setImageEdgeInsets(const EdgeInsets &insets)
{
    m_imageInsets = insets;
    refresh();
}

void Button::setContentHorizontalAlignment(HorizontalAlignment alignment)
{
    m_alignment = alignment;
    refresh();
}

void Button::stateChanged() { refresh(); }

// The text and image go in before layoutSubviews(), which measures them, and updateGeometry()
// tells a parent layout that the size hint may have changed. Empty parts are hidden.
void Button::refresh()
{
    m_titleLabel->setText(currentTitle());
    m_titleLabel->setTextColor(currentTitleColor());
    m_imageView->setImage(currentImage());
    m_titleLabel->setVisible(!currentTitle().isEmpty());
    m_imageView->setVisible(!m_imageView->image().isNull());
    updateGeometry();
    layoutSubviews();
    update();
}

// The proposed size is ignored, and title and image insets do not count. A 20 by 20 image, a 50 by
// 18 title and content insets of 5 on all sides give 80 by 30.
QSizeF Button::sizeThatFits(const QSizeF &) const
{
    const QSizeF image = imageSize(lookup(m_images));
    const QString title = currentTitle();
    const QSizeF text = title.isEmpty() ? QSizeF(0, 0) : m_titleLabel->sizeThatFits(QSizeF(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    const double w = image.width() + text.width() + m_contentInsets.left + m_contentInsets.right;
    const double h = qMax(image.height(), text.height()) + m_contentInsets.top + m_contentInsets.bottom;
    return QSizeF(w, h);
}

QSize Button::sizeHint() const
{
    const QSizeF s = sizeThatFits({});
    // Rounded up, so that a fractional width does not cut the title short.
    return QSize(qCeil(s.width()), qCeil(s.height()));
}

// Places image and title side by side, the image first. In a content width of 100, a 20 wide image
// and a 40 wide title total 60: centred, the image starts at 20 and the title at 40.
void Button::layoutSubviews()
{
    const QRectF content = m_contentInsets.inset(QRectF(rect()));
    QSizeF imageSz = imageSize(m_imageView->image());
    // Width and height are limited separately, so an oversized picture may lose its proportions.
    // Empty content is left out, as its sides can be negative.
    if (!content.isEmpty())
        imageSz = imageSz.boundedTo(content.size());
    QSizeF titleSz(0, 0);
    if (!currentTitle().isEmpty()) {
        // The title gets what the image and its own side insets leave over, which can be negative
        // in a narrow button and is then treated as 0.
        const double available = content.width() - imageSz.width() - m_titleInsets.left - m_titleInsets.right;
        titleSz = m_titleLabel->sizeThatFits(QSizeF(qMax(0.0, available), content.height()));
        titleSz.setWidth(qMin(titleSz.width(), qMax(0.0, available)));
    }
    const double total = imageSz.width() + titleSz.width();
    double x = content.x() + (content.width() - total) / 2.0;
    if (m_alignment == HorizontalAlignment::Left)
        x = content.x();
    else if (m_alignment == HorizontalAlignment::Right)
        x = content.right() - total;
    const double cy = content.center().y();

    // Insets move each part from its place: centred parts by half the difference of the
    // opposite insets, edge-aligned parts by the inset on their side.
    auto shiftX = [this](const EdgeInsets &i) {
        switch (m_alignment) {
        case HorizontalAlignment::Left: return i.left;
        case HorizontalAlignment::Right: return -i.right;
        case HorizontalAlignment::Center: break;
        }
        // For example, a left inset of 10 and a right inset of 0 move a centred part 5 to the
        // right.
        return (i.left - i.right) / 2.0;
    };
    auto shiftY = [](const EdgeInsets &i) { return (i.top - i.bottom) / 2.0; };

    QRectF imageRect(x, cy - imageSz.height() / 2.0, imageSz.width(), imageSz.height());
    QRectF titleRect(x + imageSz.width(), cy - titleSz.height() / 2.0, titleSz.width(), titleSz.height());
    // Each part moves by its own insets after both are placed, so shifting the image does not push
    // the title along.
    imageRect.translate(shiftX(m_imageInsets), shiftY(m_imageInsets));
    titleRect.translate(shiftX(m_titleInsets), shiftY(m_titleInsets));
    setFrameOf(m_imageView, imageRect);
    setFrameOf(m_titleLabel, titleRect);
}

void Button::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    const QImage background = currentBackground();
    if (background.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (clipsToBounds() && cornerRadius() > 0 && width() > 0 && height() > 0) {
        // Stretched over the bounds and cut to the rounded outline with smooth edges.
        QBrush brush(background);
        // The brush would otherwise tile at the picture's own size; a picture 50 wide on a button
        // 200 wide is scaled by 4 to cover it once.
        brush.setTransform(QTransform::fromScale(double(width()) / background.width(),
                                                 double(height()) / background.height()));
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(boundsPath(), brush);
    } else {
        p.drawImage(QRectF(rect()), background);
    }
    // The border comes last, because the background fills the bounds and would cover one drawn
    // before it.
    drawBorder(p);
}

} // namespace platform
