/*
 * Makes a strip with a full-size button on the left and the save and more buttons on the right,
 * and passes their taps to a delegate. The full-size button starts hidden;
 * updateDownloadBtnDisplay sets its text and shows it, and layoutSubviews derives its width from
 * that text.
 */
#include "KVImageDisplayMenuView.h"

#include "KVLocalizedHelper.h"
#include "QNTableViewCellUtility.h"

#include <platform/Bundle.h>
#include <platform/ui/Style.h>

using namespace platform;

KVImageDisplayMenuView::KVImageDisplayMenuView(QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("KVImageDisplayMenuView"));
    auto *more = new Button(Button::Type::System, this);
    more->setObjectName(QStringLiteral("menuMore"));
    more->setTintColor(Qt::white);
    more->setImage(Bundle::main().imageNamed(QStringLiteral("icon_asset_browser_menu_more"), QSizeF(50, 50)));
    more->addAction(ControlEvent::TouchUpInside, [this](Control *) {
        // The delegate is read at the tap, so one set after construction is reached, and with none
        // the tap does nothing.
        if (m_delegate)
            m_delegate->playMenuDidClickMoreBtn();
    });
    m_moreBtn = more;

    auto *save = new Button(Button::Type::System, this);
    save->setObjectName(QStringLiteral("menuSave"));
    save->setTintColor(Qt::white);
    save->setImage(Bundle::main().imageNamed(QStringLiteral("icon_asset_browser_menu_save"), QSizeF(50, 50)));
    save->addAction(ControlEvent::TouchUpInside, [this](Control *) {
        if (m_delegate)
            m_delegate->playMenuDidClickSaveBtn();
    });
    m_saveBtn = save;

    auto *download = new Button(Button::Type::System, this);
    download->setObjectName(QStringLiteral("menuDownload"));
    download->setTintColor(Qt::white);
    download->setBackgroundImage(Bundle::main().imageNamed(QStringLiteral("icon_asset_browser_menu_original")));
    download->setCornerRadius(3);
    download->setClipsToBounds(true);
    download->setBorderColor(Qt::transparent);
    download->hide();
    download->addAction(ControlEvent::TouchUpInside, [this](Control *) {
        if (m_delegate)
            m_delegate->playMenuDidClickDownloadBtn();
    });
    m_downloadBtn = download;

    // As a child of the button, the label hides and moves with it and is placed in the button's
    // coordinates.
    auto *label = new Label(download);
    label->setTextColor(Qt::white);
    label->setFont(systemFont(13));
    // The label lies over the button and would otherwise take the presses meant for it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_downloadLabel = label;
}

void KVImageDisplayMenuView::updateDownloadBtnDisplay(bool show, qint64 totalSize)
{
    if (!show) {
        m_downloadBtn->hide();
        return;
    }
    const QString title = KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("查看原图"));
    m_downloadLabel->setText(totalSize < 1
                                 ? title
                                 : QStringLiteral("%1(%2)").arg(title, QNTableViewCellUtility::translateDisplayFileSize(totalSize)));
    m_downloadBtn->show();
    setNeedsLayout();
    // Lays out at once, so that the button does not appear with the width of its previous text.
    layoutIfNeeded();
}

void KVImageDisplayMenuView::updateSaveBtnDisplay(bool show) { m_saveBtn->setVisible(show); }

void KVImageDisplayMenuView::layoutSubviews()
{
    const double w = width();
    m_moreBtn->setFrame(QRectF(w - 10 - 50, 0, 50, 50));
    // Save keeps this place whether or not it is shown, and more does not move when it hides.
    m_saveBtn->setFrame(QRectF(w - 10 - 100, 0, 50, 50));
    const double labelWidth = m_downloadLabel->sizeThatFits(QSizeF(w, 31)).width();
    // A label 100 wide gives a button 132 wide, with 16 on each side of the text. Its top at 9.5
    // centres it on the 50-high buttons.
    const QRectF button(20, 25 - 31 / 2.0, labelWidth + 32, 31);
    m_downloadBtn->setFrame(button);
    m_downloadLabel->setFrame(QRectF(16, 0, labelWidth, 31));
}
