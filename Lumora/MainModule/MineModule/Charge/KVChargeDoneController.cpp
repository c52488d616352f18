/*
 * Shows the success picture, its text and a button in a centred column, and leaves the recharge
 * flow when the button is tapped. viewDidLoad builds the views once, viewDidLayoutSubviews places
 * them, and clickDoneBtn chooses between dismissing and popping.
 */
#include "KVChargeDoneController.h"

#include "KVGradientButton.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>

using namespace platform;

KVChargeDoneController::KVChargeDoneController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
}

void KVChargeDoneController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    createUI();
}

void KVChargeDoneController::createUI()
{
    auto *image = new ImageView(view());
    image->setImage(Bundle::main().imageNamed(QStringLiteral("icon_mine_charge_done")));
    m_image = image;
    auto *label = new Label(view());
    label->setObjectName(QStringLiteral("chargeDoneLabel"));
    label->setText(m_links.strings.localizedStringForKey(QStringLiteral("充值成功")));
    label->setFont(boldSystemFont(18));
    label->setTextColor(textBlackColor());
    label->setTextAlignment(TextAlignment::Center);
    m_label = label;
    m_doneBtn = new KVGradientButton(view());
    m_doneBtn->setObjectName(QStringLiteral("chargeDoneButton"));
    m_doneBtn->setMCornerRadius(24);
    m_doneBtn->setTitle(m_links.strings.localizedStringForKey(QStringLiteral("完成")));
    m_doneBtn->setTitleColor(Qt::white);
    QPointer<KVChargeDoneController> self(this);
    m_doneBtn->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->clickDoneBtn();
    });
}

void KVChargeDoneController::viewDidLayoutSubviews()
{
    // A layout pass may run before createUI has made the views.
    if (!m_image)
        return;
    const double w = view()->width();
    const double top = safeAreaInsets().top;
    // Each frame starts from the bottom of the one above. With a width of 375 and a top inset of
    // 44 the image is at 122.5, 109, the label at 261 and the button at 117.5, 309.
    m_image->setFrame(QRectF((w - 130) / 2, top + 65, 130, 130));
    m_label->setFrame(QRectF(0, m_image->frame().bottom() + 22, w, 26));
    m_doneBtn->setFrame(QRectF((w - 140) / 2, m_label->frame().bottom() + 22, 140, 48));
}

void KVChargeDoneController::clickDoneBtn()
{
    // Tested before the navigation stack, since a presented stack has both: popping there would
    // stop at its root and leave the presentation open.
    if (presentingViewController()) {
        dismissViewControllerAnimated(true);
        return;
    }
    if (NavigationController *nav = navigationController())
        nav->popToRootViewControllerAnimated(true);
}
