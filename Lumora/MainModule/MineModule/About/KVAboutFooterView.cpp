/*
 * Shows one centred line of small text that fills the view. The text is built once in the
 * constructor, so a view that stays open keeps the year it started with.
 */
#include "KVAboutFooterView.h"

#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Clock.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kHeight = 40;
}

KVAboutFooterView::KVAboutFooterView(QWidget *parent) : View(parent)
{
    setBackgroundColor(Qt::transparent);
    m_label = new Label(this);
    m_label->setFont(systemFont(12));
    m_label->setTextColor(textDarkGrayColor());
    m_label->setTextAlignment(TextAlignment::Center);
    m_label->setText(noticeText());
}

QString KVAboutFooterView::noticeText()
{
    return QStringLiteral("Copyright © %1 %2 All Rights Reserved")
        .arg(Clock::currentDateTime().date().year())
        .arg(KVLocalizedString("维朗"));
}

// Accepts the offered width and answers 40 for the height whatever is offered; KVAboutController
// relies on this to place the footer.
QSizeF KVAboutFooterView::sizeThatFits(const QSizeF &size) const { return QSizeF(size.width(), kHeight); }

void KVAboutFooterView::layoutSubviews() { m_label->setFrame(QRectF(0, 0, width(), height())); }
