/*
 * Builds the closing page of a filed complaint as a picture, a text and a button stacked from the
 * top. viewDidLoad creates the views and reads remarkText once, so the opener has to set it before
 * the view loads. viewDidLayoutSubviews then places each view under the one above, and a tap on
 * the button leaves through clickDoneBtn.
 */
#include "KVComplaintDoneController.h"

#include "KVGradientButton.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>

using namespace platform;

KVComplaintDoneController::KVComplaintDoneController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
}

AttributedString KVComplaintDoneController::doneText(KVLocalizedHelper &strings, const QString &remark)
{
    ParagraphStyle paragraph;
    paragraph.alignment = TextAlignment::Center;
    paragraph.lineSpacing = 13;
    AttributedString text(strings.localizedStringForKey(QStringLiteral("投诉成功")), TextAttributes{boldSystemFont(18), textBlackColor(), std::nullopt},
                          paragraph);
    text.append(QStringLiteral("\n"));
    if (!remark.isEmpty())
        text.append(remark, TextAttributes{systemFont(15), QColor(Qt::darkGray), std::nullopt});
    return text;
}

void KVComplaintDoneController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    m_image = new ImageView(view());
    m_image->setImage(Bundle::main().imageNamed(QStringLiteral("icon_mine_complaint_done")));
    m_label = new Label(view());
    m_label->setObjectName(QStringLiteral("complaintDoneLabel"));
    m_label->setNumberOfLines(0);
    m_label->setTextAlignment(TextAlignment::Center);
    m_label->setAttributedText(doneText(m_links.strings, remarkText));
    m_doneBtn = new KVGradientButton(view());
    m_doneBtn->setObjectName(QStringLiteral("complaintDoneButton"));
    m_doneBtn->setMCornerRadius(24);
    m_doneBtn->setTitle(m_links.strings.localizedStringForKey(QStringLiteral("我知道了")));
    m_doneBtn->setTitleColor(Qt::white);
    // The action holds a QPointer, which turns null when the controller is destroyed, so a late
    // tap is ignored instead of reaching a dead object.
    QPointer<KVComplaintDoneController> self(this);
    m_doneBtn->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->clickDoneBtn();
    });
}

void KVComplaintDoneController::viewDidLayoutSubviews()
{
    // The views exist only from viewDidLoad on; an earlier layout pass has nothing to place.
    if (!m_image)
        return;
    const double w = view()->width();
    const double top = safeAreaInsets().top;
    m_image->setFrame(QRectF((w - 80) / 2, top + 65, 80, 70));
    // The huge height limit lets the text wrap freely at w - 32, so a longer remark pushes the
    // button down. In a view 375 wide the label gets 343.
    const QSizeF label = m_label->sizeThatFits(QSizeF(w - 32, 100000));
    m_label->setFrame(QRectF(16, m_image->frame().bottom() + 5, w - 32, label.height()));
    m_doneBtn->setFrame(QRectF((w - 140) / 2, m_label->frame().bottom() + 14, 140, 48));
}

void KVComplaintDoneController::clickDoneBtn()
{
    // A presented screen is dismissed, and the return keeps the pop below from running as well.
    if (presentingViewController()) {
        dismissViewControllerAnimated(true);
        return;
    }
    if (NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(true);
}
