#pragma once

#include "KVBaseMessageCell.h"

#include <QList>

#include <functional>

namespace platform {
class GestureRecognizer;
}

inline constexpr char kKVMessageTemplate6CellIdentifier[] = "kKVMessageTemplate6CellIdentifier";

// Notice template 6 (tplId "8"): a bold title ("key_1"), up to three paragraphs that show only
// when the notice has them (subtitle "key_2", information "key_3", reason "key_4"; the ones
// below close up), one tappable row per entry of the notice's link list, and the link footer.
// Link rows are built anew for every notice and tagged 1, 2, 3 ... by position.
class KVMessageTemplate6Cell : public KVBaseMessageCell {
    Q_OBJECT
public:
    static constexpr double kLinkRowHeight = 44;
    // The notice and the tapped row's index in its link list. Main thread.
    using TapLinkListViewBlock = std::function<void(const KVNoticeMessageItemPtr &item, qint64 index)>;

    explicit KVMessageTemplate6Cell(Style style = Style::Default,
                                    const QString &reuseIdentifier = QString::fromLatin1(kKVMessageTemplate6CellIdentifier),
                                    QWidget *parent = nullptr);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *subTitleLabel() const { return m_subTitleLabel; }
    platform::Label *infoLabel() const { return m_infoLabel; }
    platform::Label *reasonLabel() const { return m_reasonLabel; }
    TapLinkListViewBlock tapLinkListViewBlock() const { return m_tapLinkListViewBlock; }
    void setTapLinkListViewBlock(TapLinkListViewBlock block) { m_tapLinkListViewBlock = std::move(block); }
    // The link rows shown now, in order (their tags are 1, 2, 3 ...).
    QList<platform::View *> linkRows() const;

    void configMessageTypeItem(const KVNoticeMessageItemPtr &item) override;
    // The information paragraph: the system font 14 in the value's colour, 8 between lines.
    void configLineSpacingWithValues(const KVNoticeTemplateValue &value, platform::Label *label);
    // A new link row for an entry of the link list (not yet in the card).
    platform::View *factoryLinkViewWithValues(const QJsonObject &values, qint64 index);
    void tapLinkView(platform::GestureRecognizer *tap);

protected:
    double layoutContainer(double width, bool apply) const override;

private:
    void setupContainerViews();

    platform::Label *m_titleLabel = nullptr;
    platform::Label *m_subTitleLabel = nullptr;
    platform::Label *m_infoLabel = nullptr;
    platform::Label *m_reasonLabel = nullptr;
    QList<platform::View *> m_linkRows;
    TapLinkListViewBlock m_tapLinkListViewBlock;
};
