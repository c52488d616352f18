#pragma once

#include <platform/NotificationCenter.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/TextView.h>

#include <functional>

// A text view that shows its placeholder as its own text, in grey, while it is empty and not
// being edited, and that reports single taps with their location. A text equal to the
// placeholder reads as empty, typed or not. Main thread.
class PlaceholderTextView : public platform::TextView, public platform::GestureRecognizerDelegate {
    Q_OBJECT
public:
    explicit PlaceholderTextView(QWidget *parent = nullptr);
    ~PlaceholderTextView() override;

    QString placeholder() const { return m_placeholder; }
    // Stores it and runs the end-of-editing step, so an empty view shows it at once.
    void setPlaceholder(const QString &placeholder);
    // Stores it and shows it at once as the text, in light grey or the given colour.
    void setChangePlaceholder(const QString &placeholder);
    void setChangePlaceholder(const QString &placeholder, const QColor &color);

    // The text, except that a text equal to the placeholder reads as the empty string.
    QString text() const override;
    // The colour of real text: stored here, applied when editing begins.
    QColor textColor() const override { return m_realTextColor; }
    void setTextColor(const QColor &color) override;
    // Content insets of the value at top and bottom, none at the sides.
    void setTopEdge(double edge);

    // Called with the location in the view of every single one-finger tap.
    void setTapPoint(std::function<void(QPointF)> tapPoint) { m_tapPoint = std::move(tapPoint); }

    // The editing handlers, run by the view's begin- and end-editing notifications.
    void beginEditing();
    void endEditing();
    // Ends the notification subscriptions.
    void removeObserver();

    // The tap handler runs alongside any other tap on the view.
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(platform::GestureRecognizer *,
                                                            platform::GestureRecognizer *) override
    {
        return true;
    }

private:
    QString m_placeholder;
    QColor m_realTextColor = Qt::black;
    std::function<void(QPointF)> m_tapPoint;
    platform::ObserverToken m_beginToken = 0;
    platform::ObserverToken m_endToken = 0;
};
