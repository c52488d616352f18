#pragma once

#include <platform/NotificationCenter.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>

class QWidget;
namespace platform {
class Keyboard;
}

// Keeps the text being typed above the stand-in keyboard: when the keyboard shows, the screen
// that holds the first responder moves up just enough
// for the input to end keyboardDistanceFromTextField points above the keyboard, never further
// than the status bar; it moves back when the keyboard hides. What moves is the largest view
// around the input that does not hold the stand-in keyboard. With shouldResignOnTouchOutside
// a touch anywhere but on a text input or the keyboard ends the typing (the touch still
// reaches what it touched). Main thread.
class KVKeyboardManager : public QObject {
    Q_OBJECT
public:
    // The process's (the composition root's), made with its notification centre and keyboard.
    static KVKeyboardManager &sharedManager();

    // The keyboard's notifications come through the centre; the keyboard says what is typed in.
    KVKeyboardManager(platform::NotificationCenter &center, platform::Keyboard &keyboard)
        : m_center(center), m_keyboard(keyboard)
    {
    }

    bool enable() const { return m_enable; }
    void setEnable(bool enable);
    bool shouldResignOnTouchOutside() const { return m_resignOnTouchOutside; }
    void setShouldResignOnTouchOutside(bool resign);
    double keyboardDistanceFromTextField() const { return m_distance; }
    void setKeyboardDistanceFromTextField(double distance) { m_distance = distance; }

    // How far the screen is moved up now (0 while nothing is moved).
    double movedDistance() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keyboardWillShow(const platform::Notification &notification);
    void restore();

    platform::NotificationCenter &m_center;
    platform::Keyboard &m_keyboard;
    bool m_enable = false;
    bool m_resignOnTouchOutside = false;
    double m_distance = 10;
    bool m_observing = false;
    static constexpr double kTapSlop = 10; // points a tap may move
    bool m_tapOutside = false;             // a press outside the inputs, while typing
    QPointF m_tapOutsideFrom;              // where it came down (screen)
    QPointer<QWidget> m_pressTarget;       // where the last press came down
    quint64 m_pressTimestamp = 0;          // its time, the same while parents are handed it
    QPointer<QWidget> m_moved;  // the view moved up
    QRectF m_movedFrom;         // its frame before
};
