/*
 * Sets the app-wide answers for rotation and status bar and routes presentations through one
 * function. g_installer registers both with ViewController during static initialisation: the
 * defaults object answers for controllers, and the handler forwards to kv_presentViewController.
 * That function clears a screen already being presented, applies the full-screen style where the
 * controller's flag or class asks for it, and hands over to the platform's own presentation. The
 * flag is kept on the controller as a dynamic property, so there is no table to clean up. The
 * configTitleColor functions stand apart and restyle a navigation bar.
 */
#include "InterfaceOrientationsConfig.h"

#include <platform/StatusBarOrientation.h>

#include <platform/Device.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>

#include <QPointer>
#include <QVariant>

using namespace platform;

namespace {
const char kFlagProperty[] = "kv_automaticallySetModalPresentationStyle";
// The platform's keyboard camera screen, looked up by name at each call; the stand-in has no
// such class, so it never matches.
const char kKeyboardCameraClass[] = "platform::KeyboardCameraViewController";

// Plain controllers get fixed answers, while a navigation controller passes the question on to a
// screen of its stack. An empty stack gives no rotation and portrait.
class InterfaceOrientationsDefaults : public ViewControllerDefaults {
public:
    bool shouldAutorotate(const ViewController *vc) const override
    {
        if (auto *nav = qobject_cast<const NavigationController *>(vc))
            return nav->topViewController() ? nav->topViewController()->shouldAutorotate() : false;
        return false;
    }

    InterfaceOrientationMask supportedInterfaceOrientations(const ViewController *vc) const override
    {
        if (auto *nav = qobject_cast<const NavigationController *>(vc)) {
            // The visible screen is asked here, not the top one as in the other methods, so that
            // an alert shown over the stack is noticed and holds the interface in portrait.
            ViewController *visible = nav->visibleViewController();
            if (!visible || qobject_cast<AlertController *>(visible))
                return InterfaceOrientationMask::Portrait;
            return visible->supportedInterfaceOrientations();
        }
        return InterfaceOrientationMask::Portrait;
    }

    InterfaceOrientation preferredInterfaceOrientationForPresentation(const ViewController *vc) const override
    {
        if (auto *nav = qobject_cast<const NavigationController *>(vc)) {
            if (ViewController *top = nav->topViewController())
                return top->preferredInterfaceOrientationForPresentation();
        }
        return InterfaceOrientation::Portrait;
    }

    bool prefersStatusBarHidden(const ViewController *) const override { return false; }
    StatusBarStyle preferredStatusBarStyle(const ViewController *) const override { return StatusBarStyle::Default; }

    ViewController *childViewControllerForStatusBarStyle(const ViewController *vc) const override
    {
        auto *nav = qobject_cast<const NavigationController *>(vc);
        return nav ? nav->topViewController() : nullptr;
    }

    ViewController *childViewControllerForStatusBarHidden(const ViewController *vc) const override
    {
        auto *nav = qobject_cast<const NavigationController *>(vc);
        return nav ? nav->topViewController() : nullptr;
    }
};

// A controller whose flag is off keeps the style it already has; nothing is reset.
void applyModalStyle(ViewController *controller)
{
    if (kv_automaticallySetModalPresentationStyle(controller))
        controller->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

// Installs the rules when the library is loaded, before any screen exists.
struct Installer {
    Installer()
    {
        ViewController::setDefaults(std::make_shared<InterfaceOrientationsDefaults>());
        ViewController::setPresentationHandler(
            [](ViewController *presenter, ViewController *controller, bool animated, ViewController::Completion completion) {
                kv_presentViewController(presenter, controller, animated, std::move(completion));
            });
    }
};
const Installer g_installer;

void restyle(NavigationController *nav, const NavigationBarAppearance &appearance)
{
    NavigationBar *bar = nav->navigationBar();
    bar->setScrollEdgeAppearance(appearance);
    bar->setStandardAppearance(appearance);
}
} // namespace

void kv_presentViewController(ViewController *presenter, ViewController *controller, bool animated,
                              ViewController::Completion completion)
{
    if (!presenter || !controller)
        return;
    // Tested first, so this screen neither dismisses what the presenter shows nor has its style
    // changed. inherits compares names at run time, which needs no declaration of the class and
    // also matches subclasses.
    if (controller->inherits(kKeyboardCameraClass)) {
        // platformPresentViewController is the step below the installed handler. An ordinary
        // presentation would be routed back into this function.
        presenter->platformPresentViewController(controller, animated, std::move(completion));
        return;
    }
    if (presenter->presentedViewController()) {
        // The dismissal may finish after either controller has been destroyed. The guarded
        // pointers then read null, and neither the presentation nor the caller's completion runs.
        QPointer<ViewController> p(presenter), c(controller);
        // The lambda is mutable because it moves the caller's completion out when it runs. The
        // style is applied there too, so a flag set during the dismissal still counts.
        presenter->dismissViewControllerAnimated(false, [p, c, animated, completion = std::move(completion)]() mutable {
            if (!p || !c)
                return;
            applyModalStyle(c);
            p->platformPresentViewController(c, animated, std::move(completion));
        });
        return;
    }
    applyModalStyle(controller);
    presenter->platformPresentViewController(controller, animated, std::move(completion));
}

bool kv_automaticallySetModalPresentationStyle(const ViewController *controller)
{
    if (!controller)
        return false;
    const QVariant stored = controller->property(kFlagProperty);
    // An invalid value means that nothing was set, which differs from a stored false. A stored
    // false keeps an ordinary screen's own style although its class default is true, and a stored
    // true forces an alert to full screen.
    if (stored.isValid())
        return stored.toBool();
    return kv_automaticallySetModalPresentationStyle(controller->className());
}

void setKv_automaticallySetModalPresentationStyle(ViewController *controller, bool value)
{
    if (controller)
        controller->setProperty(kFlagProperty, value);
}

bool kv_automaticallySetModalPresentationStyle(const QString &className)
{
    // The phone's image picker and alert controller keep their own styles. The outside sign-in
    // package whose two screens were also listed does not exist here.
    static const QStringList keepStyle{QStringLiteral("platform::ImagePickerController"),
                                       QStringLiteral("platform::AlertController")};
    return !keepStyle.contains(className);
}

void changeInterfaceOrientationTo(InterfaceOrientation orientation)
{
    // The stand-in's device turns its interface when told (its screen stays portrait-sized).
    if (orientation == InterfaceOrientation::Unknown)
        return;
    platform::setStatusBarOrientation(orientation);
}

void configTitleColor(NavigationController *navigationController, const QColor &titleColor, const QColor &barTintColor)
{
    if (!navigationController)
        return;
    // The look is built from scratch, so earlier changes to the bar's looks are lost. A line
    // wanted under the bar has to be set with kv_setBottomHairlineColor after this call, not
    // before.
    NavigationBarAppearance appearance;
    appearance.backgroundColor = barTintColor;
    appearance.shadowColor = QColor(Qt::transparent);
    appearance.titleTextAttributes = TextAttributes{boldSystemFont(17), titleColor, {}};
    restyle(navigationController, appearance);
    // The bar's own tint is kept equal to the background of its looks. The picture variant below
    // leaves that tint as it was.
    navigationController->navigationBar()->setBarTintColor(barTintColor);
}

void configTitleColor(NavigationController *navigationController, const QColor &titleColor, const QImage &backgroundImage)
{
    if (!navigationController)
        return;
    NavigationBarAppearance appearance;
    appearance.backgroundImage = backgroundImage;
    appearance.shadowImage = QImage();
    appearance.shadowColor = QColor(Qt::transparent);
    appearance.titleTextAttributes = TextAttributes{boldSystemFont(17), titleColor, {}};
    // Both looks get the same value, so the bar does not change when content scrolls beneath it.
    restyle(navigationController, appearance);
}
