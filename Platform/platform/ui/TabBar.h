#pragma once

#include <platform/PlatformExport.h>

#include "View.h"

#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

namespace platform PLATFORM_EXPORT {

class TabBarItem;

// The bar of tabs at the bottom: one button per item (picture over title, with a badge),
// the selected one in the tint colour.
class TabBar : public View {
    Q_OBJECT
public:
    static constexpr double kContentHeight = 49;

    explicit TabBar(QWidget *parent = nullptr);
    ~TabBar() override;

    void setItems(const QList<TabBarItem *> &items);
    QList<TabBarItem *> items() const;
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);

    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &color);
    QColor unselectedItemTintColor() const { return m_unselectedTint; }
    void setUnselectedItemTintColor(const QColor &color);
    QColor barTintColor() const { return m_barTint; }
    void setBarTintColor(const QColor &color);
    // The line along the top; invalid: none.
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor &color);
    // A picture stretched over the bar, drawn instead of the bar tint colour; null: none.
    QImage backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage &image);
    // A picture stretched along the top edge at its own height in points, drawn instead of the
    // shadow colour; null: none.
    QImage shadowImage() const { return m_shadowImage; }
    void setShadowImage(const QImage &image);
    // The bar's own flag when set, else the app-wide appearance's.
    bool isTranslucent() const { return m_translucent.value_or(appearanceTranslucent()); }
    void setTranslucent(bool translucent) { m_translucent = translucent; update(); }
    // The app-wide appearance: what every bar without a flag of its own shows. Main thread.
    static bool appearanceTranslucent();
    static void setAppearanceTranslucent(bool translucent);

    // Space under the items (the home indicator).
    double bottomInset() const { return m_bottomInset; }
    void setBottomInset(double inset);

    // Called when the user taps an item.
    void setSelectionHandler(std::function<void(int)> handler) { m_onSelect = std::move(handler); }

    // The rectangle of an item's button, for tests.
    QRectF itemFrame(int index) const;
    // The badge text shown on an item (none: no badge).
    std::optional<QString> badgeShown(int index) const;

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Puts the item's picture and badge into its icon view.
    void refreshItem(int index);
    QRectF imageRect(const QRectF &cell) const;

    QList<QPointer<TabBarItem>> m_items;
    int m_selected = -1;
    int m_pressed = -1;
    QColor m_tint;
    QColor m_unselectedTint;
    QColor m_barTint;
    QColor m_shadowColor;
    QImage m_backgroundImage;
    QImage m_shadowImage;
    std::optional<bool> m_translucent;
    double m_bottomInset = 0;
    std::function<void(int)> m_onSelect;
};

} // namespace platform
