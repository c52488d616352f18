/*
 * Puts the shared theme on the navigation bar and gives screens joining the stack a back button.
 * Loading the view takes the shared configuration and runs applyTheme, which picks one of two bar
 * set-ups; setConfig repeats that with another configuration. Pushes and whole-stack replacements
 * pass through prepareForPush before the base class changes the stack, and a tap on the button
 * comes back as navGoBack. Rotation and status bar questions are handed to the screens themselves.
 */
#include "KVNavigationController.h"

#include "KVNavigationConfig.h"

#include <platform/Bundle.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/Style.h>

#include <QPointer>

using namespace platform;

namespace {
// The title attributes both themes use.
TextAttributes themeTitleAttributes(const KVNavigationConfig &config)
{
    return TextAttributes{boldSystemFont(18), config.textColor(), {}};
}
} // namespace

KVNavigationController::KVNavigationController(ViewController *rootViewController)
    : NavigationController(rootViewController)
{
}

// Gives a null image when the resource bundle cannot be found, so a back button is still built
// then, with no picture.
QImage KVNavigationController::backImage(bool highlighted)
{
    const QString path = Bundle::main().pathForResource(QStringLiteral("KVBaseKit"), QStringLiteral("bundle"));
    const auto bundle = Bundle::bundleWithPath(path);
    if (!bundle)
        return {};
    return bundle->imageNamed(highlighted ? QStringLiteral("icon_pod_basekit_nav_back_high")
                                          : QStringLiteral("icon_pod_basekit_nav_back_normal"));
}

void KVNavigationController::viewDidLoad()
{
    NavigationController::viewDidLoad();
    NavigationBar::setDefaultFixedSpace(4.0);
    // Replaces whatever configuration was set before the view loaded, so another one has to be set
    // after loading to stay in effect.
    m_config = &KVNavigationConfig::shared();
    applyTheme();
}

// The pointer is kept without ownership, so the configuration must outlive its use here. Null
// leaves the bar as it looks now. Later edits to the configuration do not reach the bar by
// themselves; passing the same pointer again applies them.
void KVNavigationController::setConfig(KVNavigationConfig *config)
{
    m_config = config;
    applyTheme();
}

void KVNavigationController::applyTheme()
{
    if (!m_config)
        return;
    // A true flag must lead to the opaque set-up; matching the branches to the flag's name would
    // swap the two looks.
    if (m_config->enableTranslucent())
        configureNavBarThemeWithoutTranslucent();
    else
        configureNavBarTheme();
}

void KVNavigationController::configureNavBarTheme()
{
    // Being public, this can run before the view has loaded, when no configuration is held yet;
    // the shared one stands in.
    const KVNavigationConfig &config = m_config ? *m_config : KVNavigationConfig::shared();
    NavigationBar *bar = navigationBar();
    bar->setTranslucent(true);
    bar->setBarStyle(NavigationBar::BarStyle::Default);
    bar->setTintColor(config.tintColor());
    bar->setBarTintColor(config.barTintColor());
    NavigationBarAppearance appearance;
    appearance.backgroundColor = config.barBackgroundColor();
    appearance.shadowColor = QColor(Qt::transparent);
    appearance.titleTextAttributes = themeTitleAttributes(config);
    // The same appearance serves both states, so the bar does not change as content scrolls under
    // it.
    bar->setScrollEdgeAppearance(appearance);
    bar->setStandardAppearance(appearance);
}

void KVNavigationController::configureNavBarThemeWithoutTranslucent()
{
    const KVNavigationConfig &config = m_config ? *m_config : KVNavigationConfig::shared();
    NavigationBar *bar = navigationBar();
    bar->setTranslucent(false);
    bar->setBarStyle(NavigationBar::BarStyle::Default);
    bar->setBarTintColor(config.barTintColor());
    bar->setTintColor(config.tintColor());
    NavigationBarAppearance appearance;
    appearance.backgroundColor = config.barBackgroundColor();
    // The shadow takes the background's colour, so no separate line shows under the opaque bar.
    appearance.shadowColor = config.barBackgroundColor();
    appearance.titleTextAttributes = themeTitleAttributes(config);
    bar->setScrollEdgeAppearance(appearance);
    bar->setStandardAppearance(appearance);
}

// Expects a non-null controller, which both callers check. It replaces any left bar item the
// screen had set before joining the stack.
void KVNavigationController::prepareForPush(ViewController *controller)
{
    controller->setHidesBottomBarWhenPushed(true);
    auto *button = new Button(Button::Type::Custom);
    button->setFrame(QRectF(0, 0, 40, 44));
    button->setImage(backImage(false), ControlState::Normal);
    button->setImage(backImage(true), ControlState::Highlighted);
    // The button hangs on the pushed screen, which may outlive this controller; the weak pointer
    // turns a late tap into nothing.
    QPointer<KVNavigationController> self(this);
    button->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->navGoBack();
    });
    controller->navigationItem()->setLeftBarButtonItem(new BarButtonItem(button));
}

void KVNavigationController::performPushViewController(ViewController *controller, bool animated)
{
    // The root needs no way back: pushing A onto an empty stack leaves A as it is, then pushing B
    // onto [A] prepares B. A screen already on the stack is not prepared twice.
    if (controller && !viewControllers().isEmpty() && !viewControllers().contains(controller))
        prepareForPush(controller);
    NavigationController::performPushViewController(controller, animated);
}

void KVNavigationController::setViewControllers(const QList<ViewController *> &controllers, bool animated)
{
    // Compared with the stack as it was before the change: going from [A, B] to [A, C] prepares C
    // alone, and A keeps its left item.
    const QList<ViewController *> current = viewControllers();
    for (ViewController *controller : controllers) {
        if (controller && !current.contains(controller))
            prepareForPush(controller);
    }
    NavigationController::setViewControllers(controllers, animated);
}

void KVNavigationController::navGoBack() { popViewControllerAnimated(true); }

bool KVNavigationController::shouldAutorotate() const
{
    ViewController *visible = visibleViewController();
    return visible ? visible->shouldAutorotate() : false;
}

InterfaceOrientationMask KVNavigationController::supportedInterfaceOrientations() const
{
    ViewController *visible = visibleViewController();
    // While an alert is the visible screen the answer is portrait, whatever the screens beneath it
    // support.
    if (!visible || qobject_cast<AlertController *>(visible))
        return InterfaceOrientationMask::Portrait;
    return visible->supportedInterfaceOrientations();
}

InterfaceOrientation KVNavigationController::preferredInterfaceOrientationForPresentation() const
{
    ViewController *visible = visibleViewController();
    return visible ? visible->preferredInterfaceOrientationForPresentation() : InterfaceOrientation::Portrait;
}

ViewController *KVNavigationController::childViewControllerForStatusBarStyle() const { return topViewController(); }
ViewController *KVNavigationController::childViewControllerForStatusBarHidden() const { return topViewController(); }
