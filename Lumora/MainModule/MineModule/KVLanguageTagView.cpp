/*
 * Lays out three language buttons with two thin separators and keeps one selected at a time. A tap
 * runs the button's click method and then pick, which moves the selection and calls
 * changeLanguageBlock. reloadLanguageView works the other way: it takes the helper's current
 * language and moves the selection without calling the block. No button is selected after
 * construction, so the owner calls reloadLanguageView once before showing the view.
 */
#include "KVLanguageTagView.h"

#include "KVHexString.h"
#include "Theme.h"

#include <platform/Device.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kSeparatorHeight = 13;

Button *makeButton(QWidget *parent, const QString &title)
{
    auto *button = new Button(Button::Type::Custom, parent);
    button->setBackgroundColor(Qt::transparent);
    button->setTitle(title);
    button->setTitleColor(textBlackColor());
    button->setTitleColor(buttonNormalBackgroundColor(), ControlState::Selected);
    button->titleLabel()->setFont(systemFont(12));
    return button;
}
} // namespace

KVLanguageTagView::KVLanguageTagView(QWidget *parent) : View(parent)
{
    setBackgroundColor(Qt::transparent);
    // The language names are written in their own language, so they are not looked up.
    m_chinaBtn = makeButton(this, QStringLiteral("中文"));
    m_englishBtn = makeButton(this, QStringLiteral("English"));
    m_thaiBtn = makeButton(this, QStringLiteral("ไทย"));
    m_chinaBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { clickChinaBtn(); });
    m_englishBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { clickEnglishBtn(); });
    m_thaiBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { clickThaiBtn(); });
    m_leftSeparator = new View(this);
    m_rightSeparator = new View(this);
    for (View *line : {m_leftSeparator, m_rightSeparator})
        line->setBackgroundColor(colorWithHexString(QStringLiteral("#CFD1CF")));
}

void KVLanguageTagView::reloadLanguageView()
{
    switch (KVLocalizedHelper::currentLanguageType()) {
    case KVLanguageTypeThai:
        select(m_thaiBtn);
        break;
    case KVLanguageTypeEnglish:
        select(m_englishBtn);
        break;
    default:
        select(m_chinaBtn);
        break;
    }
}

void KVLanguageTagView::clickChinaBtn() { pick(m_chinaBtn, KVLanguageTypeChinese); }
void KVLanguageTagView::clickEnglishBtn() { pick(m_englishBtn, KVLanguageTypeEnglish); }
void KVLanguageTagView::clickThaiBtn() { pick(m_thaiBtn, KVLanguageTypeThai); }

// Writes the state of all three buttons, so choosing one also clears the one chosen before.
void KVLanguageTagView::select(Button *button)
{
    for (Button *b : {m_chinaBtn.data(), m_englishBtn.data(), m_thaiBtn.data()})
        b->setSelected(b == button);
}

void KVLanguageTagView::pick(Button *button, KVLanguageType type)
{
    // The selected flag doubles as the record of the current language: tapping it again ends here
    // and the owner hears nothing.
    if (button->isSelected())
        return;
    // The highlight moves before the owner is told, so it does not wait for the language change to
    // finish.
    select(button);
    if (changeLanguageBlock)
        changeLanguageBlock(type);
}

QSizeF KVLanguageTagView::sizeThatFits(const QSizeF &size) const { return QSizeF(3 * kButtonWidth, size.height()); }

void KVLanguageTagView::layoutSubviews()
{
    // Buttons are placed from the right edge. In a view 168 wide Chinese starts at 112, English at
    // 56 and Thai at 0; extra width stays empty on the left.
    const double w = width(), h = height();
    m_chinaBtn->setFrame(QRectF(w - kButtonWidth, 0, kButtonWidth, h));
    m_englishBtn->setFrame(QRectF(w - 2 * kButtonWidth, 0, kButtonWidth, h));
    m_thaiBtn->setFrame(QRectF(w - 3 * kButtonWidth, 0, kButtonWidth, h));
    const double scale = Device::current().screen().scale;
    // One device pixel in points, 1/3 at scale 3; a scale of 0 falls back to 1 instead of dividing
    // by zero.
    const double pixel = scale > 0 ? 1.0 / scale : 1.0;
    const double top = (h - kSeparatorHeight) / 2;
    // Half a pixel is taken off so that the line is centred on the border between two buttons.
    m_rightSeparator->setFrame(QRectF(w - kButtonWidth - pixel / 2, top, pixel, kSeparatorHeight));
    m_leftSeparator->setFrame(QRectF(w - 2 * kButtonWidth - pixel / 2, top, pixel, kSeparatorHeight));
}
