#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "Button.h"

#include <functional>

namespace platform PLATFORM_EXPORT {

// A button that counts down whole seconds on the platform clock: starting sets the title for
// the full count at once, then once a second the title for what remains; at zero, or when
// stopped, the finished title (the owner decides what else changes: enabled state, width).
// Titles come from the owner's blocks; without them the button shows the seconds ("59") and
// its previous title at the end. Main thread.
class CountDownButton : public Button {
    Q_OBJECT
public:
    using ChangingBlock = std::function<QString(CountDownButton *, qint64 remainingSeconds)>;
    using FinishedBlock = std::function<QString(CountDownButton *, qint64 totalSeconds)>;

    explicit CountDownButton(QWidget *parent = nullptr);
    ~CountDownButton() override;

    void countDownChanging(ChangingBlock block) { m_changing = std::move(block); }
    void countDownFinished(FinishedBlock block) { m_finished = std::move(block); }

    // Starts anew (a running count-down is replaced).
    void startCountDownWithSecond(qint64 seconds);
    // Ends a running count-down now, as reaching zero does; nothing when none runs.
    void stopCountDown();
    bool isCounting() const { return m_counting; }
    qint64 remainingSeconds() const { return m_remaining; }

private:
    void tick();
    void finish();

    ChangingBlock m_changing;
    FinishedBlock m_finished;
    qint64 m_total = 0;
    qint64 m_remaining = 0;
    bool m_counting = false;
    QString m_titleBefore;
    Cancelable m_next;
};

} // namespace platform
