#pragma once

#include <platform/ui/Label.h>

#include <platform/ui/View.h>

#include <QPointer>

// The rights notice at the bottom of the About screen; its year is the clock's when it is made.
// Main thread.
class KVAboutFooterView : public platform::View {
    Q_OBJECT
public:
    explicit KVAboutFooterView(QWidget *parent = nullptr);

    platform::Label *noticeLabel() const { return m_label; }
    static QString noticeText();
    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_label;
};
