#pragma once

#include <platform/ui/ViewController.h>

namespace platform {
class Button;
class Label;
class View;
}

// The privacy consent card the tab bar presents until it is accepted. Until the consent screen
// is built it shows its title and the two answers: accepting stores the consent and closes the
// card; declining ends the app (the application's exit hook, status 0) and stores nothing.
class KVPrivacyPolicyAlertController : public platform::ViewController {
    Q_OBJECT
public:
    KVPrivacyPolicyAlertController(QObject *parent = nullptr);

    platform::Button *refuseButton() const { return m_refuse; }
    platform::Button *agreeButton() const { return m_agree; }

    void refuseClicked();
    void agreeBtnClicked();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    platform::View *m_card = nullptr;
    platform::Label *m_title = nullptr;
    platform::Button *m_refuse = nullptr;
    platform::Button *m_agree = nullptr;
};
