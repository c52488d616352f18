#pragma once

#include "KVBaseMessageCell.h"

inline constexpr char kKVMessageTemplate3CellIdentifier[] = "kKVMessageTemplate3CellIdentifier";

// Notice template 3 (tplId "3"): a title ("key_1"), a subtitle of any length with 3 points
// between its lines ("key_2"), a one-line tip ("key_3") and the link footer.
class KVMessageTemplate3Cell : public KVBaseMessageCell {
    Q_OBJECT
public:
    explicit KVMessageTemplate3Cell(Style style = Style::Default,
                                    const QString &reuseIdentifier = QString::fromLatin1(kKVMessageTemplate3CellIdentifier),
                                    QWidget *parent = nullptr);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *subTitleLabel() const { return m_subTitleLabel; }
    platform::Label *tipLabel() const { return m_tipLabel; }

    void configMessageTypeItem(const KVNoticeMessageItemPtr &item) override;

protected:
    double layoutContainer(double width, bool apply) const override;

private:
    void setupContainerViews();

    platform::Label *m_titleLabel = nullptr;
    platform::Label *m_subTitleLabel = nullptr;
    platform::Label *m_tipLabel = nullptr;
};
