/*
 * Takes an amount from a tile or the field, has the server make an order for it and hands that
 * order to the pay manager. Tiles and field share one choice: a tapped tile writes its price into
 * the field, and an edit of the field clears the tiles' selection, so the field's text is what
 * clickApplyBtn sends. The order reply leads to payWithAli, whose result either pushes the done
 * screen or shows an error. Keyboard notifications change m_buttonBottom and run the layout again;
 * their observers go when the screen disappears and come back when it reappears.
 */
#include "KVChargeAmountController.h"


#include "CustomFont.h"
#include "KVChargeAmountItemCell.h"
#include "KVChargeDoneController.h"
#include "KVGradientButton.h"
#include "KVHasBottomSafeAreaInset.h"
#include "KVJsonReading.h"
#include "KVKeyboardManager.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVPayManager.h"
#include "KVProgressHUD.h"
#include "KVBoundedRequest.h"
#include "Theme.h"

#include <LumoraWire.h>
#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>

#include <QUrlQuery>
#include <QRegularExpression>

#include <cmath>

using namespace platform;

namespace {

constexpr double kHeadingTop = 45;
constexpr double kAmountSide = 20;
constexpr double kTilesGap = 22;
// Room for two 66-high tiles stacked with the 15 gap set in createUI: 147, with 2 to spare.
constexpr double kTilesHeight = 149;
constexpr double kFieldGap = 17;
constexpr double kFieldHeight = 66;
constexpr double kPayButtonHeight = 48;

// The button's place while the keyboard is closed. createUI starts from it and keyboardMoved
// returns to it, so the button ends where it began.
double buttonRestingBottom() { return KVHasBottomSafeAreaInset() ? 46 : 12; }

} // namespace

KVChargeAmountController::KVChargeAmountController(KVScreenLinks screenLinks, KVChargeLinks links, QObject *parent)
    : ViewController(parent), m_screenLinks(std::move(screenLinks)), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
}

KVChargeAmountController::~KVChargeAmountController()
{
    // The observers' handler holds a bare this, so they must be gone before the object is. The
    // field's delegate is this object too and is cleared for the same reason.
    removeKeyboardCtl();
    if (m_amountTextField)
        m_amountTextField->setKvDelegate(nullptr);
}

double KVChargeAmountController::itemWidth(double screenWidth)
{
    // The 40 is the two side insets of 20. A 375-wide screen gives 301 / 3 = 100.33, so 101; three
    // such tiles, two gaps of 15 and the insets take 373, which still fits the width.
    return std::ceil(double(float((screenWidth - 40.0 - 34.0) / 3.0)));
}

bool KVChargeAmountController::amountEnablesPaying(const QString &text)
{
    // The leading number of the text as a float ("12abc" reads 12, "abc" reads 0), widened.
    static const QRegularExpression leading(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)"));
    const QRegularExpressionMatch m = leading.match(text);
    const float value = m.hasMatch() ? m.captured(0).trimmed().toFloat() : 0.0f;
    // Half a cent is the limit: "0.01" passes, while "0", "-5" and "." do not. "0.005" fails too,
    // because its single-precision value is slightly below the double 0.005.
    return double(value) > 0.005;
}

void KVChargeAmountController::viewDidLoad()
{
    view()->setAutoFillBackground(true);
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(KVLocalizedString("费用充值"));
    const Bundle &bundle = Bundle::main();
    auto *back = new Button(Button::Type::Custom);
    back->setImage(bundle.imageNamed(QStringLiteral("icon_nav_back_normal")));
    back->setImage(bundle.imageNamed(QStringLiteral("icon_nav_back_high")), ControlState::Highlighted);
    back->setFrame(QRectF(0, 0, 40, 44));
    back->setFixedSize(40, 44);
    QPointer<KVChargeAmountController> self(this);
    back->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->navGoBack();
    });
    navigationItem()->setLeftBarButtonItem(new BarButtonItem(back));
    createUI();
    addKeyboardCtl();
    for (const char *price : {"100", "200", "300", "500", "800", "1000"})
        m_chargeDataList.append(KVChargeAmountItem::factoryAmount(QString::fromLatin1(price)));
    // The data source was set in createUI while the list was still empty, so the tiles need this
    // reload once the six prices are in.
    m_collectionView->reloadData();
}

void KVChargeAmountController::createUI()
{
    auto *heading = new Label(view());
    heading->setText(KVLocalizedString("充值金额"));
    heading->setFont(boldSystemFont(16));
    heading->setTextColor(textBlackColor());
    m_heading = heading;

    m_collectionView = new CollectionView(view());
    m_collectionView->setObjectName(QStringLiteral("chargeTiles"));
    m_collectionView->setScrollDirection(CollectionView::ScrollDirection::Horizontal);
    m_collectionView->setPagingEnabled(true);
    m_collectionView->setBackgroundColor(Qt::white);
    const double screenWidth = Device::current().screen().size.width();
    m_collectionView->setItemSize(QSizeF(itemWidth(screenWidth), 66));
    m_collectionView->setSectionInset(EdgeInsets{0, kAmountSide, 0, kAmountSide});
    m_collectionView->setMinimumLineSpacing(15);
    m_collectionView->setMinimumInteritemSpacing(15);
    // cellForItemAtIndexPath casts what it dequeues to this class without a check, so the class
    // registered under this identifier must stay KVChargeAmountItemCell.
    m_collectionView->registerClass([] { return new KVChargeAmountItemCell; }, KVChargeAmountItemCell::kReuseIdentifier);
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);

    m_amountTextField = new KVTextField(view());
    m_amountTextField->setObjectName(QStringLiteral("chargeAmountField"));
    m_amountTextField->textField()->setFont(vrBoldOfSize(24).value_or(boldSystemFont(24)));
    m_amountTextField->textField()->setTextColor(textBlackColor());
    m_amountTextField->setBackgroundColor(Qt::white);
    m_amountTextField->setTextFieldType(KVTextField::TypeAmount);
    m_amountTextField->setKvDelegate(this);
    m_amountTextField->textField()->setAttributedPlaceholder(
        AttributedString(KVLocalizedString("自定义金额"), {systemFont(17), textLightGrayColor(), {}}));
    m_amountTextField->setSideMargins(20, 20);
    m_amountTextField->setCornerRadius(9);
    m_amountTextField->setClipsToBounds(true);
    const double scale = Device::current().screen().scale;
    // A border one device pixel wide: a third of a point at scale 3. A scale of zero falls back to
    // one point instead of dividing by it.
    m_amountTextField->setBorderWidth(scale > 0 ? 1.0 / scale : 1.0);
    m_amountTextField->setBorderColor(textLightGrayColor());

    m_applyBtn = new KVGradientButton(view());
    m_applyBtn->setObjectName(QStringLiteral("chargeApplyButton"));
    m_applyBtn->setTitle(KVLocalizedString("立即充值"));
    m_applyBtn->titleLabel()->setFont(systemFont(17));
    m_applyBtn->setTitleColor(Qt::white);
    m_applyBtn->setTitleColor(Qt::white, ControlState::Highlighted);
    m_applyBtn->setMCornerRadius(24);
    // The field starts empty, so there is nothing to pay yet; a tapped tile or a large enough
    // typed amount enables the button.
    m_applyBtn->setEnabled(false);
    QPointer<KVChargeAmountController> self(this);
    m_applyBtn->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->clickApplyBtn();
    });
    m_buttonBottom = buttonRestingBottom();
}

void KVChargeAmountController::viewDidLayoutSubviews()
{
    // A layout pass can come before createUI has made the views; the collection view stands for
    // all of them here.
    if (!m_collectionView)
        return;
    // Heading, tiles and field stack down from the safe area, while the button hangs from the
    // bottom. With a top inset of 44 the heading is at 89, the tiles at 133 and the field at 299;
    // with a height of 812 and a resting bottom of 46 the button is at 718.
    const double w = view()->width(), h = view()->height();
    const double top = safeAreaInsets().top;
    m_heading->setFrame(QRectF(kAmountSide, top + kHeadingTop, w - 2 * kAmountSide, 22));
    const double tilesTop = m_heading->frame().bottom() + kTilesGap;
    m_collectionView->setFrame(QRectF(0, tilesTop, w, kTilesHeight));
    m_amountTextField->setFrame(QRectF(kAmountSide, tilesTop + kTilesHeight + kFieldGap, w - 2 * kAmountSide, kFieldHeight));
    m_applyBtn->setFrame(QRectF(kAmountSide, h - m_buttonBottom - kPayButtonHeight, w - 2 * kAmountSide, kPayButtonHeight));
}

void KVChargeAmountController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    m_screenLinks.keyboard.setKeyboardDistanceFromTextField(60);
    // On the first appearance viewDidLoad has already installed the observers; on a return from
    // the next screen viewDidDisappear has removed them and they are installed again.
    if (!m_addKeyboardCtl)
        addKeyboardCtl();
    // Comes after the observers are in place, so that the keyboard this brings up also lifts the
    // button.
    if (m_amountTextField)
        m_amountTextField->becomeFirstResponder();
}

void KVChargeAmountController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    // The keyboard belongs to this screen's field: it does not stay up over the next one.
    if (m_amountTextField)
        m_amountTextField->resignFirstResponder();
}

void KVChargeAmountController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    // The keyboard manager is shared through the screen links, so the distance of 60 set in
    // viewDidAppear must not stay behind for other screens.
    m_screenLinks.keyboard.setKeyboardDistanceFromTextField(30);
    removeKeyboardCtl();
}

void KVChargeAmountController::addKeyboardCtl()
{
    // Drops earlier tokens first, so a second call does not leave two handlers registered with one
    // set of tokens lost.
    removeKeyboardCtl();
    auto &center = m_screenLinks.center;
    // One handler serves both notifications and tells them apart by name; the frame matters just
    // for the showing one.
    auto handler = [this](const Notification &n) {
        keyboardMoved(n.userInfo.value(KeyboardFrameEndUserInfoKey).toRectF(), n.name == KeyboardWillHideNotification);
    };
    m_keyboardTokens = {center.addObserver(KeyboardWillShowNotification, handler, this),
                        center.addObserver(KeyboardWillHideNotification, handler, this)};
    m_addKeyboardCtl = true;
}

void KVChargeAmountController::removeKeyboardCtl()
{
    for (ObserverToken token : std::as_const(m_keyboardTokens))
        m_screenLinks.center.removeObserver(token);
    m_keyboardTokens.clear();
    m_addKeyboardCtl = false;
}

void KVChargeAmountController::keyboardMoved(const QRectF &frame, bool closing)
{
    // A keyboard 300 high puts the button's bottom 312 above the view's bottom, 12 clear of the
    // keyboard. The layout is run directly, so the button moves at once.
    m_buttonBottom = closing ? buttonRestingBottom() : frame.height() + 12;
    if (isViewLoaded())
        viewDidLayoutSubviews();
}

void KVChargeAmountController::navGoBack()
{
    NavigationController *nav = navigationController();
    // As the root of its stack, or without one, the screen has nothing to pop to and closes its
    // presentation instead.
    if (!nav || nav->viewControllers().size() < 2)
        dismissViewControllerAnimated(true);
    else
        nav->popViewControllerAnimated(true);
}

qint64 KVChargeAmountController::numberOfItemsInSection(CollectionView *, qint64) { return m_chargeDataList.size(); }

CollectionViewCell *KVChargeAmountController::cellForItemAtIndexPath(CollectionView *collectionView,
                                                                     const IndexPath &indexPath)
{
    auto *cell = static_cast<KVChargeAmountItemCell *>(
        collectionView->dequeueReusableCellWithReuseIdentifier(KVChargeAmountItemCell::kReuseIdentifier, indexPath));
    // A row outside the list still returns a cell, since the collection view needs one, but its
    // content is left as it was.
    if (indexPath.row >= 0 && indexPath.row < m_chargeDataList.size())
        cell->configList(m_chargeDataList.at(indexPath.row));
    return cell;
}

void KVChargeAmountController::didSelectItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= m_chargeDataList.size())
        return;
    // The list holds shared pointers, so this changes the same items the cells are configured
    // from. Clearing all of them first keeps at most one tile selected.
    for (const KVChargeAmountItemPtr &item : std::as_const(m_chargeDataList))
        item->selected = false;
    const KVChargeAmountItemPtr item = m_chargeDataList.at(indexPath.row);
    item->selected = true;
    m_amountTextField->setText(item->price);
    // No amount check is needed here: the tile prices start at 100, far above the limit in
    // amountEnablesPaying.
    m_applyBtn->setEnabled(true);
    m_amountTextField->becomeFirstResponder();
    collectionView->reloadData();
}

void KVChargeAmountController::setFieldHighlighted(bool highlighted)
{
    if (!m_amountTextField)
        return;
    if (highlighted) {
        m_amountTextField->setBorderColor(buttonNormalBackgroundColor());
        // The theme colour at a tenth of its opacity, the same look a selected tile takes in
        // KVChargeAmountItemCell.
        QColor tint = buttonNormalBackgroundColor();
        tint.setAlphaF(0.1);
        m_amountTextField->setBackgroundColor(tint);
    } else {
        m_amountTextField->setBorderColor(textLightGrayColor());
        m_amountTextField->setBackgroundColor(Qt::white);
    }
}

void KVChargeAmountController::kv_textFieldDidBeginEditing(KVTextField *) { setFieldHighlighted(true); }

void KVChargeAmountController::kv_textFieldTextChange(KVTextField *textField)
{
    const bool enabled = amountEnablesPaying(textField->text());
    m_applyBtn->setEnabled(enabled);
    // While typing, the highlight follows the amount and not the focus: "0" turns the field grey
    // again although it is still being edited.
    setFieldHighlighted(enabled);
    // A typed amount belongs to no tile, even when it equals one: typing "100" leaves the 100 tile
    // unselected.
    for (const KVChargeAmountItemPtr &item : std::as_const(m_chargeDataList))
        item->selected = false;
    m_collectionView->reloadData();
}

void KVChargeAmountController::clickApplyBtn()
{
    kv_showActivity(view());
    // The reply can arrive after the screen has closed, so the callback holds a guarded pointer
    // and does nothing once it is null.
    QPointer<KVChargeAmountController> self(this);
    // The amount as shown: the server judges it. A withheld reply ends after the bounded wait.
    KVBoundedRequest::reqWithInterface(
        m_screenLinks.requests, QString::fromLatin1(lumora::wire::method::kCreateAppPayOrder),
        QJsonObject{{QStringLiteral("amount"), m_amountTextField->text()},
                    {QStringLiteral("pay_type"), QString::fromLatin1(lumora::wire::pay::kPayTypeWallet)}},
        [self](quint64 status, qint32, const QString &msg, const QJsonValue &data) {
            if (!self)
                return;
            // Zero is success. Other values end here with the reply's message, and no payment is
            // started.
            if (status != 0) {
                kv_showError(self->view(), msg, 1.2);
                return;
            }
            kv_hideHUD(self->view());
            const QString order = kvjson::toString(kvjson::toObject(data).value(QStringLiteral("orderStr")));
            // A successful reply can still lack the order string; the pay manager is not called
            // without one.
            if (order.isEmpty()) {
                kv_showError(self->view(), QStringLiteral("获取订单失败"), 1.2);
                return;
            }
            self->payWithAli(order, order);
        });
}

void KVChargeAmountController::payWithAli(const QString &order, const QString &quarroOrderId)
{
    QPointer<KVChargeAmountController> self(this);
    // The reference is the whole signed order string: the log gets its order number alone.
    const QString orderNo =
        QUrlQuery(quarroOrderId).queryItemValue(QLatin1String(lumora::wire::pay::kOrderNo), QUrl::FullyDecoded);
    KVPayManager &payManager = m_links.payManager();
    // Set before the payment starts, because the result comes back through it. The handler sits in
    // the pay manager and may run after this screen is gone: the outcome is still logged, and the
    // screen is touched just while it exists.
    payManager.setPayCompletionHandler([self, quarroOrderId, orderNo](bool success, const QString &message) {
        if (success) {
            KVLogInfo(QStringLiteral("支付宝支付完成 >>> %1").arg(orderNo));
            if (self)
                self->payFinishCallbackWithOrderId(quarroOrderId);
            return;
        }
        KVLogInfo(QStringLiteral("支付宝支付失败 >>> %1").arg(orderNo));
        if (self)
            kv_showError(self->view(), message, 1.2);
    });
    payManager.aliPayWithOrder(order, quarroOrderId);
}

void KVChargeAmountController::payFinishCallbackWithOrderId(const QString &)
{
    // Without a navigation stack nothing is pushed. Otherwise this screen stays beneath the done
    // screen until that one pops to the root or is dismissed.
    if (NavigationController *nav = navigationController())
        nav->pushViewController(new KVChargeDoneController(m_screenLinks), true);
}
