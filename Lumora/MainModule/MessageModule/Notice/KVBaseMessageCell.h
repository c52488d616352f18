#pragma once

#include "KVNoticeMessageItem.h"
#include "KVNoticeTemplateValue.h"

#include <platform/ui/TableViewCell.h>


class KVNoticeCardFooter;

namespace platform {
class ImageView;
class Label;
class View;
} // namespace platform

// The notice card cell every notice template derives from: a grey time pill over a white card
// (`container`) in which the template lays out its own views. Frames are explicit: the pill
// and the card here, the card's inside in the template's layoutContainer, which also answers
// the card's height, so the row height (sizeThatFits) and the layout follow one chain.
// Main thread.
class KVBaseMessageCell : public platform::TableViewCell {
    Q_OBJECT
public:
    static constexpr double kSideInset = 15;     // card to the row's sides
    static constexpr double kTimeTop = 16;       // pill below the row's top, when shown
    static constexpr double kTimeHeight = 24;
    static constexpr double kCardGap = 12;       // card below the pill
    static constexpr double kTextInset = 14;     // the card's texts from its sides

    explicit KVBaseMessageCell(Style style = Style::Default, const QString &reuseIdentifier = {},
                               QWidget *parent = nullptr);
    ~KVBaseMessageCell() override;

    platform::View *timeContainer() const { return m_timeContainer; }
    platform::Label *timeLabel() const { return m_timeLabel; }
    platform::View *container() const { return m_container; }
    platform::ImageView *cardImageView() const { return m_cardImage; }
    KVNoticeMessageItemPtr messageItem() const { return m_messageItem; }
    // The link footer at the bottom of every template's card, and its title label.
    KVNoticeCardFooter *expendView() const { return m_expendView; }
    platform::Label *expendLabel() const;

    // Keeps the notice, shows or collapses the time pill and sets the footer: 48 high with the
    // link's title for a notice with a link, else 0 and no text.
    virtual void configMessageTypeItem(const KVNoticeMessageItemPtr &item);

    void setHighlighted(bool highlighted, bool animated = false) override;
    void setSelected(bool selected, bool animated = false) override;

    // The row's height at a width: the pill, the gap and the card.
    QSizeF sizeThatFits(const QSizeF &size) const override;
    // The card's top in the row.
    double cardTop() const;

    // One text-and-colour value into a label: its text (none when absent), its colour, or the
    // label's own colour from before configuration when the value has none. With a line
    // spacing above 0 and a text, the label gets the text with that spacing between lines.
    static void configValues(const KVNoticeTemplateValue &value, platform::Label *label, double lineSpace = 0);
    // A label of the card with its font and colour before configuration.
    platform::Label *makeLabel(const QFont &font, const QColor &color, int lines = 1, QWidget *parent = nullptr);

protected:
    // Places the template's views in a card of that width (when apply) and answers the card's
    // height.
    virtual double layoutContainer(double width, bool apply) const = 0;
    void layoutSubviews() override;
    void setupViews();

    // The height a label takes at a width: its own, at least `least` ("high" heights give way
    // to a taller text but hold for a shorter or empty one).
    static double heightOf(const platform::Label *label, double width, double least = 0);
    // Puts the footer at the top given (when apply); answers its height.
    double placeFooter(double width, double top, bool apply) const;

private:
    void showCardState();

    // In the cell's view tree, which owns them.
    platform::View *m_timeContainer = nullptr;
    platform::Label *m_timeLabel = nullptr;
    platform::View *m_container = nullptr;
    platform::ImageView *m_cardImage = nullptr;
    KVNoticeCardFooter *m_expendView = nullptr;
    KVNoticeMessageItemPtr m_messageItem;
};
