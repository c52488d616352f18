/*
 * Builds a menu button with a small icon above a centred white title and refits the title's font
 * at each layout. The factory supplies the picture, the text and the plain background colours for
 * the normal and pressed states; layout then gives the title whatever room is left under the icon.
 */
#include "KVMenuCtlItemBtn.h"

#include "KVColorImage.h"
#include "KVHexString.h"

#include <platform/Bundle.h>
#include <platform/ui/Style.h>

KVMenuCtlItemBtn::KVMenuCtlItemBtn(QWidget *parent)
    : platform::Button(platform::Button::Type::Custom, parent),
      m_iconView(new platform::ImageView(this)),
      m_nameLabel(new platform::Label(this))
{
    m_nameLabel->setFont(platform::systemFont(12));
    m_nameLabel->setTextColor(Qt::white);
    m_nameLabel->setTextAlignment(platform::TextAlignment::Center);
    m_nameLabel->setNumberOfLines(0);
    m_iconView->setUserInteractionEnabled(false);
    m_nameLabel->setUserInteractionEnabled(false);
}

KVMenuCtlItemBtn *KVMenuCtlItemBtn::factoryBtnWithIcon(const QString &icon, const QString &title, QWidget *parent)
{
    auto *button = new KVMenuCtlItemBtn(parent);
    button->setBackgroundImage(kv_imageWithColor(colorWithHexString(QStringLiteral("5C5C5C"))), platform::ControlState::Normal);
    button->setBackgroundImage(kv_imageWithColor(colorWithHexString(QStringLiteral("4C4C4C"))), platform::ControlState::Highlighted);
    button->m_iconView->setImage(platform::Bundle::main().imageNamed(icon));
    button->m_nameLabel->setText(title);
    return button;
}

void KVMenuCtlItemBtn::layoutSubviews()
{
    platform::Button::layoutSubviews();
    m_iconView->setFrame(QRectF((double(width()) - 19) / 2, 15, 19, 19));
    const double top = 15 + 19 + 5;
    // The title starts at 39, and the limits at zero keep a button smaller than that from giving
    // its label a negative size.
    m_nameLabel->setFrame(QRectF(2, top, std::max(0.0, double(width()) - 4), std::max(0.0, double(height()) - top)));
    // A title that two lines of 12-point type do not hold here (a Thai one) takes the largest
    // smaller size that shows it whole, down to 8.
    double size = 12;
    // Each layout starts again from 12, so a title that has been given more room gets its larger
    // type back.
    m_nameLabel->setFont(platform::systemFont(size));
    const auto fits = [this] { return !m_nameLabel->isTextCut() && m_nameLabel->textRect().bottom() <= m_nameLabel->height(); };
    // There are at most eight steps, from 11.5 down to 8, and at 8 the loop ends even if the title
    // still does not fit.
    while (size > 8 && !fits()) {
        size -= 0.5;
        m_nameLabel->setFont(platform::systemFont(size));
    }
}
