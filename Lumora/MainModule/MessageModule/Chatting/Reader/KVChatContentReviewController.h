#pragma once

#include "KVChatLinks.h"
#include "KVMessageItem.h"

#include "KVMessageDisplayView.h"

#include <platform/ui/MenuController.h>
#include <platform/ui/StepSlider.h>
#include <platform/ui/View.h>
#include <platform/ui/ViewController.h>

#include <QPointer>


// Posted by the app's edit menu as it shows and hides.
inline const QString UIMenuControllerDidShowMenuNotification = platform::MenuControllerDidShowMenuNotification;
inline const QString UIMenuControllerDidHideMenuNotification = platform::MenuControllerDidHideMenuNotification;

// A text message full screen for reading: the text centred on a white page in a large type,
// with four type sizes to choose under it. A tap on the page closes it, or only closes an open
// edit menu. Main thread.
class KVChatContentReviewController : public platform::ViewController {
    Q_OBJECT
public:
    KVChatContentReviewController(const KVMessageItemPtr &message, const KVChatLinks &links);
    ~KVChatContentReviewController() override;

    KVMessageItemPtr message() const { return m_message; }
    KVMessageDisplayView *textView() const { return m_textView; }
    platform::StepSlider *slider() const { return m_slider; }
    platform::View *bottomBar() const { return m_bottomBar; }
    bool isMenuShow() const { return m_isMenuShow; }

    // The type size of a step: 18, 23, 28, 49; 18 for any other step.
    static double fontSizeForStep(qint64 step);

    // The shared edit menu's extra items become exactly "转发"; app-wide, kept after the reader.
    static void configMenuItem();
    void slideValueChangedHandle();
    void tapHandle();
    // The selection goes to the pasteboard as message content; the message itself is kept.
    void forwarding(KVMessageDisplayView *view);
    bool prefersStatusBarHidden() const override { return true; }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    const KVChatLinks m_links;
    void setupViews();
    void fitText();
    double bottomInset() const;

    KVMessageItemPtr m_message;
    QPointer<KVMessageDisplayView> m_textView;
    QPointer<platform::View> m_tapArea;
    QPointer<platform::View> m_bottomBar;
    QPointer<platform::StepSlider> m_slider;
    bool m_isMenuShow = false;
};
