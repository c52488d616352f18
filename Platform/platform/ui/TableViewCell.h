#pragma once

#include <platform/PlatformExport.h>

#include "View.h"

#include <QList>
#include <QPointer>

#include <functional>

namespace platform PLATFORM_EXPORT {

class Button;
class ImageView;
class Label;
class TableView;
class TableViewCell;

// A button that swiping a row from right to left reveals on the row's right side.
struct TableViewSwipeAction {
    QString title;
    QColor backgroundColor;
    double width = 0; // points; 0 fits the title
    // Called on the main thread when the button is tapped, with the row's cell; answering true
    // closes the swipe.
    std::function<bool(TableViewCell *cell)> handler;
};

// One row of a table view. Custom cells put their subviews into contentView() and lay them out
// in layoutSubviews; self-sizing cells answer their height in sizeThatFits.
class TableViewCell : public View {
    Q_OBJECT
public:
    enum class Style { Default, Subtitle, Value1 };
    enum class SelectionStyle { None, Default };
    enum class AccessoryType { None, DisclosureIndicator, Checkmark };

    explicit TableViewCell(Style style = Style::Default, const QString &reuseIdentifier = {}, QWidget *parent = nullptr);
    ~TableViewCell() override;

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    View *contentView() const { return m_contentView; }

    // The standard parts, made on first use.
    Label *textLabel();
    Label *detailTextLabel();
    ImageView *imageView();

    AccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(AccessoryType type);
    QWidget *accessoryView() const { return m_accessoryView; }
    void setAccessoryView(QWidget *view); // owned by the cell

    SelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(SelectionStyle style) { m_selectionStyle = style; update(); }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    EdgeInsets separatorInset() const { return m_separatorInset; }
    void setSeparatorInset(const EdgeInsets &inset);
    bool isSeparatorVisible() const;

    // Called before the table view hands the cell out again.
    virtual void prepareForReuse();

    // How far the row's content is moved left to show its swipe buttons (0 while closed).
    double swipeOffset() const { return m_swipeOffset; }
    // The buttons of the row's last swipe, from the right edge inward (hidden while closed).
    QList<Button *> swipeButtons() const;

    // The default height: what a layout in contentView asks for, else 44.
    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TableView;
    void setSeparator(bool visible, const QColor &color);
    // Makes the buttons of a swipe; a tap on the button at index i calls tapped(i).
    void setSwipeActions(const QList<TableViewSwipeAction> &actions, const std::function<void(int)> &tapped);
    // Total width of the swipe buttons.
    double swipeActionsWidth() const;
    void setSwipeOffset(double offset);
    void placeSwipe();

    Style m_style;
    QString m_reuseIdentifier;
    View *m_contentView;
    Label *m_textLabel = nullptr;
    Label *m_detailLabel = nullptr;
    ImageView *m_imageView = nullptr;
    AccessoryType m_accessoryType = AccessoryType::None;
    QWidget *m_accessoryView = nullptr;
    QWidget *m_standardAccessory = nullptr;
    View *m_separator;
    SelectionStyle m_selectionStyle = SelectionStyle::Default;
    bool m_selected = false;
    bool m_highlighted = false;
    EdgeInsets m_separatorInset{0, 15, 0, 0};
    View *m_swipeView = nullptr;
    QList<QPointer<Button>> m_swipeButtons;
    QList<double> m_swipeWidths;
    double m_swipeOffset = 0;
};

} // namespace platform
