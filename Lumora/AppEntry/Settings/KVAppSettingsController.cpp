/*
 * Shows one row for each permission kind and keeps the application inactive while the page is
 * presented. present() makes the application resign active, marks the page as having done so and
 * puts it on screen inside a navigation controller. A tap on an answer changes the permission and
 * then all rows are read again from the permissions object. Closing can be noticed by the
 * dismissal's completion, by viewDidDisappear or by a check queued after it; all three end in
 * returnToAppIfGone, where the mark lets the application become active once.
 */
#include "KVAppSettingsController.h"

#include "KVControllerPushHelper.h"
#include "KVLocalizedHelper.h"
#include "KVNavigationController.h"
#include "Theme.h"

#include <platform/Application.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kSide = 16;
constexpr double kRowHeight = 52;
constexpr double kAnswerWidth = 116;
constexpr double kAnswerHeight = 30;

const QColor kOtherColor(0x8E, 0x8E, 0x93);
} // namespace

KVAppSettingsController::KVAppSettingsController(KVAppPermissions permissions, Application &application, QObject *parent)
    : ViewController(parent), m_permissions(std::move(permissions)), m_application(application)
{
}

// Has to run on a page that is not yet shown: the mark is set before the presentation starts, so
// the checks on closing can rely on it. With no presenter it returns before the application is
// made inactive.
KVAppSettingsController *KVAppSettingsController::present(KVAppPermissions permissions, Application &application)
{
    ViewController *presenter = KVControllerPushHelper::getTopDisplayCtl();
    // The prompt that sent the user here may still be on its way out.
    while (presenter && presenter->isBeingDismissed() && presenter->presentingViewController())
        presenter = presenter->presentingViewController();
    if (!presenter)
        return nullptr;
    auto *page = new KVAppSettingsController(std::move(permissions), application);
    auto *navigation = new KVNavigationController(page);
    // Set on the navigation controller, since that is the controller being presented, not the page
    // inside it.
    navigation->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    // The user has left the app for its settings.
    application.resignActive();
    page->m_leftApp = true;
    presenter->presentViewController(navigation, true);
    return page;
}

// Null until viewDidLoad has filled the rows, and for a kind that has no row.
Button *KVAppSettingsController::answerButton(KVAppPermissions::Kind kind) const
{
    for (const Row &row : m_rows)
        if (row.kind == kind)
            return row.answer;
    return nullptr;
}

void KVAppSettingsController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(commonBackgroundColor());
    setTitle(KVLocalizedString("设置"));
    auto *done = new BarButtonItem(KVLocalizedString("完成"), [this](BarButtonItem *) { doneTapped(); }, BarButtonItem::Style::Done);
    // The app's bars are tinted white: the item takes the theme's colour to show on them.
    done->setTintColor(textBlackColor());
    navigationItem()->setRightBarButtonItem(done);

    m_header = new Label(view());
    m_header->setFont(systemFont(13));
    m_header->setTextColor(kOtherColor);
    m_header->setNumberOfLines(0);
    m_header->setText(KVLocalizedString("允许此应用访问"));

    m_card = new View(view());
    m_card->setBackgroundColor(Qt::white);
    m_card->setCornerRadius(10);
    for (KVAppPermissions::Kind kind : KVAppPermissions::kinds()) {
        Row row{kind, new Label(m_card), new Button(Button::Type::Custom, m_card)};
        row.title->setFont(systemFont(16));
        row.title->setTextColor(Qt::black);
        row.title->setText(KVLocalizedString(KVAppPermissions::titleKey(kind)));
        row.answer->titleLabel()->setFont(systemFont(14));
        row.answer->setCornerRadius(kAnswerHeight / 2);
        // The untranslated key serves as the object name, so a button can be found by the same
        // name in every language.
        row.answer->setObjectName(QString::fromUtf8(KVAppPermissions::titleKey(kind)));
        // The kind is captured by value because the loop variable is gone by the time of a tap.
        row.answer->addAction(ControlEvent::TouchUpInside, [this, kind](Control *) { answerTapped(kind); });
        m_rows.append(row);
    }

    m_footer = new Label(view());
    m_footer->setFont(systemFont(13));
    m_footer->setTextColor(kOtherColor);
    m_footer->setNumberOfLines(0);
    m_footer->setText(KVLocalizedString("轻点回答即可更改"));
    // Comes after the loop because it fills in the titles, colours and enabled states of the rows
    // made there.
    showAnswers();
}

// Refreshes every row rather than the tapped one, so a state that was changed elsewhere in the
// meantime shows up too. A row that cannot be changed still shows its answer, but its button is
// disabled.
void KVAppSettingsController::showAnswers()
{
    for (const Row &row : std::as_const(m_rows)) {
        const KVAppPermissions::Answer answer = m_permissions.answer(row.kind);
        const bool allowed = answer == KVAppPermissions::Answer::Allowed;
        row.answer->setTitle(KVLocalizedString(KVAppPermissions::answerKey(answer)));
        row.answer->setTitleColor(allowed ? Qt::white : kOtherColor);
        row.answer->setBackgroundColor(allowed ? mainColor() : QColor(0xEF, 0xEF, 0xF4));
        row.answer->setEnabled(m_permissions.isChangeable(row.kind));
    }
}

void KVAppSettingsController::viewDidLayoutSubviews()
{
    const double w = view()->width();
    double y = safeAreaInsets().top + 20;
    // The header and footer are inset by the card's margin plus the margin inside a row, so they
    // line up with the row titles: a view 375 wide leaves 375 - 64 = 311.
    const double textWidth = w - 2 * kSide - 2 * kSide;
    m_header->setFrame(QRectF(2 * kSide, y, textWidth, m_header->sizeThatFits(QSizeF(textWidth, 1000)).height()));
    y += m_header->height() + 8;
    // The height follows the number of rows: five rows of 52 make 260.
    m_card->setFrame(QRectF(kSide, y, w - 2 * kSide, kRowHeight * m_rows.size()));
    const double cardWidth = m_card->width();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const double top = i * kRowHeight;
        // Positions are relative to the card. In a card 343 wide the button starts at 343 - 16 -
        // 116 = 211, and it sits (52 - 30) / 2 = 11 below the row's top.
        m_rows[i].answer->setFrame(
            QRectF(cardWidth - kSide - kAnswerWidth, top + (kRowHeight - kAnswerHeight) / 2, kAnswerWidth, kAnswerHeight));
        // Three margins are taken off: left of the title, between title and button, and right of
        // the button. In the same card that gives 179, so the title ends at 195, 16 before the
        // button.
        m_rows[i].title->setFrame(QRectF(kSide, top, cardWidth - 3 * kSide - kAnswerWidth, kRowHeight));
    }
    y += m_card->height() + 8;
    m_footer->setFrame(QRectF(2 * kSide, y, textWidth, m_footer->sizeThatFits(QSizeF(textWidth, 1000)).height()));
}

void KVAppSettingsController::answerTapped(KVAppPermissions::Kind kind)
{
    // The result is not needed: if nothing could be changed, the refresh below shows the old
    // answer again.
    m_permissions.toggle(kind);
    showAnswers();
}

void KVAppSettingsController::doneTapped()
{
    // The presented controller is the one to dismiss: the navigation controller if there is one,
    // otherwise the page itself.
    ViewController *shown = navigationController() ? static_cast<ViewController *>(navigationController()) : this;
    // The page may be destroyed before the completion runs, so the callback holds a guarded
    // pointer instead of this.
    QPointer<KVAppSettingsController> self(this);
    shown->dismissViewControllerAnimated(true, [self] {
        if (self)
            self->returnToAppIfGone();
    });
}

void KVAppSettingsController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    // However the page goes, "完成" or closed with what it was shown over (the sign-in screen
    // of a forced sign-out closes every screen), the user is back in the app. Closed with
    // the screens under it, it leaves the presentation just after it disappears.
    returnToAppIfGone();
    // The queued second check covers the case where the presentation is still recorded during this
    // call. It may run after the page has been destroyed, hence the guarded pointer.
    QPointer<KVAppSettingsController> self(this);
    mainQueue().async([self] {
        if (self)
            self->returnToAppIfGone();
    });
}

// May be called any number of times: it does nothing while the page is still presented, or once
// the mark has been cleared.
void KVAppSettingsController::returnToAppIfGone()
{
    const ViewController *shown = navigationController() ? static_cast<ViewController *>(navigationController()) : this;
    // Only covered by another screen, it is still up.
    if (!m_leftApp || shown->presentingViewController())
        return;
    // Cleared before the call, so that anything becoming active sets off that leads back here
    // finds nothing left to do.
    m_leftApp = false;
    m_application.becomeActive();
}
