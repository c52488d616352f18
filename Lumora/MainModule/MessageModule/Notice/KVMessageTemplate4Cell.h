#pragma once

#include "KVBaseMessageCell.h"

inline constexpr char kKVMessageTemplate4CellIdentifier[] = "kKVMessageTemplate4CellIdentifier";

// Notice template 4 (tplId "4"): a title ("key_1"), a subtitle of any length with 3 points
// between its lines ("key_2") and the link footer.
class KVMessageTemplate4Cell : public KVBaseMessageCell {
    Q_OBJECT
public:
    explicit KVMessageTemplate4Cell(Style style = Style::Default,
                                    const QString &reuseIdentifier = QString::fromLatin1(kKVMessageTemplate4CellIdentifier),
                                    QWidget *parent = nullptr);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *subTitleLabel() const { return m_subTitleLabel; }

    void configMessageTypeItem(const KVNoticeMessageItemPtr &item) override;

protected:
    double layoutContainer(double width, bool apply) const override;

private:
    platform::Label *m_titleLabel = nullptr;
    platform::Label *m_subTitleLabel = nullptr;
};
