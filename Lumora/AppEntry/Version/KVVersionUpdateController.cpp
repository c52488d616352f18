/*
 * Shows a card that offers a new version, with a picture, a title, the release text and an upgrade
 * button. The version, text and force flag have to be set before the view loads, because
 * viewDidLoad reads them once to build the views. The address is read at the tap. A forced update
 * gets no close button and its card stays up after the upgrade button is tapped; otherwise either
 * button dismisses it.
 */
#include "KVVersionUpdateController.h"

#include "KVGradientButton.h"
#include "KVHexString.h"
#include "InterfaceOrientationsConfig.h"
#include "KVInterfaceConfig.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/TextView.h>
#include <platform/ui/View.h>

#include <QUrl>
#include <QtMath>

using namespace platform;

namespace {
constexpr double kCardInset = 35;
constexpr double kPadding = 20;
// The release text gets this height however long it is, so the card does not grow with it.
constexpr double kContentHeight = 100;
constexpr double kVersionUpdateButtonHeight = 36;
} // namespace

KVVersionUpdateController::KVVersionUpdateController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    // The screen below stays in place and shows through.
    setModalPresentationStyle(ModalPresentationStyle::Custom);
    setKv_automaticallySetModalPresentationStyle(this, false);
}

void KVVersionUpdateController::viewDidLoad()
{
    auto &strings = m_links.strings;
    const Bundle &bundle = Bundle::main();
    auto *root = static_cast<View *>(view());
    root->setBackgroundColor(colorWithHex(0x000000, 0.5f));

    m_card = new View(root);
    m_card->setBackgroundColor(Qt::white);
    m_card->setCornerRadius(10);
    m_card->setClipsToBounds(true);

    m_picture = new ImageView(bundle.imageNamed(QStringLiteral("pic_version_update")), m_card);

    m_title = new Label(m_card);
    m_title->setFont(systemFont(17));
    m_title->setTextColor(textBlackColor());
    // Without a target version the title just announces that there is a new one; with one it asks
    // whether to upgrade.
    m_title->setText(strings.localizedStringForKey(targetVersion.isEmpty() ? QStringLiteral("有新版本")
                                                                            : QStringLiteral("是否升级到新版本？")));

    m_content = new TextView(m_card);
    m_content->setEditable(false);
    m_content->setFont(systemFont(14));
    m_content->setTextColor(textLightGrayColor());
    m_content->setText(updateContent);

    m_update = new KVGradientButton(m_card);
    m_update->setTitle(strings.localizedStringForKey(QStringLiteral("升级")));
    m_update->titleLabel()->setFont(systemFont(15));
    // Half of the button height of 36, for fully round ends.
    m_update->setMCornerRadius(18);
    m_update->addAction(ControlEvent::TouchUpInside, [this](Control *) { updateClicked(); });

    // Leaving the button out, rather than hiding it, keeps m_close null, and the layout tests for
    // that.
    if (!forceUpdate) {
        // A child of the root view, not of the card: it sits below the card, whose clipping would
        // cut it off.
        m_close = new Button(Button::Type::Custom, root);
        m_close->setImage(bundle.imageNamed(QStringLiteral("btn_circle_close")));
        m_close->setImage(bundle.imageNamed(QStringLiteral("btn_circle_close_pre")), ControlState::Highlighted);
        m_close->addAction(ControlEvent::TouchUpInside, [this](Control *) { colseClicked(); });
    }
}

// Adds up the heights in y from the top padding down; after the last padding, y is also the card's
// height. A picture 120 high and a title of 21 give 20 + 120 + 20 + 21 + 15 + 100 + 30 + 36 + 20 =
// 382.
void KVVersionUpdateController::viewDidLayoutSubviews()
{
    if (!m_card)
        return;
    const double width = view()->width() - 2 * kCardInset;
    const double inner = width - 2 * kPadding;
    const QSizeF picture = m_picture->sizeThatFits(QSizeF(inner, 1e6));
    // Rounded up to whole points, 20.3 to 21, so the last line is not cut by a fraction.
    const double titleHeight = qCeil(m_title->sizeThatFits(QSizeF(inner, 1e6)).height());
    double y = kPadding;
    m_picture->setFrame(QRectF((width - picture.width()) / 2, y, picture.width(), picture.height()));
    y += picture.height() + 20;
    m_title->setFrame(QRectF(kPadding, y, inner, titleHeight));
    y += titleHeight + 15;
    m_content->setFrame(QRectF(kPadding, y, inner, kContentHeight));
    y += kContentHeight + 30;
    m_update->setFrame(QRectF(kPadding, y, inner, kVersionUpdateButtonHeight));
    y += kVersionUpdateButtonHeight + kPadding;
    // Kept apart from the card's frame because the close button is placed in the root's
    // coordinates, 20 points below the card's bottom at top + y.
    const double top = (view()->height() - y) / 2;
    m_card->setFrame(QRectF(kCardInset, top, width, y));
    if (m_close) {
        const QSizeF close = m_close->sizeThatFits(QSizeF(width, width));
        m_close->setFrame(QRectF((view()->width() - close.width()) / 2, top + y + 20, close.width(), close.height()));
    }
}

void KVVersionUpdateController::updateClicked()
{
    // Only web addresses open: the server's value never starts another kind of handler.
    const QUrl url(targetUrl);
    // An empty or refused address opens nothing and gives no message, and a card that is not
    // forced still closes below.
    if (!targetUrl.isEmpty() && KVInterfaceConfig::isWebPageUrl(url))
        m_links.application.openURL(url);
    // A forced card remains, so the user finds it again on coming back from the opened page.
    if (!forceUpdate)
        dismissViewControllerAnimated(false);
}

void KVVersionUpdateController::colseClicked() { dismissViewControllerAnimated(false); }
