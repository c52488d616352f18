#pragma once

#include "QNEmojiGroup.h"

#include <platform/ui/AnimatedImage.h>
#include <platform/ui/CollectionView.h>

#include <QHash>

#include <memory>

namespace platform {
class AnimatedImageView;
class Bundle;
class ImageView;
class Label;
} // namespace platform

// The cells of the emoji panel's pages and of its tab bar. Main thread.

// The common base of the item cells: the entry shown and a background that shows the
// highlight picture while the highlight is on.
class QNEmojiBaseCell : public platform::CollectionViewCell {
    Q_OBJECT
public:
    explicit QNEmojiBaseCell(const QString &reuseIdentifier, QWidget *parent = nullptr);
    QNEmojiPtr emojiItem() const { return m_emojiItem; }
    virtual void setEmojiItem(const QNEmojiPtr &emoji) { m_emojiItem = emoji; }
    // Made on first use: most cells never show their highlight.
    platform::ImageView *bgView();
    QImage highlightImage() const { return m_highlightImage; }
    void setHighlightImage(const QImage &image) { m_highlightImage = image; }
    bool showHighlightImage() const { return m_showHighlight; }
    void setShowHighlightImage(bool show);
    // A finger on the cell shows the highlight picture.
    void setHighlighted(bool highlighted) override;

protected:
    void layoutSubviews() override;
    // Where the background goes: the whole content by default.
    virtual QRectF backgroundFrame() const;
    QNEmojiPtr m_emojiItem;

private:
    platform::ImageView *m_bgView = nullptr;
    QImage m_highlightImage;
    bool m_showHighlight = false;
};

// A face (its picture, by name) or an emoji character (drawn as text).
class QNEmojiFaceItemCell : public QNEmojiBaseCell {
    Q_OBJECT
public:
    static const QString kIdentifier;
    QNEmojiFaceItemCell();
    void setEmojiItem(const QNEmojiPtr &emoji) override;
    // The face's picture view and the character's label, each made (hidden) on first use: a
    // cell that only ever shows faces has no label, and the other way round.
    platform::AnimatedImageView *imageView();
    platform::Label *emojiLabel();
    // The picture of a face name: the face list's, else the bundle's picture of that name (an
    // animated one first), else the bundle's "<name>.png"; null when none. A picture found is
    // kept for the main bundle and shared by every cell showing that face.
    static std::shared_ptr<const platform::AnimatedImage> facePicture(const QString &name);

protected:
    void layoutSubviews() override;

private:
    static std::shared_ptr<const platform::AnimatedImage> lookUpFacePicture(const platform::Bundle &bundle, const QString &name);
    QRectF imageFrame() const;
    QRectF labelFrame() const;
    platform::AnimatedImageView *m_imageView = nullptr;
    platform::Label *m_emojiLabel = nullptr;
};

// A sticker picture: a local file, or the address of the image downloader. It takes touches
// only once its picture is there.
class QNEmojiImageItemCell : public QNEmojiBaseCell {
    Q_OBJECT
public:
    static const QString kIdentifier;
    QNEmojiImageItemCell();
    // Nothing when the entry is the one shown.
    void configEmoji(const QNEmojiPtr &emoji);
    platform::ImageView *imageView() const { return m_imageView; }
    void prepareForReuse() override;

protected:
    void layoutSubviews() override;

private:
    platform::ImageView *m_imageView;
};

// A sticker with its caption under it.
class QNEmojiImageTitleItemCell : public QNEmojiBaseCell {
    Q_OBJECT
public:
    static const QString kIdentifier;
    QNEmojiImageTitleItemCell();
    void setEmojiItem(const QNEmojiPtr &emoji) override;
    platform::ImageView *imageView() const { return m_imageView; }
    platform::Label *label() const { return m_label; }

protected:
    void layoutSubviews() override;
    QRectF backgroundFrame() const override;

private:
    platform::ImageView *m_imageView;
    platform::Label *m_label;
};

// A section title of the face page.
class QNEmojiFaceHeadView : public platform::CollectionReusableView {
    Q_OBJECT
public:
    static const QString kIdentifier;
    QNEmojiFaceHeadView();
    QString titleS() const { return m_title; }
    void setTitleS(const QString &title);
    platform::Label *titleLabel() const { return m_titleLabel; }

protected:
    void layoutSubviews() override;

private:
    QString m_title;
    platform::Label *m_titleLabel;
};

// The room under the face page's last section, clear, so the delete key covers no face.
class QNEmojiFaceFootView : public platform::CollectionReusableView {
    Q_OBJECT
public:
    static const QString kIdentifier;
    QNEmojiFaceFootView();
};

// One tab of the bar: the group's icon, on a white pill while selected.
class QNEmojiGroupCell : public platform::CollectionViewCell {
    Q_OBJECT
public:
    static const QString kIdentifier;
    QNEmojiGroupCell();
    QNEmojiGroupPtr emojiGroup() const { return m_group; }
    void setEmojiGroup(const QNEmojiGroupPtr &group);
    platform::ImageView *groupIconView() const { return m_groupIconView; }
    void setSelected(bool selected) override;

protected:
    void layoutSubviews() override;

private:
    QNEmojiGroupPtr m_group;
    platform::ImageView *m_groupIconView;
};

// Decoded animated pictures of the bundle by name, each decoded once and kept for the
// process. shared() (the composition root's) may be called on any thread; the cache itself on
// the main thread.
class KVCacheManager {
public:
    static KVCacheManager &shared();
    KVCacheManager() = default;
    // The bundle's "<name>.gif" decoded, or none (nothing cached) when it is missing or bad.
    std::shared_ptr<const platform::AnimatedImage> animatedEmojiWithEmojiName(const QString &name);

private:
    QHash<QString, std::shared_ptr<const platform::AnimatedImage>> m_animatedEmojiCache;
};
