#pragma once

#include "KVScreenLinks.h"

#include <platform/ui/AttributedString.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

#include "KVGradientButton.h"
namespace platform {
class ImageView;
class Label;
} // namespace platform

// "投诉成功" with the server's remark below it and "我知道了", which goes back to the screen
// that opened the complaint form (the form itself is gone from the stack). Main thread.
class KVComplaintDoneController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVComplaintDoneController(KVScreenLinks links, QObject *parent = nullptr);

    QString remarkText;

    // "投诉成功", a line break and, when there is one, the remark.
    static platform::AttributedString doneText(KVLocalizedHelper &strings, const QString &remark);
    platform::Label *label() const { return m_label; }
    KVGradientButton *doneButton() const { return m_doneBtn; }
    void clickDoneBtn();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    const KVScreenLinks m_links;
    QPointer<platform::ImageView> m_image;
    QPointer<platform::Label> m_label;
    QPointer<KVGradientButton> m_doneBtn;
};
