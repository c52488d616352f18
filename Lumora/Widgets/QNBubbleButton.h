#pragma once

#include <platform/ui/ImageView.h>
#include <platform/ui/View.h>

#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>

class QNBubbleAnimationView;
namespace platform {
class GestureRecognizer;
class Label;
class PanGestureRecognizer;
} // namespace platform

// An unread count in a small badge that the finger can drag away: a 40 × 40 transparent touch
// area with the badge body centred in it. While dragged, the badge hides and its drawing
// (QNBubbleAnimationView) follows the finger over the window; released more than 8 × radius
// from where the drag began, it bursts in five frames (0.25 s) and the owner's dismiss block
// runs; released nearer, it snaps back and the cancel block runs.
//
// The drawing and the burst live in the overlay layer of the app delegate's window (the key
// window when there is none) and belong to the button: both go when the button goes, and a
// drag in progress leaves the window with it. Main thread; the blocks run there.
class QNBubbleButton : public platform::View {
    Q_OBJECT
public:
    using Block = std::function<void(QNBubbleButton *button)>;

    // A button of 40 × 40 around the centre (in the parent's coordinates) with a badge body of
    // the given height; hidden while the count is below 1.
    QNBubbleButton(const QPointF &locationCenter, double redPointHight, qint32 bagdeNumber, Block willDismissCallBack,
                   QWidget *parent = nullptr);
    ~QNBubbleButton() override;

    qint32 bagdeNumber() const { return m_bagdeNumber; }
    // Sizes and fills the badge: below 1 hides the button; from 10 (height 18 and up) or from
    // 100 (smaller) the body is a 27-point pill; above 99 it reads "99+".
    void setBagdeNumber(qint32 number);
    double pointHeight() const { return m_pointHeight; }
    bool isBlue() const { return m_isBlue; }
    // NO: the badge and the drag in the red point colour; YES: a light grey badge and a blue drag.
    void switchBubbleBlueColor(bool blue);

    void setDismissCallBackBlock(Block block) { m_dismissCallBackBlock = std::move(block); }
    void setMoveBeginBlock(Block block) { m_moveBeginBlock = std::move(block); }
    void setMoveCancelBlock(Block block) { m_moveCancelBlock = std::move(block); }

    // Starts the burst animation (made at the first drag; nothing before).
    void bomb();

    platform::ImageView *bgView() const { return m_bgView; }
    platform::Label *bagdeNumLabel() const { return m_bagdeNumLabel; }
    // Made on first use.
    QNBubbleAnimationView *bubbleAnimationView();
    platform::ImageView *bombImageView() const { return m_bombImageView; }
    platform::PanGestureRecognizer *panGesture() const { return m_pan; }
    QPointF touchesStartPotin() const { return m_touchesStartPotin; }

    // The burst frames of a colour mode.
    static QList<QImage> bombImages(bool blue);
    static constexpr double kBombDuration = 0.25;

private:
    void gestureAction(platform::GestureRecognizer *gesture);
    QWidget *surface() const;
    void removeAnimationView();

    qint32 m_bagdeNumber = 0;
    double m_pointHeight;
    QPointF m_bodyCenter;
    platform::ImageView *m_bgView;
    platform::Label *m_bagdeNumLabel;
    QPointer<QNBubbleAnimationView> m_bubbleAnimationView;
    QPointer<platform::ImageView> m_bombImageView;
    QList<QImage> m_bombRedImages;
    QList<QImage> m_bombBlueImages;
    bool m_isBlue = false;
    QPointF m_touchesStartPotin;
    Block m_dismissCallBackBlock;
    Block m_moveBeginBlock;
    Block m_moveCancelBlock;
    platform::PanGestureRecognizer *m_pan;
};
