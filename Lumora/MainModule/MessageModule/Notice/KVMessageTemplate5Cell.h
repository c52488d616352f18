#pragma once

#include "KVBaseMessageCell.h"

inline constexpr char kKVMessageTemplate5CellIdentifier[] = "kKVMessageTemplate5CellIdentifier";

// Notice template 5 (tplId "5"): a title ("key_1"), a large amount ("key_2") and its type
// ("key_3") centred on the card, a subtitle line ("key_4") and the link footer.
class KVMessageTemplate5Cell : public KVBaseMessageCell {
    Q_OBJECT
public:
    explicit KVMessageTemplate5Cell(Style style = Style::Default,
                                    const QString &reuseIdentifier = QString::fromLatin1(kKVMessageTemplate5CellIdentifier),
                                    QWidget *parent = nullptr);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *amountLabel() const { return m_amountLabel; }
    platform::Label *typeLabel() const { return m_typeLabel; }
    platform::Label *subTitleLabel() const { return m_subTitleLabel; }

    void configMessageTypeItem(const KVNoticeMessageItemPtr &item) override;

protected:
    double layoutContainer(double width, bool apply) const override;

private:
    platform::Label *m_titleLabel = nullptr;
    platform::Label *m_amountLabel = nullptr;
    platform::Label *m_typeLabel = nullptr;
    platform::Label *m_subTitleLabel = nullptr;
};
