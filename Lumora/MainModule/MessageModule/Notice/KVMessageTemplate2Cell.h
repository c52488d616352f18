#pragma once

#include "KVBaseMessageCell.h"

inline constexpr char kKVMessageTemplate2CellIdentifier[] = "kKVMessageTemplate2CellIdentifier";

// Notice template 2 (tplId "2"): a picture across the top of the card (its address in the
// "text" of "key_1"; http and https only), a title ("key_2"), a subtitle of any length
// ("key_3") and the link footer.
class KVMessageTemplate2Cell : public KVBaseMessageCell {
    Q_OBJECT
public:
    explicit KVMessageTemplate2Cell(Style style = Style::Default,
                                    const QString &reuseIdentifier = QString::fromLatin1(kKVMessageTemplate2CellIdentifier),
                                    QWidget *parent = nullptr);

    platform::ImageView *picView() const { return m_picView; }
    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *subTitleLabel() const { return m_subTitleLabel; }

    void configMessageTypeItem(const KVNoticeMessageItemPtr &item) override;

protected:
    double layoutContainer(double width, bool apply) const override;

private:
    void setupContainerViews();

    platform::ImageView *m_picView = nullptr;
    platform::Label *m_titleLabel = nullptr;
    platform::Label *m_subTitleLabel = nullptr;
};
