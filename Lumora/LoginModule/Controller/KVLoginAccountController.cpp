#include "KVLoginAccountController.h"

#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>

void KVLoginAccountController::viewDidLoad()
{
    if (navigationController())
        navigationController()->setNavigationBarHidden(true);
    m_titleLabel = new platform::Label(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("请登录")), view());
    m_titleLabel->setFont(platform::boldSystemFont(24));
    m_titleLabel->setTextColor(textBlackColor());
    m_closeButton = new platform::Button(platform::Button::Type::Custom, view());
    m_closeButton->setImage(platform::Bundle::main().imageNamed(QStringLiteral("btn_nav_close_black_normal")));
    m_closeButton->setImage(platform::Bundle::main().imageNamed(QStringLiteral("btn_nav_close_black_high")),
                            platform::ControlState::Highlighted);
    m_closeButton->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) {
        view()->setEnabled(false); // no more touches while it closes
        dismissViewControllerAnimated(false);
    });
}

void KVLoginAccountController::viewDidLayoutSubviews()
{
    const double top = safeAreaInsets().top;
    const double width = view()->width();
    m_titleLabel->setFrame(QRectF(26, top + 30, width - 26 - 15 - 44, 24));
    m_closeButton->setFrame(QRectF(width - 15 - 44, top + 30 + 12 - 22, 44, 44));
}
