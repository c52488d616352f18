#include "KVPrivacyPolicyAlertController.h"

#include "KVAppDefaultsKeys.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Application.h>
#include <platform/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

KVPrivacyPolicyAlertController::KVPrivacyPolicyAlertController(QObject *parent) : platform::ViewController(parent)
{
    setModalPresentationStyle(platform::ModalPresentationStyle::Custom);
}

void KVPrivacyPolicyAlertController::viewDidLoad()
{
    if (navigationController())
        navigationController()->setNavigationBarHidden(true);
    auto *root = static_cast<platform::View *>(view());
    root->setBackgroundColor(QColor(0, 0, 0, 128));
    m_card = new platform::View(root);
    m_card->setBackgroundColor(Qt::white);
    m_card->setCornerRadius(10);
    m_title = new platform::Label(QStringLiteral("感谢下载维朗！"), m_card);
    m_title->setFont(platform::boldSystemFont(17));
    m_title->setTextColor(textBlackColor());
    m_title->setTextAlignment(platform::TextAlignment::Center);
    auto &strings = KVLocalizedHelper::shared();
    m_refuse = new platform::Button(platform::Button::Type::Custom, m_card);
    m_refuse->setTitle(strings.localizedStringForKey(QStringLiteral("不同意")));
    m_refuse->setTitleColor(textBlackColor());
    m_refuse->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { refuseClicked(); });
    m_agree = new platform::Button(platform::Button::Type::Custom, m_card);
    m_agree->setTitle(strings.localizedStringForKey(QStringLiteral("同意")));
    m_agree->setTitleColor(Qt::white);
    m_agree->setBackgroundColor(buttonNormalBackgroundColor());
    m_agree->setCornerRadius(20);
    m_agree->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { agreeBtnClicked(); });
}

void KVPrivacyPolicyAlertController::viewDidLayoutSubviews()
{
    const double width = qMax(view()->width() - 60.0, 300.0);
    const double height = 24 + 24 + 20 + 40 + 21;
    m_card->setFrame(QRectF((view()->width() - width) / 2, (view()->height() - height) / 2, width, height));
    m_title->setFrame(QRectF(20, 24, width - 40, 24));
    const double buttonWidth = (width - 20 - 19 - 20) / 2;
    m_refuse->setFrame(QRectF(20, 24 + 24 + 20, buttonWidth, 40));
    m_agree->setFrame(QRectF(20 + buttonWidth + 19, 24 + 24 + 20, buttonWidth, 40));
}

void KVPrivacyPolicyAlertController::refuseClicked() { platform::Application::shared().exit(0); }

void KVPrivacyPolicyAlertController::agreeBtnClicked()
{
    auto &defaults = platform::UserDefaults::standard();
    defaults.setValue(KVUserDefaultsOfPrivacyGuideAgree, true);
    defaults.synchronize();
    // Closes the navigation controller the tab bar presented the card in.
    dismissViewControllerAnimated(false);
}
