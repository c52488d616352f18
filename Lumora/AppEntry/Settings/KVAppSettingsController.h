#pragma once

#include "KVAppPermissions.h"

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>

namespace platform {
class Application;
}

// The desktop's stand-in for this app's page in the system's settings, opened wherever the app
// opens the settings address: notifications, the microphone, the camera, photos and location,
// each with its answer, which a tap changes (KVAppPermissions). The app is inactive while it is
// up, as it is while the user is in the phone's settings, and becomes active again when the page
// goes, by "完成" or with the screens it was shown over, so what the app checks on its return
// runs. Main thread.
class KVAppSettingsController : public platform::ViewController {
    Q_OBJECT
public:
    KVAppSettingsController(KVAppPermissions permissions, platform::Application &application, QObject *parent = nullptr);

    // Presents the page (in a navigation controller) over whatever is on screen; none when no
    // window shows the app.
    static KVAppSettingsController *present(KVAppPermissions permissions, platform::Application &application);

    struct Row {
        KVAppPermissions::Kind kind;
        QPointer<platform::Label> title;
        QPointer<platform::Button> answer; // a tap changes it
    };
    const QList<Row> &rows() const { return m_rows; }
    platform::Button *answerButton(KVAppPermissions::Kind kind) const;
    platform::Label *headerLabel() const { return m_header; }
    platform::Label *footerLabel() const { return m_footer; }

    void answerTapped(KVAppPermissions::Kind kind);
    // "完成": closes the page; the app becomes active again.
    void doneTapped();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;

private:
    void showAnswers();
    // Once the page is out of the presentation: the app is active again.
    void returnToAppIfGone();

    KVAppPermissions m_permissions;
    platform::Application &m_application;
    bool m_leftApp = false; // the app resigned active for the page
    QList<Row> m_rows;
    QPointer<platform::View> m_card;
    QPointer<platform::Label> m_header;
    QPointer<platform::Label> m_footer;
};
