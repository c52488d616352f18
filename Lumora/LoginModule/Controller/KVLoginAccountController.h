#pragma once

#include "DDCodeSplitInputView.h"
#include "KVCountryCodeView.h"
#include "KVGradientButton.h"
#include "KVScreenLinks.h"

#include <platform/ui/Button.h>
#include <platform/ui/CountDownButton.h>
#include <platform/ui/Label.h>
#include <platform/ui/TextField.h>
#include <platform/ui/TextView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

#include <functional>

// The sign-in screen: a card at the bottom of a dimmed screen where the user enters a mobile
// number, asks for a 4-digit code by SMS, ticks the agreement box and signs in. On success the
// account is stored (KVAccountManager::setupAccountInfo), KVUserDidLoginSuccessNotification is
// posted and the screen closes; a reply that yields no signed-in account shows an error and the
// screen stays. The code the server sends is never shown: a sent code is announced with a
// neutral text. Neither the sign-in's request body nor its reply data reach a log. Replies
// arrive on the main thread and reach the screen through a weak reference, so a closed screen
// ignores late replies. Main thread.
class KVLoginAccountController : public platform::ViewController,
                                 public platform::TextViewDelegate,
                                 public DDCodeSplitInputViewDelegate {
    Q_OBJECT
public:
    // The sign-in goes out on the links' request channel and is announced on their centre.
    explicit KVLoginAccountController(KVScreenLinks links, QObject *parent = nullptr);
    ~KVLoginAccountController() override;

    // The country of the number: 0 China ("CN"), 2 Thailand ("TH"), the interface-language types.
    quint64 selectLanguageType = 0;
    // Set once a code request went out from this screen; never reset while it lives.
    bool codeRequested = false;
    // Set while a sign-in request is outstanding; a second one is not sent.
    bool startLogining = false;
    // Runs after the screen closed on a successful sign-in; may be empty.
    std::function<void()> loginSuccessHandler;

    static constexpr double kContainerHeight = 375;
    static constexpr qint64 kCountDownSeconds = 60;
    static constexpr double kCountButtonWidth = 76;
    static constexpr double kCountingButtonWidth = 44;
    // Between the keyboard and the focused field while this screen shows, and after it.
    static constexpr double kKeyboardDistance = 200;
    static constexpr double kDefaultKeyboardDistance = 30;
    static constexpr double kKeyboardMargin = 12; // between the sign-in button and the keyboard
    // How far the keyboard keeps below the focused field so that the card's button stays clear.
    double keyboardDistance() const;

    platform::View *containerView() const { return m_container; }
    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Button *closeButton() const { return m_closeButton; }
    KVCountryCodeView *countryCodeView() const { return m_countryCodeView; }
    platform::TextField *phoneField() const { return m_phoneField; }
    DDCodeSplitInputView *codeView() const { return m_codeView; }
    platform::CountDownButton *countBtn() const { return m_countBtn; }
    platform::Button *agreeBtn() const { return m_agreeBtn; }
    platform::TextView *agreementTextView() const { return m_agreement; }
    KVGradientButton *loginBtn() const { return m_loginBtn; }

    // The number's digits, spaces removed.
    QString formatedPhone() const;

    void countryCodeTapped();
    void phoneFieldChanged();
    void getCodeBtnClicked();
    void agreeBtnClicked();
    void loginBtnClicked();
    void closeBtnClicked();
    void navGoBack();

    void codeSplitInputViewTextChanged(DDCodeSplitInputView *view) override;
    bool shouldInteractWithURL(platform::TextView *textView, const QUrl &url, platform::TextRange range) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void setupViews();
    void showCountry();
    void setCodeButtonEnabled(bool enabled);
    void startCountDown();
    void countDownEnded();
    void updateLoginButton();
    bool codeComplete() const;
    void openPage(const QString &address);

    KVScreenLinks m_links;
    QPointer<platform::View> m_container;
    QPointer<platform::Label> m_titleLabel;
    QPointer<platform::Button> m_closeButton;
    QPointer<KVCountryCodeView> m_countryCodeView;
    QPointer<platform::TextField> m_phoneField;
    QPointer<platform::View> m_phoneLine;
    QPointer<DDCodeSplitInputView> m_codeView;
    QPointer<platform::CountDownButton> m_countBtn;
    QPointer<platform::View> m_codeLine;
    QPointer<platform::Button> m_agreeBtn;
    QPointer<platform::TextView> m_agreement;
    QPointer<KVGradientButton> m_loginBtn;
    QString m_previousTextFieldContent;
    int m_previousSelection = 0;
    bool m_applyingPhoneRule = false;
};
