/*
 * Shows a floating grid of action buttons beside a target rectangle and hands the type of the
 * clicked button to a block. setupItemTypes has to come first, because it sets the count from
 * which setTargetRect works out the menu's size; setSuperView then places the menu, fades it in
 * and adds it to the shared set of showing menus. Touches elsewhere, reported by one process-wide
 * hook, and keyboard, text and scroll notifications lead to hiding. A hidden menu leaves the set,
 * is detached and is deleted, so each instance serves for one showing.
 */
#include "KVMenuCtlView.h"

#include "KVColorImage.h"
#include "KVHexString.h"
#include "KVLocalizedHelper.h"
#include "KVMenuCtlItemBtn.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/TextField.h>
#include <platform/ui/TextView.h>
#include <platform/ui/TouchHook.h>
#include <platform/ui/Window.h>

#include <QPointer>
#include <QSet>

#include <cmath>
#include <mutex>

namespace {
// The menus on screen: the flag holds while any shows, so a menu that fades out as a newer one
// comes up does not clear it for the newer one.
QSet<const KVMenuCtlView *> &showingMenus()
{
    static QSet<const KVMenuCtlView *> menus;
    return menus;
}

struct ItemInfo {
    const char *title;
    const char *icon;
};
// By type: the title key and the icon.
const ItemInfo kItems[] = {
    {"复制", "icon_menu_ctl_copy"},        {"转发", "icon_menu_ctl_forward"},
    {"分享", "icon_menu_ctl_share"},       {"收藏", "icon_menu_ctl_collect"},
    {"撤回", "icon_menu_ctl_revoke"},      {"删除", "icon_menu_ctl_delete"},
    {"转文字", "icon_menu_ctl_translate"}, {"听筒播放", "icon_menu_ctl_audio_back"},
    {"扬声器播放", "icon_menu_ctl_audio_out"}, {"多选", "icon_menu_ctl_muti"},
};
// Has to equal the number of entries in kItems: setupItemTypes checks a type against it before
// buttonForType indexes the table.
constexpr qint64 kTypeCount = 10;
constexpr int kPerRow = 5;
} // namespace

bool menuCtlViewShowing() { return !showingMenus().isEmpty(); }

void mcg_installMenuCtlGesture()
{
    // Every menu's constructor comes through here, and the flag keeps the hook single, so that a
    // touch is not reported once for each menu ever made.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::TouchHook::add([](QWidget *view, platform::TouchPhase phase) {
            if (!menuCtlViewShowing() || phase != platform::TouchPhase::Began)
                return;
            // A touch that begins on a menu button leaves the menu up until the button acts.
            if (view && view->inherits("KVMenuCtlItemBtn"))
                return;
            // Menus may share a centre, and the set makes each centre post once. Collecting them
            // before posting also keeps the loop over showingMenus() apart from handlers that may
            // take a menu out of it.
            QSet<platform::NotificationCenter *> centres;
            for (const KVMenuCtlView *menu : showingMenus())
                centres.insert(&menu->center());
            for (platform::NotificationCenter *centre : centres)
                centre->post(UIApplicationDidTouchBeginNoti);
        });
    });
}

KVMenuCtlView::KVMenuCtlView(platform::NotificationCenter &center, QWidget *parent)
    : platform::View(parent),
      m_center(center),
      m_backgroundImageView(nullptr),
      m_arrowImageView(new platform::ImageView(this)),
      m_containerView(nullptr)
{
    m_backgroundImageView = new platform::ImageView(kv_imageWithColor(colorWithHexString(QStringLiteral("5C5C5C"))), this);
    m_backgroundImageView->setContentMode(platform::ContentMode::ScaleToFill);
    m_backgroundImageView->setUserInteractionEnabled(true);
    m_backgroundImageView->setClipsToBounds(true);
    m_backgroundImageView->setCornerRadius(5);
    m_containerView = new platform::View(m_backgroundImageView);
    mcg_installMenuCtlGesture();
    auto &centre = m_center;
    for (const QString &name : {UIApplicationDidTouchBeginNoti, platform::KeyboardWillChangeFrameNotification,
                                platform::TextViewTextDidChangeNotification, platform::TextFieldTextDidChangeNotification,
                                KVMenuCtlViewShouldHideWhenScrollViewDidScrollNoti})
        centre.addObserver(name, [this](const platform::Notification &) { hideMenuCtlViewNoti(); }, this);
}

KVMenuCtlView::~KVMenuCtlView()
{
    m_fade.cancel();
    // The touch hook calls center() on each pointer in the set, so a destroyed menu must not stay
    // there.
    showingMenus().remove(this);
}

KVMenuCtlItemBtn *KVMenuCtlView::buttonForType(qint64 type)
{
    // A button is made at the first request for its type and reused afterwards. Each type should
    // therefore be listed once: a repeat moves the same button to the later position.
    if (KVMenuCtlItemBtn *b = m_buttons.value(type))
        return b;
    const ItemInfo &info = kItems[type];
    auto *button = KVMenuCtlItemBtn::factoryBtnWithIcon(
        QString::fromLatin1(info.icon), KVLocalizedHelper::shared().localizedStringForKey(QString::fromUtf8(info.title)), m_containerView);
    button->setProperty("tag", type);
    button->addAction(platform::ControlEvent::TouchUpInside, [this, button](platform::Control *) { clickItemBtn(button); });
    m_buttons.insert(type, button);
    return button;
}

void KVMenuCtlView::setupItemTypes(const QStringList &types)
{
    m_itemCount = qint32(types.size());
    m_laidOut.clear();
    for (const QString &entry : types) {
        bool ok = false;
        const qint64 type = entry.toLongLong(&ok);
        if (!ok || type < 0 || type >= kTypeCount)
            continue;
        KVMenuCtlItemBtn *button = buttonForType(type);
        const qsizetype position = m_laidOut.size();
        // Positions count the buttons laid out so far, so skipped entries leave no gap. The
        // seventh button has position 6, which is column 1 of row 1: x is 4 + kButtonWidth and y
        // is kButtonHeight + 1.
        const double x = 4 + double(position % kPerRow) * kButtonWidth;
        const double y = double(position / kPerRow) * (kButtonHeight + 1);
        button->setFrame(QRectF(x, y, kButtonWidth, kButtonHeight));
        button->show();
        // The first button of each later row also draws the line in the one-point gap above it,
        // inset by 20 at both ends.
        if (position > 0 && position % kPerRow == 0) {
            auto *line = new platform::View(m_containerView);
            line->setBackgroundColor(colorWithHexString(QStringLiteral("6D6D6D")));
            line->setObjectName(QStringLiteral("rowSeparator"));
            line->setFrame(QRectF(20, y - 1, kButtonWidth * kPerRow + 8 - 40, 0.5));
            line->show();
        }
        m_laidOut.append(button);
    }
}

QSizeF KVMenuCtlView::sizeForItemCount(qint32 n)
{
    const double w = n < kPerRow ? n * kButtonWidth + 8 : 288;
    // Rounds up, so 7 items give (7 + 4) / 5 = 2 rows. The 6 points added to the body's height
    // leave room for the arrow.
    const qint32 rows = (n + kPerRow - 1) / kPerRow;
    const double body = kButtonHeight * rows + (rows - 1);
    return QSizeF(w, body + 6);
}

void KVMenuCtlView::setTargetRect(const QRectF &rect)
{
    const platform::ScreenMetrics screen = platform::Device::current().screen();
    const double sw = screen.size.width(), sh = screen.size.height();
    const QSizeF size = sizeForItemCount(m_itemCount);
    const double W = size.width(), H = size.height();
    const double c = rect.x() + rect.width() / 2;
    double X;
    // The menu is centred on the target but kept 8 points from the edge on the target's side. On a
    // screen 375 wide, a menu 288 wide for a target centred at 60 would start at -84 and is moved
    // to 8; for one centred at 340 it would end at 484, so it starts at 375 - 8 - 288 = 79.
    if (c <= sw / 2)
        X = std::max(c - W / 2, 8.0);
    else if (c + W / 2 < sw)
        X = c - W / 2;
    else
        X = sw - 8 - W;
    // Above the target is preferred, then below it if the status bar is in the way. When the place
    // below would pass the bottom edge, as with a very tall target, the menu starts at mid-screen.
    double Y = rect.y() - H - 6;
    if (Y < screen.statusBarHeight)
        Y = rect.y() + rect.height() + 6;
    platform::Window *key = platform::Window::keyWindow();
    const bool phone = platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Phone;
    const double m = phone && key && key->safeAreaInsets().bottom > 0 ? 34 : 0;
    if (Y > sh - H - m)
        Y = sh / 2;
    m_menuFrame = QRectF(X, Y, W, H);
    setFrame(m_menuFrame);
    X = frame().x(); // whole points on this screen: the arrow is placed from where the menu stands
    double arrowY;
    m_arrowUp = Y > rect.y();
    if (m_arrowUp) {
        m_backgroundImageView->setFrame(QRectF(0, 5, W, H - 6));
        m_arrowImageView->setImage(platform::Bundle::main().imageNamed(QStringLiteral("icon_menu_ctl_arrow_up")));
        arrowY = 0;
    } else {
        m_backgroundImageView->setFrame(QRectF(0, 0, W, H - 6));
        m_arrowImageView->setImage(platform::Bundle::main().imageNamed(QStringLiteral("icon_menu_ctl_arrow_down")));
        arrowY = H - 7;
    }
    m_containerView->setFrame(QRectF(0, 0, W, H - 6));
    // The target's centre is in the superview's coordinates and the arrow in the menu's, hence the
    // subtraction of X; 6.5 is half the arrow's width. A centre of 60 with the menu at 8 puts the
    // arrow at 45.5, so its middle is at 52, right at the target's centre.
    m_arrowImageView->setFrame(QRectF(c - X - 6.5, arrowY, 13, 6));
    m_arrowImageView->lower(); // the body lies over the arrow where they meet
}

void KVMenuCtlView::setSuperView(QWidget *superview, const QRectF &targetRect)
{
    if (!superview)
        return;
    // A menu already in this superview is faded out in favour of the new one. It stays in the
    // showing set until its fade ends, so both can be there for a while.
    for (QObject *child : superview->children()) {
        if (auto *other = qobject_cast<KVMenuCtlView *>(child); other && other != this) {
            other->hideMenuCtlView(true);
            break;
        }
    }
    setAlpha(0);
    // QWidget::setParent hides the widget, so show() has to come after it.
    setParent(superview);
    setTargetRect(targetRect);
    show();
    raise();
    QPointer<KVMenuCtlView> self(this);
    m_fade = platform::Animation::animate(kFadeSeconds, [self](double t) {
        if (self)
            self->setAlpha(t);
    });
    showingMenus().insert(this);
}

void KVMenuCtlView::hideMenuCtlView(bool animated)
{
    // A hide during the fade-out is ignored, even one without animation, and so is a hide of a
    // menu that has no parent.
    if (m_hiding || !parentWidget())
        return;
    auto remove = [this] {
        showingMenus().remove(this);
        hide();
        setParent(nullptr);
        deleteLater(); // a removed menu is not shown again
    };
    if (!animated) {
        m_fade.cancel();
        remove();
        return;
    }
    m_hiding = true;
    m_fade.cancel();
    QPointer<KVMenuCtlView> self(this);
    // Starting from the present alpha avoids a jump when the fade-in is cut short: a menu at 0.6
    // passes 0.3 halfway and ends at 0.
    const double from = alpha();
    m_fade = platform::Animation::animate(
        kFadeSeconds, [self, from](double t) {
            if (self)
                self->setAlpha(from * (1 - t));
        },
        [self, remove](bool) {
            // remove holds a plain this, so it may run only while the guarded pointer shows that
            // the menu still exists.
            if (self)
                remove();
        });
}

void KVMenuCtlView::clickItemBtn(KVMenuCtlItemBtn *button)
{
    // The type is read before the block runs, and the menu starts to fade only after the block
    // returns.
    const qint64 type = button->property("tag").toLongLong();
    if (m_clickBlock)
        m_clickBlock(type);
    hideMenuCtlView(true);
}
