#pragma once

#include <platform/ui/TextField.h>
#include <platform/ui/View.h>

#include <QColor>
#include <QFont>
#include <QPointer>

#include <functional>
#include <optional>

namespace platform {
class ImageView;
}

class KVSearchBarView;

// What the search bar tells its owner; every operation is optional (main thread).
class KVSearchBarViewDelegate {
public:
    virtual ~KVSearchBarViewDelegate() = default;
    virtual void kvSearchBarViewTextDidBeginEditing(KVSearchBarView *) {}
    virtual void kvSearchBarViewTextDidEndEditing(KVSearchBarView *) {}
    // The text changed and no input-method text is pending.
    virtual void textDidChange(KVSearchBarView *, const QString & /*text*/) {}
    // The search key was pressed on a non-empty text.
    virtual void kvSearchBarViewDidClickDone(KVSearchBarView *) {}
};

// A one-line search field: a rounded white box with a magnifier, colours, font, border and
// corner radius its owner may change. It reports editing to the delegate and then to the
// blocks. While an input method composes, no change is reported; the commit is. Main thread.
class KVSearchBarView : public platform::View, public platform::TextFieldDelegate {
    Q_OBJECT
public:
    using TextBlock = std::function<void(const QString &text)>;

    explicit KVSearchBarView(QWidget *parent = nullptr);
    ~KVSearchBarView() override;

    platform::View *inputContainerView() const { return m_inputContainerView; }
    platform::ImageView *searchIconView() const { return m_searchIconView; }
    platform::TextField *inputView() const { return m_inputView; }

    QColor barBackgroundColor() const { return m_barBackgroundColor; }
    void setBarBackgroundColor(const QColor &color);
    QColor barTextColor() const { return m_barTextColor; }
    void setBarTextColor(const QColor &color);
    QFont barFont() const { return m_barFont; }
    void setBarFont(const QFont &font);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    double barCornerRadius() const { return m_barCornerRadius; }
    void setBarCornerRadius(double radius);
    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString &placeholder);
    QString text() const;
    void setText(const QString &text);
    QWidget *accessoryView() const;
    // Shown above the keyboard while the field edits; the field owns it.
    void setAccessoryView(QWidget *view);

    // Not owned; clear it before the delegate goes away.
    KVSearchBarViewDelegate *barDelegate() const { return m_barDelegate; }
    void setBarDelegate(KVSearchBarViewDelegate *delegate) { m_barDelegate = delegate; }

    TextBlock textDidBeginEditingBlock;
    TextBlock textDidEndEditingBlock;
    TextBlock textDidChangedBlock;
    TextBlock textDidClickDoneBlock;

    void inputViewBecomeFirstResponder();
    void inputViewResignFirstResponder();
    // The field's left edge at the bar's left plus the margin.
    void updateInputViewLeftMargin(double margin);
    // The box's left edge at the bar's left plus the margin.
    void updateInputContainerViewLeftMargin(double margin);
    // The box clips, gets corner radius 17, border width 0.5 and the colour.
    void addInputContainerViewBorderWithColor(const QColor &color);

    // The field's delegate role.
    void textFieldDidBeginEditing(platform::TextField *field) override;
    void textFieldDidEndEditing(platform::TextField *field) override;
    bool textFieldShouldReturn(platform::TextField *field) override;

protected:
    void layoutSubviews() override;

private:
    void editingChanged();
    void applyPlaceholder();

    platform::View *m_inputContainerView;
    platform::ImageView *m_searchIconView;
    platform::TextField *m_inputView;
    QColor m_barBackgroundColor = Qt::white;
    QColor m_barTextColor = Qt::black;
    QFont m_barFont;
    QColor m_borderColor;
    double m_barCornerRadius = 0;
    QString m_placeholder;
    KVSearchBarViewDelegate *m_barDelegate = nullptr;
    double m_containerLeft = 16;
    std::optional<double> m_inputLeft; // from the bar's left; none: after the icon
};
