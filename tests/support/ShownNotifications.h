#pragma once

#include <LocalPushEngine.h>
#include <NotificationPresenter.h>

#include <QList>

#include <memory>
#include <utility>

namespace testsupport {

// What the push engine's presenters showed, for tests: put over the engine's presenter policy
// (or a policy of the test's own), it records every notification that arrives and what came of
// it, while the presenter the policy chose still shows it. The engine's policy is put back as it
// goes; a presenter's late answer then reaches nobody. Main thread. Made after whatever installs
// the policy it wraps (the app delegate's launch).
class ShownNotifications {
public:
    struct Presentation {
        push::Notification notification;
        unsigned options = 0;
        bool answered = false; // the presenter has said what came of it
        push::Shown shown = push::Shown::Nowhere;
    };

    explicit ShownNotifications(push::LocalPushEngine &engine = push::LocalPushEngine::shared())
        : ShownNotifications(engine.presenterPolicy(), engine)
    {
    }
    ShownNotifications(push::PresenterPolicy policy, push::LocalPushEngine &engine = push::LocalPushEngine::shared())
        : m_engine(engine), m_previous(engine.presenterPolicy()), m_state(std::make_shared<State>())
    {
        m_state->policy = std::move(policy);
        std::weak_ptr<State> weak = m_state;
        engine.setPresenterPolicy([weak](const push::PresentationCircumstances &c) -> push::NotificationPresenter & {
            static push::NoNotificationPresenter nobody;
            const std::shared_ptr<State> state = weak.lock();
            if (!state)
                return nobody;
            state->recorder.chosen = state->policy ? &state->policy(c) : &nobody;
            return state->recorder;
        });
        m_state->recorder.state = m_state.get();
    }
    ~ShownNotifications() { m_engine.setPresenterPolicy(m_previous); }
    ShownNotifications(const ShownNotifications &) = delete;
    ShownNotifications &operator=(const ShownNotifications &) = delete;

    QList<Presentation> all() const { return m_state->shown; }
    qsizetype size() const { return m_state->shown.size(); }
    Presentation last() const { return m_state->shown.last(); }
    Presentation at(qsizetype i) const { return m_state->shown.at(i); }

private:
    struct State;
    class Recorder final : public push::NotificationPresenter {
    public:
        void present(const push::Notification &notification, std::function<void()> opened,
                     std::function<void(push::PresentationOutcome)> done) override;
        State *state = nullptr;
        push::NotificationPresenter *chosen = nullptr;
    };
    struct State : std::enable_shared_from_this<State> {
        push::PresenterPolicy policy;
        Recorder recorder;
        QList<Presentation> shown;
    };

    push::LocalPushEngine &m_engine;
    push::PresenterPolicy m_previous;
    std::shared_ptr<State> m_state;
};

inline void ShownNotifications::Recorder::present(const push::Notification &notification, std::function<void()> opened,
                                                  std::function<void(push::PresentationOutcome)> done)
{
    const qsizetype index = state->shown.size();
    state->shown.append({notification, 0, false, push::Shown::Nowhere});
    std::weak_ptr<State> weak = state->shared_from_this();
    chosen->present(notification, std::move(opened), [weak, index, done = std::move(done)](push::PresentationOutcome outcome) {
        if (const std::shared_ptr<State> s = weak.lock()) {
            Presentation &p = s->shown[index];
            p.options = outcome.options;
            p.answered = true;
            p.shown = outcome.shown;
        }
        if (done)
            done(outcome);
    });
}

} // namespace testsupport
