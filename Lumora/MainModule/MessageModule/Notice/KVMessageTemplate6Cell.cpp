/*
 * Builds a notice card whose height depends on its content: a title, optional paragraphs, a
 * varying number of link rows and the footer. configMessageTypeItem decides which paragraphs are
 * hidden and rebuilds the rows, then asks for a new layout. layoutContainer reads that hidden
 * state and the row list to stack what is left, so both must be settled before it runs. A tap on a
 * row travels through its gesture recognizer to tapLinkView, which turns the row's tag back into
 * an index for the block.
 */
#include "KVMessageTemplate6Cell.h"

#include "KVHexString.h"
#include "KVNoticeCardFooter.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Image.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QJsonArray>
#include <QPointer>

namespace {
const char *const kTag = "tag";

// A row of the link list: a hairline at its top, the link's title at the left, an arrow at
// the right.
class LinkRow : public platform::View {
public:
    using View::View;
    platform::View *line = nullptr;
    platform::Label *label = nullptr;
    platform::ImageView *arrow = nullptr;

protected:
    // Needs line, label and arrow set beforehand, as factoryLinkViewWithValues does. The label
    // gives up three insets and the arrow's width: one inset at the left, one before the arrow and
    // one at the right. Title and arrow are both centred on the row's height.
    void layoutSubviews() override
    {
        const double inset = KVBaseMessageCell::kTextInset, w = width(), h = height();
        line->setFrame(QRectF(inset, 0, qMax(0.0, w - 2 * inset), 0.5));
        const QSizeF a = platform::imageSize(arrow->image());
        const double textHeight = label->sizeThatFits(QSizeF(w, h)).height();
        label->setFrame(QRectF(inset, (h - textHeight) / 2.0, qMax(0.0, w - 3 * inset - a.width()), textHeight));
        arrow->setFrame(QRectF(w - inset - a.width(), h / 2.0 - a.height() / 2.0, a.width(), a.height()));
    }
};
} // namespace

KVMessageTemplate6Cell::KVMessageTemplate6Cell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : KVBaseMessageCell(style, reuseIdentifier, parent)
{
    setupContainerViews();
}

void KVMessageTemplate6Cell::setupContainerViews()
{
    m_titleLabel = makeLabel(platform::boldSystemFont(17), textBlackColor());
    m_subTitleLabel = makeLabel(platform::boldSystemFont(15), textBlackColor(), 0);
    m_infoLabel = makeLabel(platform::systemFont(14), textDarkGrayColor(), 0);
    m_reasonLabel = makeLabel(platform::systemFont(14), textBlackColor(), 0);
    // The footer stands 44 high until a notice is configured, after which its own configuration
    // sets the height.
    expendView()->setUnconfiguredHeight(44);
}

QList<platform::View *> KVMessageTemplate6Cell::linkRows() const { return m_linkRows; }

void KVMessageTemplate6Cell::configLineSpacingWithValues(const KVNoticeTemplateValue &value, platform::Label *label)
{
    // The value's colour wins, then the colour stored on the label, then the label's current one.
    // The stored colour comes before textColor because setTextColor below overwrites textColor, so
    // a reused label would otherwise pass one notice's colour on to the next.
    const QVariant table = label->property("kv_tableColor");
    const QColor color = value.color.value_or(table.isValid() ? table.value<QColor>() : label->textColor());
    platform::ParagraphStyle paragraph;
    paragraph.lineSpacing = 8;
    label->setTextColor(color);
    label->setAttributedText(platform::AttributedString(value.text, {platform::systemFont(14), color, std::nullopt}, paragraph));
}

platform::View *KVMessageTemplate6Cell::factoryLinkViewWithValues(const QJsonObject &values, qint64 index)
{
    auto *row = new LinkRow;
    // Tags start at 1, so tapLinkView must subtract 1: the third row has index 2, carries tag 3
    // and reports 2.
    row->setProperty(kTag, index + 1);
    row->line = new platform::View(row);
    row->line->setBackgroundColor(colorWithHexString(QStringLiteral("e9e9e9")));
    row->label = makeLabel(platform::systemFont(14), textBlackColor(), 1, row);
    configValues(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("link_title")), row->label);
    row->arrow = new platform::ImageView(row);
    row->arrow->setImage(platform::Bundle::main().imageNamed(QStringLiteral("btn_notice_cell_right_normal")));
    // The tap closure holds a guarded pointer, which turns null when the cell is destroyed, so a
    // late tap does nothing.
    QPointer<KVMessageTemplate6Cell> self(this);
    platform::addGestureRecognizer(row, new platform::TapGestureRecognizer([self](platform::GestureRecognizer *g) {
        if (self)
            self->tapLinkView(g);
    }));
    return row;
}

// Does nothing without a block or a tapped view. The notice is looked up at the time of the tap,
// while the index comes from the row, so rows must be rebuilt whenever the notice changes.
void KVMessageTemplate6Cell::tapLinkView(platform::GestureRecognizer *tap)
{
    if (!m_tapLinkListViewBlock || !tap || !tap->view())
        return;
    m_tapLinkListViewBlock(messageItem(), tap->view()->property(kTag).toLongLong() - 1);
}

void KVMessageTemplate6Cell::configMessageTypeItem(const KVNoticeMessageItemPtr &item)
{
    KVBaseMessageCell::configMessageTypeItem(item);
    // The rows of the notice shown before go first.
    for (platform::View *row : std::as_const(m_linkRows))
        delete row;
    // The deleted rows must leave the list at once, since layoutContainer goes through it and
    // would use dangling pointers.
    m_linkRows.clear();

    const QJsonObject values = item ? item->tplParamer : QJsonObject();
    configValues(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_1")), m_titleLabel);
    const auto sub = KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_2"));
    // A hidden label may keep an earlier notice's text, which does no harm because layoutContainer
    // skips it.
    m_subTitleLabel->setVisible(sub.present);
    if (sub.present)
        configValues(sub, m_subTitleLabel);
    const auto info = KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_3"));
    m_infoLabel->setVisible(info.present);
    if (info.present)
        configLineSpacingWithValues(info, m_infoLabel);
    const auto reason = KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_4"));
    m_reasonLabel->setVisible(reason.present);
    if (reason.present)
        configValues(reason, m_reasonLabel);

    const QJsonArray links = item ? item->tplLinkList : QJsonArray();
    for (qsizetype i = 0; i < links.size(); ++i) {
        // An entry that is not an object becomes an empty one and still gets a row, which keeps
        // row positions equal to positions in the link list.
        platform::View *row = factoryLinkViewWithValues(links[i].toObject(), i);
        row->setParent(container());
        // Qt leaves a child added to an already visible parent hidden until it is shown
        // explicitly.
        row->show();
        m_linkRows.append(row);
    }
    setNeedsLayout();
}

// Moves y down past each shown part and returns the full height; with apply false no label or row
// is moved. A card with a title alone has its footer at 15 + 23 + 17 = 55, and two link rows push
// it to 55 + 88 = 143. It tests isHidden rather than isVisible, because isVisible is also false
// while a parent is not on screen, which would spoil measuring beforehand.
double KVMessageTemplate6Cell::layoutContainer(double width, bool apply) const
{
    const double inner = qMax(0.0, width - 2 * kTextInset);
    double y = 15;
    if (apply)
        m_titleLabel->setFrame(QRectF(kTextInset, y, inner, 23));
    y += 23;
    // Each shown paragraph hangs below the lowest shown label; hidden ones take no room.
    if (!m_subTitleLabel->isHidden()) {
        y += 12;
        const double h = heightOf(m_subTitleLabel, inner, 18);
        if (apply)
            m_subTitleLabel->setFrame(QRectF(kTextInset, y, inner, h));
        y += h;
    }
    if (!m_infoLabel->isHidden()) {
        // The information sits 12 below the title when there is no subtitle, but 7 below a
        // subtitle.
        y += m_subTitleLabel->isHidden() ? 12 : 7;
        const double h = heightOf(m_infoLabel, inner, 17);
        if (apply)
            m_infoLabel->setFrame(QRectF(kTextInset, y, inner, h));
        y += h;
    }
    if (!m_reasonLabel->isHidden()) {
        y += 17;
        const double h = heightOf(m_reasonLabel, inner, 17);
        if (apply)
            m_reasonLabel->setFrame(QRectF(kTextInset, y, inner, h));
        y += h;
    }
    if (!m_linkRows.isEmpty()) {
        y += 17;
        for (platform::View *row : m_linkRows) {
            // Rows span the whole card width, since LinkRow applies the text inset itself.
            if (apply)
                row->setFrame(QRectF(0, y, width, kLinkRowHeight));
            y += kLinkRowHeight;
        }
    } else {
        y += 17;
    }
    return y + placeFooter(width, y, apply);
}
