/*
 * Runs a sign-in card where a phone number is exchanged for a texted code, and the code for an
 * account. A full number enables the code button; asking for a code sets codeRequested, which
 * together with four digits and the agreement tick opens sign-in. Replies come back through
 * closures that hold the screen by a QPointer, since it may be closed by then. Frames are computed
 * by hand in viewDidLayoutSubviews(), which runs again when the count-down starts or ends because
 * the code button changes width.
 */
#include "KVLoginAccountController.h"

#include "NSStringHelper.h"

#include "KVAccountManager.h"
#include "KVCountryCodeView.h"
#include "KVGradientButton.h"
#include "KVHexString.h"
#include "KVInterfaceConfig.h"
#include "KVKeyboardManager.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVNavigationController.h"
#include "KVPhoneFieldRule.h"
#include "KVProgressHUD.h"
#include "KVUdpNetwork.h"
#include "KVWebViewController.h"
#include "LumoraWire.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/Button.h>
#include <platform/ui/CountDownButton.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QJsonObject>
#include <QPointer>

using namespace platform;

namespace {
constexpr double kLoginAccountSide = 30;
constexpr double kRowHeight = 47;
constexpr double kCodeRowHeight = 66;
constexpr double kTickBox = 35;
// These two names are set as link targets in the agreement text and compared again in
// shouldInteractWithURL(), so they must come back unchanged from a QUrl.
const QString kUserProtocolLink = QStringLiteral("userProtocol");
const QString kPrivateProtocolLink = QStringLiteral("privateProtocol");


// One device pixel in points: 0.5 at scale 2. A scale below 1, zero included, counts as 1, which
// rules out a division by zero.
double onePixel() { return 1.0 / qMax(1.0, Device::current().screen().scale); }
} // namespace

KVLoginAccountController::KVLoginAccountController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    // The screen beneath shows through the dimmed background.
    setModalPresentationStyle(ModalPresentationStyle::Custom);
}

KVLoginAccountController::~KVLoginAccountController()
{
    // Both views call this object as their delegate, so it takes itself off before it goes.
    if (m_agreement)
        m_agreement->setDelegate(nullptr);
    if (m_codeView)
        m_codeView->setDelegate(nullptr);
}

void KVLoginAccountController::viewDidLoad()
{
    if (navigationController())
        navigationController()->setNavigationBarHidden(true);
    setupViews();
    // Thai starts with Thailand; any other app language starts with China. The views must exist by
    // now, as showCountry() writes into one of them.
    selectLanguageType = KVLocalizedHelper::currentLanguageType() == KVLanguageTypeThai ? KVLanguageTypeThai
                                                                                         : KVLanguageTypeChinese;
    showCountry();
}

void KVLoginAccountController::setupViews()
{
    auto *root = static_cast<View *>(view());
    // An alpha of 128 out of 255 dims the screen beneath by about half.
    root->setBackgroundColor(QColor(0, 0, 0, 128));
    const Bundle &bundle = Bundle::main();

    m_container = new View(root);
    m_container->setBackgroundColor(Qt::white);

    m_titleLabel = new Label(kvLocalized("请登录"), m_container);
    m_titleLabel->setFont(boldSystemFont(24));
    m_titleLabel->setTextColor(textBlackColor());

    m_closeButton = new Button(Button::Type::Custom, m_container);
    m_closeButton->setImage(bundle.imageNamed(QStringLiteral("btn_nav_close_black_normal")));
    m_closeButton->setImage(bundle.imageNamed(QStringLiteral("btn_nav_close_black_high")), ControlState::Highlighted);
    m_closeButton->addAction(ControlEvent::TouchUpInside, [this](Control *) { closeBtnClicked(); });

    m_countryCodeView = new KVCountryCodeView(m_container);
    m_countryCodeView->tapCodeBlock = [this] { countryCodeTapped(); };

    m_phoneField = new TextField(m_container);
    m_phoneField->setKeyboardType(KeyboardType::NumberPad);
    m_phoneField->setFont(systemFont(20));
    m_phoneField->setTextColor(textBlackColor());
    m_phoneField->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    m_phoneField->setAttributedPlaceholder(
        AttributedString(kvLocalized("输入手机号"), {systemFont(17), textPlaceholderColor(), std::nullopt}));
    m_phoneField->addAction(ControlEvent::EditingChanged, [this](Control *) { phoneFieldChanged(); });

    m_phoneLine = new View(m_container);
    m_phoneLine->setBackgroundColor(colorWithHexString(QStringLiteral("D8D8D8")));

    m_codeView = new DDCodeSplitInputView(m_container);
    // codeComplete() tests for the same length of 4; the two must change together.
    m_codeView->setLength(4);
    m_codeView->setFont(systemFont(20));
    m_codeView->setTextColor(textBlackColor());
    m_codeView->setPlaceholderText(kvLocalized("输入短信验证码"));
    m_codeView->setPlaceHolderTextColor(textPlaceholderColor());
    m_codeView->setShowCursor(true);
    m_codeView->setCursorColor(textGreenColor());
    m_codeView->setBottomLineHeight(onePixel());
    m_codeView->setBottomLineMargin(0);
    m_codeView->setBottomLineColor(Qt::transparent);
    m_codeView->setClipsToBounds(true);
    m_codeView->setDelegate(this);

    m_countBtn = new CountDownButton(m_container);
    m_countBtn->setTitle(kvLocalized("获取验证码"));
    m_countBtn->titleLabel()->setFont(systemFont(13));
    m_countBtn->setTitleColor(buttonNormalBackgroundColor());
    m_countBtn->setTitleColor(buttonHighlightedBackgroundColor(), ControlState::Highlighted);
    m_countBtn->setTitleColor(buttonDisableBackgroundColor(), ControlState::Disabled);
    m_countBtn->setBackgroundColor(Qt::white);
    m_countBtn->setBorderWidth(0.5);
    m_countBtn->setBorderColor(tableViewSeparatorColor());
    m_countBtn->setCornerRadius(14);
    // Stays off until phoneFieldChanged() sees a full number.
    m_countBtn->setEnabled(false);
    // The title while counting: 42 seconds left reads "42s".
    m_countBtn->countDownChanging([](CountDownButton *, qint64 remaining) { return QStringLiteral("%1s").arg(remaining); });
    QPointer<KVLoginAccountController> self(this);
    // The value returned here is the button's title once the count is over. The guarded pointer
    // covers a count that ends after the screen has gone.
    m_countBtn->countDownFinished([self](CountDownButton *, qint64) {
        if (self)
            self->countDownEnded();
        return kvLocalized("重新获取");
    });
    m_countBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { getCodeBtnClicked(); });

    m_codeLine = new View(m_container);
    m_codeLine->setBackgroundColor(colorWithHexString(QStringLiteral("D8D8D8")));

    m_agreeBtn = new Button(Button::Type::Custom, m_container);
    m_agreeBtn->setImage(bundle.imageNamed(QStringLiteral("icon_login_protocol_agree_normal")));
    m_agreeBtn->setImage(bundle.imageNamed(QStringLiteral("icon_login_protocol_agree_selected")), ControlState::Selected);
    m_agreeBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { agreeBtnClicked(); });

    m_agreement = new TextView(m_container);
    m_agreement->setEditable(false);
    m_agreement->setScrollEnabled(false);
    m_agreement->setTextContainerInset(EdgeInsets{0, 0, 0, 0});
    m_agreement->setFont(systemFont(13));
    m_agreement->setLinkTextAttributes({std::nullopt, textLinkColor(), std::nullopt});
    {
        const QString text = kvLocalized("登录即同意《用户协议》与《隐私协议》");
        const TextAttributes base{systemFont(13), textDarkGrayColor(), std::nullopt};
        // Ties the two phrases to the link names rather than to web addresses; the addresses are
        // looked up when a link is tapped.
        AttributedString attributed = attributedStringWithLinks(
            text, base, {{kvLocalized("用户协议"), kUserProtocolLink}, {kvLocalized("隐私协议"), kPrivateProtocolLink}});
        ParagraphStyle style;
        style.lineSpacing = 2;
        attributed.setParagraphStyle(style);
        m_agreement->setAttributedText(attributed);
    }
    m_agreement->setDelegate(this);

    m_loginBtn = new KVGradientButton(m_container);
    m_loginBtn->setTitle(kvLocalized("登录"));
    m_loginBtn->titleLabel()->setFont(systemFont(17));
    m_loginBtn->setMCornerRadius(24);
    // Off at first: the tick, the code and a request for it are still to come.
    m_loginBtn->setEnabled(false);
    m_loginBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { loginBtnClicked(); });
}

void KVLoginAccountController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The frames must be set first, since keyboardDistance() measures between them.
    viewDidLayoutSubviews();
    m_links.keyboard.setKeyboardDistanceFromTextField(keyboardDistance());
}

double KVLoginAccountController::keyboardDistance() const
{
    // The keyboard keeps below the whole card, sign-in button included: 200 points under the
    // number field, more where a language's agreement text takes two lines.
    if (!m_phoneField || !m_loginBtn)
        return kKeyboardDistance;
    // With a pixel of 0.5 and an agreement 16 high, the field ends at 81 + 47 = 128 and the button
    // at 128.5 + 66 + 26 + 16 + 35 + 48 = 319.5, a distance of 191.5 before the margin. A taller
    // agreement text adds its extra height.
    const double toButtonBottom = m_loginBtn->frame().bottom() - m_phoneField->frame().bottom();
    return qMax(kKeyboardDistance, toButtonBottom + kKeyboardMargin);
}

void KVLoginAccountController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (m_phoneField)
        m_phoneField->becomeFirstResponder();
}

void KVLoginAccountController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    // The wider distance was meant for this card; the default is put back for the screen that
    // follows.
    m_links.keyboard.setKeyboardDistanceFromTextField(kDefaultKeyboardDistance);
}

void KVLoginAccountController::viewDidLayoutSubviews()
{
    // A layout may be asked for before setupViews() has made the views.
    if (!m_container)
        return;
    const double width = view()->width();
    const double pixel = onePixel();
    // The card has a fixed height and sits at the bottom edge, whatever the height of the screen.
    m_container->setFrame(QRectF(0, view()->height() - kContainerHeight, width, kContainerHeight));
    m_titleLabel->setFrame(QRectF(26, 30, width - 26 - 15 - 44, 24));
    // Centred on the title: the title runs from 30 to 54, so its middle is 42, and half of the
    // button's 44 puts the top at 20.
    m_closeButton->setFrame(QRectF(width - 15 - 44, 30 + 12 - 22, 44, 44));
    const double rowTop = 30 + 24 + 27;
    m_countryCodeView->setFrame(QRectF(kLoginAccountSide, rowTop, 80, kRowHeight));
    const double phoneLeft = kLoginAccountSide + 80 + 8;
    // The field takes what the country block leaves: on a width of 375 it starts at 118 and is 227
    // wide.
    m_phoneField->setFrame(QRectF(phoneLeft, rowTop, width - kLoginAccountSide - phoneLeft, kRowHeight));
    m_phoneLine->setFrame(QRectF(kLoginAccountSide, rowTop + kRowHeight, width - 2 * kLoginAccountSide, pixel));

    const double codeTop = rowTop + kRowHeight + pixel;
    // The button has another width while it counts, so the layout has to run again whenever
    // counting starts or stops.
    const double countWidth = m_countBtn->isCounting() ? kCountingButtonWidth : kCountButtonWidth;
    const double countLeft = width - kLoginAccountSide - countWidth;
    // The code field gets the rest of the row, less a gap of 15; on a very narrow view its width
    // stops at 0 instead of turning negative.
    const QRectF codeFrame(kLoginAccountSide, codeTop, qMax(0.0, countLeft - 15 - kLoginAccountSide), kCodeRowHeight);
    m_codeView->setFrame(codeFrame);
    // The button's middle lies 10 below that of the code row, and 14 is half its height of 28.
    m_countBtn->setFrame(QRectF(countLeft, codeFrame.center().y() + 10 - 14, countWidth, 28));
    m_codeLine->setFrame(QRectF(kLoginAccountSide, codeTop + kCodeRowHeight, width - 2 * kLoginAccountSide, pixel));

    const double agreementTop = codeTop + kCodeRowHeight + 26;
    const double agreementLeft = 28 + kTickBox + 8;
    const double agreementWidth = width - kLoginAccountSide - agreementLeft;
    // Measured for the width left beside the tick, since a translation may wrap. At 375 wide that
    // is 375 - 30 - 71 = 274. The floor of 16 keeps a line's room if the measured height is
    // smaller.
    const double agreementHeight = qMax(16.0, m_agreement->sizeThatFits(QSizeF(agreementWidth, 0)).height());
    m_agreement->setFrame(QRectF(agreementLeft, agreementTop, agreementWidth, agreementHeight));
    // The tick's box is centred on the text. It is 35 high, so beside a text of 16 it starts 9.5
    // above it.
    m_agreeBtn->setFrame(QRectF(28, agreementTop + agreementHeight / 2 - kTickBox / 2, kTickBox, kTickBox));
    m_loginBtn->setFrame(QRectF(kLoginAccountSide, agreementTop + agreementHeight + 35, width - 2 * kLoginAccountSide, 48));
    // The code row starts right under the number row's line; on whole pixels they share one, and
    // the line stays in front.
    m_phoneLine->raise();
    m_codeLine->raise();
    // A layout while the card is hidden must not change the distance, which another screen may be
    // using.
    if (isVisible())
        m_links.keyboard.setKeyboardDistanceFromTextField(keyboardDistance());
}

QString KVLoginAccountController::formatedPhone() const
{
    // The field's text may hold more than digits; requests are sent the digits alone.
    return m_phoneField ? KVPhoneFieldRule::digitsOf(m_phoneField->text()) : QString();
}

void KVLoginAccountController::showCountry()
{
    // The number in brackets is for reading only. The request names the country by "TH" or "CN",
    // chosen from the same variable.
    m_countryCodeView->configText(kvLocalized(selectLanguageType == KVLanguageTypeThai ? "泰国(66)" : "中国(86)"));
}

void KVLoginAccountController::countryCodeTapped()
{
    // There are just two countries, so a tap switches to the other one instead of opening a list.
    selectLanguageType = selectLanguageType == KVLanguageTypeThai ? KVLanguageTypeChinese : KVLanguageTypeThai;
    showCountry();
}

void KVLoginAccountController::phoneFieldChanged()
{
    if (m_applyingPhoneRule || !m_phoneField)
        return;
    // The rule gets the last accepted text and cursor next to the new ones, so it can tell what
    // the edit changed.
    const KVPhoneFieldRule::Result result = KVPhoneFieldRule::apply(
        m_phoneField->text(), int(m_phoneField->selectedRange().location), m_previousTextFieldContent, m_previousSelection);
    // Writing the text back may raise another change event; the flag keeps the rule from running
    // on its own output.
    m_applyingPhoneRule = true;
    m_phoneField->setText(result.text);
    m_phoneField->setSelectedRange(TextRange{result.cursor, 0});
    m_applyingPhoneRule = false;
    // The field has been rewritten even for a refused edit, but the remembered text, the cursor
    // and the code button stay as they were.
    if (!result.accepted)
        return;
    m_previousTextFieldContent = result.text;
    m_previousSelection = result.cursor;
    // Every edit decides the button anew, during a count-down too: the server's limit stands.
    if (result.digits == KVPhoneFieldRule::kMaxDigits) {
        // A full number moves the input on to the code field, so the user need not tap it.
        m_codeView->becomeResponder();
        setCodeButtonEnabled(true);
    } else {
        setCodeButtonEnabled(false);
    }
}

void KVLoginAccountController::setCodeButtonEnabled(bool enabled)
{
    // The border does not follow the enabled state by itself, so both are changed here together.
    m_countBtn->setEnabled(enabled);
    m_countBtn->setBorderColor(enabled ? buttonNormalBackgroundColor() : tableViewSeparatorColor());
}

void KVLoginAccountController::getCodeBtnClicked()
{
    kv_showQZJMessage(view(), kvLocalized("获取验证码"));
    // The number goes without its country prefix; the country has a field of its own.
    QJsonObject parameters{{QStringLiteral("phone"), formatedPhone()},
                           {QStringLiteral("sms_type"), QStringLiteral("0")},
                           {QStringLiteral("country"), selectLanguageType == KVLanguageTypeThai ? QStringLiteral("TH")
                                                                                                : QStringLiteral("CN")}};
    QPointer<KVLoginAccountController> self(this);
    m_links.requests.reqWithInterface(
        QLatin1String(lumora::wire::method::kSmsCode), parameters,
        [self](quint64 status, qint32, const QString &message, const QJsonValue &) {
            if (!self)
                return;
            // Codes asked for too often: the server's limit counts down as a sent code does,
            // and its message is not shown.
            const bool tooFrequent = status != 0 && message.contains(kvLocalized("频繁"));
            // Status 0 is success. A refusal for asking too often is known by a word in its
            // localized message, and goes on below like a sent code; other failures end here
            // without a count-down.
            if (status != 0 && !tooFrequent) {
                kv_showError(self->view(), message, 1.2);
                return;
            }
            kv_hideHUD(self->view());
            self->startCountDown();
            // What was typed for an earlier code is cleared, and the field takes the input for the
            // new one.
            self->m_codeView->clearInput();
            self->m_codeView->becomeResponder();
            // The code itself is never shown, whatever the reply holds.
            if (!tooFrequent)
                kv_showMessage(self->view(), kvLocalized("验证码已发送"), 1.2);
        });
    // Set as the request goes out, without waiting for the reply. Until then four digits alone do
    // not open sign-in.
    codeRequested = true;
}

void KVLoginAccountController::startCountDown()
{
    m_countBtn->setBorderColor(tableViewSeparatorColor());
    m_countBtn->setEnabled(false);
    m_countBtn->startCountDownWithSecond(kCountDownSeconds);
    // Must follow the start of the count, because the layout asks the button whether it is
    // counting.
    viewDidLayoutSubviews();
}

void KVLoginAccountController::countDownEnded()
{
    // The finished title is set by the button after this.
    m_countBtn->setEnabled(true);
    QPointer<KVLoginAccountController> self(this);
    // Laid out on a later turn: this runs inside the button's own callback, which has yet to
    // return the new title.
    mainQueue().async([self] {
        if (self)
            self->viewDidLayoutSubviews();
    });
}

bool KVLoginAccountController::codeComplete() const
{
    const QString code = m_codeView ? m_codeView->text() : QString();
    // Four characters that are all digits: "1234" passes, "123" and "12a4" do not.
    return code.size() == 4 && std::all_of(code.begin(), code.end(), [](QChar c) { return c.isDigit(); });
}

void KVLoginAccountController::updateLoginButton()
{
    // The tick, the code and the request can be completed in different orders; the tick's handler
    // checks the three together.
    m_loginBtn->setEnabled(m_agreeBtn->isSelected() && codeComplete() && codeRequested);
}

void KVLoginAccountController::agreeBtnClicked()
{
    m_agreeBtn->setSelected(!m_agreeBtn->isSelected());
    updateLoginButton();
}

void KVLoginAccountController::codeSplitInputViewTextChanged(DDCodeSplitInputView *)
{
    // The fourth digit ends the input, and if the tick is set, sign-in starts without a press of
    // the button.
    if (codeComplete() && codeRequested) {
        m_codeView->resignResponder();
        if (m_agreeBtn->isSelected()) {
            loginBtnClicked();
            // Enabled so that a failed attempt can be repeated by hand. A press while the attempt
            // is running is stopped by startLogining.
            m_loginBtn->setEnabled(true);
        }
        // Without the tick the button is left alone here; agreeBtnClicked() enables it once the
        // user agrees.
        return;
    }
    // Taking a digit away closes sign-in again, even with the tick set.
    m_loginBtn->setEnabled(false);
}

void KVLoginAccountController::loginBtnClicked()
{
    // Typing the last digit and pressing the button both lead here, so a second call during a
    // running attempt must do nothing. The reply handler clears the flag on failure and on
    // success.
    if (startLogining)
        return;
    const QString phone = formatedPhone();
    startLogining = true;
    // The message covers the whole navigation view when there is one. The reply gets its own
    // guarded pointer to that view, as it is not necessarily this screen's.
    QWidget *container = navigationController() ? navigationController()->view() : view();
    kv_showQZJMessage(container, kvLocalized("正在登录"));
    QJsonObject parameters{{QStringLiteral("phone"), phone}, {QStringLiteral("verification_code"), m_codeView->text()}};
    QPointer<KVLoginAccountController> self(this);
    QPointer<QWidget> hud(container);
    m_links.requests.reqWithInterface(
        QLatin1String(lumora::wire::method::kMobileLogin), parameters,
        [self, hud](quint64 status, qint32, const QString &message, const QJsonValue &data) {
            // If the screen has gone, the reply is dropped whole: even a successful one sets up no
            // account.
            if (!self)
                return;
            if (status != 0) {
                KVLogWarn(QStringLiteral("账号登陆退出_登陆失败=%1").arg(message));
                self->m_countBtn->stopCountDown();
                if (hud)
                    kv_showError(hud, message, 1.0);
                // Released so that the user can try again with the card still open.
                self->startLogining = false;
                return;
            }
            // The former account is left before the new one is taken in; the other way round, the
            // exit would fall on the account just set up.
            KVAccountManager::exitAccount();
            KVAccountManager::setupAccountInfo(data);
            // A status of 0 is not enough: without a positive uid the card stays open and reports
            // a failure.
            if (KVAccountManager::currentUid() <= 0) {
                // The reply held no account to sign in with: nothing is announced.
                KVLogWarn(QStringLiteral("账号登陆退出_登陆失败=no account in the reply"));
                if (hud)
                    kv_showError(hud, kvLocalized("登录失败，请稍后重试"), 1.0);
                self->startLogining = false;
                return;
            }
            KVLogWarn(QStringLiteral("账号登陆退出_登陆成功！！！"));
            if (hud)
                kv_hideHUD(hud);
            // Sent once the account is set up, so that listeners asking for the current uid get
            // the new one, and before the card is dismissed.
            self->m_links.center.post(KVUserDidLoginSuccessNotification);
            // Copied out, because the closure below may run when this screen no longer exists; it
            // holds the handler and not the screen.
            std::function<void()> handler = self->loginSuccessHandler;
            self->dismissViewControllerAnimated(false, [handler] {
                if (handler)
                    handler();
            });
            self->startLogining = false;
        });
}

void KVLoginAccountController::closeBtnClicked()
{
    view()->setEnabled(false); // no more touches while it closes
    // Requests still under way are not stopped here; their replies find the guarded pointer empty
    // once the screen is deleted.
    dismissViewControllerAnimated(false);
}

void KVLoginAccountController::navGoBack()
{
    if (navigationController())
        navigationController()->popViewControllerAnimated(true);
}

bool KVLoginAccountController::shouldInteractWithURL(TextView *, const QUrl &url, TextRange)
{
    // Returning false means the tap was dealt with here; a link with another name is left to the
    // text view by returning true.
    const QString link = url.toString();
    if (link == kUserProtocolLink)
        openPage(m_links.pages.userProtocolUrl());
    else if (link == kPrivateProtocolLink)
        openPage(m_links.pages.privacyUrl());
    else
        return true;
    return false;
}

void KVLoginAccountController::openPage(const QString &address)
{
    // The page gets a navigation controller of its own and is presented over the card, so what has
    // been typed is still there afterwards.
    auto *page = new KVWebViewController(m_links);
    page->setUrl(address);
    presentViewController(new KVNavigationController(page), true);
}
