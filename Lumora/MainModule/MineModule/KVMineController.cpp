/*
 * Runs the mine screen: a frosted avatar as background, a transparent table with a header and
 * three cards above it, and the language switch on top. The row codes in m_dataList drive the
 * table; cells and taps both find their code through codeAt. Each appearance refreshes the
 * account, and that refresh, a language change and an edited profile all end in redraw, which
 * reads the current account and language again. Callbacks that can come late hold the controller
 * through a QPointer and do nothing once it is gone.
 */
#include "KVMineController.h"

#include "About/KVAboutController.h"
#include "Charge/KVChargeAmountController.h"
#include "Charge/KVChargeRecordController.h"
#include "CommonStyle.h"
#include "Complaint/KVComplaintListController.h"
#include "KVAccountManager.h"
#include "KVAppSettings.h"
#include "KVControllerPushHelper.h"
#include "KVLanguageTagView.h"
#include "KVMineAmountCell.h"
#include "KVMineAvatar.h"
#include "KVMineCell.h"
#include "KVMineHeadView.h"
#include "Privacy/KVPrivacyPolicyController.h"
#include "UserInfo/KVUserInfoSetController.h"

#include <platform/Device.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopupAlertController.h>

#include <QPainter>

using namespace platform;

namespace {

// The frosted glass over the avatar background: the picture beneath, blurred and lightened.
class FrostedView : public View {
public:
    // The source is read again at each paint, so a new picture shows once the view beneath is
    // updated; no setter has to be called here.
    FrostedView(ImageView *source, QWidget *parent) : View(parent), m_source(source) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QImage image = m_source ? m_source->image() : QImage();
        if (!image.isNull()) {
            // The cache key changes with the image's content, so the blur is computed once per
            // picture and not on each repaint or resize.
            if (image.cacheKey() != m_key) {
                m_key = image.cacheKey();
                // A small copy blurs fast and looks the same once stretched.
                m_blurred = blurredImage(image.scaled(64, 64, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation), 6);
            }
            // Fills the view and keeps the proportions: a 64 by 64 copy in a view of 390 by 844
            // becomes 844 by 844 and starts at x = -227, so the sides are cut off evenly.
            const QSizeF s = QSizeF(m_blurred.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), m_blurred);
        }
        // Drawn even without a picture, so the background keeps its light tone; alpha 200 of 255
        // lets a little of the blur through.
        p.fillRect(rect(), QColor(248, 248, 248, 200));
    }

private:
    QPointer<ImageView> m_source;
    qint64 m_key = 0;
    QImage m_blurred;
};

} // namespace

KVMineController::KVMineController(KVScreenLinks links, KVChargeLinks chargeLinks, QObject *parent)
    : ViewController(parent), m_links(std::move(links)), m_chargeLinks(std::move(chargeLinks))
{
}

KVMineController::~KVMineController()
{
    // The table keeps plain pointers to this object in three roles. If it is still alive, it must
    // let go of them before the controller is gone, or a later callback would reach a destroyed
    // object.
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
        m_tableView->setScrollDelegate(nullptr);
    }
}

QString KVMineController::customerServiceTel() const
{
    return m_links.settings.key(QStringLiteral("customerServicePhone"), QStringLiteral("4008208820"));
}

double KVMineController::switchBandTop() const { return Device::current().screen().statusBarHeight; }

void KVMineController::viewDidLoad()
{
    QWidget *root = view();
    if (auto *v = qobject_cast<View *>(root))
        v->setBackgroundColor(Qt::transparent);
    setPrefersNavigationBarHidden(true);

    m_blurImageView = new ImageView(root);
    m_blurImageView->setContentMode(ContentMode::AspectFill);
    m_blurImageView->setClipsToBounds(true);
    m_blurImageView->setImage(kv_avatarPlaceholder());
    // A child of the background view, so it stays above the picture and below the table, which is
    // created later. Its object name is how viewDidLayoutSubviews finds it again.
    auto *frost = new FrostedView(m_blurImageView, m_blurImageView);
    frost->setObjectName(QStringLiteral("KVMineFrost"));

    m_tableView = new TableView(TableView::Style::Plain, root);
    m_tableView->setBackgroundColor(Qt::transparent);
    m_tableView->setSeparatorStyle(TableView::SeparatorStyle::None);
    m_tableView->setRowHeight(KVMineCell::kRowHeight);
    // The table itself reaches up to the top edge; the inset keeps its content below the status
    // bar and the switch band. The offset on the next line is the matching rest position: with a
    // sum of 90 the content starts at -90.
    m_tableView->setContentInset(EdgeInsets{switchBandTop() + kSwitchBandHeight, 0, 0, 0});
    m_tableView->setContentOffset(QPointF(0, -(switchBandTop() + kSwitchBandHeight)));
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    m_tableView->setScrollDelegate(this);
    // These identifiers fix the cell classes that the static_casts in cellForRowAtIndexPath rely
    // on.
    m_tableView->registerClass<KVMineCell>(QStringLiteral("KVMineCell"));
    m_tableView->registerClass<KVMineAmountCell>(QStringLiteral("KVMineAmountCell"));

    m_languageTagView = new KVLanguageTagView(root);
    m_languageTagView->reloadLanguageView();
    QPointer<KVMineController> self(this);
    m_languageTagView->changeLanguageBlock = [self](KVLanguageType type) {
        if (self)
            self->changeLanguage(type);
    };

    m_headerView = new KVMineHeadView;
    m_headerView->reloadHeaderView();
    m_headerView->editUserInfoBlock = [self] {
        if (self)
            self->pushUserInfo();
    };
    // The screen width is a first estimate; viewDidLayoutSubviews corrects it once the table has
    // its real width.
    m_headerView->resize(int(Device::current().screen().size.width() - 2 * kSideInset), int(KVMineHeadView::kHeight));
    m_tableView->setTableHeaderView(m_headerView);

    // Each inner list is one section and one card. The order inside a list has to agree with
    // KVMineCell::cornersForCode, which rounds 4 and 1 at the top and 6 and 3 at the bottom.
    m_dataList = {{QStringLiteral("0")},
                  {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")},
                  {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}};
    m_tableView->reloadData();
}

void KVMineController::viewDidLayoutSubviews()
{
    QWidget *root = view();
    const double w = root->width(), h = root->height();
    m_blurImageView->setFrame(QRectF(0, 0, w, h));
    if (auto *frost = m_blurImageView->findChild<View *>(QStringLiteral("KVMineFrost")))
        frost->setFrame(QRectF(0, 0, w, h));
    // Only the bottom inset shortens the table; the top is handled by its content inset.
    const double bottom = h - safeAreaInsets().bottom;
    m_tableView->setFrame(QRectF(kSideInset, 0, qMax(0.0, w - 2 * kSideInset), qMax(0.0, bottom)));
    // Both widths are compared as whole numbers, so a table 350.4 wide matches a header of 350 and
    // the header is not set again on each layout.
    if (m_headerView && m_headerView->width() != int(m_tableView->width())) {
        m_headerView->resize(int(m_tableView->width()), int(KVMineHeadView::kHeight));
        m_tableView->setTableHeaderView(m_headerView);
    }
    const double switchWidth = 3 * KVLanguageTagView::kButtonWidth;
    // The switch ends 10 before the right edge: in a view 390 wide it starts at 390 - 10 - 168 =
    // 212.
    m_languageTagView->setFrame(QRectF(w - 10 - switchWidth, switchBandTop(), switchWidth, kSwitchBandHeight));
    // Keeps the switch above the table, which covers the same area and would otherwise take its
    // taps.
    m_languageTagView->raise();
}

void KVMineController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    QPointer<KVMineController> self(this);
    // The result flag is ignored: after a failed refresh the screen is drawn from whatever account
    // is current.
    KVAccountManager::reqCurrentUserInfoComplicationBlock([self](bool) {
        if (!self || !self->isViewLoaded())
            return;
        const KVAccountPtr account = KVAccountManager::currentAccount();
        kv_setAvatarWithURL(self->m_blurImageView, account ? account->avatarUrl : QString(), [self] {
            // The frosted glass is drawn from the picture beneath it.
            if (self && self->m_blurImageView)
                self->m_blurImageView->update();
        });
        self->redraw();
    });
}

// Repaints the background but does not load another avatar into it; that happens in
// viewWillAppear. The checks allow a call before the views exist.
void KVMineController::redraw()
{
    if (m_headerView)
        m_headerView->reloadHeaderView();
    if (m_blurImageView)
        m_blurImageView->update();
    if (m_tableView)
        m_tableView->reloadData();
}

void KVMineController::changeLanguage(KVLanguageType type)
{
    QPointer<KVMineController> self(this);
    // Redrawing waits for the completion, so that the rows look up their texts after the switch
    // has been handled.
    m_links.strings.setCurrentLanguageType(type, [self](bool) {
        if (!self)
            return;
        self->redraw();
        // The refresh carries the new language.
        KVAccountManager::reqCurrentUserInfoComplicationBlock();
    });
}

// Maps a table position to its row code, for example section 1, row 2 to 6. A position outside the
// list gives nullopt and not 0, because 0 is the code of the balance row.
std::optional<qint64> KVMineController::codeAt(const IndexPath &indexPath) const
{
    if (indexPath.section < 0 || indexPath.section >= m_dataList.size())
        return std::nullopt;
    const QStringList &rows = m_dataList.at(indexPath.section);
    if (indexPath.row < 0 || indexPath.row >= rows.size())
        return std::nullopt;
    return rows.at(indexPath.row).toLongLong();
}

qint64 KVMineController::numberOfSectionsInTableView(TableView *) { return m_dataList.size(); }

qint64 KVMineController::numberOfRowsInSection(TableView *, qint64 section)
{
    return section >= 0 && section < m_dataList.size() ? m_dataList.at(section).size() : 0;
}

TableViewCell *KVMineController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    const auto code = codeAt(indexPath);
    // The table still needs a cell for an unknown position, so it gets an empty one.
    if (!code)
        return new TableViewCell(TableViewCell::Style::Default, QString());
    if (*code == 0) {
        auto *cell = static_cast<KVMineAmountCell *>(
            tableView->dequeueReusableCellWithIdentifier(QStringLiteral("KVMineAmountCell"), indexPath));
        cell->reloadAmountCell(m_links.strings);
        QPointer<KVMineController> self(this);
        // Set again on each request, since the cell may be new or reused.
        cell->chargeClickBlock = [self] {
            if (self)
                self->pushController(new KVChargeAmountController(self->m_links, self->m_chargeLinks));
        };
        return cell;
    }
    auto *cell = static_cast<KVMineCell *>(tableView->dequeueReusableCellWithIdentifier(QStringLiteral("KVMineCell"), indexPath));
    cell->configCell(*code, m_links.strings);
    return cell;
}

// Practically no header; the space between the cards comes from the footers.
double KVMineController::heightForHeaderInSection(TableView *, qint64) { return 0.01; }

double KVMineController::heightForFooterInSection(TableView *, qint64) { return kCardGap; }

QWidget *KVMineController::viewForFooterInSection(TableView *, qint64)
{
    auto *gap = new View;
    gap->setBackgroundColor(Qt::transparent);
    return gap;
}

void KVMineController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    // Done before the code is checked, so no row stays selected when the user comes back from a
    // pushed screen.
    tableView->deselectRowAtIndexPath(indexPath, true);
    const auto code = codeAt(indexPath);
    if (!code)
        return;
    switch (*code) {
    // A tap anywhere on the balance card opens the same screen as its button.
    case 0:
        pushController(new KVChargeAmountController(m_links, m_chargeLinks));
        break;
    case 1:
        pushController(new KVAboutController(m_links));
        break;
    case 2:
        pushController(new KVPrivacyPolicyController(m_links));
        break;
    case 3:
        KVControllerPushHelper::displayCallWithTel(m_links, customerServiceTel());
        break;
    case 4:
        pushController(new KVChargeRecordController(m_links));
        break;
    case 5:
        showFeeExplanation();
        break;
    case 6:
        pushController(new KVComplaintListController(m_links));
        break;
    default:
        break;
    }
}

void KVMineController::scrollViewDidScroll(ScrollView *scrollView)
{
    if (!m_languageTagView)
        return;
    // The switch shows only while the content is at rest or pulled down. With a sum of 90, offsets
    // -90 and -120 keep it visible, and -89 hides it before rows slide beneath it.
    m_languageTagView->setVisible(!(scrollView->contentOffset().y() > -(switchBandTop() + kSwitchBandHeight)));
}

// Takes ownership of the controller: the navigation controller receives it, and without one it is
// deleted here because nobody else would free it. Callers must not use the pointer afterwards.
void KVMineController::pushController(ViewController *controller)
{
    if (NavigationController *nav = navigationController())
        nav->pushViewController(controller, true);
    else
        delete controller;
}

void KVMineController::pushUserInfo()
{
    auto *info = new KVUserInfoSetController(m_links);
    QPointer<KVMineController> self(this);
    // Set before the push, so that an edit made on that screen updates the header and rows here.
    info->updateUserInfoBlock = [self] {
        if (self)
            self->redraw();
    };
    pushController(info);
}

void KVMineController::showFeeExplanation()
{
    const KVAccountPtr account = KVAccountManager::currentAccount();
    QPointer<KVMineController> self(this);
    // The closing callback reads m_feeAlert when it runs, not a captured pointer, because the
    // alert does not exist yet while the lambda is made. Clearing the member afterwards makes a
    // second call do nothing.
    m_feeAlert = factoryPayIntroducationCtlWithContent(account ? account->feeDescription : QString(), [self] {
        if (!self || !self->m_feeAlert)
            return;
        self->m_feeAlert->dismissViewControllerAnimated(true);
        self->m_feeAlert = nullptr;
    });
    presentViewController(m_feeAlert, true);
}

void KVMineController::viewSafeAreaInsetsDidChange()
{
    // Insets can change before the view is loaded, and viewDidLayoutSubviews uses the views made
    // in viewDidLoad without checking them.
    if (isViewLoaded())
        viewDidLayoutSubviews();
}
