/*
 * Builds the consent card once in viewDidLoad and places it in viewDidLayoutSubviews from measured
 * text heights, so longer translations make the card taller. A tap on a link in the agreement
 * comes back through the text view's delegate call, where the link value is turned into a page
 * address and a web page is pushed on the surrounding navigation controller. The two buttons lead
 * out: refusing exits the application, agreeing stores the consent flag and then dismisses. The
 * views are held in QPointers, which read null before setup and after a view is destroyed.
 */
#include "KVPrivacyPolicyAlertController.h"

#include "NSStringHelper.h"

#include "KVAppDefaultsKeys.h"
#include "KVColorImage.h"
#include "KVHexString.h"
#include "KVInterfaceConfig.h"
#include "KVLocalizedHelper.h"
#include "KVWebViewController.h"
#include "Theme.h"

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/UserDefaults.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <cmath>

using namespace platform;

namespace {
// The left and right margin inside the card; the icon, the texts and the buttons all take their
// widths from it.
constexpr double kPrivacyPolicyAlertSide = 20;
constexpr double kIcon = 58;
constexpr double kPrivacyPolicyAlertButtonHeight = 40;


ParagraphStyle lineSpacing(double spacing)
{
    ParagraphStyle style;
    style.lineSpacing = spacing;
    return style;
}

} // namespace

// Takes the links by value and moves them in, so the controller has its own copy to hand to each
// web page it opens.
KVPrivacyPolicyAlertController::KVPrivacyPolicyAlertController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setModalPresentationStyle(ModalPresentationStyle::Custom);
}

KVPrivacyPolicyAlertController::~KVPrivacyPolicyAlertController()
{
    // The text view was given this controller as its delegate and must not call it once it is
    // gone. The pointer is null when the view was never loaded or the text view was destroyed
    // first, and then there is nothing to detach.
    if (m_agreement)
        m_agreement->setDelegate(nullptr);
}

void KVPrivacyPolicyAlertController::viewDidLoad()
{
    // The bar is hidden for the card alone: the agreement pages pushed over it show theirs, with
    // their title and the back arrow, as they do from the mine tab.
    setPrefersNavigationBarHidden(true);
    // Black at an alpha of 128 out of 255, about half, dims what lies behind the card. The cast is
    // unchecked, so view() has to be a platform View.
    static_cast<View *>(view())->setBackgroundColor(QColor(0, 0, 0, 128));
    setupViews();
}

// Creates the views without frames; viewDidLayoutSubviews gives them their places. It runs once,
// from viewDidLoad: a second call would lay another card over the first and leave the members
// pointing at the new one.
void KVPrivacyPolicyAlertController::setupViews()
{
    auto *root = static_cast<View *>(view());
    m_card = new View(root);
    m_card->setBackgroundColor(Qt::white);
    m_card->setCornerRadius(10);
    m_card->setClipsToBounds(true);

    // The brand's greeting is not translated.
    m_title = new Label(QStringLiteral("感谢下载维朗！"), m_card);
    m_title->setFont(boldSystemFont(17));
    m_title->setTextColor(textBlackColor());
    m_title->setTextAlignment(TextAlignment::Center);

    // The text is put together from three runs because each run has its own colour: the
    // introduction in black, a line break, then the sentence on device identifiers in red.
    AttributedString intro(kvLocalized("请您充分了解在注册后使用本软件过程中我们可能读取、使用或共享您个人信息的情形，希望您着重关注："),
                           {systemFont(15), textBlackColor(), std::nullopt}, lineSpacing(2));
    intro.append(QStringLiteral("\n"), {systemFont(15), textBlackColor(), std::nullopt});
    intro.append(kvLocalized("本应用和第三方SDK需要访问获取手机信息权限，用于获取IDFV、IDFA、UDID设备唯一标识等信息，识别和区分不同用户；"),
                 {systemFont(15), textRedColor(), std::nullopt});
    m_intro = new Label(m_card);
    m_intro->setNumberOfLines(0);
    m_intro->setAttributedText(intro);

    m_icon = new ImageView(Bundle::main().imageNamed(QStringLiteral("icon_privicy_identifer_remind")), m_card);

    m_permissionTitle = new Label(kvLocalized("读取手机状态和身份"), m_card);
    m_permissionTitle->setFont(boldSystemFont(15));
    m_permissionTitle->setTextColor(textBlackColor());
    // A longer wording (Thai, English) takes a second line rather than being cut.
    m_permissionTitle->setNumberOfLines(0);

    m_permissionText = new Label(m_card);
    m_permissionText->setNumberOfLines(0);
    m_permissionText->setAttributedText(AttributedString(kvLocalized("用于标识设备ID及帮助分析解决问题功能，确保设备的唯一性。"),
                                                         {systemFont(13), textDarkGrayColor(), std::nullopt}, lineSpacing(1)));

    m_agreement = new TextView(m_card);
    m_agreement->setEditable(false);
    // Without scrolling, text beyond the frame could not be reached, so the layout has to measure
    // this view and give it its full height.
    m_agreement->setScrollEnabled(false);
    m_agreement->setFont(systemFont(15));
    m_agreement->setLinkTextAttributes({std::nullopt, textGreenColor(), std::nullopt});
    AttributedString agreement = attributedStringWithLinks(
        kvLocalized("我们将严格遵守相关法律法规和隐私政策以保护您的个人信息。请您阅读并同意《维朗隐私权政策》和《维朗用户协议》。"),
        {systemFont(15), textBlackColor(), std::nullopt},
        {{kvLocalized("《维朗隐私权政策》"), kPrivateProtocolLink}, {kvLocalized("《维朗用户协议》"), kUserProtocolLink}});
    // The line spacing is set afterwards on the whole string, as the call that builds the text
    // with its links is given character attributes but no paragraph style.
    agreement.setParagraphStyle(lineSpacing(2));
    m_agreement->setAttributedText(agreement);
    m_agreement->setDelegate(this);

    // One device pixel in points: a scale of 2 gives a border of 0.5. A scale below 1, zero
    // included, counts as 1, which also keeps the division defined.
    const double pixel = 1.0 / qMax(1.0, Device::current().screen().scale);
    m_refuse = new Button(Button::Type::Custom, m_card);
    m_refuse->setTitle(kvLocalized("不同意"));
    m_refuse->setTitleColor(textBlackColor());
    m_refuse->setBorderWidth(pixel);
    m_refuse->setBorderColor(textDarkGrayColor());
    // Half of the button height of 40, which makes the ends half circles; a change of the height
    // needs a change here and on the other button.
    m_refuse->setCornerRadius(20);
    m_refuse->addAction(ControlEvent::TouchUpInside, [this](Control *) { refuseClicked(); });

    m_agree = new Button(Button::Type::Custom, m_card);
    m_agree->setTitle(kvLocalized("同意"));
    m_agree->setTitleColor(Qt::white);
    m_agree->setBackgroundImage(kv_imageWithColor(buttonNormalBackgroundColor()));
    m_agree->setBackgroundImage(kv_imageWithColor(buttonHighlightedBackgroundColor()), ControlState::Highlighted);
    m_agree->setCornerRadius(20);
    // The background is a plain coloured image, so it has to be clipped for the rounded corners to
    // show.
    m_agree->setClipsToBounds(true);
    m_agree->addAction(ControlEvent::TouchUpInside, [this](Control *) { agreeBtnClicked(); });
}

// Stacks the views from top to bottom, with y as the next free position in card coordinates. The
// card's own frame comes last because its height is known only after every text has been measured.
void KVPrivacyPolicyAlertController::viewDidLayoutSubviews()
{
    // A layout pass may come while there is no card, before setup or after its destruction; the
    // other views live inside the card and are not touched then.
    if (!m_card)
        return;
    // Leaves 30 points on each side but never goes under 300: a view 375 wide gives a card of 315
    // and an inner width of 275, while a view 320 wide gives 300 instead of 260.
    const double width = qMax(view()->width() - 60.0, 300.0);
    const double inner = width - 2 * kPrivacyPolicyAlertSide;
    double y = 24;
    m_title->setFrame(QRectF(kPrivacyPolicyAlertSide, y, inner, 24));
    y += 24 + 12;
    const double introHeight = m_intro->sizeThatFits(QSizeF(inner, 0)).height();
    m_intro->setFrame(QRectF(kPrivacyPolicyAlertSide, y, inner, introHeight));
    y += introHeight + 10;
    m_icon->setFrame(QRectF(kPrivacyPolicyAlertSide, y, kIcon, kIcon));
    const double textLeft = kPrivacyPolicyAlertSide + kIcon + 8;
    // What is left beside the icon: with a card of 315, the text starts at 86 and is 315 - 86 - 20
    // = 209 wide.
    const double textWidth = width - textLeft - kPrivacyPolicyAlertSide;
    const double permissionTitleHeight = m_permissionTitle->sizeThatFits(QSizeF(textWidth, 0)).height();
    m_permissionTitle->setFrame(QRectF(textLeft, y + 2, textWidth, permissionTitleHeight));
    const double permissionTextTop = y + 2 + permissionTitleHeight + 4;
    const double permissionTextHeight = m_permissionText->sizeThatFits(QSizeF(textWidth, 0)).height();
    m_permissionText->setFrame(QRectF(textLeft, permissionTextTop, textWidth, permissionTextHeight));
    // The next block starts below the taller of the two columns, since the wrapped texts can end
    // below the icon's 58 points or above them.
    y = qMax(y + kIcon, permissionTextTop + permissionTextHeight) + 15;
    // A short agreement still gets 100 points; a longer one gets its measured height.
    const double agreementHeight = qMax(100.0, m_agreement->sizeThatFits(QSizeF(inner, 0)).height());
    m_agreement->setFrame(QRectF(kPrivacyPolicyAlertSide, y, inner, agreementHeight));
    y += agreementHeight + 20;
    // The 19 is the gap between the buttons. An inner width of 275 gives 128 each and fills the
    // row; 290 gives 135.5, cut to 135, which leaves one point free at the right.
    const double buttonWidth = std::floor((inner - 19) / 2); // whole points, both alike
    m_refuse->setFrame(QRectF(kPrivacyPolicyAlertSide, y, buttonWidth, kPrivacyPolicyAlertButtonHeight));
    m_agree->setFrame(QRectF(kPrivacyPolicyAlertSide + buttonWidth + 19, y, buttonWidth, kPrivacyPolicyAlertButtonHeight));
    const double height = y + kPrivacyPolicyAlertButtonHeight + 21;
    // Centred both ways. A card taller than the view gets a negative top and runs over both edges
    // equally, as nothing here scrolls.
    m_card->setFrame(QRectF((view()->width() - width) / 2, (view()->height() - height) / 2, width, height));
}

// Answers false for the card's own two links, which are handled here, and true for any other link,
// which is left to the text view.
bool KVPrivacyPolicyAlertController::shouldInteractWithURL(TextView *, const QUrl &url, TextRange)
{
    // The link values have no scheme, so QUrl keeps them as a relative path and gives back the
    // same text, capitals included, for the comparisons.
    const QString link = url.toString();
    QString address;
    if (link == kPrivateProtocolLink)
        address = m_links.pages.privacyUrl();
    else if (link == kUserProtocolLink)
        address = m_links.pages.userProtocolUrl();
    else
        return true;
    // Without a navigation controller there is nowhere to push the page: the tap then opens
    // nothing, yet still counts as handled.
    if (navigationController()) {
        auto *page = new KVWebViewController(m_links);
        page->setUrl(address);
        page->setIsShareEnable(false);
        navigationController()->pushViewController(page, true);
    }
    return false;
}

// Does not touch the consent key, so it keeps whatever value it had before the card came up.
void KVPrivacyPolicyAlertController::refuseClicked() { m_links.application.exit(0); }

void KVPrivacyPolicyAlertController::agreeBtnClicked()
{
    auto &defaults = m_links.defaults;
    // The flag is stored and synchronised before the dismissal, so code that runs because the card
    // closes already finds the consent.
    defaults.setValue(KVUserDefaultsOfPrivacyGuideAgree, true);
    defaults.synchronize();
    // Closes the navigation controller the tab bar presented the card in.
    dismissViewControllerAnimated(false);
}
