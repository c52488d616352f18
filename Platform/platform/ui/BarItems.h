#pragma once

#include <platform/PlatformExport.h>

#include "Control.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace platform PLATFORM_EXPORT {

// An item of a navigation bar: a title, a picture, a view of its own, or a space.
class BarButtonItem : public QObject {
    Q_OBJECT
public:
    enum class SystemItem { None, FixedSpace, FlexibleSpace };
    enum class Style { Plain, Done };
    using Action = std::function<void(BarButtonItem *)>;

    BarButtonItem(const QString &title, Action action = {}, Style style = Style::Plain);
    BarButtonItem(const QImage &image, Action action = {});
    // The item shows the view (and owns it).
    explicit BarButtonItem(QWidget *customView);
    explicit BarButtonItem(SystemItem systemItem, double width = 0);
    ~BarButtonItem() override;

    static BarButtonItem *fixedSpace(double width) { return new BarButtonItem(SystemItem::FixedSpace, width); }

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QWidget *customView() const { return m_customView; }
    SystemItem systemItem() const { return m_systemItem; }
    Style style() const { return m_style; }
    double width() const { return m_width; }
    void setWidth(double width);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &color);
    void setAction(Action action) { m_action = std::move(action); }

    // What a tap on the item does.
    void trigger();

    // The view that shows the item on a navigation bar, made on first use and kept for the
    // item's life, so what is added to it (a badge) stays with the item: the custom view when
    // there is one, else a button whose image view holds the picture. The item owns it.
    QWidget *iconView();

signals:
    void changed();

private:
    QString m_title;
    QImage m_image;
    QPointer<QWidget> m_customView;
    SystemItem m_systemItem = SystemItem::None;
    Style m_style = Style::Plain;
    double m_width = 0;
    bool m_enabled = true;
    QColor m_tint;
    Action m_action;
    QPointer<QWidget> m_iconView;
};

// What a screen shows in the navigation bar while it is on top.
class NavigationItem : public QObject {
    Q_OBJECT
public:
    explicit NavigationItem(QObject *parent = nullptr);
    ~NavigationItem() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // Shown instead of the title; owned by the item.
    QWidget *titleView() const { return m_titleView; }
    void setTitleView(QWidget *view);

    // Items given here belong to the navigation item; items dropped from it are deleted.
    QList<BarButtonItem *> leftBarButtonItems() const { return m_left; }
    void setLeftBarButtonItems(const QList<BarButtonItem *> &items);
    BarButtonItem *leftBarButtonItem() const { return m_left.value(0); }
    void setLeftBarButtonItem(BarButtonItem *item);
    QList<BarButtonItem *> rightBarButtonItems() const { return m_right; }
    void setRightBarButtonItems(const QList<BarButtonItem *> &items);
    BarButtonItem *rightBarButtonItem() const { return m_right.value(0); }
    void setRightBarButtonItem(BarButtonItem *item);

    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides);
    // The title of the back button that the next screen shows (null: this screen's title).
    QString backButtonTitle() const { return m_backTitle; }
    void setBackButtonTitle(const QString &title);
    bool leftItemsSupplementBackButton() const { return m_supplementBack; }
    void setLeftItemsSupplementBackButton(bool supplement);

signals:
    void changed();

private:
    void adopt(QList<BarButtonItem *> &slot, const QList<BarButtonItem *> &items);

    QString m_title;
    QPointer<QWidget> m_titleView;
    QList<BarButtonItem *> m_left;
    QList<BarButtonItem *> m_right;
    bool m_hidesBackButton = false;
    QString m_backTitle;
    bool m_supplementBack = false;
};

// What a screen shows in the tab bar.
class TabBarItem : public QObject {
    Q_OBJECT
public:
    explicit TabBarItem(QObject *parent = nullptr);
    ~TabBarItem() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QImage selectedImage() const { return m_selectedImage; }
    void setSelectedImage(const QImage &image);
    // None: no badge; an empty text: a dot.
    std::optional<QString> badgeValue() const { return m_badge; }
    void setBadgeValue(const std::optional<QString> &value);
    QColor badgeColor() const { return m_badgeColor; }
    void setBadgeColor(const QColor &color);

    // How the title is drawn in a state (Normal or Selected): font and colour.
    struct TitleAttributes {
        QFont font;
        QColor color;
    };
    std::optional<TitleAttributes> titleTextAttributes(ControlState state) const;
    void setTitleTextAttributes(const TitleAttributes &attributes, ControlState state);
    // How far the title moves from its place.
    std::optional<QPointF> titlePositionAdjustment() const { return m_titleOffset; }
    void setTitlePositionAdjustment(const QPointF &offset);

    // The appearance every item shares: what is set on it applies to the items that have no
    // value of their own.
    static TabBarItem *appearance();
    // The values an item is drawn with: its own, else the appearance's.
    std::optional<TitleAttributes> effectiveTitleTextAttributes(ControlState state) const;
    QPointF effectiveTitlePositionAdjustment() const;
    // The view that shows the item on the tab bar (its whole cell, touches passing through),
    // made on first use and kept for the item's life, so what is added to it (a badge) stays
    // with the item. Its first image view holds the picture. The item owns it.
    QWidget *iconView();

signals:
    void changed();

private:
    QString m_title;
    QImage m_image;
    QImage m_selectedImage;
    std::optional<QString> m_badge;
    QColor m_badgeColor;
    std::optional<TitleAttributes> m_normalTitle;
    std::optional<TitleAttributes> m_selectedTitle;
    std::optional<QPointF> m_titleOffset;
    QPointer<QWidget> m_iconView;
};

} // namespace platform
