#pragma once

#include <platform/ui/NavigationController.h>

#include <QImage>

class KVNavigationConfig;

// The themed navigation controller behind every stack of screens in the app. When its view
// loads it applies the shared navigation-bar theme; every screen pushed onto a non-empty stack
// gets the library's back button and hides the tab bar.
class KVNavigationController : public platform::NavigationController {
    Q_OBJECT
public:
    explicit KVNavigationController(platform::ViewController *rootViewController = nullptr);

    // The configuration whose theme the controller shows: the shared one once the view loaded.
    // Not owned (the shared configuration lives as long as the process).
    KVNavigationConfig *config() const { return m_config; }
    void setConfig(KVNavigationConfig *config);

    void setViewControllers(const QList<platform::ViewController *> &controllers, bool animated) override;
    // The back button's action: pops the top screen, animated.
    void navGoBack();

    void configureNavBarTheme();                    // the translucent theme
    void configureNavBarThemeWithoutTranslucent();  // the opaque theme

    // Rotation questions go to the visible screen (a presented one included); the status bar
    // to the top screen.
    bool shouldAutorotate() const override;
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    platform::ViewController *childViewControllerForStatusBarStyle() const override;
    platform::ViewController *childViewControllerForStatusBarHidden() const override;

    // The back-button pictures of KVBaseKit.bundle.
    static QImage backImage(bool highlighted);

protected:
    void performPushViewController(platform::ViewController *controller, bool animated) override;
    void viewDidLoad() override;

private:
    void applyTheme();
    void prepareForPush(platform::ViewController *controller);

    KVNavigationConfig *m_config = nullptr;
};
