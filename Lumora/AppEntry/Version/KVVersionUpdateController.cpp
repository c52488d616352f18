#include "KVVersionUpdateController.h"

#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Application.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QUrl>

KVVersionUpdateController::KVVersionUpdateController(QObject *parent) : platform::ViewController(parent)
{
    setModalPresentationStyle(platform::ModalPresentationStyle::Custom);
}

void KVVersionUpdateController::viewDidLoad()
{
    auto &strings = KVLocalizedHelper::shared();
    auto *root = static_cast<platform::View *>(view());
    root->setBackgroundColor(QColor(0, 0, 0, 128));
    m_card = new platform::View(root);
    m_card->setBackgroundColor(Qt::white);
    m_card->setCornerRadius(10);
    m_title = new platform::Label(strings.localizedStringForKey(targetVersion.isEmpty() ? QStringLiteral("有新版本")
                                                                                        : QStringLiteral("是否升级到新版本？")),
                                  m_card);
    m_title->setFont(platform::systemFont(17));
    m_title->setTextColor(textBlackColor());
    m_content = new platform::Label(updateContent, m_card);
    m_content->setFont(platform::systemFont(14));
    m_content->setNumberOfLines(0);
    m_update = new platform::Button(platform::Button::Type::Custom, m_card);
    m_update->setTitle(strings.localizedStringForKey(QStringLiteral("升级")));
    m_update->setTitleColor(Qt::white);
    m_update->setBackgroundColor(buttonNormalBackgroundColor());
    m_update->setCornerRadius(18);
    m_update->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { updateClicked(); });
    if (!forceUpdate) {
        m_close = new platform::Button(platform::Button::Type::Custom, root);
        m_close->setTitle(QStringLiteral("×"));
        m_close->setTitleColor(Qt::white);
        m_close->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { colseClicked(); });
    }
}

void KVVersionUpdateController::viewDidLayoutSubviews()
{
    const double width = view()->width() - 70;
    const double height = 20 + 24 + 15 + 100 + 30 + 36 + 20;
    const double top = (view()->height() - height) / 2;
    m_card->setFrame(QRectF(35, top, width, height));
    m_title->setFrame(QRectF(20, 20, width - 40, 24));
    m_content->setFrame(QRectF(20, 20 + 24 + 15, width - 40, 100));
    m_update->setFrame(QRectF(20, height - 20 - 36, width - 40, 36));
    if (m_close)
        m_close->setFrame(QRectF(view()->width() / 2 - 16, top + height + 20, 32, 32));
}

void KVVersionUpdateController::updateClicked()
{
    if (!targetUrl.isEmpty())
        platform::Application::shared().openURL(QUrl(targetUrl));
    if (!forceUpdate)
        dismissViewControllerAnimated(false);
}

void KVVersionUpdateController::colseClicked() { dismissViewControllerAnimated(false); }
