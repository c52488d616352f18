#pragma once

#include <platform/ui/Label.h>
#include <platform/ui/View.h>

#include <QPointer>

#include <functional>

// The country of the number on the sign-in screen: its name and calling code in green, a
// short separator line at the right edge; a tap anywhere on it calls tapCodeBlock. The text
// shrinks to fit the width. Main thread.
class KVCountryCodeView : public platform::View {
    Q_OBJECT
public:
    explicit KVCountryCodeView(QWidget *parent = nullptr);

    platform::Label *codeLabel() const { return m_codeLabel; }
    platform::View *separatorLine() const { return m_line; }
    std::function<void()> tapCodeBlock;

    void configText(const QString &text);

    static constexpr double kFontSize = 18;
    static constexpr double kMinimumFontSize = 10;

protected:
    void layoutSubviews() override;

private:
    void fitText();

    QPointer<platform::Label> m_codeLabel;
    QPointer<platform::View> m_line;
};
