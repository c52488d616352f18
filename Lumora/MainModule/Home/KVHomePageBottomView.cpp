/*
 * Lays out a panel with a picture strip over a white body, two language pills on either side of a
 * small picture, and a call button below them. The constructor sets the frame, creates the
 * children, fills in their texts and lays them out once; later layouts compute the frames again
 * from the view's current size. Texts are looked up in refreshLocalized, which can run again to
 * replace them and asks for a new layout. Taps end in blocks, and an empty block is skipped.
 */
#include "KVHomePageBottomView.h"

#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QPainter>
#include <QPainterPath>

using namespace platform;

namespace {
// From the top down: strip 18, gap 26, pills 48, gap 17, call button, gap 18. The fixed parts take
// 127, and the call button gets the height that remains.
constexpr double kStripHeight = 18;
constexpr double kLanguageTop = 26;
constexpr double kLanguageWidth = 99;
constexpr double kLanguageHeight = 48;
constexpr double kBridgeSide = 20;
constexpr double kLanguageGap = 22;
constexpr double kCallTopGap = 17;
constexpr double kCallBottomGap = 18;

// A language label: a pill with a hairline border in the app's green.
class LanguageButton : public Button {
public:
    explicit LanguageButton(QWidget *parent) : Button(Button::Type::Custom, parent)
    {
        setTitleColor(textBlackColor(), ControlState::Normal);
        titleLabel()->setFont(systemFont(15));
        setCornerRadius(kLanguageHeight / 2);
        setClipsToBounds(true);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        Button::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double scale = Device::current().screen().scale;
        const double line = scale > 0 ? 1.0 / scale : 1.0;
        p.setPen(QPen(textGreenColor(), line));
        // A pen paints half its width on each side of the path, so the path is moved in by half a
        // line to keep the whole border inside the button. At scale 2 the line is 0.5 wide, the
        // inset 0.25 and the radius 24 - 0.25 = 23.75.
        const QRectF r = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        p.drawRoundedRect(r, cornerRadius() - line / 2, cornerRadius() - line / 2);
    }
};

AttributedString startText()
{
    TextAttributes big;
    big.font = boldSystemFont(30);
    big.foregroundColor = Qt::white;
    TextAttributes small;
    small.font = systemFont(14);
    small.foregroundColor = Qt::white;
    ParagraphStyle paragraph;
    paragraph.alignment = TextAlignment::Center;
    AttributedString text(KVLocalizedString("呼叫"), big, paragraph);
    // The line break puts both texts in one label, so they are measured and centred as a single
    // block.
    text.append(QStringLiteral("\n"), big);
    text.append(KVLocalizedString("真人翻译"), small);
    return text;
}
} // namespace

KVHomePageBottomView::KVHomePageBottomView(const QRectF &frame, QWidget *parent) : View(parent)
{
    // Has to come before commonInit, which ends with a layout that reads the view's width and
    // height.
    setFrame(frame);
    commonInit();
}

void KVHomePageBottomView::commonInit()
{
    setObjectName(QStringLiteral("KVHomePageBottomView"));
    setBackgroundColor(Qt::transparent);
    const Bundle bundle = Bundle::main();
    m_strip = new ImageView(bundle.imageNamed(QStringLiteral("icon_homepage_bottom_layer")), this);
    // Sibling widgets stack in the order of their creation, so the body is made before the pills
    // and the call button that stand on it.
    m_body = new View(this);
    m_body->setBackgroundColor(Qt::white);

    m_bridge = new ImageView(bundle.imageNamed(QStringLiteral("icon_common_tranlate_bridge")), this);
    m_firstLanguageBtn = new LanguageButton(this);
    m_secondLanguageBtn = new LanguageButton(this);
    m_firstLanguageBtn->setObjectName(QStringLiteral("firstLanguageBtn"));
    m_secondLanguageBtn->setObjectName(QStringLiteral("secondLanguageBtn"));
    m_firstLanguageBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { clickFirstLanguageBtn(); });
    m_secondLanguageBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { clickSecondLanguageBtn(); });
    // The direction is fixed: the labels only show it.
    m_firstLanguageBtn->setUserInteractionEnabled(false);
    m_secondLanguageBtn->setUserInteractionEnabled(false);

    m_callButton = new Button(Button::Type::Custom, this);
    m_callButton->setObjectName(QStringLiteral("callButton"));
    m_callButton->addAction(ControlEvent::TouchUpInside, [this](Control *) { clickBeginBtn(); });

    m_startLabel = new Label(m_callButton);
    m_startLabel->setObjectName(QStringLiteral("startLabel"));
    m_startLabel->setNumberOfLines(0);
    m_startLabel->setTextAlignment(TextAlignment::Center);
    m_startLabel->setTextColor(Qt::white);
    // The label covers the middle of the call button; mouse events pass through it, so a press on
    // the text is a press on the button.
    m_startLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The texts come before the layout because layoutSubviews measures the start label to centre
    // it.
    refreshLocalized();
    layoutSubviews();
}

void KVHomePageBottomView::refreshLocalized()
{
    m_firstLanguageBtn->setTitle(KVLocalizedString("中文"), ControlState::Normal);
    m_secondLanguageBtn->setTitle(KVLocalizedString("泰文"), ControlState::Normal);
    m_startLabel->setAttributedText(startText());
    setNeedsLayout();
}

void KVHomePageBottomView::layoutSubviews()
{
    const double w = width(), h = height();
    m_strip->setFrame(QRectF(0, 0, w, kStripHeight));
    m_body->setFrame(QRectF(0, kStripHeight, w, qMax(0.0, h - kStripHeight)));
    const double rowTop = kStripHeight + kLanguageTop;
    const double rowCentre = rowTop + kLanguageHeight / 2;
    m_bridge->setFrame(QRectF((w - kBridgeSide) / 2, rowCentre - kBridgeSide / 2, kBridgeSide, kBridgeSide));
    // The pills mirror each other about the centre: at a width of 375 the bridge starts at 177.5,
    // the first pill at 56.5 and the second at 219.5, which leaves 56.5 on its right as well.
    m_firstLanguageBtn->setFrame(
        QRectF((w - kBridgeSide) / 2 - kLanguageGap - kLanguageWidth, rowTop, kLanguageWidth, kLanguageHeight));
    m_secondLanguageBtn->setFrame(QRectF((w + kBridgeSide) / 2 + kLanguageGap, rowTop, kLanguageWidth, kLanguageHeight));
    const double callTop = rowTop + kLanguageHeight + kCallTopGap;
    // At a height of 260 the button starts at 109 and is 260 - 18 - 109 = 133 on each side. At 127
    // or less the side is 0 rather than negative.
    const double side = qMax(0.0, h - kCallBottomGap - callTop);
    m_callButton->setFrame(QRectF((w - side) / 2, callTop, side, side));
    drawCallBackgroundsAt(m_callButton->size());
    const QSizeF text = m_startLabel->sizeThatFits(QSizeF(side, side));
    // The label is a child of the call button, so this frame is relative to the button, not to the
    // view.
    m_startLabel->setFrame(QRectF((side - text.width()) / 2, (side - text.height()) / 2, text.width(), text.height()));
}

// The call button's pictures are drawn at the button's own size, so that painting it scales
// nothing, and only when needed: the plain one when the button first shows, the pressed one
// when it is first pressed. A new size draws them again.
void KVHomePageBottomView::drawCallBackgroundsAt(const QSize &size)
{
    // Layouts that leave the button's size alone stop here and keep the pictures already set.
    if (size == m_callBackgroundSize)
        return;
    m_callBackgroundSize = size;
    // The functions below run after this method has returned, so they hold their own copy of the
    // size.
    const QSizeF points(size);
    m_callButton->setBackgroundImageOnFirstUse(
        [points] { return Bundle::main().imageNamed(QStringLiteral("icon_common_btn_backgroud_green"), points); },
        ControlState::Normal);
    m_callButton->setBackgroundImageOnFirstUse(
        [points] { return Bundle::main().imageNamed(QStringLiteral("icon_common_btn_backgroud_green_high"), points); },
        ControlState::Highlighted);
}

void KVHomePageBottomView::clickBeginBtn()
{
    // The block is read at each tap, so one set after construction, or replaced later, takes
    // effect at the next tap.
    if (m_beginCallBlock)
        m_beginCallBlock();
}

void KVHomePageBottomView::clickFirstLanguageBtn()
{
    if (m_changeFirstLanguageBlock)
        m_changeFirstLanguageBlock();
}

void KVHomePageBottomView::clickSecondLanguageBtn()
{
    if (m_changeSecondLanguageBlock)
        m_changeSecondLanguageBlock();
}
