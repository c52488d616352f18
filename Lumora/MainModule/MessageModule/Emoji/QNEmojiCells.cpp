/*
 * Draws the cells of an emoji panel, the header and footer of its face page, and finds the
 * pictures for faces. Three of the cells build on a base that lays a highlight picture under their
 * content, in a view made only when first needed. A cell gets its item through a set or config
 * method, and layoutSubviews works out the frames again whenever the size changes. Face pictures
 * go through facePicture, which keeps what lookUpFacePicture finds; KVCacheManager holds the
 * animated ones by name. Stickers are loaded by URL, so their pictures may arrive after the cell
 * has moved on to another item.
 */
#include "QNEmojiCells.h"

#include "KVColorImage.h"
#include "KVImageViewWebCache.h"
#include "QNFaceList.h"
#include "QNMessageUtility.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/AnimatedImageView.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QFile>
#include <QFileInfo>
#include <QPointer>

using namespace platform;

const QString QNEmojiFaceItemCell::kIdentifier = QStringLiteral("QNEmojiFaceItemCell");
const QString QNEmojiImageItemCell::kIdentifier = QStringLiteral("QNEmojiImageItemCell");
const QString QNEmojiImageTitleItemCell::kIdentifier = QStringLiteral("QNEmojiImageTitleItemCell");
const QString QNEmojiFaceHeadView::kIdentifier = QStringLiteral("headerID");
const QString QNEmojiFaceFootView::kIdentifier = QStringLiteral("footerID");
const QString QNEmojiGroupCell::kIdentifier = QStringLiteral("QNEmojiGroupCell");

namespace {
// The side of a face, used both for the size asked of the bundle and for the frame in the cell, so
// the two agree.
constexpr double kFaceSide = 36;
}

// ---- QNEmojiBaseCell ----

QNEmojiBaseCell::QNEmojiBaseCell(const QString &reuseIdentifier, QWidget *parent) : CollectionViewCell(reuseIdentifier, parent) {}

ImageView *QNEmojiBaseCell::bgView()
{
    // Made at the first call, so a cell that was never highlighted has no such view. Code that
    // only wants to know whether it exists must test m_bgView, as calling bgView() creates it.
    if (!m_bgView) {
        m_bgView = new ImageView(contentView());
        m_bgView->lower(); // under what the cell shows
        m_bgView->setFrame(backgroundFrame());
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_bgView->show();
    }
    return m_bgView;
}

void QNEmojiBaseCell::setShowHighlightImage(bool show)
{
    m_showHighlight = show;
    // Turning the highlight off before it was ever on creates nothing; an existing view is emptied
    // and kept for the next time.
    if (show || m_bgView)
        bgView()->setImage(show ? m_highlightImage : QImage());
}

void QNEmojiBaseCell::setHighlighted(bool highlighted)
{
    CollectionViewCell::setHighlighted(highlighted);
    setShowHighlightImage(highlighted);
}

void QNEmojiBaseCell::layoutSubviews()
{
    CollectionViewCell::layoutSubviews();
    if (m_bgView)
        m_bgView->setFrame(backgroundFrame());
}

QRectF QNEmojiBaseCell::backgroundFrame() const { return QRectF(QPointF(0, 0), QSizeF(contentView()->size())); }

// ---- QNEmojiFaceItemCell ----

QNEmojiFaceItemCell::QNEmojiFaceItemCell() : QNEmojiBaseCell(kIdentifier) {}

AnimatedImageView *QNEmojiFaceItemCell::imageView()
{
    // Made on first use and left hidden: setEmojiItem shows either this view or the label, so a
    // cell that has only shown characters has no image view.
    if (!m_imageView) {
        m_imageView = new AnimatedImageView(contentView());
        m_imageView->hide();
        m_imageView->setContentMode(ContentMode::AspectFit);
        // Placed here as well as in layoutSubviews, which skips the view while it does not exist.
        m_imageView->setFrame(imageFrame());
    }
    return m_imageView;
}

Label *QNEmojiFaceItemCell::emojiLabel()
{
    if (!m_emojiLabel) {
        m_emojiLabel = new Label(contentView());
        m_emojiLabel->hide();
        m_emojiLabel->setTextAlignment(TextAlignment::Center);
        m_emojiLabel->setTextColor(Qt::black);
        // The colour emoji font first: the machine's text fonts hold black outlines of some emoji.
        // Its pictures are a quarter wider than its size, so 28 fills the 36 points the label has
        // (the label's own shrinking stops at half the size and cuts these instead).
        QFont font = systemFont(28);
        font.setFamilies(QStringList{QStringLiteral("Noto Color Emoji")} + font.families());
        m_emojiLabel->setFont(font);
        m_emojiLabel->setAdjustsFontSizeToFitWidth(true);
        m_emojiLabel->setFrame(labelFrame());
    }
    return m_emojiLabel;
}

// Gives null for an empty name and for a face without a picture. The table inside has no lock, so
// calls belong on one thread.
std::shared_ptr<const AnimatedImage> QNEmojiFaceItemCell::facePicture(const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    const Bundle bundle = Bundle::main();
    // Each face's picture is looked up once for the bundle; the cells showing it share it.
    static QHash<QString, std::shared_ptr<const AnimatedImage>> found;
    // The bundle's path is part of the key, so the same face name in another bundle is a separate
    // entry.
    const QString key = bundle.bundlePath() + QLatin1Char('\n') + name;
    if (const auto it = found.constFind(key); it != found.cend())
        return *it;
    auto picture = lookUpFacePicture(bundle, name);
    // A miss is not kept: a face without a picture is looked up again the next time it is asked
    // for.
    if (picture)
        found.insert(key, picture);
    return picture;
}

// Four sources are tried and the first hit wins: the picture named by the face list, an animated
// image under the face's name, a bundle image of that name, and last a PNG file read from its
// path.
std::shared_ptr<const AnimatedImage> QNEmojiFaceItemCell::lookUpFacePicture(const Bundle &bundle, const QString &name)
{
    // The face list names its pictures after the face's position; the face is listed in brackets.
    const QString listed = QNFaceList::shared().pictureNameForFace(QStringLiteral("[%1]").arg(name));
    // A listed picture that cannot be loaded counts the same as no listing, and the search goes
    // on.
    QImage picture = listed.isEmpty() ? QImage() : bundle.imageNamed(listed, QSizeF(kFaceSide, kFaceSide));
    if (picture.isNull()) {
        if (auto animated = KVCacheManager::shared().animatedEmojiWithEmojiName(name))
            return animated;
        picture = bundle.imageNamed(name, QSizeF(kFaceSide, kFaceSide));
    }
    if (picture.isNull()) {
        const QString png = bundle.pathForResource(QStringLiteral("%1.png").arg(name), {});
        if (!png.isEmpty())
            picture = QImage(png);
    }
    // A still picture is wrapped as an animation of one frame, so callers deal with a single type
    // for both.
    return picture.isNull() ? nullptr : AnimatedImage::animatedImageWithFrames({picture}, {AnimatedImage::kDefaultDelay}, 0);
}

void QNEmojiFaceItemCell::setEmojiItem(const QNEmojiPtr &emoji)
{
    QNEmojiBaseCell::setEmojiItem(emoji);
    // A reused cell may last have shown the other kind, so each branch empties and hides the view
    // it does not need.
    if (emoji && emoji->type == QNEmojiTypeImage) {
        // For a character the path holds the character itself.
        emojiLabel()->setText(emoji->emojiPath());
        m_emojiLabel->show();
        // The member is tested instead of calling imageView(), which would create the view just to
        // hide it.
        if (m_imageView) {
            m_imageView->setAnimatedImage(nullptr);
            m_imageView->hide();
        }
        return;
    }
    if (m_emojiLabel) {
        m_emojiLabel->hide();
        m_emojiLabel->setText({});
    }
    // A null emoji or a face without a picture sets null, so the last face does not stay in a
    // reused cell.
    imageView()->setAnimatedImage(emoji ? facePicture(emoji->emojiName) : nullptr);
    m_imageView->show();
}

QRectF QNEmojiFaceItemCell::imageFrame() const
{
    const QSizeF size = contentView()->size();
    // In a cell of 50 by 60 the picture starts at 25 - 18 = 7 across and 30 - 18 = 12 down. A cell
    // under 36 gives a negative start, and the picture then sticks out evenly on both sides.
    return QRectF(size.width() / 2 - kFaceSide / 2, size.height() / 2 - kFaceSide / 2, kFaceSide, kFaceSide);
}

// A point above the picture's place: the character's glyph sits low in its line.
QRectF QNEmojiFaceItemCell::labelFrame() const { return imageFrame().translated(0, -1); }

void QNEmojiFaceItemCell::layoutSubviews()
{
    QNEmojiBaseCell::layoutSubviews();
    if (m_imageView)
        m_imageView->setFrame(imageFrame());
    if (m_emojiLabel)
        m_emojiLabel->setFrame(labelFrame());
}

// ---- QNEmojiImageItemCell ----

QNEmojiImageItemCell::QNEmojiImageItemCell() : QNEmojiBaseCell(kIdentifier), m_imageView(new ImageView(contentView()))
{
    m_imageView->setContentMode(ContentMode::AspectFit);
    setHighlightImage(kv_imageWithColor(chatBackgroundColor()));
    // An empty cell takes no taps; configEmoji allows them once there is something to tap.
    setUserInteractionEnabled(false);
}

void QNEmojiImageItemCell::prepareForReuse()
{
    QNEmojiBaseCell::prepareForReuse();
    // Needed because configEmoji skips an emoji it already holds: the same one given again after a
    // reuse would otherwise stay blank, its picture being removed below.
    m_emojiItem.reset();
    // A load still under way would otherwise put the old sticker into the cell after it has been
    // given a new one.
    kv_cancelCurrentImageLoad(m_imageView);
    m_imageView->setImage({});
    setUserInteractionEnabled(false);
}

void QNEmojiImageItemCell::configEmoji(const QNEmojiPtr &emoji)
{
    // The same object again changes nothing, so its running load is not started over. A null emoji
    // in an empty cell ends here too.
    if (emoji == m_emojiItem)
        return;
    setEmojiItem(emoji);
    if (!emoji)
        return;
    if (emoji->type == QNEmojiTypeCollectAdd) {
        m_imageView->setImage(Bundle::main().imageNamed(QStringLiteral("QN_收藏表情加号")));
        setUserInteractionEnabled(true);
        return;
    }
    const QString path = emoji->emojiPath();
    // A file already on disk needs no download, so taps are allowed at once; a path whose file is
    // gone falls through to the remote address.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        kv_setImageWithURL(m_imageView, QUrl::fromLocalFile(path));
        setUserInteractionEnabled(true);
        return;
    }
    // A remote sticker is tappable only once its picture is there.
    QPointer<QNEmojiImageItemCell> self(this);
    // The guarded pointer covers a cell deleted before the load ends; for a cell that is merely
    // reused, prepareForReuse cancels the load.
    kv_setImageWithURL(m_imageView, QUrl(QNMessageUtility::judgeImageUrl(*emoji)), {}, {},
                       [self](const QImage &image, const KVRequestError &error, KVImageCacheType, const QUrl &) {
                           if (self && !image.isNull() && error.code == KVRequestError::None)
                               self->setUserInteractionEnabled(true);
                       });
}

void QNEmojiImageItemCell::layoutSubviews()
{
    QNEmojiBaseCell::layoutSubviews();
    // The 3 points left free on each side keep the highlight visible around the picture: a cell of
    // 60 by 60 holds one of 54 by 54.
    m_imageView->setFrame(QRectF(QPointF(0, 0), QSizeF(contentView()->size())).adjusted(3, 3, -3, -3));
}

// ---- QNEmojiImageTitleItemCell ----

QNEmojiImageTitleItemCell::QNEmojiImageTitleItemCell()
    : QNEmojiBaseCell(kIdentifier), m_imageView(new ImageView(contentView())), m_label(new Label(contentView()))
{
    m_imageView->setContentMode(ContentMode::AspectFit);
    m_label->setFont(systemFont(12));
    m_label->setTextColor(Qt::gray);
    m_label->setTextAlignment(TextAlignment::Center);
    setHighlightImage(kv_imageWithColor(chatBackgroundColor()));
}

void QNEmojiImageTitleItemCell::setEmojiItem(const QNEmojiPtr &emoji)
{
    QNEmojiBaseCell::setEmojiItem(emoji);
    // A null emoji gives an empty URL.
    kv_setImageWithURL(m_imageView, QUrl(emoji ? emoji->emojiURL : QString()),
                       Bundle::main().imageNamed(QStringLiteral("icon_imageLoad_placeholder")));
    m_label->setText(emoji ? emoji->emojiName : QString());
}

void QNEmojiImageTitleItemCell::layoutSubviews()
{
    QNEmojiBaseCell::layoutSubviews();
    const QSizeF size = contentView()->size();
    // The caption takes what is left below the highlight's square.
    const double labelHeight = qMax(0.0, size.height() - size.width()) > 0 ? size.height() - size.width() : 15;
    // In a cell of 60 by 80 the caption is 20 high and starts at 60, and the picture fills 20 to
    // 60 above it. A cell no taller than it is wide has nothing left over, so the caption gets 15:
    // at 60 by 60 it starts at 45 and the picture at 5.
    m_label->setFrame(QRectF(0, size.height() - labelHeight, size.width(), labelHeight));
    m_imageView->setFrame(QRectF((size.width() - 40) / 2, size.height() - labelHeight - 40, 40, 40));
}

// The highlight is a square over the picture.
QRectF QNEmojiImageTitleItemCell::backgroundFrame() const
{
    // In a cell of 60 by 80 the square ends at 60, just where the caption begins.
    const double side = contentView()->width();
    return QRectF(0, 0, side, side);
}

// ---- Face page header and footer ----

QNEmojiFaceHeadView::QNEmojiFaceHeadView() : CollectionReusableView(kIdentifier), m_titleLabel(new Label(this))
{
    setBackgroundColor(chatBackgroundColor());
    m_titleLabel->setTextAlignment(TextAlignment::Left);
    m_titleLabel->setFont(systemFont(11));
    m_titleLabel->setTextColor(Qt::black);
}

void QNEmojiFaceHeadView::setTitleS(const QString &title)
{
    m_title = title;
    m_titleLabel->setText(title);
}

// The title is inset by 16 on the left; a header narrower than that gives it a width of 0, not a
// negative one.
void QNEmojiFaceHeadView::layoutSubviews() { m_titleLabel->setFrame(QRectF(16, 0, qMax(0, width() - 16), height())); }

QNEmojiFaceFootView::QNEmojiFaceFootView() : CollectionReusableView(kIdentifier) { setBackgroundColor(Qt::transparent); }

// ---- QNEmojiGroupCell ----

QNEmojiGroupCell::QNEmojiGroupCell() : CollectionViewCell(kIdentifier), m_groupIconView(new ImageView(contentView()))
{
    setBackgroundColor(chatBackgroundColor());
    auto *pill = new View;
    pill->setBackgroundColor(Qt::white);
    pill->setCornerRadius(15);
    pill->setClipsToBounds(true);
    pill->setBorderColor(Qt::transparent);
    setSelectedBackgroundView(pill);
    m_groupIconView->setContentMode(ContentMode::AspectFit);
}

void QNEmojiGroupCell::setEmojiGroup(const QNEmojiGroupPtr &group)
{
    m_group = group;
    const Bundle bundle = Bundle::main();
    // Both icons are set each time, empty for a null group, so that a reused cell keeps nothing of
    // its last group.
    m_groupIconView->setImage(group ? bundle.imageNamed(group->groupIcon, QSizeF(30, 30)) : QImage());
    m_groupIconView->setHighlightedImage(group ? bundle.imageNamed(group->groupIconHigh, QSizeF(30, 30)) : QImage());
    // layoutSubviews takes the frame from the icon's own size, so a new icon needs a new pass.
    setNeedsLayout();
}

void QNEmojiGroupCell::setSelected(bool selected)
{
    CollectionViewCell::setSelected(selected);
    // The content view is transparent: the pill behind it shows through.
    setBackgroundColor(selected ? Qt::transparent : chatBackgroundColor());
}

void QNEmojiGroupCell::layoutSubviews()
{
    CollectionViewCell::layoutSubviews();
    const QSizeF size = contentView()->size();
    // Measured in points, not pixels: a picture of 60 by 60 pixels at a ratio of 2 counts as 30 by
    // 30. Without a picture 30 by 30 is assumed.
    QSizeF icon = m_groupIconView->image().isNull() ? QSizeF(30, 30) : m_groupIconView->image().deviceIndependentSize();
    // Each side is capped by itself, so an icon of 40 by 20 gets a frame of 30 by 20; the aspect
    // fit set in the constructor keeps it from being squeezed.
    icon = QSizeF(qMin(30.0, icon.width()), qMin(30.0, icon.height()));
    m_groupIconView->setFrame(QRectF((size.width() - icon.width()) / 2, (size.height() - icon.height()) / 2, icon.width(), icon.height()));
}

// ---- KVCacheManager ----

std::shared_ptr<const AnimatedImage> KVCacheManager::animatedEmojiWithEmojiName(const QString &name)
{
    // All who ask for a name share one decoded image, which is const so that none can change it
    // for the others.
    if (const auto it = m_animatedEmojiCache.constFind(name); it != m_animatedEmojiCache.cend())
        return *it;
    const QString path = Bundle::main().pathForResource(name, QStringLiteral("gif"));
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto image = AnimatedImage::animatedImageWithGIFData(file.readAll());
    // Only a decoded image is kept. A missing, unreadable or undecodable file gives null and is
    // tried again at the next call.
    if (image)
        m_animatedEmojiCache.insert(name, image);
    return image;
}
