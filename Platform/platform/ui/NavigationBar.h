#pragma once

#include <platform/PlatformExport.h>

#include "AttributedString.h"
#include "BarItems.h"
#include "View.h"

#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

namespace platform PLATFORM_EXPORT {

class BarButtonItem;
class Button;
class Label;
class NavigationItem;

// How a navigation bar looks: background, the line under it and the title's attributes.
// A default-constructed appearance is the platform's default bar background with its hairline.
struct NavigationBarAppearance {
    std::optional<QColor> backgroundColor; // none: the platform's bar background
    QImage backgroundImage;
    std::optional<QColor> shadowColor;     // none: the platform's hairline colour
    std::optional<QImage> shadowImage;     // set, even empty: used instead of the colour line
    TextAttributes titleTextAttributes;

    bool operator==(const NavigationBarAppearance &) const = default;
};

// The bar at the top of a navigation controller: the top screen's title (or title view), its
// left and right items, and a back button to the screen below.
class NavigationBar : public View {
    Q_OBJECT
public:
    enum class BarStyle { Default, Black };
    static constexpr double kContentHeight = 44;

    explicit NavigationBar(QWidget *parent = nullptr);
    ~NavigationBar() override;

    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    // The bar's own tint when set, else the app-wide appearance's, else the platform's.
    QColor tintColor() const;
    void setTintColor(const QColor &color);
    // The app-wide appearance's tint; invalid: none. Read whenever a bar lays out its items, so
    // a change shows on each bar's next layout. Main thread.
    static QColor appearanceTintColor();
    static void setAppearanceTintColor(const QColor &color);
    QColor barTintColor() const { return m_barTintColor; }
    void setBarTintColor(const QColor &color);
    TextAttributes titleTextAttributes() const { return m_titleAttributes; }
    void setTitleTextAttributes(const TextAttributes &attributes);
    std::optional<QImage> shadowImage() const { return m_shadowImage; }
    void setShadowImage(const std::optional<QImage> &image);
    std::optional<QImage> backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const std::optional<QImage> &image);

    std::optional<NavigationBarAppearance> standardAppearance() const { return m_standard; }
    void setStandardAppearance(const std::optional<NavigationBarAppearance> &appearance);
    std::optional<NavigationBarAppearance> scrollEdgeAppearance() const { return m_scrollEdge; }
    void setScrollEdgeAppearance(const std::optional<NavigationBarAppearance> &appearance);

    // What the bar draws now, from the appearances or else the older settings.
    QColor effectiveBackgroundColor() const;
    QImage effectiveBackgroundImage() const;
    // The line under the bar; invalid colour and null image when there is none.
    QColor effectiveShadowColor() const;
    QImage effectiveShadowImage() const;
    TextAttributes effectiveTitleTextAttributes() const;

    // The space between the bar's edges and its items, and between items, in points. One
    // setting for every bar of the app.
    static double defaultFixedSpace();
    static void setDefaultFixedSpace(double space);

    // Where the items' row starts (below the status bar when the bar is at the top).
    double contentTop() const { return m_contentTop; }
    void setContentTop(double top);

    // What the bar shows: the top item, whether a back button leads to the item below, and
    // that button's title. The back action pops a screen.
    void setItems(NavigationItem *top, NavigationItem *below, std::function<void()> backAction);
    NavigationItem *topItem() const { return m_top; }

    // Parts on screen, for tests and for code that restyles them.
    Label *titleLabel() const { return m_titleLabel; }
    QWidget *titleView() const;
    Button *backButton() const { return m_backButton; }
    QList<QWidget *> leftItemViews() const;
    QList<QWidget *> rightItemViews() const;

    QSize sizeHint() const override;

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;

private:
    const NavigationBarAppearance *activeAppearance(NavigationBarAppearance &scratch) const;
    void rebuild();
    QWidget *viewForItem(BarButtonItem *item);
    void styleChanged();

    bool m_translucent = true;
    BarStyle m_barStyle = BarStyle::Default;
    QColor m_tint;
    QColor m_barTintColor;
    TextAttributes m_titleAttributes;
    std::optional<QImage> m_shadowImage;
    std::optional<QImage> m_backgroundImage;
    std::optional<NavigationBarAppearance> m_standard;
    std::optional<NavigationBarAppearance> m_scrollEdge;
    double m_contentTop = 0;

    QPointer<NavigationItem> m_top;
    QPointer<NavigationItem> m_below;
    std::function<void()> m_backAction;
    Label *m_titleLabel;
    QPointer<QWidget> m_titleView;
    Button *m_backButton = nullptr;
    // The items' views (their icon views or custom views, which the items own).
    QList<QPointer<QWidget>> m_leftViews;
    QList<QPointer<QWidget>> m_rightViews;
    QList<double> m_leftSpaces;
    QList<double> m_rightSpaces;
    QMetaObject::Connection m_topConnection;
};

} // namespace platform
