#pragma once

#include "KVHomePageListItem.h"
#include "KVTranslaterInfoRecordItem.h"
#include "PlaceholderTextView.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/TableViewCell.h>

#include <QPointer>

#include <functional>

// One row of the complaint form: 0 the call row, 1 the reason row; the reason typed so far
// lives in `content` so that a reload shows it again.
class KVComplaintCreateItem {
public:
    quint64 cellType = 0;
    QString content;
};
using KVComplaintCreateItemPtr = std::shared_ptr<KVComplaintCreateItem>;

// The call row: whom the complaint is about, "选择通话", and the call's date and length (or
// "点击选择通话记录"). Only the strip from the date to the arrow reacts to a tap. Main thread.
class KVComplaintRecordCell : public platform::TableViewCell {
    Q_OBJECT
public:
    static inline const QString kReuseIdentifier = QStringLiteral("KVComplaintRecordCell");

    explicit KVComplaintRecordCell(Style style = Style::Default, const QString &reuseIdentifier = kReuseIdentifier,
                                   QWidget *parent = nullptr);
    void configList(const KVHomePageListItemPtr &listItem, const KVTranslaterInfoRecordItemPtr &recordItem);
    QSizeF sizeThatFits(const QSizeF &size) const override;
    void tapGesView();

    std::function<void()> chooseRecordBlock;

    platform::Label *userLabel() const { return m_userLabel; }
    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *dateLabel() const { return m_dateLabel; }
    platform::Label *durationLabel() const { return m_durationLabel; }
    platform::View *tapArea() const { return m_tapArea; }

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_userLabel;
    QPointer<platform::Label> m_titleLabel;
    QPointer<platform::Label> m_dateLabel;
    QPointer<platform::Label> m_durationLabel;
    QPointer<platform::ImageView> m_arrow;
    QPointer<platform::View> m_tapArea;
};

// The reason row: "投诉原因" over a placeholder text view of at most 2000 UTF-16 units (cut at a
// grapheme boundary, never while an input method composes; reaching the limit shows
// "已达到最大输入长度"), growing with its text from 102 to 300 high and scrolling beyond. Return
// inserts a line break. Main thread.
class KVComplaintRemarkCell : public platform::TableViewCell, public platform::TextViewDelegate {
    Q_OBJECT
public:
    static inline const QString kReuseIdentifier = QStringLiteral("KVComplaintRemarkCell");
    static constexpr qint32 kMaxLength = 2000;
    static constexpr double kMinTextHeight = 102;
    static constexpr double kMaxTextHeight = 300;

    explicit KVComplaintRemarkCell(Style style = Style::Default, const QString &reuseIdentifier = kReuseIdentifier,
                                   QWidget *parent = nullptr);
    ~KVComplaintRemarkCell() override;
    void configCell(const KVComplaintCreateItemPtr &item);
    QSizeF sizeThatFits(const QSizeF &size) const override;
    void becomeResponder();
    QString inputText() const;

    // The text view's height for a text: measured in the screen's width less 28 at size 16, plus 1;
    // at least 102, at most 300 (and then it scrolls).
    static double textHeightFor(const QString &text);
    static double measuredHeight(const QString &text);

    std::function<void(const KVComplaintCreateItemPtr &, const QString &)> inputCellTextChangedBlock;
    std::function<void()> inputCellTextReturnBlock;

    platform::Label *titleLabel() const { return m_titleLabel; }
    PlaceholderTextView *textView() const { return m_textView; }
    double textHeight() const { return m_textHeight; }

    void textViewDidChange(platform::TextView *textView) override;
    bool shouldChangeTextInRange(platform::TextView *, platform::TextRange range, const QString &replacementText) override;

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_titleLabel;
    QPointer<PlaceholderTextView> m_textView;
    std::weak_ptr<KVComplaintCreateItem> m_cellItem;
    double m_textHeight = kMinTextHeight;
};
