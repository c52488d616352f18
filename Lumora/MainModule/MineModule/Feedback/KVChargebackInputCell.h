#pragma once

#include "PlaceholderTextView.h"

#include <platform/ui/Label.h>
#include <platform/ui/TableViewCell.h>

#include <QPointer>

#include <functional>

// The feedback form's text row: a title over a text area of at most 2000 UTF-16 units (an
// over-long text is cut at the last whole character within them). Main thread.
class KVChargebackInputCell : public platform::TableViewCell, public platform::TextViewDelegate {
    Q_OBJECT
public:
    static constexpr qint32 kMaxLength = 2000;

    explicit KVChargebackInputCell(Style style = Style::Default,
                                   const QString &reuseIdentifier = QStringLiteral("KVChargebackInputCell"),
                                   QWidget *parent = nullptr);
    ~KVChargebackInputCell() override;

    platform::Label *titleLabel() const { return m_titleLabel; }
    PlaceholderTextView *textView() const { return m_textView; }
    // Run with a copy of the text after every change.
    std::function<void(const QString &text)> didInputCellTextChangedBlock;

    void textViewDidChange(platform::TextView *textView) override;
    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_titleLabel;
    QPointer<PlaceholderTextView> m_textView;
};
