#pragma once

#include "KVBaseMessageCell.h"

inline constexpr char kKVMessageTemplate1CellIdentifier[] = "kKVMessageTemplate1CellIdentifier";

// Notice template 1 (tplId "1"): a title, two amounts each over its caption (left and right),
// a subtitle line and the link footer.
class KVMessageTemplate1Cell : public KVBaseMessageCell {
    Q_OBJECT
public:
    explicit KVMessageTemplate1Cell(Style style = Style::Default,
                                    const QString &reuseIdentifier = QString::fromLatin1(kKVMessageTemplate1CellIdentifier),
                                    QWidget *parent = nullptr);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *orderAmountLabel() const { return m_orderAmountLabel; }
    platform::Label *tipLabel1() const { return m_tipLabel1; }
    platform::Label *offAmountLabel() const { return m_offAmountLabel; }
    platform::Label *tipLabel2() const { return m_tipLabel2; }
    platform::Label *subTitleLabel() const { return m_subTitleLabel; }

    // "key_1" to "key_6" into the title, the amounts, their captions and the subtitle.
    void configMessageTypeItem(const KVNoticeMessageItemPtr &item) override;

protected:
    double layoutContainer(double width, bool apply) const override;

private:
    void setupContainerViews();

    platform::Label *m_titleLabel = nullptr;
    platform::Label *m_orderAmountLabel = nullptr;
    platform::Label *m_tipLabel1 = nullptr;
    platform::Label *m_offAmountLabel = nullptr;
    platform::Label *m_tipLabel2 = nullptr;
    platform::Label *m_subTitleLabel = nullptr;
};
