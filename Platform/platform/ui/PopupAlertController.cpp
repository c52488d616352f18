/*
 * Builds a modal pop-up out of a caller's dialog view and a list of actions, and paints its
 * dimming, its cards and its transitions. The controller holds the settings; the PopupView created
 * in loadView reads them back through its controller pointer when it styles, builds rows or lays
 * out. A setter that changes the look therefore stores its value and calls rebuild, which has no
 * effect until the view is loaded. On appearing, the backdrop is captured first, then the layout
 * is settled, and the transition starts last, because it moves a picture of the laid-out cards
 * instead of the live widgets.
 */
#include "PopupAlertController.h"

#include "AlertActions.h"
#include "Animation.h"
#include "Button.h"
#include "GestureRecognizer.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
constexpr double kAlertRowHeight = 44;
constexpr double kSheetRowHeight = 57;
constexpr double kSheetCancelGap = 8;
const QColor kLineColor(0xC6, 0xC6, 0xC8);

// Horizontal then vertical running-sum box blur of premultiplied ARGB pixels, in place.
void boxBlur(QImage &img, int r)
{
    const int w = img.width(), h = img.height();
    QList<quint32> line;
    // Blurs count lines of length pixels each. pixelAt turns a line and a position into an
    // address, so the same code serves rows and columns.
    auto pass = [&](int count, int length, auto pixelAt) {
        // Results are written back in place while the window still needs the unblurred neighbours,
        // so each line is copied out first.
        line.resize(length);
        for (int c = 0; c < count; ++c) {
            for (int i = 0; i < length; ++i)
                line[i] = *pixelAt(c, i);
            // One running sum per channel. Because the pixels are premultiplied, the channels can
            // be averaged independently without clear pixels bleeding their colour into the edges.
            int sums[4] = {0, 0, 0, 0};
            auto add = [&](quint32 px, int sign) {
                sums[0] += sign * int(px >> 24);
                sums[1] += sign * int((px >> 16) & 0xff);
                sums[2] += sign * int((px >> 8) & 0xff);
                sums[3] += sign * int(px & 0xff);
            };
            const int window = 2 * r + 1;
            // Fills the window for position 0. Positions outside the line repeat the edge pixel:
            // with r = 2, the offsets -2, -1 and 0 all read pixel 0, so it counts three times and
            // the borders do not darken.
            for (int i = -r; i <= r; ++i)
                add(line[qBound(0, i, length - 1)], 1);
            for (int i = 0; i < length; ++i) {
                *pixelAt(c, i) = (quint32(sums[0] / window) << 24) | (quint32(sums[1] / window) << 16)
                                 | (quint32(sums[2] / window) << 8) | quint32(sums[3] / window);
                // Slides the window by one: the pixel at i - r leaves and the one at i + r + 1
                // enters. The cost per pixel thus stays the same however large r is.
                add(line[qBound(0, i - r, length - 1)], -1);
                add(line[qBound(0, i + r + 1, length - 1)], 1);
            }
        }
    };
    // Averaging along rows and then along columns gives a square box blur, up to rounding, for far
    // fewer additions than summing the square directly.
    pass(h, w, [&](int y, int x) { return reinterpret_cast<quint32 *>(img.scanLine(y)) + x; });
    pass(w, h, [&](int x, int y) { return reinterpret_cast<quint32 *>(img.scanLine(y)) + x; });
}

QColor tintOf(PopupAlertController::BlurStyle style)
{
    switch (style) {
    case PopupAlertController::BlurStyle::Light: return QColor(255, 255, 255, 184);
    case PopupAlertController::BlurStyle::ExtraLight: return QColor(255, 255, 255, 218);
    case PopupAlertController::BlurStyle::Dark: return QColor(28, 28, 30, 184);
    case PopupAlertController::BlurStyle::None: break;
    }
    // The invalid colour is a signal: PopupCard paints its plain fill when the tint is not valid.
    return QColor();
}

// Prefers an answer that takes the width into account and falls back to sizeHint, which does not.
// A plain widget without a layout hints a height of -1, so the caller has to clamp the result.
double preferredHeight(QWidget *w, double width)
{
    if (auto *v = qobject_cast<View *>(w))
        return v->sizeThatFits(QSizeF(width, QWIDGETSIZE_MAX)).height();
    if (w->hasHeightForWidth())
        return w->heightForWidth(int(width));
    return w->sizeHint().height();
}

// Only a View can make the card narrower. An answer of zero, or one at or above maxWidth, counts
// as no wish and gives the full width, as does any other kind of widget.
double preferredWidth(QWidget *w, double maxWidth)
{
    if (auto *v = qobject_cast<View *>(w)) {
        const double asked = v->sizeThatFits(QSizeF(maxWidth, QWIDGETSIZE_MAX)).width();
        if (asked > 0 && asked < maxWidth)
            return asked;
    }
    return maxWidth;
}

// The card: a rounded panel in the dialog's colour or in frosted glass.
class PopupCard : public View {
public:
    explicit PopupCard(QWidget *parent) : View(parent) {}

    // White unless setDialog finds a visible background colour on the dialog view.
    QColor fill = Qt::white;
    QColor tint;            // frosted glass when valid
    QImage backdrop;        // blurred picture of what lies behind, in the pop-up's coordinates
    QPointF backdropOrigin; // where the backdrop's top left lies in the pop-up's coordinates

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPainterPath path = boundsPath();
        if (!tint.isValid()) {
            p.fillPath(path, fill);
            return;
        }
        // Glass is painted in two layers inside the rounded outline: the blurred picture, then the
        // translucent tint. Without a backdrop the tint is laid down alone.
        p.setClipPath(path);
        if (!backdrop.isNull()) {
            const double dpr = backdrop.devicePixelRatio();
            // Shifts the picture against the card, so that the card shows the part that lies
            // behind it. With the backdrop at (0, 0) and the card at (15, 200), it is drawn at
            // (-15, -200).
            const QPointF at = backdropOrigin - QPointF(frame().topLeft());
            p.drawImage(QRectF(at, QSizeF(backdrop.size()) / dpr), backdrop);
        }
        p.fillPath(path, tint);
    }
};

// The pop-up's full-screen view: the dimming, the card(s) and, during a transition, the picture
// of the card that moves.
class PopupView : public View {
public:
    explicit PopupView(PopupAlertController *controller)
        : m_controller(controller), m_card(new PopupCard(this)), m_cancelCard(new PopupCard(this))
    {
        setBackgroundColor(controller->dimColor());
        m_cancelCard->hide();
        auto *tap = new TapGestureRecognizer([this](GestureRecognizer *g) {
            const QPoint p = g->locationInView(this).toPoint();
            // Taps inside a visible card belong to the rows and the dialog view; only what is left
            // counts as background.
            if (m_card->geometry().contains(p) || (m_cancelCard->isVisible() && m_cancelCard->geometry().contains(p)))
                return;
            // The second condition keeps another tap during the exit from starting a new
            // dismissal.
            if (m_controller->dismissesOnBackgroundTap() && !m_controller->isBeingDismissed())
                m_controller->dismissViewControllerAnimated(true);
        });
        tap->setCancelsTouchesInView(false);
        addGestureRecognizer(this, tap);
    }

    PopupCard *card() const { return m_card; }
    PopupCard *cancelCard() const { return m_cancelCard; }

    void setDialog(QWidget *dialog)
    {
        // A pop-up without a dialog view is allowed; its card then holds just the action rows.
        if (!dialog)
            return;
        if (auto *v = qobject_cast<View *>(dialog)) {
            // The card draws the dialog's colour with the rounded corners.
            const QColor c = v->backgroundColor();
            // The colour has to be read before the dialog view is made clear below. A clear or
            // unset colour leaves the card's own fill in place.
            if (c.isValid() && c.alpha() > 0)
                m_card->fill = c;
            v->setBackgroundColor(Qt::transparent);
        }
        // From here the card owns the dialog view as its Qt parent, so the controller's destructor
        // leaves it alone. Reparenting hides a widget, hence the show that follows.
        dialog->setParent(m_card);
        dialog->show();
    }

    void applyLook()
    {
        setBackgroundColor(m_controller->dimColor());
        for (PopupCard *c : {m_card, m_cancelCard}) {
            c->setCornerRadius(m_controller->cornerRadius());
            c->tint = tintOf(m_controller->backgroundBlur());
            c->update();
        }
        setNeedsLayout();
    }

    void setBackdrop(const QImage &blurred, QPointF origin)
    {
        // Both cards get the same picture and origin; each works out its own part from its frame
        // when it paints.
        for (PopupCard *c : {m_card, m_cancelCard}) {
            c->backdrop = blurred;
            c->backdropOrigin = origin;
            c->update();
        }
    }

    // Replaces the buttons by new ones in the order of actions(). layoutSubviews pairs the two
    // lists by index, so that order must be kept.
    void rebuildRows()
    {
        qDeleteAll(m_lines);
        m_lines.clear();
        // Deferred deletion keeps a button alive until control is back in the event loop, in case
        // the rebuild was set off from that button's own tap.
        for (Button *b : std::as_const(m_buttons))
            b->deleteLater();
        m_buttons.clear();
        m_buttonFor.clear();
        const bool sheet = m_controller->preferredStyle() == PopupAlertController::Style::ActionSheet;
        // The tap handlers hold a guarded pointer, so a button that outlives the controller does
        // nothing.
        QPointer<PopupAlertController> controller(m_controller);
        for (AlertAction *action : m_controller->actions()) {
            const bool separate = sheet && action->style() == AlertAction::Style::Cancel;
            Button *b = detail::makeAlertActionButton(action, sheet, separate ? m_cancelCard : m_card,
                                                      [controller](AlertAction *a) {
                                                          if (controller)
                                                              controller->tapAction(a);
                                                      });
            m_buttons.append(b);
            m_buttonFor.insert(action, b);
        }
        setNeedsLayout();
        layoutIfNeeded();
    }

    Button *buttonFor(const AlertAction *action) const { return m_buttonFor.value(action); }

    // Works from the fixed parts to the flexible one: the rows take their full height, the dialog
    // view gets what it asks for within the remaining room, and the cards are then placed around
    // the result.
    void layoutSubviews() override
    {
        // The lines are made anew on every layout. As the newest children of their card they lie
        // above the rows, whose top edge they share.
        qDeleteAll(m_lines);
        m_lines.clear();
        const bool sheet = m_controller->preferredStyle() == PopupAlertController::Style::ActionSheet;
        const double rowHeight = sheet ? kSheetRowHeight : kAlertRowHeight;
        const EdgeInsets safe = m_controller->safeAreaInsets();
        const double margin = m_controller->edgeMargin();
        QWidget *dialog = m_controller->dialogView();

        // Rows: in the card, and for a sheet the cancel rows in a card of their own.
        QList<Button *> cardRows, cancelRows;
        const QList<AlertAction *> actions = m_controller->actions();
        for (int i = 0; i < m_buttons.size() && i < actions.size(); ++i) {
            if (sheet && actions[i]->style() == AlertAction::Style::Cancel)
                cancelRows.append(m_buttons[i]);
            else
                cardRows.append(m_buttons[i]);
        }
        // Only an alert with exactly two rows puts them next to each other; any other number is
        // stacked.
        const bool sideBySide = !sheet && cardRows.size() == 2;
        if (!sheet && !sideBySide) {
            // Stacked, a cancel action last.
            std::stable_partition(cardRows.begin(), cardRows.end(), [&](Button *b) {
                return actions.value(m_buttons.indexOf(b))->style() != AlertAction::Style::Cancel;
            });
        }
        const double rowsHeight = cardRows.isEmpty() ? 0 : (sideBySide ? rowHeight : rowHeight * cardRows.size());
        const double cancelHeight = rowHeight * cancelRows.size();

        const double maxWidth = qMax(0.0, width() - 2 * margin);
        const double cardWidth = dialog ? preferredWidth(dialog, maxWidth) : maxWidth;
        double dialogHeight = dialog ? qMax(0.0, preferredHeight(dialog, cardWidth)) : 0;
        // The height left for the card. In an alert 800 high with no safe area insets, a margin of
        // 15 and three rows, room is 770 and the rows take 132, so the dialog view gets at most
        // 638. When the rows alone fill the room, it is squeezed to zero.
        const double room = height() - safe.top - safe.bottom - 2 * margin
                            - (cancelRows.isEmpty() ? 0 : cancelHeight + kSheetCancelGap);
        dialogHeight = qMax(0.0, qMin(dialogHeight, room - rowsHeight));
        const double cardHeight = dialogHeight + rowsHeight;

        if (dialog)
            setFrameOf(dialog, QRectF(0, 0, cardWidth, dialogHeight));
        double y = dialogHeight;
        if (sideBySide) {
            // A cancel action of two sits on the left.
            const int cancelIndex = actions.value(m_buttons.indexOf(cardRows[1]))->style() == AlertAction::Style::Cancel ? 1 : 0;
            Button *left = cardRows[cancelIndex], *right = cardRows[1 - cancelIndex];
            line(m_card, QRectF(0, y, cardWidth, 1));
            line(m_card, QRectF(cardWidth / 2, y, 1, rowHeight));
            left->setFrame(QRectF(0, y, cardWidth / 2, rowHeight));
            right->setFrame(QRectF(cardWidth / 2, y, cardWidth / 2, rowHeight));
        } else {
            for (Button *b : cardRows) {
                // Without a dialog view, or with one of no height, the first row starts at the
                // card's top edge and needs no line above it.
                if (y > 0)
                    line(m_card, QRectF(0, y, cardWidth, 1));
                b->setFrame(QRectF(0, y, cardWidth, rowHeight));
                y += rowHeight;
            }
        }

        const double x = (width() - cardWidth) / 2.0;
        if (sheet) {
            // Stacks upwards from the bottom margin. With a height of 800, a safe bottom of 34, a
            // margin of 8 and one cancel row, bottom starts at 758; the cancel card spans 701 to
            // 758 and the main card ends at 693.
            double bottom = height() - safe.bottom - margin;
            m_cancelCard->setVisible(!cancelRows.isEmpty());
            if (!cancelRows.isEmpty()) {
                m_cancelCard->setFrame(QRectF(x, bottom - cancelHeight, cardWidth, cancelHeight));
                double cy = 0;
                for (Button *b : cancelRows) {
                    if (cy > 0)
                        line(m_cancelCard, QRectF(0, cy, cardWidth, 1));
                    b->setFrame(QRectF(0, cy, cardWidth, rowHeight));
                    cy += rowHeight;
                }
                bottom -= cancelHeight + kSheetCancelGap;
            }
            m_card->setFrame(QRectF(x, bottom - cardHeight, cardWidth, cardHeight));
        } else {
            m_cancelCard->hide();
            // Centred in the whole height, but a tall card stops at the safe area's top plus the
            // margin.
            const double top = qMax(safe.top + margin, (height() - cardHeight) / 2.0);
            m_card->setFrame(QRectF(x, top, cardWidth, cardHeight));
        }
    }

    // Replaces the card(s) by their picture, drawn by the step; none restores them.
    void beginCardPicture()
    {
        // The picture is cut from the cards' frames, so pending layout has to be done first.
        layoutIfNeeded();
        m_picture = QImage();
        QRectF area = m_card->frame();
        if (m_cancelCard->isVisible())
            area = area.united(m_cancelCard->frame());
        m_pictureFrame = area;
        // Sized in device pixels and then marked with the ratio, which keeps the moving picture as
        // sharp as the live cards.
        QImage img(area.size().toSize() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(devicePixelRatioF());
        img.fill(Qt::transparent);
        for (PopupCard *c : {m_card, m_cancelCard}) {
            // Each card is drawn at its place within the joined area. Passing DrawChildren alone
            // leaves out the window background, so the corners outside the rounding stay clear.
            if (c->isVisible())
                c->render(&img, (c->frame().topLeft() - area.topLeft()).toPoint(), QRegion(), QWidget::DrawChildren);
        }
        m_picture = img;
        m_cardsHidden = true;
        m_card->hide();
        m_cancelCardWasVisible = m_cancelCard->isVisible();
        m_cancelCard->hide();
    }

    void setPictureStep(double scale, QPointF offset, double opacity)
    {
        m_scale = scale;
        m_offset = offset;
        m_opacity = opacity;
        update();
    }

    void endCardPicture()
    {
        // runTransition also calls this when nothing is to be animated, so it must do nothing
        // while the live cards are in place.
        if (!m_cardsHidden)
            return;
        m_cardsHidden = false;
        m_picture = QImage();
        m_card->show();
        m_cancelCard->setVisible(m_cancelCardWasVisible);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        View::paintEvent(event);
        if (!m_cardsHidden || m_picture.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(m_opacity);
        const QPointF centre = m_pictureFrame.center() + m_offset;
        // With the origin at the picture's centre, scaling grows and shrinks it around its middle.
        // At scale 1 and no offset it covers m_pictureFrame exactly, so swapping it for the live
        // cards causes no jump.
        p.translate(centre);
        p.scale(m_scale, m_scale);
        p.drawImage(QRectF(QPointF(-m_pictureFrame.width() / 2, -m_pictureFrame.height() / 2), m_pictureFrame.size()),
                    m_picture);
    }

private:
    void line(QWidget *parent, const QRectF &frame)
    {
        auto *v = new View(parent);
        v->setBackgroundColor(kLineColor);
        v->setFrame(frame);
        v->show();
        m_lines.append(v);
    }

    PopupAlertController *m_controller;
    PopupCard *m_card;
    PopupCard *m_cancelCard;
    QList<Button *> m_buttons;
    QHash<const AlertAction *, Button *> m_buttonFor;
    QList<View *> m_lines;
    QImage m_picture;
    QRectF m_pictureFrame;
    // True while the picture stands in for the cards; paintEvent draws the picture only then.
    bool m_cardsHidden = false;
    bool m_cancelCardWasVisible = false;
    double m_scale = 1;
    QPointF m_offset;
    double m_opacity = 1;
};
} // namespace

PopupAlertController::PopupAlertController(QWidget *dialogView, Style preferredStyle, Transition transition)
    : m_dialogView(dialogView), m_style(preferredStyle), m_transition(transition)
{
    setModalPresentationStyle(ModalPresentationStyle::Custom);
    // A sheet sits closer to the edges than the header's default of 15; setEdgeMargin can still
    // change it.
    if (m_style == Style::ActionSheet)
        m_edgeMargin = 8;
}

PopupAlertController::~PopupAlertController()
{
    m_transitionAnimation.cancel();
    // A dialog view that never reached the card is still the controller's.
    if (m_dialogView && !m_dialogView->parent())
        delete m_dialogView.data();
}

void PopupAlertController::addAction(AlertAction *action)
{
    if (!action)
        return;
    m_actions.add(this, action, [this] { rebuild(); });
    rebuild();
}

QList<AlertAction *> PopupAlertController::actions() const { return m_actions.list(); }

// Null before the view is loaded or for an unknown action. Each rebuild replaces the buttons, so
// the pointer must not be kept across a later addAction or change of look.
Button *PopupAlertController::buttonForAction(const AlertAction *action) const
{
    auto *v = dynamic_cast<PopupView *>(viewIfLoaded());
    return v ? v->buttonFor(action) : nullptr;
}

bool PopupAlertController::tapAction(AlertAction *action) { return m_actions.tap(this, action); }

void PopupAlertController::setEdgeMargin(double margin)
{
    m_edgeMargin = qMax(0.0, margin);
    rebuild();
}

void PopupAlertController::setCornerRadius(double radius)
{
    m_cornerRadius = qMax(0.0, radius);
    rebuild();
}

void PopupAlertController::setDimColor(const QColor &color)
{
    m_dimColor = color;
    rebuild();
}

void PopupAlertController::setBackgroundBlur(BlurStyle style)
{
    m_blur = style;
    rebuild();
}

View *PopupAlertController::cardView()
{
    // Asks view() and not viewIfLoaded(), because a card has to be returned even before the pop-up
    // is presented.
    auto *v = dynamic_cast<PopupView *>(view());
    v->layoutIfNeeded();
    return v->card();
}

void PopupAlertController::loadView()
{
    auto *v = new PopupView(this);
    setView(v);
    // The dialog view must be in the card before rebuildRows, which lays out at once and needs its
    // height.
    v->setDialog(m_dialogView);
    v->applyLook();
    v->rebuildRows();
}

void PopupAlertController::rebuild()
{
    // PopupView declares no Q_OBJECT, so it is told apart by dynamic_cast; qobject_cast would not
    // work on it.
    if (auto *v = dynamic_cast<PopupView *>(viewIfLoaded())) {
        v->applyLook();
        v->rebuildRows();
    }
}

void PopupAlertController::captureBackdrop()
{
    auto *v = dynamic_cast<PopupView *>(viewIfLoaded());
    ViewController *behind = presentingViewController();
    if (!v || m_blur == BlurStyle::None || !behind || !behind->viewIfLoaded())
        return;
    QWidget *under = behind->viewIfLoaded();
    // Taken once per appearance, so the glass does not follow later changes in the view behind.
    const QImage picture = under->grab().toImage();
    const QPointF origin = convertRect(under, QRectF(under->rect()), v).topLeft();
    // The blur counts in picture pixels: at a device pixel ratio of 2, the radius of 20 becomes 40
    // and looks the same as at ratio 1.
    v->setBackdrop(blurredImage(picture, 20 * picture.devicePixelRatio()), origin);
}

void PopupAlertController::viewWillAppear(bool animated)
{
    captureBackdrop();
    if (auto *v = dynamic_cast<PopupView *>(viewIfLoaded())) {
        // runTransition derives its distances from the card's frame, so the frame has to be final
        // here.
        v->setNeedsLayout();
        v->layoutIfNeeded();
    }
    if (animated)
        runTransition(true);
}

void PopupAlertController::viewWillDisappear(bool animated)
{
    if (animated)
        runTransition(false);
}

void PopupAlertController::runTransition(bool appearing)
{
    m_transitionAnimation.cancel();
    auto *v = dynamic_cast<PopupView *>(viewIfLoaded());
    // A fade moves no card, and an effective duration of zero leaves nothing to animate. Either
    // way the live cards are put back if a picture is still standing in for them.
    if (!v || m_transition == Transition::Fade || Animation::effectiveDuration(kTransitionDuration) <= 0) {
        if (v)
            v->endCardPicture();
        return;
    }
    v->beginCardPicture();
    const Transition transition = m_transition;
    const double h = v->height();
    const QRectF card = v->card()->frame();
    // The step may still be called after the view is gone, so it holds a guarded pointer and
    // copies of the geometry.
    QPointer<PopupView> view(v);
    auto step = [view, transition, appearing, h, card](double t) {
        if (!view)
            return;
        const double in = appearing ? t : 1 - t; // 1 at rest
        switch (transition) {
        case Transition::ScaleFade:
            // Comes in from 1.2 down to 1.0 and leaves from 1.0 down to 0.9, with the opacity
            // following in.
            view->setPictureStep(appearing ? 1.2 - 0.2 * t : 1.0 - 0.1 * t, QPointF(), in);
            break;
        case Transition::DropDown: {
            // The extra 10 puts the card fully out of sight at both ends. For a card from 250 to
            // 500 in a view 800 high, it enters from -510, its bottom edge 10 above the view, and
            // leaves by 560, its top edge 10 below it.
            const double from = -(card.bottom() + 10), to = h - card.top() + 10;
            view->setPictureStep(1, QPointF(0, appearing ? from * (1 - t) : to * t), 1);
            break;
        }
        case Transition::SlideUp:
            // At in = 0 the card's top edge lies on the view's bottom edge: with h 800 and a top
            // of 500 the offset is 300, shrinking to 0 at rest.
            view->setPictureStep(1, QPointF(0, (h - card.top()) * (1 - in)), 1);
            break;
        case Transition::Fade:
            break;
        }
    };
    // Only the entrance brings the live cards back at the end. After an exit the picture stays as
    // it is, since restoring the cards would flash them at full size before the view goes.
    m_transitionAnimation = Animation::animate(
        kTransitionDuration, step,
        [view, appearing](bool) {
            if (view && appearing)
                view->endCardPicture();
        },
        appearing ? Animation::Curve::EaseOut : Animation::Curve::EaseInOut);
}

QImage blurredImage(const QImage &image, double radius)
{
    if (image.isNull() || radius <= 0)
        return image;
    // Blurring a smaller copy keeps the kernel short; the smooth scale back hides the steps.
    const double factor = qMax(1.0, radius / 4.0);
    const QSize small(qMax(1, qRound(image.width() / factor)), qMax(1, qRound(image.height() / factor)));
    QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int r = qMax(1, qRound(radius / factor / 2));
    // Three box blurs in a row come close to a Gaussian.
    for (int i = 0; i < 3; ++i)
        boxBlur(img, r);
    QImage out = img.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Callers divide the size by this ratio to get logical units, so it has to match the source
    // picture's.
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

} // namespace platform
