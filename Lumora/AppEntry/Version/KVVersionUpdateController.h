#pragma once

#include <platform/ui/ViewController.h>

#include <QString>

namespace platform {
class Button;
class Label;
class View;
}

// The update prompt laid over the screen when the server reports a newer version. Until the
// prompt is built it keeps what the tab bar gives it and shows the title and the description:
// "升级" opens the update address and closes an optional prompt; only an optional prompt has a
// close button.
class KVVersionUpdateController : public platform::ViewController {
    Q_OBJECT
public:
    KVVersionUpdateController(QObject *parent = nullptr);

    bool forceUpdate = false;
    QString targetVersion;
    QString targetUrl;
    QString updateContent;

    platform::Button *updateButton() const { return m_update; }
    platform::Button *closeButton() const { return m_close; }
    platform::Label *titleLabel() const { return m_title; }

    void updateClicked();
    void colseClicked();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    platform::View *m_card = nullptr;
    platform::Label *m_title = nullptr;
    platform::Label *m_content = nullptr;
    platform::Button *m_update = nullptr;
    platform::Button *m_close = nullptr;
};
