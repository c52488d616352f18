#pragma once

#include <platform/Cancelable.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/View.h>

#include <QHash>
#include <QStringList>

#include <functional>

class KVMenuCtlItemBtn;

// The item types of the long-press menu: also the tag of each button and the value the click
// block gets.
enum KVMenuCtlItemType : qint64 {
    KVMenuCtlItemTypeCopy = 0,
    KVMenuCtlItemTypeForward = 1,
    KVMenuCtlItemTypeShare = 2,
    KVMenuCtlItemTypeCollect = 3,
    KVMenuCtlItemTypeRevoke = 4,
    KVMenuCtlItemTypeDelete = 5,
    KVMenuCtlItemTypeTranslate = 6,
    KVMenuCtlItemTypeAudioBack = 7,
    KVMenuCtlItemTypeAudioOut = 8,
    KVMenuCtlItemTypeMuti = 9,
};

// Posted by the chat table on every scroll while a menu shows; the menu closes on it.
inline const QString KVMenuCtlViewShouldHideWhenScrollViewDidScrollNoti =
    QStringLiteral("KVMenuCtlViewShouldHideWhenScrollViewDidScrollNoti");
// Posted (no object) after a touch began anywhere but on a menu button while a menu shows.
inline const QString UIApplicationDidTouchBeginNoti = QStringLiteral("UIApplicationDidTouchBeginNoti");

// Whether a long-press menu shows now (one flag for all menus).
bool menuCtlViewShowing();

// The small dark menu that floats beside a long-pressed message: rows of five icon-and-title
// buttons and an arrow pointing at the message. It closes when an item is tapped, on the next
// touch anywhere else, when the keyboard moves, when any text changes and when the chat table
// scrolls. Main thread.
class KVMenuCtlView : public platform::View {
    Q_OBJECT
public:
    static constexpr double kButtonWidth = 56;
    static constexpr double kButtonHeight = 71;
    static constexpr double kFadeSeconds = 0.16;

    // Listens (and has a touch elsewhere announced) on the given centre, its screen's.
    explicit KVMenuCtlView(platform::NotificationCenter &center, QWidget *parent = nullptr);
    ~KVMenuCtlView() override;

    // Each entry a decimal item type ("0", "4"); an entry outside 0 to 9 gets no button but
    // still counts for the size.
    void setupItemTypes(const QStringList &types);
    void setMenuCtlClickItemBlock(std::function<void(qint64)> block) { m_clickBlock = std::move(block); }
    // Shows the menu in the superview beside the rectangle (in the superview's coordinates);
    // a menu already there fades out.
    void setSuperView(QWidget *superview, const QRectF &targetRect);
    void setTargetRect(const QRectF &rect);
    void hideMenuCtlView(bool animated);
    void hideMenuCtlViewNoti() { hideMenuCtlView(true); }
    void clickItemBtn(KVMenuCtlItemBtn *button);

    qint32 itemCount() const { return m_itemCount; }
    platform::ImageView *backgroundImageView() const { return m_backgroundImageView; }
    platform::ImageView *arrowImageView() const { return m_arrowImageView; }
    platform::View *containerView() const { return m_containerView; }
    // The buttons in the order they were laid out.
    QList<KVMenuCtlItemBtn *> buttons() const { return m_laidOut; }
    // Whether the arrow points up (the menu below its target).
    bool arrowPointsUp() const { return m_arrowUp; }
    // The frame the placement chose, before the view rounds it to whole points.
    QRectF menuFrame() const { return m_menuFrame; }

    // The menu's size for a number of item types.
    static QSizeF sizeForItemCount(qint32 count);

    platform::NotificationCenter &center() const { return m_center; }

private:
    KVMenuCtlItemBtn *buttonForType(qint64 type);

    platform::NotificationCenter &m_center;
    qint32 m_itemCount = 0;
    std::function<void(qint64)> m_clickBlock;
    platform::ImageView *m_backgroundImageView;
    platform::ImageView *m_arrowImageView;
    platform::View *m_containerView;
    QHash<qint64, KVMenuCtlItemBtn *> m_buttons;
    QList<KVMenuCtlItemBtn *> m_laidOut;
    bool m_arrowUp = false;
    QRectF m_menuFrame;
    bool m_hiding = false;
    platform::Cancelable m_fade;
};

// Installs the application's touch hook that announces UIApplicationDidTouchBeginNoti on the
// centre of each menu showing. Once per process; later calls do nothing.
void mcg_installMenuCtlGesture();
