#pragma once

#include <platform/ui/Button.h>

#include "KVLocalizedHelper.h"

#include <platform/ui/View.h>

#include <QPointer>

#include <functional>

// The three-way interface-language switch of the mine screen: Thai, English and Chinese from
// left to right, 56 wide each. It shows the current language and reports a newly picked one to
// its owner; it changes nothing by itself. Main thread.
class KVLanguageTagView : public platform::View {
    Q_OBJECT
public:
    static constexpr double kButtonWidth = 56;

    explicit KVLanguageTagView(QWidget *parent = nullptr);

    platform::Button *chinaBtn() const { return m_chinaBtn; }
    platform::Button *englishBtn() const { return m_englishBtn; }
    platform::Button *thaiBtn() const { return m_thaiBtn; }

    // Called with the type of a newly picked language.
    std::function<void(KVLanguageType)> changeLanguageBlock;

    // Selects the button of the helper's current language (any unknown type reads as Chinese).
    void reloadLanguageView();

    void clickChinaBtn();
    void clickEnglishBtn();
    void clickThaiBtn();

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;

private:
    void select(platform::Button *button);
    void pick(platform::Button *button, KVLanguageType type);

    QPointer<platform::Button> m_chinaBtn;
    QPointer<platform::Button> m_englishBtn;
    QPointer<platform::Button> m_thaiBtn;
    platform::View *m_leftSeparator = nullptr;
    platform::View *m_rightSeparator = nullptr;
};
