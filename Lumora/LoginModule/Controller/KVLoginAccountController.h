#pragma once

#include <platform/ui/ViewController.h>

#include <functional>

namespace platform {
class Button;
class Label;
}

// The sign-in screen, presented by the sign-in gate. Until the sign-in screen is built it shows
// its title and a close button that closes it without animation; nothing is sent.
class KVLoginAccountController : public platform::ViewController {
    Q_OBJECT
public:
    using platform::ViewController::ViewController;

    // Runs after the screen closed on a successful sign-in; no presenter sets it.
    std::function<void()> loginSuccessHandler;

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Button *closeButton() const { return m_closeButton; }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    platform::Label *m_titleLabel = nullptr;
    platform::Button *m_closeButton = nullptr;
};
