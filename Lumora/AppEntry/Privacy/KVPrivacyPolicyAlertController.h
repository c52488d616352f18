#pragma once

#include "KVScreenLinks.h"

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/TextView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

// The privacy consent card the tab bar presents until it is accepted: what device information
// the app and the outside kits read, links to the privacy policy and the user agreement (opened
// on the card's own navigation controller), and the two answers. Accepting stores the consent
// and closes the card; declining ends the app at once (exit status 0) and stores nothing. The
// link ranges are found by searching the localised link texts in the localised agreement text;
// a link text that is not found gets no link. Main thread.
class KVPrivacyPolicyAlertController : public platform::ViewController, public platform::TextViewDelegate {
    Q_OBJECT
public:
    // The agreement's pages, the consent's flag and the exit come from the links.
    explicit KVPrivacyPolicyAlertController(KVScreenLinks links, QObject *parent = nullptr);
    ~KVPrivacyPolicyAlertController() override;

    // The link values of the agreement text.
    static inline const QString kPrivateProtocolLink = QStringLiteral("privateProtocol");
    static inline const QString kUserProtocolLink = QStringLiteral("userProtocol");

    platform::View *cardView() const { return m_card; }
    platform::Label *titleLabel() const { return m_title; }
    platform::TextView *agreementTextView() const { return m_agreement; }
    platform::Button *refuseButton() const { return m_refuse; }
    platform::Button *agreeButton() const { return m_agree; }

    void setupViews();
    void refuseClicked();
    void agreeBtnClicked();

    bool shouldInteractWithURL(platform::TextView *textView, const QUrl &url, platform::TextRange range) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    KVScreenLinks m_links;
    QPointer<platform::View> m_card;
    QPointer<platform::Label> m_title;
    QPointer<platform::Label> m_intro;
    QPointer<platform::ImageView> m_icon;
    QPointer<platform::Label> m_permissionTitle;
    QPointer<platform::Label> m_permissionText;
    QPointer<platform::TextView> m_agreement;
    QPointer<platform::Button> m_refuse;
    QPointer<platform::Button> m_agree;
};
