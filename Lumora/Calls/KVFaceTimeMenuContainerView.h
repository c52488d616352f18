#pragma once

#include <platform/Cancelable.h>
#include <platform/ui/View.h>

#include <functional>

namespace platform {
class Button;
class Label;
} // namespace platform
class QNFacetimeMenuView;

// The transparent layer over the whole call screen: the button panel at the bottom over a dark
// gradient, the call's duration at the top, and a minimise button that stays hidden (the call
// screen has its own). Touches that miss its controls reach the views beneath. The panel's
// height (250 with a home indicator, else 216) and the gradient's width are fixed when it is
// made. Main thread.
class KVFaceTimeMenuContainerView : public platform::View {
    Q_OBJECT
public:
    explicit KVFaceTimeMenuContainerView(QWidget *parent = nullptr);

    QNFacetimeMenuView *bottomMenuView() const { return m_menu; }
    platform::Label *timeLabel() const { return m_timeLabel; }
    platform::Button *zoomButton() const { return m_zoom; }
    std::function<void()> clickZoomBtnBlock;

    // The duration label shows the whole seconds as [d天 ][hh:]mm:ss.
    void configMenuTimeLabelWithTime(qint32 seconds);
    static QString durationText(qint32 seconds);
    // The duration label's text, "00:01" while it has none.
    QString facetimeChatTime() const;
    void didClickZoomBtn();
    // Shows the layer on top, growing in from 1.2 times its size and fading in from its alpha,
    // or hides it, fading out as it grows to 1.2, in `duration` seconds (at once for 0). At the
    // end it shows or hides as last asked, opaque and at its size.
    platform::Cancelable setDisplayed(bool display, double duration);
    bool isDisplayed() const { return m_displayed; }
    double panelHeight() const { return m_panelHeight; }

protected:
    void layoutSubviews() override;

private:
    QNFacetimeMenuView *m_menu;
    platform::Button *m_zoom;
    platform::Label *m_timeLabel;
    double m_panelHeight;
    double m_screenWidth;
    double m_zoomTop;
    bool m_displayed = true;
};
