#pragma once

#include "KVScreenLinks.h"

#include "KVGradientButton.h"

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/TextView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QString>

// The update prompt laid over whatever is on screen when the server reports a newer version: a
// white card with a picture, a title, the server's description and the "升级" button; an
// optional update also has a round close button under the card. The screen below shows through
// the dimmed background. "升级" opens the update address when it is an http or https address;
// an optional prompt then closes, a forced one stays. Set the fields before the view loads.
// Main thread.
class KVVersionUpdateController : public platform::ViewController {
    Q_OBJECT
public:
    // Its texts and the store page's opening come from the links.
    explicit KVVersionUpdateController(KVScreenLinks links, QObject *parent = nullptr);

    bool forceUpdate = false;
    QString targetVersion; // only whether it is empty matters: it picks the title
    QString targetUrl;
    QString updateContent;

    platform::View *cardView() const { return m_card; }
    platform::ImageView *pictureView() const { return m_picture; }
    platform::Label *titleLabel() const { return m_title; }
    platform::TextView *contentTextView() const { return m_content; }
    KVGradientButton *updateButton() const { return m_update; }
    platform::Button *closeButton() const { return m_close; }

    void updateClicked();
    void colseClicked();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    KVScreenLinks m_links;
    QPointer<platform::View> m_card;
    QPointer<platform::ImageView> m_picture;
    QPointer<platform::Label> m_title;
    QPointer<platform::TextView> m_content;
    QPointer<KVGradientButton> m_update;
    QPointer<platform::Button> m_close;
};
