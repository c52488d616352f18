/*
 * Builds three dialogs and hands each to a pop-up controller. A factory creates the dialog's view,
 * popupAround applies the settings they share, and the factory then adds corners or blur where the
 * dialog has them. Each view adds up its height in sizeThatFits and places the same parts in
 * layoutSubviews, so a changed gap has to be changed in both. The fee explanation also relies on
 * the two measuring functions at the end, which must use the same font, spacing and width as the
 * label on show.
 */
#include "CommonStyle.h"

#include "InterfaceOrientationsConfig.h"
#include "KVBlock.h"
#include "KVColorImage.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Device.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/ScrollView.h>
#include <platform/ui/Style.h>

#include <memory>

using namespace platform;

namespace {
constexpr double kMessageMargin = 50;
constexpr double kChargeMargin = 30;
constexpr double kIntroducationMargin = 33;
constexpr double kIntroducationMaxScroll = 290;
constexpr double kCommonStyleButtonHeight = 44;

double screenWidth() { return Device::current().screen().size.width(); }

// Text in the system font in the app's black, lines spaced as asked.
Label *bodyLabel(QWidget *parent, const QString &text, double fontSize, double lineSpacing)
{
    auto *label = new Label(parent);
    label->setNumberOfLines(0);
    label->setFont(systemFont(fontSize));
    label->setTextColor(textBlackColor());
    // Line spacing belongs to the paragraph style, so the text is set as attributed text that
    // brings its own font and colour. Labels made here are also the ones measured, so the spacing
    // is part of every measured height.
    TextAttributes attributes;
    attributes.font = systemFont(fontSize);
    attributes.foregroundColor = textBlackColor();
    ParagraphStyle paragraph;
    paragraph.lineSpacing = lineSpacing;
    label->setAttributedText(AttributedString(text, attributes, paragraph));
    return label;
}

Label *titleLabel(QWidget *parent, const QString &text)
{
    auto *label = new Label(text, parent);
    label->setFont(boldSystemFont(17));
    label->setTextColor(textBlackColor());
    label->setTextAlignment(TextAlignment::Center);
    return label;
}

// The width is fixed and the height left practically unlimited, so the answer is the height the
// text needs once wrapped to that width.
double heightAt(const Label *label, double width) { return label->sizeThatFits(QSizeF(width, QWIDGETSIZE_MAX)).height(); }

// A pill in the app's green with a white title; the block runs on touch up inside.
Button *filledButton(QWidget *parent, const QString &title, const CommonStyleBlock &block, bool withDisabledColour)
{
    auto *button = new Button(Button::Type::Custom, parent);
    button->setBackgroundImage(kv_imageWithColor(buttonNormalBackgroundColor()), ControlState::Normal);
    button->setBackgroundImage(kv_imageWithColor(buttonHighlightedBackgroundColor()), ControlState::Highlighted);
    if (withDisabledColour)
        button->setBackgroundImage(kv_imageWithColor(buttonDisableBackgroundColor()), ControlState::Disabled);
    button->setTitle(title);
    button->setTitleColor(Qt::white);
    button->titleLabel()->setFont(systemFont(15));
    // Half the button's height gives round ends. This holds because the layouts below make these
    // buttons exactly kCommonStyleButtonHeight high; the clip then cuts the background picture to
    // that shape.
    button->setCornerRadius(kCommonStyleButtonHeight / 2);
    button->setClipsToBounds(true);
    // The block is captured by copy: the reference leads back to a factory's parameter, which is
    // gone by the time a tap arrives.
    kv_addEventHandler(button, [block](Button *) {
        if (block)
            block();
    }, ControlEvent::TouchUpInside);
    return button;
}

// The message dialog: the message 30 from every edge, the screen width less 160 wide.
class CommonAlertHeaderView : public View {
public:
    explicit CommonAlertHeaderView(const QString &message) : m_label(bodyLabel(this, message, 16, 6)) {}

    QSizeF sizeThatFits(const QSizeF &) const override
    {
        // The offered size is ignored and the width comes from the screen: at 375 the label is 215
        // wide and the dialog 275, which leaves kMessageMargin, 50, on both sides. The 60 added
        // here is the 30 left and right of the label in layoutSubviews.
        const double labelWidth = screenWidth() - 160;
        return QSizeF(labelWidth + 60, 30 + heightAt(m_label, labelWidth) + 30);
    }

protected:
    void layoutSubviews() override { m_label->setFrame(QRectF(30, 30, width() - 60, height() - 60)); }

private:
    Label *m_label;
};

// The fee prompt's whole dialog, on a clear background.
class ChargeAlertView : public View {
public:
    ChargeAlertView(const QString &content, const CommonStyleBlock &chargeBlock, const CommonStyleBlock &cancelBlock)
        : m_title(titleLabel(this, KVLocalizedString("费用提示"))), m_content(bodyLabel(this, content, 15, 5)),
          m_charge(filledButton(this, KVLocalizedString("立即充值"), chargeBlock, true)),
          m_cancel(new Button(Button::Type::Custom, this))
    {
        setObjectName(QStringLiteral("KVChargeAlertView"));
        m_title->setObjectName(QStringLiteral("title"));
        m_content->setObjectName(QStringLiteral("content"));
        m_cancel->setTitle(KVLocalizedString("下次再充"));
        m_cancel->setTitleColor(buttonNormalBackgroundColor(), ControlState::Normal);
        m_cancel->setTitleColor(buttonHighlightedBackgroundColor(), ControlState::Highlighted);
        m_cancel->titleLabel()->setFont(systemFont(15));
        kv_addEventHandler(m_cancel, [cancelBlock](Button *) {
            if (cancelBlock)
                cancelBlock();
        }, ControlEvent::TouchUpInside);
    }

    QSizeF sizeThatFits(const QSizeF &size) const override
    {
        // The fixed parts add up to 171. With a title 21 high and a content 60 high the dialog is
        // 252 high: the content starts at 64, the charge button at 149 and the cancel button at
        // 198, which ends at 242 with 10 left below.
        const double w = size.width();
        return QSizeF(w, 21 + heightAt(m_title, kTitleWidth) + 22 + heightAt(m_content, w - 60) + 25 + kCommonStyleButtonHeight + 5
                             + kCommonStyleButtonHeight + 10);
    }

protected:
    void layoutSubviews() override
    {
        const double w = width();
        const double titleHeight = heightAt(m_title, kTitleWidth);
        m_title->setFrame(QRectF((w - kTitleWidth) / 2, 21, kTitleWidth, titleHeight));
        // The content keeps 30 from both edges, whatever the title's width.
        const double contentTop = 21 + titleHeight + 22;
        // Measured at the same width as in sizeThatFits; another width could wrap the text
        // differently and push the buttons out of the height asked for.
        const double contentHeight = heightAt(m_content, w - 60);
        m_content->setFrame(QRectF(30, contentTop, w - 60, contentHeight));
        const double chargeTop = contentTop + contentHeight + 25;
        m_charge->setFrame(QRectF(34, chargeTop, w - 68, kCommonStyleButtonHeight));
        m_cancel->setFrame(QRectF(34, chargeTop + kCommonStyleButtonHeight + 5, w - 68, kCommonStyleButtonHeight));
    }

private:
    static constexpr double kTitleWidth = 300;
    Label *m_title;
    Label *m_content;
    Button *m_charge;
    Button *m_cancel;
};

// The fee explanation's whole dialog, on white.
class PayIntroducationView : public View {
public:
    PayIntroducationView(const QString &content, const CommonStyleBlock &doneBlock)
        : m_title(titleLabel(this, KVLocalizedString("费用说明"))), m_scroll(new ScrollView(this)),
          m_content(bodyLabel(m_scroll->contentView(), content, 15, 5)),
          m_done(filledButton(this, KVLocalizedString("我知道了"), doneBlock, false)),
          m_contentHeight(payIntroducationContentHeight(content))
    {
        setObjectName(QStringLiteral("KVPayIntroducationView"));
        setBackgroundColor(Qt::white);
        m_scroll->setObjectName(QStringLiteral("scroll"));
        m_content->setObjectName(QStringLiteral("content"));
        m_scroll->setAlwaysBounceVertical(false);
    }

    QSizeF sizeThatFits(const QSizeF &size) const override
    {
        // The fixed parts add up to 144, so a content height of 100 gives a scroll view of 115 and
        // a dialog of 259, and a content height of 400 gives 290 and 434.
        return QSizeF(size.width(), 20 + 21 + 18 + payIntroducationScrollHeight(m_contentHeight) + 14 + kCommonStyleButtonHeight + 27);
    }

protected:
    void layoutSubviews() override
    {
        const double w = width();
        // The dialog is the screen less twice 33, and the scroll view keeps 20 from both its
        // edges: 66 + 40 = 106. The content height was measured at this width, so the two must
        // change together.
        const double inner = screenWidth() - 106;
        m_title->setFrame(QRectF(0, 20, w, 21));
        const double scrollHeight = payIntroducationScrollHeight(m_contentHeight);
        m_scroll->setFrame(QRectF(20, 20 + 21 + 18, inner, scrollHeight));
        // The text starts 5 below the top of the scrolled area, which is why the content size set
        // next is 5 more than the text's height.
        m_scroll->setContentGeometry(m_content, QRectF(0, 5, inner, m_contentHeight));
        // The whole text can be scrolled into view when it is taller than the scroll view.
        m_scroll->setContentSize(QSizeF(inner, 5 + m_contentHeight));
        m_done->setFrame(QRectF(20, m_scroll->frame().bottom() + 14, w - 40, kCommonStyleButtonHeight));
    }

private:
    Label *m_title;
    // Must stay declared before m_content, whose initialiser asks it for its content view: members
    // are built in the order of their declaration.
    ScrollView *m_scroll;
    Label *m_content;
    Button *m_done;
    // Measured once, when the dialog is built, and used for both the dialog's height and the
    // layout, so the two agree without measuring the text again.
    double m_contentHeight;
};

PopupAlertController *popupAround(View *dialog, double edgeMargin)
{
    auto *ctl = new PopupAlertController(dialog, PopupAlertController::Style::Alert, PopupAlertController::Transition::ScaleFade);
    // Shown over the current screen, not full screen.
    setKv_automaticallySetModalPresentationStyle(ctl, false);
    ctl->setModalPresentationStyle(ModalPresentationStyle::Custom);
    ctl->setDismissesOnBackgroundTap(false);
    ctl->setEdgeMargin(edgeMargin);
    return ctl;
}
} // namespace

PopupAlertController *factoryCommonAlertCtl(const QString &message)
{
    return popupAround(new CommonAlertHeaderView(message), kMessageMargin);
}

PopupAlertController *factoryChargeAlertCtlWithContent(const QString &content, CommonStyleBlock chargeBlock,
                                                        CommonStyleBlock cancelBlock)
{
    auto *view = new ChargeAlertView(content, chargeBlock, cancelBlock);
    PopupAlertController *ctl = popupAround(view, kChargeMargin);
    ctl->setCornerRadius(15);
    // The view sets no background colour of its own, so the blur shows behind its texts and around
    // its buttons.
    ctl->setBackgroundBlur(PopupAlertController::BlurStyle::ExtraLight);
    return ctl;
}

PopupAlertController *factoryPayIntroducationCtlWithContent(const QString &content, CommonStyleBlock doneBlock)
{
    PopupAlertController *ctl = popupAround(new PayIntroducationView(content, doneBlock), kIntroducationMargin);
    ctl->setCornerRadius(10);
    return ctl;
}

double payIntroducationContentHeight(const QString &content)
{
    // A temporary label from the same helper, with the same size and spacing as the one on show,
    // so both wrap alike. It has no parent, so the pointer is its sole owner and deletes it on
    // return.
    const std::unique_ptr<Label> label(bodyLabel(nullptr, content, 15, 5));
    return heightAt(label.get(), screenWidth() - 106) + 1;
}

double payIntroducationScrollHeight(double contentHeight)
{
    // The text starts 5 down, so adding 15 leaves 10 free below it: 100 gives 115. The limit is
    // compared with the content alone: 290 still gives 305, and anything above it gives 290.
    return contentHeight > kIntroducationMaxScroll ? kIntroducationMaxScroll : contentHeight + 15;
}
