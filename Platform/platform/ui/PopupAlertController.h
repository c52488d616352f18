#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "AlertController.h"
#include "Geometry.h"
#include "View.h"

#include <QImage>
#include <QList>
#include <QPointer>

namespace platform PLATFORM_EXPORT {

class Button;

// A pop-up built around a dialog view of the caller's: a card in the middle of the screen
// (Alert) or at its bottom (ActionSheet), over a dimmed, optionally blurred picture of what
// lies behind. Actions added to it become rows of buttons under the dialog view; a tap on one
// dismisses the pop-up and then runs its handler. Buttons inside the dialog view do what their
// owner makes them do, dismissing included. A tap on the background is ignored unless
// dismissesOnBackgroundTap is set.
//
// The card is as wide as the screen less the edge margin on both sides (or narrower when the
// dialog view asks for less in sizeThatFits), as high as the dialog view asks for at that
// width plus the action rows, and keeps the margin from the screen's safe area. It is drawn
// with the corner radius in the dialog view's background colour (the dialog view itself is
// then drawn clear) or, with a blur, in frosted glass. Presented with the custom style, so
// what lies behind stays in view; the entrance and exit run on the platform clock. Main thread.
class PopupAlertController : public ViewController {
    Q_OBJECT
public:
    enum class Style { ActionSheet, Alert };
    // How the card comes and goes; the dimmed background fades in every case.
    enum class Transition {
        Fade,      // the card fades with the background
        ScaleFade, // the card grows into place from a little larger and shrinks away
        DropDown,  // the card falls from above the screen and leaves below it
        SlideUp,   // the card rises from the bottom edge and sinks back
    };
    enum class BlurStyle { None, Light, ExtraLight, Dark };

    // The controller owns the dialog view from here on.
    PopupAlertController(QWidget *dialogView, Style preferredStyle, Transition transition = Transition::ScaleFade);
    ~PopupAlertController() override;

    QWidget *dialogView() const { return m_dialogView; }
    Style preferredStyle() const { return m_style; }
    Transition transition() const { return m_transition; }

    // The controller owns its actions.
    void addAction(AlertAction *action);
    QList<AlertAction *> actions() const;
    Button *buttonForAction(const AlertAction *action) const;
    // What a tap on the action's row does: dismiss, then the handler. False for an action that
    // is not there or not enabled, and for a second tap.
    bool tapAction(AlertAction *action);

    // Least distance of the card from the left and right edges (and from the top and bottom of
    // the safe area); 15 by default.
    double edgeMargin() const { return m_edgeMargin; }
    void setEdgeMargin(double margin);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    // The dimming laid over what lies behind; black at 40% by default.
    QColor dimColor() const { return m_dimColor; }
    void setDimColor(const QColor &color);
    // Frosted glass under the card: what lies behind, blurred and tinted; none by default.
    BlurStyle backgroundBlur() const { return m_blur; }
    void setBackgroundBlur(BlurStyle style);
    bool dismissesOnBackgroundTap() const { return m_dismissOnBackgroundTap; }
    void setDismissesOnBackgroundTap(bool dismisses) { m_dismissOnBackgroundTap = dismisses; }

    // The card holding the dialog view and the action rows (its frame is in the pop-up view's
    // coordinates, which cover the screen).
    View *cardView();
    // Duration of the entrance and exit, in seconds.
    static constexpr double kTransitionDuration = 0.25;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void rebuild();
    void captureBackdrop();
    void runTransition(bool appearing);

    QPointer<QWidget> m_dialogView;
    Style m_style;
    Transition m_transition;
    detail::AlertActions m_actions;
    double m_edgeMargin = 15;
    double m_cornerRadius = 13;
    QColor m_dimColor{0, 0, 0, 102};
    BlurStyle m_blur = BlurStyle::None;
    bool m_dismissOnBackgroundTap = false;
    Cancelable m_transitionAnimation;
};

// A blurred copy of a picture (a Gaussian-like blur of about the radius, in the picture's
// pixels); what frosted glass is made of.
QImage blurredImage(const QImage &image, double radius);

} // namespace platform
