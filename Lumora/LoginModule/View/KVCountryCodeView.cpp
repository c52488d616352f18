/*
 * Shows one text in a label that fills the view and passes taps to a callback read at the moment
 * of the tap. The font is fitted again both when the text changes and at each layout, since the
 * fit depends on both.
 */
#include "KVCountryCodeView.h"

#include "KVHexString.h"
#include "Theme.h"

#include <platform/Device.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Style.h>

#include <QFontMetricsF>

using namespace platform;

KVCountryCodeView::KVCountryCodeView(QWidget *parent) : View(parent)
{
    m_codeLabel = new Label(this);
    m_codeLabel->setTextColor(colorWithHexString(QStringLiteral("#44C05A")));
    m_codeLabel->setFont(systemFont(kFontSize));
    m_codeLabel->setAdjustsFontSizeToFitWidth(true);
    m_line = new View(this);
    m_line->setBackgroundColor(tableViewSeparatorColor());
    addGestureRecognizer(this, new TapGestureRecognizer([this](GestureRecognizer *) {
        if (tapCodeBlock)
            tapCodeBlock();
    }));
}

void KVCountryCodeView::configText(const QString &text)
{
    m_codeLabel->setText(text);
    fitText();
}

void KVCountryCodeView::layoutSubviews()
{
    const double pixel = 1.0 / qMax(1.0, Device::current().screen().scale);
    m_codeLabel->setFrame(QRectF(0, 0, width(), height()));
    m_line->setFrame(QRectF(width() - pixel, (height() - 23) / 2, pixel, 23));
    fitText();
}

void KVCountryCodeView::fitText()
{
    // The largest size up to 18 at which the text fits the width.
    const double available = width() - 4;
    // Starting from the full size lets the font grow back for a shorter text. A width of 4 or less
    // skips the loop, and a text too wide even at 10 stays at 10.
    double size = kFontSize;
    while (size > kMinimumFontSize && available > 0
           && QFontMetricsF(systemFont(size)).horizontalAdvance(m_codeLabel->text()) > available)
        size -= 0.5;
    m_codeLabel->setFont(systemFont(size));
}
