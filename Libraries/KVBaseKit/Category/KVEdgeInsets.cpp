/*
 * Measures a button's title and picture and turns the sizes into edge insets that shift them. Both
 * setters read the button as it is at the call, so the title, font, picture and, where it is used,
 * the frame must be set first, and the call repeated when they change. Each setter measures text
 * through sizeForText, with a very large size standing for no limit.
 */
#include "KVEdgeInsets.h"

#include <platform/ui/Button.h>
#include <platform/ui/Image.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QFontMetricsF>

#include <limits>

using namespace platform;

namespace {
// Finite and well inside the int range, so sums with it do not overflow an int.
constexpr double kUnbounded = std::numeric_limits<int>::max() / 4.0;

bool isSingleLine(LineBreakMode mode) { return mode != LineBreakMode::WordWrap && mode != LineBreakMode::CharWrap; }
} // namespace

QSizeF sizeForText(const Button *, const QString &text, const std::optional<QFont> &font, const QSizeF &size,
                   LineBreakMode mode)
{
    const QFont f = font.value_or(systemFont(12));
    const QFontMetricsF fm(f);
    if (text.isEmpty())
        return QSizeF(0, 0);
    // Only the width is limited here; the height is that of a full line even when the given size
    // is lower.
    if (isSingleLine(mode)) {
        const double w = qMin(fm.horizontalAdvance(text), size.width());
        return QSizeF(w, fm.height());
    }
    const int flags = mode == LineBreakMode::CharWrap ? Qt::TextWrapAnywhere : Qt::TextWordWrap;
    const QRectF bound(0, 0, qMin(size.width(), kUnbounded), qMin(size.height(), kUnbounded));
    const QRectF r = fm.boundingRect(bound, flags, text);
    return QSizeF(qMin(r.width(), size.width()), r.height());
}

void setImagePositionWithType(Button *button, qint64 type, double spacing)
{
    if (!button)
        return;
    Label *label = button->titleLabel();
    // Only for the side-by-side layouts: a title shrunk to fit is then centred in its line rather
    // than kept on the old baseline.
    if (label->adjustsFontSizeToFitWidth() && (type == 0 || type == 1))
        label->setBaselineAdjustment(Label::BaselineAdjustment::AlignCenters);
    const QSizeF image = imageSize(button->imageForState(ControlState::Normal));
    const QString title = button->currentTitle();
    QSizeF text = sizeForText(button, title, label->font(), QSizeF(kUnbounded, kUnbounded), label->lineBreakMode());
    const double iw = image.width(), ih = image.height();
    switch (type) {
    case 0:
        button->setTitleEdgeInsets(EdgeInsets{0, spacing, 0, 0});
        button->setImageEdgeInsets(EdgeInsets{0, 0, 0, spacing});
        return;
    case 1: {
        if (!button->frame().isEmpty()) {
            // Within the width left beside the picture.
            const QFont f = label->font();
            const double pointSize = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
            const double height = isSingleLine(label->lineBreakMode()) ? pointSize : kUnbounded;
            text.setWidth(sizeForText(button, title, label->font(),
                                      QSizeF(button->frame().width() - (iw + spacing), height), label->lineBreakMode())
                              .width());
        }
        const double tw = text.width();
        // A 20 wide picture, a 50 wide title and spacing 5 give the title left -20 and right 25,
        // and the picture left 55 and right -50, so the two change places.
        button->setTitleEdgeInsets(EdgeInsets{0, -iw, 0, iw + spacing});
        button->setImageEdgeInsets(EdgeInsets{0, tw + spacing, 0, -tw});
        return;
    }
    case 2:
        // With a 20 x 20 picture, a 50 x 14 title and spacing 4, the title gets left -20 and
        // bottom -24, the picture top -18 and right -50. Case 3 swaps top and bottom.
        button->setTitleEdgeInsets(EdgeInsets{0, -iw, -(ih + spacing), 0});
        button->setImageEdgeInsets(EdgeInsets{-(text.height() + spacing), 0, 0, -text.width()});
        return;
    case 3:
        button->setTitleEdgeInsets(EdgeInsets{-(ih + spacing), -iw, 0, 0});
        button->setImageEdgeInsets(EdgeInsets{0, 0, -(text.height() + spacing), -text.width()});
        return;
    default:
        return;
    }
}

void setEdgeInsetsWithType(Button *button, qint64 type, qint64 marginType, double margin)
{
    if (!button)
        return;
    QSizeF size;
    if (type == 0) {
        Label *label = button->titleLabel();
        size = sizeForText(button, button->currentTitle(), label->font(), QSizeF(kUnbounded, kUnbounded),
                           label->lineBreakMode());
    } else {
        size = imageSize(button->imageForState(ControlState::Normal));
    }
    const QRectF frame = button->frame();
    // How far the content can move from the centre of the frame before it is the margin away from
    // the edge. A 20 wide picture in a 100 wide button with margin 5 gives 40 - 5 = 35.
    const double h = (frame.width() - size.width()) / 2.0 - margin;
    const double v = (frame.height() - size.height()) / 2.0 - margin;
    // Signs of the vertical and the horizontal move: -1 is up or left, 1 down or right, 0 none.
    // Opposite insets get opposite signs below, which shifts the content without changing its
    // room.
    double a = 1, b = 1;
    switch (marginType) {
    case 0: a = -1; b = 0; break;
    case 1: a = 1; b = 0; break;
    case 2: a = 0; b = -1; break;
    case 3: a = 0; b = 1; break;
    case 4: a = -1; b = -1; break;
    case 5: a = -1; b = 1; break;
    case 6: a = 1; b = -1; break;
    default: break;
    }
    const EdgeInsets insets{v * a, h * b, -v * a, -h * b};
    if (type == 0)
        button->setTitleEdgeInsets(insets);
    else
        button->setImageEdgeInsets(insets);
}
