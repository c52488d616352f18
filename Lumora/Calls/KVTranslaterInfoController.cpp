/*
 * Builds an interpreter's page above a paged list of calls and routes its buttons. The constructor
 * sets up the paging, setListItem adds the interpreter's id to its requests, and viewDidLoad
 * creates the views and then asks for the first page, so the item has to be set by then. createUI
 * reads the item once: a later setListItem changes the title and the request parameter, but not
 * the name or picture shown. The complaint form and the call helper both get their links from
 * m_links.
 */
#include "KVTranslaterInfoController.h"

#include "KVMineAvatar.h"
#include "KVComplaintController.h"
#include "KVCallStartHelper.h"
#include "KVColorImage.h"
#include "KVGradientButton.h"
#include "KVHasBottomSafeAreaInset.h"
#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <LumoraWire.h>
#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QUrl>

#include <cmath>

using namespace platform;

namespace {
constexpr double kInfoCardHeight = 155;
constexpr double kInfoCardOverlap = 15;
constexpr double kInfoAvatarSide = 100;
// The picture starts this far above the card's top edge, so 53 of its 100 points hang inside the
// card.
constexpr double kInfoAvatarRise = 47;
constexpr double kInfoCallWidth = 140;
constexpr double kInfoCallHeight = 50;
} // namespace

KVTranslaterInfoController::KVTranslaterInfoController(KVCallFlowLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
    setPrefersNavigationBarHidden(true);
    // Reads m_links because the `links` parameter has been moved from by now. Paging is set up
    // this early because setListItem uses m_paging before the view loads.
    setUpPaging(this, m_links.screen.requests, lumora::wire::method::kGetCallRecordList, kRowCount);
}

void KVTranslaterInfoController::setListItem(const KVHomePageListItemPtr &item)
{
    m_listItem = item;
    // Null means no item or an item with a null id, and then the parameter is left alone; an id
    // that is empty but not null is still set.
    if (!interpreterId().isNull())
        m_paging->setParamer(QStringLiteral("interpreter_id"), interpreterId());
    setTitle(item && !item->nickname.isEmpty() ? item->nickname : KVLocalizedString("翻译员"));
}

QString KVTranslaterInfoController::interpreterId() const { return m_listItem ? m_listItem->interpreterId : QString(); }

void KVTranslaterInfoController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    // The table is made in here, so it exists before the first page is requested.
    createUI();
    m_paging->reloadFirstPage();
}

void KVTranslaterInfoController::createUI()
{
    m_headerView = new ImageView(view());
    m_headerView->setImage(Bundle::main().imageNamed(QStringLiteral("icon_translater_info_top_bg")));
    m_headerView->setContentMode(ContentMode::ScaleToFill);

    // Creation order is stacking order among sibling widgets: the card has to come after the
    // header picture it overlaps, and the avatar after both.
    m_card = new View(view());
    m_card->setBackgroundColor(Qt::white);
    m_avatarView = new ImageView(view());
    m_avatarView->setContentMode(ContentMode::AspectFill);
    m_avatarView->setClipsToBounds(true);
    // Half the side turns the square picture into a circle; the clipping above cuts off what the
    // aspect fill pushes past the edge.
    m_avatarView->setCornerRadius(kInfoAvatarSide / 2);
    m_avatarView->setBorderWidth(2);
    m_avatarView->setBorderColor(Qt::white);
    kv_setImageWithURL(m_avatarView, QUrl(m_listItem ? m_listItem->avatarUrl : QString()), kv_avatarPlaceholder(), {}, {},
                       QSizeF(kInfoAvatarSide, kInfoAvatarSide));
    m_nameLabel = new Label(view());
    m_nameLabel->setFont(boldSystemFont(24));
    m_nameLabel->setTextColor(textBlackColor());
    m_nameLabel->setTextAlignment(TextAlignment::Center);
    m_nameLabel->setText(m_listItem ? m_listItem->nickname : QString());
    m_captionLabel = new Label(view());
    m_captionLabel->setFont(systemFont(15));
    m_captionLabel->setTextColor(textDarkGrayColor());
    m_captionLabel->setText(KVLocalizedString("通话记录"));

    // The button actions hold this guarded pointer, so a click arriving after the controller is
    // gone does nothing.
    QPointer<KVTranslaterInfoController> self(this);
    m_backBtn = new Button(Button::Type::Custom, view());
    m_backBtn->setObjectName(QStringLiteral("translaterInfoBack"));
    m_backBtn->setImage(Bundle::main().imageNamed(QStringLiteral("icon_nav_back_normal")));
    m_backBtn->setImage(Bundle::main().imageNamed(QStringLiteral("icon_nav_back_high")), ControlState::Highlighted);
    m_backBtn->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->navBackBtnClick();
    });
    m_complaintBtn = new Button(Button::Type::Custom, view());
    m_complaintBtn->setObjectName(QStringLiteral("translaterInfoComplaint"));
    m_complaintBtn->setTitle(KVLocalizedString("投诉翻译"));
    m_complaintBtn->titleLabel()->setFont(systemFont(13));
    m_complaintBtn->setTitleColor(Qt::white);
    QColor shade = textBlackColor();
    // Changes the local copy only: the theme's text colour at 20 percent becomes the button's
    // backdrop.
    shade.setAlphaF(0.2);
    m_complaintBtn->setBackgroundImage(kv_imageWithColor(shade));
    // Half of the 26-point height set in viewDidLayoutSubviews, which gives round ends; change the
    // two together. The call button's 25 goes with its height of 50 in the same way.
    m_complaintBtn->setCornerRadius(13);
    m_complaintBtn->setClipsToBounds(true);
    m_complaintBtn->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->complaintBtnClick();
    });

    // The empty states cover the list only (no host of their own): the complaint and call
    // buttons stay usable on a page without calls.
    makePagedTable(view(), nullptr, {.objectName = QStringLiteral("translaterInfoTable"), .separatorLeft = 16, .rowHeight = 60});

    m_callBtn = new KVGradientButton(view());
    m_callBtn->setObjectName(QStringLiteral("translaterInfoCall"));
    m_callBtn->setTitle(KVLocalizedString("呼叫翻译"));
    m_callBtn->titleLabel()->setFont(systemFont(13));
    m_callBtn->setTitleColor(Qt::white);
    m_callBtn->setMCornerRadius(25);
    m_callBtn->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->callBtnClick();
    });
}

void KVTranslaterInfoController::viewDidLayoutSubviews()
{
    // Layout may run before createUI has made the views. The table stands for all of them, as the
    // others are used below without a check.
    if (!m_listTableView)
        return;
    const double w = view()->width(), h = view()->height();
    const double screenW = Device::current().screen().size.width();
    const double statusBar = Device::current().screen().statusBarHeight;
    // For a screen 390 wide, 190.32 rounds up to 191. The card then starts at 176, the avatar
    // spans 129 to 229, the name starts at 240 and the list at 331.
    const double headerH = std::ceil(screenW * 0.488);
    m_headerView->setFrame(QRectF(0, 0, w, headerH));
    m_backBtn->setFrame(QRectF(5, statusBar, 44, 44));
    const QSizeF complaint = m_complaintBtn->sizeThatFits(QSizeF(w, 26));
    // At least 74 wide, growing for a longer translation: a fitting width of 50 gives 74, one of
    // 80 gives 96.
    const double complaintW = std::max(74.0, complaint.width() + 16);
    // The 9 points from (44 - 26) / 2 centre the button on the back button's row.
    m_complaintBtn->setFrame(QRectF(w - 16 - complaintW, statusBar + (44 - 26) / 2.0, complaintW, 26));
    const double cardTop = headerH - kInfoCardOverlap;
    m_card->setFrame(QRectF(0, cardTop, w, kInfoCardHeight));
    m_avatarView->setFrame(QRectF((w - kInfoAvatarSide) / 2, cardTop - kInfoAvatarRise, kInfoAvatarSide, kInfoAvatarSide));
    const QSizeF name = m_nameLabel->sizeThatFits(QSizeF(w - 32, 40));
    m_nameLabel->setFrame(QRectF(16, m_avatarView->frame().bottom() + 11, w - 32, name.height()));
    const QSizeF caption = m_captionLabel->sizeThatFits(QSizeF(w - 32, 40));
    // Placed from the card's bottom edge, ending 10 points above it, so the caption stays put
    // whatever the name's height is.
    m_captionLabel->setFrame(QRectF(16, cardTop + kInfoCardHeight - 10 - caption.height(), w - 32, caption.height()));
    const double callBottom = KVHasBottomSafeAreaInset() ? 59 : 25;
    const QSizeF call = m_callBtn->sizeThatFits(QSizeF(w, kInfoCallHeight));
    const double callW = std::max(kInfoCallWidth, call.width() + 32);
    m_callBtn->setFrame(QRectF((w - callW) / 2, h - callBottom - kInfoCallHeight, callW, kInfoCallHeight));
    const double listTop = cardTop + kInfoCardHeight;
    // The list fills the space between the card and 10 points above the call button. The lower
    // bound of 0 keeps the height from going negative in a very short view.
    m_listTableView->setFrame(QRectF(0, listTop, w, std::max(0.0, m_callBtn->frame().top() - 10 - listTop)));
}

void KVTranslaterInfoController::navBackBtnClick()
{
    if (NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
}

void KVTranslaterInfoController::complaintBtnClick()
{
    auto *form = new KVComplaintController(m_links.screen);
    form->listItem = m_listItem;
    // The first loaded row, or null while the list is empty; the page does not wait for a load to
    // finish.
    form->callRecordItem = m_dataList.isEmpty() ? nullptr : m_dataList.first();
    if (NavigationController *nav = navigationController())
        nav->pushViewController(form, true);
    else
        delete form;
}

void KVTranslaterInfoController::callBtnClick()
{
    // Enters the helper at its access check, whereas reqForCallWithForceCall goes straight to the
    // helper's request with the given flag.
    KVCallStartHelper::checkAccessAndBuildCall(m_links, this, interpreterId());
}

void KVTranslaterInfoController::reqForCallWithForceCall(bool forceCall)
{
    KVCallStartHelper::reqForCallWithForceCall(m_links, this, forceCall, interpreterId());
}

void KVTranslaterInfoController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    // A row opens nothing, so its selection is cleared at once instead of staying marked.
    tableView->deselectRowAtIndexPath(indexPath, true);
}
